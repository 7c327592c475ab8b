// Circle surface and the circular genlist (a scroll indicator on the right edge, rotary scrolling).
#include <stdlib.h>

#include "dlog.h"
#include "eext_private.h"

// Holds only the object the surface was made for. It is stored on that object under kSurfaceKey
// and freed together with it.
struct _Eext_Circle_Surface {
    Evas_Object* parent;
};

namespace {

const char* const kSurfaceKey = "eext.circle.surface";
const char* const kGenlistKey = "eext.circle.genlist";

// Runs when the parent object is deleted and frees the surface, so the surface does not outlive
// the object it was stored on.
void onSurfaceParentDel(void* data, Evas*, Evas_Object*, void*) {
    auto* s = static_cast<Eext_Circle_Surface*>(data);
    free(s);
}

// If parent already carries a surface, that surface is returned, so two calls on the same object
// give the same pointer. The what argument only appears in the error log.
Eext_Circle_Surface* surfaceAdd(Evas_Object* parent, const char* what) {
    if (!parent) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "circle surface on a %s: no object", what);
        return nullptr;
    }
    if (auto* existing =
            static_cast<Eext_Circle_Surface*>(evas_object_data_get(parent, kSurfaceKey)))
        return existing;  // one surface per object
    auto* s = static_cast<Eext_Circle_Surface*>(calloc(1, sizeof(Eext_Circle_Surface)));
    if (!s) return nullptr;
    s->parent = parent;
    // The data key lets a later call find this surface. The DEL callback frees the surface with
    // its parent unless eext_circle_surface_del unhooks it first.
    evas_object_data_set(parent, kSurfaceKey, s);
    evas_object_event_callback_add(parent, EVAS_CALLBACK_DEL, onSurfaceParentDel, s);
    return s;
}

// Per-genlist state shared by all the callbacks below. eext_circle_object_genlist_add creates it,
// and onGenlistDel or onIndicatorDel frees it, whichever object goes first.
struct CircleGenlist {
    Evas_Object* genlist;
    Evas_Object* indicator;  // the wrapper object itself
    // These policies are stored for the getter. The genlist's own scrollbars stay off, and only
    // policyV decides whether the indicator is shown.
    Elm_Scroller_Policy policyH = ELM_SCROLLER_POLICY_AUTO;
    Elm_Scroller_Policy policyV = ELM_SCROLLER_POLICY_AUTO;
};

// Places the indicator along the right edge of the genlist, sized and moved with the scroll.
void updateIndicator(CircleGenlist* c) {
    Evas_Coord gx, gy, gw, gh, rx, ry, rw, rh, cw = 0, ch = 0;
    evas_object_geometry_get(c->genlist, &gx, &gy, &gw, &gh);
    elm_scroller_region_get(c->genlist, &rx, &ry, &rw, &rh);
    elm_scroller_child_size_get(c->genlist, &cw, &ch);
    (void)rx;
    (void)rw;
    // Only content taller than a non-empty visible region counts as scrollable. This also keeps ch
    // and ch - rh positive for the divisions below.
    bool scrollable = ch > rh && rh > 0;
    bool show = evas_object_visible_get(c->genlist) &&
                (c->policyV == ELM_SCROLLER_POLICY_ON ||
                 (c->policyV == ELM_SCROLLER_POLICY_AUTO && scrollable));
    if (!show || gh <= 0) {
        evas_object_hide(c->indicator);
        return;
    }
    // The track is 6/10 of the list height, and the bar takes the visible share of it, at least 12
    // pixels. Example: gh 360, rh 360, ch 1200, ry 420 gives track 216, len 216*360/1200 = 64 and
    // pos (216-64)*420/840 = 76.
    Evas_Coord track = gh * 6 / 10;
    Evas_Coord len = scrollable ? track * rh / ch : track;
    if (len < 12) len = 12;
    Evas_Coord pos = scrollable ? (track - len) * ry / (ch - rh) : 0;
    // Cut and hidden with the list: a list inside a closed panel or a scroller shows no indicator.
    Evas_Object* clip = evas_object_clip_get(c->genlist);
    if (evas_object_clip_get(c->indicator) != clip) {
        if (clip)
            evas_object_clip_set(c->indicator, clip);
        else
            evas_object_clip_unset(c->indicator);
    }
    // The bar is 5 pixels wide and starts 10 pixels in from the right edge, with the track centred
    // vertically. In the example its top is gy + 72 + 76 = gy + 148.
    evas_object_move(c->indicator, gx + gw - 10, gy + (gh - track) / 2 + pos);
    evas_object_resize(c->indicator, 5, len);
    // Raised so it stays above the rows; pass_events, set when it was made, keeps taps going to
    // the list.
    evas_object_raise(c->indicator);
    evas_object_show(c->indicator);
}

// Scrolling, content changes and realized rows can change the region or the content size, so each
// one re-places the bar.
void onGenlistChange(void* data, Evas_Object*, void*) {
    updateIndicator(static_cast<CircleGenlist*>(data));
}

// Move, resize, show and hide of the genlist change its geometry or visibility.
void onGenlistEvas(void* data, Evas*, Evas_Object*, void*) {
    updateIndicator(static_cast<CircleGenlist*>(data));
}

void onGenlistDel(void* data, Evas*, Evas_Object*, void*) {
    auto* c = static_cast<CircleGenlist*>(data);
    // The wrapper goes with the genlist.
    evas_object_data_del(c->indicator, kGenlistKey);
    evas_object_del(c->indicator);
    delete c;
}

// The indicator was deleted while its genlist lives. Every callback added on the genlist is
// removed so none reaches the freed state, and wheel scrolling is handed back to the genlist.
void onIndicatorDel(void* data, Evas*, Evas_Object*, void*) {
    auto* c = static_cast<CircleGenlist*>(data);
    if (!evas_object_data_get(c->indicator, kGenlistKey)) return;  // going with its genlist
    evas_object_event_callback_del_full(c->genlist, EVAS_CALLBACK_DEL, onGenlistDel, c);
    evas_object_event_callback_del_full(c->genlist, EVAS_CALLBACK_MOVE, onGenlistEvas, c);
    evas_object_event_callback_del_full(c->genlist, EVAS_CALLBACK_RESIZE, onGenlistEvas, c);
    evas_object_event_callback_del_full(c->genlist, EVAS_CALLBACK_SHOW, onGenlistEvas, c);
    evas_object_event_callback_del_full(c->genlist, EVAS_CALLBACK_HIDE, onGenlistEvas, c);
    evas_object_smart_callback_del_full(c->genlist, "scroll", onGenlistChange, c);
    evas_object_smart_callback_del_full(c->genlist, "changed", onGenlistChange, c);
    evas_object_smart_callback_del_full(c->genlist, "realized", onGenlistChange, c);
    elm_scroller_wheel_disabled_set(c->genlist, EINA_FALSE);
    delete c;
}

// One rotary step scrolls by one row.
Eina_Bool genlistRotary(Evas_Object* obj, const Eext_Rotary_Event_Info* info) {
    // The state is looked up on the indicator, the object that rotary steps are delivered to.
    auto* c = static_cast<CircleGenlist*>(evas_object_data_get(obj, kGenlistKey));
    if (!c) return EINA_FALSE;
    Evas_Coord x, y, w, h, cw = 0, ch = 0;
    elm_scroller_region_get(c->genlist, &x, &y, &w, &h);
    elm_scroller_child_size_get(c->genlist, &cw, &ch);
    Evas_Coord step = 0;
    // The step is the height of the first realized row, read through a track object that is
    // released right after. With no realized row or a zero height it falls back to 60 pixels.
    Eina_List* realized = elm_genlist_realized_items_get(c->genlist);
    if (realized) {
        Evas_Object* track =
            elm_object_item_track(static_cast<Elm_Object_Item*>(eina_list_data_get(realized)));
        if (track) {
            evas_object_geometry_get(track, nullptr, nullptr, nullptr, &step);
            elm_object_item_untrack(static_cast<Elm_Object_Item*>(eina_list_data_get(realized)));
        }
        eina_list_free(realized);
    }
    if (step <= 0) step = 60;
    Evas_Coord ny = y + (info->direction == EEXT_ROTARY_DIRECTION_CLOCKWISE ? step : -step);
    // The position is clamped into [0, ch - h]. Example: y 100, step 60, ch 1000, h 360 gives 160
    // clockwise and 40 counter-clockwise; at y 620 clockwise gives 680, cut to 640. When ch is
    // below h the bound is negative and the next check sets 0.
    if (ny > ch - h) ny = ch - h;
    if (ny < 0) ny = 0;
    elm_scroller_region_show(c->genlist, x, ny, w, h);
    return EINA_TRUE;
}

}  // namespace

extern "C" {

Eext_Circle_Surface* eext_circle_surface_conformant_add(Evas_Object* conformant) {
    return surfaceAdd(conformant, "conformant");
}

Eext_Circle_Surface* eext_circle_surface_layout_add(Evas_Object* layout) {
    return surfaceAdd(layout, "layout");
}

Eext_Circle_Surface* eext_circle_surface_naviframe_add(Evas_Object* naviframe) {
    return surfaceAdd(naviframe, "naviframe");
}

// The parent's DEL callback is removed before freeing, so onSurfaceParentDel cannot free this
// surface again. The key is removed so a later add on that parent makes a new surface.
void eext_circle_surface_del(Eext_Circle_Surface* surface) {
    if (!surface) return;
    evas_object_event_callback_del_full(surface->parent, EVAS_CALLBACK_DEL, onSurfaceParentDel,
                                        surface);
    evas_object_data_del(surface->parent, kSurfaceKey);
    free(surface);
}

Evas_Object* eext_circle_surface_parent_get(const Eext_Circle_Surface* surface) {
    return surface ? surface->parent : nullptr;
}

// Returns the indicator rectangle as the handle for the other calls. The genlist stays where it is
// and only gets callbacks.
Evas_Object* eext_circle_object_genlist_add(Evas_Object* genlist, Eext_Circle_Surface* surface) {
    if (!genlist) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "circle genlist: no genlist");
        return nullptr;
    }
    auto* c = new CircleGenlist();
    c->genlist = genlist;
    // The rectangle is made on the genlist's canvas so it can be placed and clipped alongside the
    // list.
    c->indicator = evas_object_rectangle_add(evas_object_evas_get(genlist));
    evas_object_color_set(c->indicator, 200, 200, 200, 200);  // premultiplied light grey
    evas_object_pass_events_set(c->indicator, EINA_TRUE);
    evas_object_data_set(c->indicator, kGenlistKey, c);
    // The surface only decides whether the bar can be seen: without one the bar is fully
    // transparent but is still placed and raised.
    if (!surface) evas_object_color_set(c->indicator, 0, 0, 0, 0);  // no surface: nothing drawn
    // The bezel scrolls the list; the wheel is the bezel here.
    elm_scroller_policy_set(genlist, ELM_SCROLLER_POLICY_OFF, ELM_SCROLLER_POLICY_OFF);
    elm_scroller_wheel_disabled_set(genlist, EINA_TRUE);
    evas_object_event_callback_add(genlist, EVAS_CALLBACK_DEL, onGenlistDel, c);
    evas_object_event_callback_add(genlist, EVAS_CALLBACK_MOVE, onGenlistEvas, c);
    evas_object_event_callback_add(genlist, EVAS_CALLBACK_RESIZE, onGenlistEvas, c);
    evas_object_event_callback_add(genlist, EVAS_CALLBACK_SHOW, onGenlistEvas, c);
    evas_object_event_callback_add(genlist, EVAS_CALLBACK_HIDE, onGenlistEvas, c);
    evas_object_event_callback_add(c->indicator, EVAS_CALLBACK_DEL, onIndicatorDel, c);
    evas_object_smart_callback_add(genlist, "scroll", onGenlistChange, c);
    evas_object_smart_callback_add(genlist, "changed", onGenlistChange, c);
    evas_object_smart_callback_add(genlist, "realized", onGenlistChange, c);
    // Rotary steps reach genlistRotary only while the indicator is the activated rotary object.
    eext_rotary_builtin_set(c->indicator, genlistRotary);
    // Places the bar once now, since no geometry or scroll event may follow.
    updateIndicator(c);
    return c->indicator;
}

void eext_circle_object_genlist_scroller_policy_set(Evas_Object* obj, Elm_Scroller_Policy policy_h,
                                                    Elm_Scroller_Policy policy_v) {
    // Only an indicator returned by eext_circle_object_genlist_add carries this key; the genlist
    // itself does not.
    auto* c = obj ? static_cast<CircleGenlist*>(evas_object_data_get(obj, kGenlistKey)) : nullptr;
    if (!c) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "scroller policy: not a circle genlist");
        return;
    }
    c->policyH = policy_h;
    c->policyV = policy_v;
    // Re-placed at once, so a switch to ON or OFF shows without waiting for a scroll.
    updateIndicator(c);
}

void eext_circle_object_genlist_scroller_policy_get(const Evas_Object* obj,
                                                    Elm_Scroller_Policy* policy_h,
                                                    Elm_Scroller_Policy* policy_v) {
    auto* c = obj ? static_cast<CircleGenlist*>(evas_object_data_get(obj, kGenlistKey)) : nullptr;
    // OFF is reported for a null object or one that is not a circle genlist.
    if (policy_h) *policy_h = c ? c->policyH : ELM_SCROLLER_POLICY_OFF;
    if (policy_v) *policy_v = c ? c->policyV : ELM_SCROLLER_POLICY_OFF;
}

Evas_Object* eext_circle_object_genlist_get(const Evas_Object* obj) {
    auto* c = obj ? static_cast<CircleGenlist*>(evas_object_data_get(obj, kGenlistKey)) : nullptr;
    return c ? c->genlist : nullptr;
}

}  // extern "C"
