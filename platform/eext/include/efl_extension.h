/*
 * Round-screen extensions for Elementary: circle surface, circular genlist, rotary input and the
 * more-options widget.
 *
 * Rotary input: the rotary device of the watch is the mouse wheel and the Page Up / Page Down
 * keys. Each step goes to the object that activated rotary events last
 * (eext_rotary_object_event_activated_set); Page Down and wheel-down are clockwise.
 */
#ifndef WATCH_EFL_EXTENSION_H
#define WATCH_EFL_EXTENSION_H

#include <Elementary.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Circle surface ---------------------------------------------------------------------- */

/* A circle surface draws the circular decorations (scroll indicator ring) of the circle objects
 * made on it. It belongs to the object it was made on and is freed with it. */
typedef struct _Eext_Circle_Surface Eext_Circle_Surface;

/* A surface on a conformant, layout or naviframe; NULL (with an error log) when obj is NULL. */
Eext_Circle_Surface* eext_circle_surface_conformant_add(Evas_Object* conformant);
Eext_Circle_Surface* eext_circle_surface_layout_add(Evas_Object* layout);
Eext_Circle_Surface* eext_circle_surface_naviframe_add(Evas_Object* naviframe);
/* Frees a surface before its parent goes (its circle objects stay, without decoration). */
void eext_circle_surface_del(Eext_Circle_Surface* surface);
/* The object a surface was made on, NULL for NULL. */
Evas_Object* eext_circle_surface_parent_get(const Eext_Circle_Surface* surface);

/* ---- Circle objects ---------------------------------------------------------------------- */

/* Wraps a genlist in a circle object: the returned object draws a scroll indicator arc on the
 * right edge that follows the genlist, and takes rotary steps when activated (each step scrolls
 * the genlist by one row height). It is deleted with the genlist. surface may be NULL (no
 * decoration drawn). NULL when genlist is NULL. */
Evas_Object* eext_circle_object_genlist_add(Evas_Object* genlist, Eext_Circle_Surface* surface);
/* Scroll bar policies of the wrapped genlist. */
void eext_circle_object_genlist_scroller_policy_set(Evas_Object* obj, Elm_Scroller_Policy policy_h,
                                                    Elm_Scroller_Policy policy_v);
void eext_circle_object_genlist_scroller_policy_get(const Evas_Object* obj,
                                                    Elm_Scroller_Policy* policy_h,
                                                    Elm_Scroller_Policy* policy_v);
/* The genlist inside a circle genlist object, NULL for anything else. */
Evas_Object* eext_circle_object_genlist_get(const Evas_Object* obj);

/* ---- Rotary events ----------------------------------------------------------------------- */

typedef enum {
    EEXT_ROTARY_DIRECTION_CLOCKWISE,
    EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE
} Eext_Rotary_Event_Direction;

typedef struct {
    Eext_Rotary_Event_Direction direction;
    unsigned int time_stamp;
} Eext_Rotary_Event_Info;

/* Return EINA_TRUE to stop the step from reaching the object's built-in handling. */
typedef Eina_Bool (*Eext_Rotary_Event_Cb)(void* data, Evas_Object* obj,
                                          Eext_Rotary_Event_Info* info);

/* activated true: obj receives the rotary steps from now on (the previously activated object
 * loses them). false: obj stops receiving them (if it was the active one, none is active).
 * Deleting obj deactivates it. */
void eext_rotary_object_event_activated_set(Evas_Object* obj, Eina_Bool activated);
/* The object that receives rotary steps now, or NULL. */
Evas_Object* eext_rotary_object_event_activated_get(void);
Eina_Bool eext_rotary_object_event_callback_add(Evas_Object* obj, Eext_Rotary_Event_Cb func,
                                                void* data);
void* eext_rotary_object_event_callback_del(Evas_Object* obj, Eext_Rotary_Event_Cb func);
/* Delivers one rotary step to the active object, as the wheel and Page keys do. EINA_TRUE when an
 * object took it. */
Eina_Bool eext_rotary_event_feed(Eext_Rotary_Event_Direction direction);

/* ---- More options ------------------------------------------------------------------------ */

/*
 * A layout (with the part "elm.swallow.content" for the page it decorates) that carries a cue: a
 * small tab on the right edge. Tapping the cue (or eext_more_option_opened_set) opens the rotary
 * item list over the whole screen with no item selected; each rotary step moves the selection
 * (the first one selects the first item), and tapping an item, or Return while one is selected,
 * acts on it.
 *
 * Signals it takes (elm_layout_signal_emit, source "elm"): "cue,show" shows the cue, "cue,hide"
 * hides it; while the cue is hidden the list cannot be opened.
 * The back key (Escape, BackSpace) closes an open list, and Return acts on its selected item;
 * such a key does not reach the application.
 * Smart callbacks: "more,option,opened" and "more,option,closed" (event_info NULL) when the list
 * opens or closes; "item,clicked" (event_info the Eext_Object_Item*) when an item is tapped;
 * "item,selected" (event_info the item) when a rotary step selects an item.
 *
 * Item parts: texts "selector,main_text" and "selector,sub_text", content "item,icon".
 * Item look: the list is a genlist; an item style names the genlist item style
 * "elm/genlist/item/<style>/default" (from the default theme or a theme extension) whose text
 * parts are "selector,main_text" / "selector,sub_text" (or "elm.text" / "elm.text.sub") and whose
 * icon swallow is "item,icon" (or "elm.swallow.icon"). Without such a group the stock
 * "double_label" style is used. The row of the selected item receives "eext,state,highlighted",
 * every other row "eext,state,unhighlighted" (source "eext"), also whenever a row comes into view.
 */
typedef struct _Eext_Object_Item Eext_Object_Item;

Evas_Object* eext_more_option_add(Evas_Object* parent);
/* A new item at the end; NULL when obj is not a more-options widget. */
Eext_Object_Item* eext_more_option_item_append(Evas_Object* obj);
Eext_Object_Item* eext_more_option_item_prepend(Evas_Object* obj);
void eext_more_option_item_del(Eext_Object_Item* item);
/* Items in order (a list owned by the widget). */
const Eina_List* eext_more_option_items_get(const Evas_Object* obj);

/* Texts are copied; NULL clears. Unknown parts are refused with an error log. */
void eext_more_option_item_part_text_set(Eext_Object_Item* item, const char* part_name,
                                         const char* text);
/* The text, owned by the item; NULL when unset or on bad arguments. */
const char* eext_more_option_item_part_text_get(const Eext_Object_Item* item,
                                                const char* part_name);
/* The item takes the content (an earlier content is deleted). */
void eext_more_option_item_part_content_set(Eext_Object_Item* item, const char* part_name,
                                            Evas_Object* content);
Evas_Object* eext_more_option_item_part_content_get(const Eext_Object_Item* item,
                                                    const char* part_name);
/* Item style (see above); NULL for the default look. */
void eext_more_option_item_style_set(Eext_Object_Item* item, const char* style);
const char* eext_more_option_item_style_get(const Eext_Object_Item* item);
/* The widget an item belongs to. */
Evas_Object* eext_more_option_item_widget_get(const Eext_Object_Item* item);

/* Opens or closes the list. obj may be the widget or any object inside its page (the widget is
 * found among obj's parents). Opening is refused while the cue is hidden. */
void eext_more_option_opened_set(Evas_Object* obj, Eina_Bool opened);
Eina_Bool eext_more_option_opened_get(Evas_Object* obj);
/* EINA_TRUE while the cue is shown. */
Eina_Bool eext_more_option_cue_visible_get(const Evas_Object* obj);

#ifdef __cplusplus
}
#endif

#endif
