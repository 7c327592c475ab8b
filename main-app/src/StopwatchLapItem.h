// One row of the lap list: lap number, split time and total time, copied in at construction.
// The genlist owns the object: its item class deletes it when the row goes away.
#pragma once

#include <string>

#include "app_assist/WGenlistItem.h"

class StopwatchLapItem : public app_assist::WGenlistItem {
public:
    StopwatchLapItem(std::string lapIndexString, std::string partLapTime, std::string totalLapTime);
    ~StopwatchLapItem() override;

    // A new class of style "laplist_circle"; the caller frees it.
    Elm_Genlist_Item_Class* getItemClassNew() override;

    // The text of a part of the row: "index", "lap_text", "lap_text_small"; a new string or null.
    static char* _getLapItemText(void* data, Evas_Object* obj, const char* part);

private:
    std::string _lapIndexString;
    std::string _partLapTime;
    std::string _totalLapTime;
};
