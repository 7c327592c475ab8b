/*
 * Gives the blank closing row its "laplist_empty" style with no text or content; the genlist frees
 * the object through the delete callback.
 */
#include "StopwatchPaddingItem.h"

StopwatchPaddingItem::StopwatchPaddingItem() = default;

StopwatchPaddingItem::~StopwatchPaddingItem() = default;

Elm_Genlist_Item_Class* StopwatchPaddingItem::getItemClassNew() {
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    itc->item_style = "laplist_empty";
    itc->func.text_get = nullptr;
    itc->func.content_get = nullptr;
    itc->func.state_get = nullptr;
    itc->func.del = app_assist::WGenlistItem::onItemDel;
    return itc;
}
