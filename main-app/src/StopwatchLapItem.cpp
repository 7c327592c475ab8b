/*
 * Feeds the texts of one lap row to the genlist. getItemClassNew gives the row's class, whose text
 * callback reads the three stored strings by part name and returns new copies; the delete callback
 * frees the object with its row.
 */
#include "StopwatchLapItem.h"

#include <cstring>

#include "StopwatchLog.h"
#include "StopwatchTimeText.h"

namespace {

// A lap time as a row shows it: behind a left-to-right mark, so right-to-left languages keep the
// order of the fields, and with the ratio sign in place of ':'.
char* rowTimeText(const std::string& time) {
    // The mark is written as an entity, which the text part turns into the character.
    std::string text = "&#x200e;" + time;
    text = stopwatch::replaceAll(text, ":", stopwatch::RATIO_SIGN);
    return strdup(text.c_str());
}

}  // namespace

StopwatchLapItem::StopwatchLapItem(std::string lapIndexString, std::string partLapTime,
                                   std::string totalLapTime)
    : _lapIndexString(std::move(lapIndexString)),
      _partLapTime(std::move(partLapTime)),
      _totalLapTime(std::move(totalLapTime)) {}

StopwatchLapItem::~StopwatchLapItem() = default;

// The genlist calls the delete callback with the row's data, which is this object.
Elm_Genlist_Item_Class* StopwatchLapItem::getItemClassNew() {
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    itc->item_style = "laplist_circle";
    itc->func.text_get = _getLapItemText;
    itc->func.content_get = nullptr;
    itc->func.state_get = nullptr;
    itc->func.del = app_assist::WGenlistItem::onItemDel;
    return itc;
}

char* StopwatchLapItem::_getLapItemText(void* data, Evas_Object* /*obj*/, const char* part) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return nullptr;
    }
    auto* item = static_cast<StopwatchLapItem*>(data);
    // Each call returns a fresh copy for the genlist to free; an unknown or null part name gets
    // null.
    if (part && strcmp(part, "index") == 0) return strdup(item->_lapIndexString.c_str());
    if (part && strcmp(part, "lap_text") == 0) return rowTimeText(item->_partLapTime);
    if (part && strcmp(part, "lap_text_small") == 0) return rowTimeText(item->_totalLapTime);
    SWLOG_CRITICAL("There is no part. Please check part name");
    return nullptr;
}
