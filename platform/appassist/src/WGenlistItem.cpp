/*
 * Ties a genlist row to a heap-allocated WGenlistItem. Item classes made here delete the object
 * passed as item data when the row is deleted, so the list owns that object.
 */
#include "app_assist/WGenlistItem.h"

namespace app_assist {

namespace {
Elm_Genlist_Item_Class* newDefaultClass() {
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    if (!itc) return nullptr;
    itc->item_style = "default";
    itc->func.del = WGenlistItem::onItemDel;
    return itc;
}
}  // namespace

WGenlistItem::WGenlistItem() = default;

WGenlistItem::~WGenlistItem() = default;

Elm_Genlist_Item_Class* WGenlistItem::getItemClassStatic() {
    // Built once on first call and shared by all callers; getItemClassNew gives a separate class
    // each time instead.
    static Elm_Genlist_Item_Class* shared = newDefaultClass();
    return shared;
}

Elm_Genlist_Item_Class* WGenlistItem::getItemClassNew() { return newDefaultClass(); }

void WGenlistItem::onSelect() {}

void WGenlistItem::onSetElmObjectItem() {}

void WGenlistItem::setElmObjectItem(Elm_Object_Item* item) {
    // Stored before the hook so onSetElmObjectItem can already read getElmObjectItem.
    _item = item;
    onSetElmObjectItem();
}

Elm_Object_Item* WGenlistItem::getElmObjectItem() const { return _item; }

void WGenlistItem::onItemDel(void* data, Evas_Object*) { delete static_cast<WGenlistItem*>(data); }

void WGenlistItem::onItemSelect(void* data, Evas_Object*, void*) {
    if (data) static_cast<WGenlistItem*>(data)->onSelect();
}

}  // namespace app_assist
