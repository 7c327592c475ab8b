// The more-options widget: a page layout with a cue on the right edge that opens a rotary list.
#include <Ecore_Input.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "dlog.h"
#include "eext_private.h"

extern "C" {
// The embedded theme bytes and their size, served to Edje through theme().
extern const unsigned char eext_theme_edj[];
extern const size_t eext_theme_edj_size;
}

struct MoreOption;

// One row of the list. It owns its strings, which freeItem frees, and its icon object. It is the
// data pointer of its genlist row, and it is null while it has no row.
struct _Eext_Object_Item {
    MoreOption* mo;
    char* mainText = nullptr;
    char* subText = nullptr;
    Evas_Object* icon = nullptr;
    char* style = nullptr;
    Elm_Object_Item* it = nullptr;
};

// The state of one widget, stored on its layout under kKey and freed by onWidgetDel.
struct MoreOption {
    Evas_Object* obj = nullptr;
    Evas_Object* genlist = nullptr;
    Eina_List* items = nullptr;  // Eext_Object_Item*
    bool opened = false;
    // Follows the theme's cue,show and cue,hide signals; setOpened refuses to open while it is
    // false.
    bool cueVisible = true;
    bool dying = false;
    // The rotary object that was active before opening, handed back on close. It is cleared if
    // that object is deleted in the meantime.
    Evas_Object* prevRotary = nullptr;
    Eext_Object_Item* highlighted = nullptr;  // the item the rotary steps have selected
};

namespace {

const char* const kKey = "eext.more_option";
// Row signals (source "eext") that show the rotary selection.
const char* const kHighlighted = "eext,state,highlighted";
const char* const kUnhighlighted = "eext,state,unhighlighted";
const char* const kSignalSource = "eext";

// Open widgets, the most recently opened last: the back key closes that one first.
std::vector<MoreOption*> g_open;
// A single handler serves all widgets; eext_more_option_add replaces it each time.
Ecore_Event_Handler* g_keyHandler = nullptr;

// Removes at most one entry. setOpened and onWidgetDel call it so a widget is never listed twice
// or after it is freed.
void forgetOpen(MoreOption* mo) {
    for (auto it = g_open.begin(); it != g_open.end(); ++it) {
        if (*it == mo) {
            g_open.erase(it);
            return;
        }
    }
}

// Made on the first call and kept for the process; EINA_FALSE makes the virtual file use the
// embedded bytes without copying them.
const Eina_File* theme() {
    static Eina_File* f =
        eina_file_virtualize("eext_theme.edj", eext_theme_edj, eext_theme_edj_size, EINA_FALSE);
    return f;
}

MoreOption* fromWidget(const Evas_Object* obj) {
    return obj ? static_cast<MoreOption*>(evas_object_data_get(obj, kKey)) : nullptr;
}

// The widget obj belongs to: obj itself or one of its parents.
MoreOption* find(Evas_Object* obj) {
    // Climbs widget parents, falling back to the smart parent when there is no widget parent, for
    // at most 64 levels. This lets an object inside the widget find it.
    for (int depth = 0; obj && depth < 64; depth++) {
        if (MoreOption* mo = fromWidget(obj)) return mo;
        Evas_Object* parent = elm_object_parent_widget_get(obj);
        if (!parent) parent = evas_object_smart_parent_get(obj);
        obj = parent;
    }
    return nullptr;
}

// Each part is known under two names, the selector names and the usual genlist names.
bool isMainPart(const char* part) {
    return strcmp(part, "selector,main_text") == 0 || strcmp(part, "elm.text") == 0;
}

bool isSubPart(const char* part) {
    return strcmp(part, "selector,sub_text") == 0 || strcmp(part, "elm.text.sub") == 0;
}

bool isIconPart(const char* part) {
    return strcmp(part, "item,icon") == 0 || strcmp(part, "elm.swallow.icon") == 0;
}

// The genlist frees the returned string, so a copy is handed out. An unknown part or unset text
// gives NULL.
char* itemText(void* data, Evas_Object*, const char* part) {
    auto* item = static_cast<Eext_Object_Item*>(data);
    const char* t = isMainPart(part) ? item->mainText : isSubPart(part) ? item->subText : nullptr;
    return t ? strdup(t) : nullptr;
}

Evas_Object* itemContent(void* data, Evas_Object* genlist, const char* part) {
    auto* item = static_cast<Eext_Object_Item*>(data);
    if (!isIconPart(part) || !item->icon) return nullptr;
    // The row's content goes when the row is unrealised, so show a copy of the icon.
    Evas_Object* copy = nullptr;
    const char* file = nullptr;
    const char* group = nullptr;
    // Only an Elm_Image that was loaded from a file yields a file; any other icon falls through to
    // a proxy image.
    if (elm_object_widget_type_get(item->icon) &&
        strcmp(elm_object_widget_type_get(item->icon), "Elm_Image") == 0) {
        elm_image_file_get(item->icon, &file, &group);
    }
    if (file) {
        copy = elm_image_add(genlist);
        elm_image_file_set(copy, file, group);
    } else {
        copy = evas_object_image_filled_add(evas_object_evas_get(genlist));
        // A proxy that draws the icon's content, while the source_visible flag keeps the icon
        // itself from being drawn.
        evas_object_image_source_set(copy, item->icon);
        evas_object_image_source_visible_set(copy, EINA_FALSE);
    }
    evas_object_size_hint_min_set(copy, 40, 40);
    return copy;
}

Elm_Genlist_Item_Class* classFor(const Eext_Object_Item* item) {
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    // double_label is the default. A custom style is used only if the current theme has its group:
    // style "one_icon" needs "elm/genlist/item/one_icon/default", otherwise the default stays.
    itc->item_style = "double_label";
    if (item->style) {
        std::string group = std::string("elm/genlist/item/") + item->style + "/default";
        if (elm_theme_group_path_find(nullptr, group.c_str()))
            itc->item_style = eina_stringshare_add(item->style);  // outlives any row of it
    }
    itc->func.text_get = itemText;
    itc->func.content_get = itemContent;
    return itc;
}

// Makes the row fetch its text and content again; with no row there is nothing to redraw.
void refresh(Eext_Object_Item* item) {
    if (item->it) elm_genlist_item_update(item->it);
}

// Sends highlighted only to the item that is mo->highlighted and unhighlighted to any other. Items
// without a row are skipped.
void showHighlight(const MoreOption* mo, const Eext_Object_Item* item) {
    if (item && item->it)
        elm_object_item_signal_emit(
            item->it, item == mo->highlighted ? kHighlighted : kUnhighlighted, kSignalSource);
}

// Moves the rotary selection to item (NULL: none) and shows it on the rows.
void highlight(MoreOption* mo, Eext_Object_Item* item) {
    Eext_Object_Item* old = mo->highlighted;
    mo->highlighted = item;
    // The old item is signalled first, so when item equals old the last signal it gets is
    // highlighted.
    showHighlight(mo, old);
    showHighlight(mo, item);
}

// A row that comes into view (or a recycled row view) shows whether its item is selected.
void onRowRealized(void* data, Evas_Object*, void* eventInfo) {
    auto* mo = static_cast<MoreOption*>(data);
    auto* it = static_cast<Elm_Object_Item*>(eventInfo);
    showHighlight(mo, static_cast<Eext_Object_Item*>(elm_object_item_data_get(it)));
}

void onIconDel(void* data, Evas*, Evas_Object*, void*) {
    auto* item = static_cast<Eext_Object_Item*>(data);
    // Cleared so freeItem and a later content_set do not delete the object again. The refresh then
    // drops the row's copy.
    item->icon = nullptr;
    refresh(item);
}

void freeItem(Eext_Object_Item* item) {
    if (item->icon) {
        // The callback is removed before the delete so onIconDel does not run for an item that is
        // being freed.
        evas_object_event_callback_del_full(item->icon, EVAS_CALLBACK_DEL, onIconDel, item);
        evas_object_del(item->icon);
    }
    free(item->mainText);
    free(item->subText);
    free(item->style);
    delete item;
}

// Keeps setOpened from reactivating a deleted object on close.
void onPrevRotaryDel(void* data, Evas*, Evas_Object*, void*) {
    static_cast<MoreOption*>(data)->prevRotary = nullptr;
}

void setOpened(MoreOption* mo, bool opened) {
    // Setting the current state again does nothing, so no second signal or smart callback is sent.
    if (opened == mo->opened) return;
    if (opened && !mo->cueVisible) {
        dlog_print(DLOG_WARN, EEXT_TAG, "more option: the cue is hidden, not opening");
        return;
    }
    mo->opened = opened;
    // Removing and then appending keeps each widget in g_open once, and moves a reopened one to
    // the end, where onKey looks.
    forgetOpen(mo);
    if (opened) g_open.push_back(mo);
    if (opened) {
        elm_layout_signal_emit(mo->obj, "list,open", "eext");
        // Each opening starts with no selection, so the first rotary step picks the first item.
        highlight(mo, nullptr);
        // The widget takes rotary steps from whatever held them and remembers it. The DEL watch
        // keeps that pointer from outliving its object.
        mo->prevRotary = eext_rotary_object_event_activated_get();
        if (mo->prevRotary)
            evas_object_event_callback_add(mo->prevRotary, EVAS_CALLBACK_DEL, onPrevRotaryDel, mo);
        eext_rotary_object_event_activated_set(mo->obj, EINA_TRUE);
        if (Elm_Object_Item* first = elm_genlist_first_item_get(mo->genlist))
            elm_genlist_item_show(first, ELM_GENLIST_ITEM_SCROLLTO_TOP);
        evas_object_smart_callback_call(mo->obj, "more,option,opened", nullptr);
    } else {
        elm_layout_signal_emit(mo->obj, "list,close", "eext");
        eext_rotary_object_event_activated_set(mo->obj, EINA_FALSE);
        if (mo->prevRotary) {
            evas_object_event_callback_del_full(mo->prevRotary, EVAS_CALLBACK_DEL, onPrevRotaryDel,
                                                mo);
            // Rotary goes back to the previous object only if it still exists.
            eext_rotary_object_event_activated_set(mo->prevRotary, EINA_TRUE);
            mo->prevRotary = nullptr;
        }
        evas_object_smart_callback_call(mo->obj, "more,option,closed", nullptr);
    }
}

void onCueShow(void* data, Evas_Object*, const char*, const char*) {
    static_cast<MoreOption*>(data)->cueVisible = true;
}

void onCueHide(void* data, Evas_Object*, const char*, const char*) {
    auto* mo = static_cast<MoreOption*>(data);
    // Hiding the cue also closes an open list.
    mo->cueVisible = false;
    setOpened(mo, false);
}

void onCueClicked(void* data, Evas_Object*, const char*, const char*) {
    setOpened(static_cast<MoreOption*>(data), true);
}

void onBackdropClicked(void* data, Evas_Object*, const char*, const char*) {
    setOpened(static_cast<MoreOption*>(data), false);
}

void onRowSelected(void* data, Evas_Object*, void* eventInfo) {
    auto* mo = static_cast<MoreOption*>(data);
    auto* it = static_cast<Elm_Object_Item*>(eventInfo);
    auto* item = static_cast<Eext_Object_Item*>(elm_object_item_data_get(it));
    // The row is unselected at once so tapping it again selects it again and fires once more. Taps
    // while the list is closed send nothing.
    elm_genlist_item_selected_set(it, EINA_FALSE);
    if (item && mo->opened) evas_object_smart_callback_call(mo->obj, "item,clicked", item);
}

// A rotary step moves the selection through the items: the first step of an opened list selects
// the first item; the selection stops at either end.
Eina_Bool moreOptionRotary(Evas_Object* obj, const Eext_Rotary_Event_Info* info) {
    MoreOption* mo = fromWidget(obj);
    // Steps while the list is closed are left alone. An opened list with no items still takes
    // them.
    if (!mo || !mo->opened) return EINA_FALSE;
    if (!mo->items) return EINA_TRUE;
    Eina_List* at =
        mo->highlighted ? eina_list_data_find_list(mo->items, mo->highlighted) : nullptr;
    // Example: with items A, B, C and B selected, clockwise gives C and again C; counter-clockwise
    // from B gives A and again A. With no selection, or one no longer in the list, the first step
    // picks A in either direction.
    Eina_List* next = !at ? mo->items
                      : info->direction == EEXT_ROTARY_DIRECTION_CLOCKWISE
                          ? (eina_list_next(at) ? eina_list_next(at) : at)
                          : (eina_list_prev(at) ? eina_list_prev(at) : at);
    auto* item = static_cast<Eext_Object_Item*>(eina_list_data_get(next));
    highlight(mo, item);
    if (item->it) elm_genlist_item_bring_in(item->it, ELM_GENLIST_ITEM_SCROLLTO_MIDDLE);
    // item,selected carries the Eext_Object_Item, not the genlist row.
    evas_object_smart_callback_call(mo->obj, "item,selected", item);
    return EINA_TRUE;
}

bool isKey(const Ecore_Event_Key* ev, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (strcmp(ev->keyname, name) == 0) return true;
    return false;
}

// Keys of an open list, taken before the application sees them (the handler is put in front of
// the ones added earlier, such as the application framework's): the back key closes the list,
// Return acts on the selected item as a tap does.
Eina_Bool onKey(void*, int, void* event) {
    auto* ev = static_cast<Ecore_Event_Key*>(event);
    // Only the widget opened last handles keys; when none is open every key is passed on.
    if (g_open.empty() || !ev || !ev->keyname) return ECORE_CALLBACK_PASS_ON;
    MoreOption* mo = g_open.back();
    if (isKey(ev, {"Escape", "BackSpace", "XF86Back"})) {
        setOpened(mo, false);
        // DONE stops the key here, so handlers after this one, such as the application's back
        // handling, do not see it.
        return ECORE_CALLBACK_DONE;
    }
    // Return without a selection is passed on.
    if (isKey(ev, {"Return", "KP_Enter"}) && mo->highlighted) {
        evas_object_smart_callback_call(mo->obj, "item,clicked", mo->highlighted);
        return ECORE_CALLBACK_DONE;
    }
    return ECORE_CALLBACK_PASS_ON;
}

void onWidgetDel(void* data, Evas*, Evas_Object*, void*) {
    auto* mo = static_cast<MoreOption*>(data);
    // The widget leaves g_open so onKey cannot reach it, and the DEL watch on prevRotary is
    // removed because it points at mo.
    mo->dying = true;
    forgetOpen(mo);
    if (mo->prevRotary)
        evas_object_event_callback_del_full(mo->prevRotary, EVAS_CALLBACK_DEL, onPrevRotaryDel, mo);
    void* d;
    // Each item is freed along with its icon; the rows are not deleted one by one.
    EINA_LIST_FREE(mo->items, d) {
        auto* item = static_cast<Eext_Object_Item*>(d);
        item->it = nullptr;  // the rows go with the genlist
        freeItem(item);
    }
    delete mo;
}

// The item is made before its row because the row's data pointer is the item. mo->items is kept in
// the same order as the rows.
Eext_Object_Item* addItem(Evas_Object* obj, bool append) {
    MoreOption* mo = fromWidget(obj);
    if (!mo) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "more option item: not a more-options widget");
        return nullptr;
    }
    auto* item = new Eext_Object_Item();
    item->mo = mo;
    Elm_Genlist_Item_Class* itc = classFor(item);
    item->it = append ? elm_genlist_item_append(mo->genlist, itc, item, nullptr,
                                                ELM_GENLIST_ITEM_NONE, nullptr, nullptr)
                      : elm_genlist_item_prepend(mo->genlist, itc, item, nullptr,
                                                 ELM_GENLIST_ITEM_NONE, nullptr, nullptr);
    // classFor builds a new class on each call, so it is released right after the row is made from
    // it.
    elm_genlist_item_class_free(itc);
    mo->items = append ? eina_list_append(mo->items, item) : eina_list_prepend(mo->items, item);
    return item;
}

}  // namespace

extern "C" {

Evas_Object* eext_more_option_add(Evas_Object* parent) {
    if (!parent) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "more option: no parent");
        return nullptr;
    }
    Evas_Object* obj = elm_layout_add(parent);
    if (!obj) return nullptr;
    // The layout is built from the embedded theme. If that fails, the layout is deleted and NULL
    // returned before any MoreOption exists.
    if (!theme() || !elm_layout_mmap_set(obj, theme(), "eext/more_option/layout")) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "more option: theme not loaded");
        evas_object_del(obj);
        return nullptr;
    }
    auto* mo = new MoreOption();
    mo->obj = obj;
    evas_object_data_set(obj, kKey, mo);
    evas_object_size_hint_weight_set(obj, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_size_hint_align_set(obj, EVAS_HINT_FILL, EVAS_HINT_FILL);

    // The list goes into the layout's eext.swallow.list part, in compress mode, with homogeneous
    // rows and no scrollbars.
    mo->genlist = elm_genlist_add(obj);
    elm_genlist_mode_set(mo->genlist, ELM_LIST_COMPRESS);
    elm_genlist_homogeneous_set(mo->genlist, EINA_TRUE);
    elm_scroller_policy_set(mo->genlist, ELM_SCROLLER_POLICY_OFF, ELM_SCROLLER_POLICY_OFF);
    evas_object_smart_callback_add(mo->genlist, "selected", onRowSelected, mo);
    evas_object_smart_callback_add(mo->genlist, "realized", onRowRealized, mo);
    elm_object_part_content_set(obj, "eext.swallow.list", mo->genlist);

    // cue,show and cue,hide come from the theme with source elm; taps on the cue and backdrop
    // parts open and close the list.
    elm_layout_signal_callback_add(obj, "cue,show", "elm", onCueShow, mo);
    elm_layout_signal_callback_add(obj, "cue,hide", "elm", onCueHide, mo);
    elm_layout_signal_callback_add(obj, "mouse,clicked,1", "cue", onCueClicked, mo);
    elm_layout_signal_callback_add(obj, "mouse,clicked,1", "backdrop", onBackdropClicked, mo);
    evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, onWidgetDel, mo);
    eext_rotary_builtin_set(obj, moreOptionRotary);
    // Prepending again puts the handler ahead of any added since the last widget was made, and
    // deleting the old one first keeps a single handler.
    if (g_keyHandler) ecore_event_handler_del(g_keyHandler);  // move it to the front again
    ecore_event_init();
    g_keyHandler = ecore_event_handler_prepend(ECORE_EVENT_KEY_DOWN, onKey, nullptr);
    return obj;
}

Eext_Object_Item* eext_more_option_item_append(Evas_Object* obj) { return addItem(obj, true); }

Eext_Object_Item* eext_more_option_item_prepend(Evas_Object* obj) { return addItem(obj, false); }

void eext_more_option_item_del(Eext_Object_Item* item) {
    if (!item) return;
    MoreOption* mo = item->mo;
    // The selection is cleared so moreOptionRotary and onKey never use a freed item.
    if (mo->highlighted == item) mo->highlighted = nullptr;
    mo->items = eina_list_remove(mo->items, item);
    if (item->it) {
        Elm_Object_Item* it = item->it;
        // item->it is cleared before the row is deleted, so the item no longer points at a row
        // that is going away.
        item->it = nullptr;
        elm_object_item_del(it);
    }
    freeItem(item);
}

// The widget's own list, in row order; callers must not free or change it.
const Eina_List* eext_more_option_items_get(const Evas_Object* obj) {
    MoreOption* mo = fromWidget(obj);
    return mo ? mo->items : nullptr;
}

void eext_more_option_item_part_text_set(Eext_Object_Item* item, const char* part_name,
                                         const char* text) {
    if (!item || !part_name) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "item text: bad arguments");
        return;
    }
    char** slot = isMainPart(part_name)  ? &item->mainText
                  : isSubPart(part_name) ? &item->subText
                                         : nullptr;
    if (!slot) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "item text: no part %s", part_name);
        return;
    }
    // The copy is made before the old text is freed, so passing the item's own current text, as
    // returned by text_get, still works. NULL clears the part.
    char* copy = text ? strdup(text) : nullptr;
    free(*slot);
    *slot = copy;
    refresh(item);
}

const char* eext_more_option_item_part_text_get(const Eext_Object_Item* item,
                                                const char* part_name) {
    if (!item || !part_name) return nullptr;
    // Returns the item's own string, valid until that part is set again or the item is deleted.
    return isMainPart(part_name) ? item->mainText : isSubPart(part_name) ? item->subText : nullptr;
}

void eext_more_option_item_part_content_set(Eext_Object_Item* item, const char* part_name,
                                            Evas_Object* content) {
    if (!item || !part_name || !isIconPart(part_name)) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "item content: bad arguments or part %s",
                   part_name ? part_name : "(null)");
        return;
    }
    // Setting the current icon again returns here; going on would delete the object about to be
    // stored.
    if (item->icon == content) return;
    // The item owns its icon, so a replaced one is deleted.
    if (item->icon) {
        evas_object_event_callback_del_full(item->icon, EVAS_CALLBACK_DEL, onIconDel, item);
        evas_object_del(item->icon);
    }
    item->icon = content;
    if (content) {
        evas_object_hide(content);  // shown through the row's copy
        // The DEL watch clears item->icon if the caller deletes the icon.
        evas_object_event_callback_add(content, EVAS_CALLBACK_DEL, onIconDel, item);
    }
    refresh(item);
}

Evas_Object* eext_more_option_item_part_content_get(const Eext_Object_Item* item,
                                                    const char* part_name) {
    if (!item || !part_name || !isIconPart(part_name)) return nullptr;
    // Returns the original hidden object, not the row's copy.
    return item->icon;
}

void eext_more_option_item_style_set(Eext_Object_Item* item, const char* style) {
    if (!item) return;
    free(item->style);
    // NULL returns the item to the default double_label style.
    item->style = style ? strdup(style) : nullptr;
    // An existing row is switched to the new class; rows made later get it from addItem.
    if (item->it) {
        Elm_Genlist_Item_Class* itc = classFor(item);
        elm_genlist_item_item_class_update(item->it, itc);
        elm_genlist_item_class_free(itc);
    }
}

const char* eext_more_option_item_style_get(const Eext_Object_Item* item) {
    return item ? item->style : nullptr;
}

Evas_Object* eext_more_option_item_widget_get(const Eext_Object_Item* item) {
    return item ? item->mo->obj : nullptr;
}

void eext_more_option_opened_set(Evas_Object* obj, Eina_Bool opened) {
    // find accepts the widget itself or any object inside it.
    MoreOption* mo = find(obj);
    if (!mo) {
        dlog_print(DLOG_ERROR, EEXT_TAG,
                   "opened_set: no more-options widget at or above the object");
        return;
    }
    setOpened(mo, opened);
}

Eina_Bool eext_more_option_opened_get(Evas_Object* obj) {
    MoreOption* mo = find(obj);
    return mo && mo->opened;
}

// Unlike opened_get, this needs the widget itself, not an object inside it.
Eina_Bool eext_more_option_cue_visible_get(const Evas_Object* obj) {
    MoreOption* mo = fromWidget(obj);
    return mo && mo->cueVisible;
}

}  // extern "C"
