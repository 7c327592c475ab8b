// Base of an object that backs one genlist row.
#pragma once

#include <Elementary.h>

namespace app_assist {

// The usual ownership: the row's item class has WGenlistItem::onItemDel (or a delete callback that
// does the same) as its del_func, so the object is deleted when its row goes away.
// Virtual slots, in order: destructor, getItemClassStatic, getItemClassNew, onSelect,
// onSetElmObjectItem.
class WGenlistItem {
public:
    WGenlistItem();
    virtual ~WGenlistItem();

    // A class shared by every item of this base type (style "default", no texts, deletes the item
    // object on row deletion). Not to be freed.
    virtual Elm_Genlist_Item_Class* getItemClassStatic();
    // A new class per call (same defaults); the caller frees it with elm_genlist_item_class_free.
    virtual Elm_Genlist_Item_Class* getItemClassNew();
    // The row was selected (rows added with WGenlistItem::onItemSelect as their select callback).
    virtual void onSelect();
    // The row's object item was just set (setElmObjectItem).
    virtual void onSetElmObjectItem();

    // Remembers the row of this object and calls onSetElmObjectItem.
    void setElmObjectItem(Elm_Object_Item* item);
    Elm_Object_Item* getElmObjectItem() const;

    // del_func for item classes: deletes the WGenlistItem passed as item data.
    static void onItemDel(void* data, Evas_Object* genlist);
    // Select callback for rows (func of elm_genlist_item_append): calls onSelect on the data.
    static void onItemSelect(void* data, Evas_Object* genlist, void* eventInfo);

    WGenlistItem(const WGenlistItem&) = delete;
    WGenlistItem& operator=(const WGenlistItem&) = delete;

private:
    Elm_Object_Item* _item = nullptr;
};

}  // namespace app_assist
