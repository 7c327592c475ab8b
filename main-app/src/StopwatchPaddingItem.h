// The blank row that closes the lap list at the bottom. Owned by the genlist like a lap row.
#pragma once

#include "app_assist/WGenlistItem.h"

class StopwatchPaddingItem : public app_assist::WGenlistItem {
public:
    StopwatchPaddingItem();
    ~StopwatchPaddingItem() override;

    // A new class of style "laplist_empty"; the caller frees it.
    Elm_Genlist_Item_Class* getItemClassNew() override;
};
