// Rotary steps (mouse wheel, Page Up / Page Down) delivered to the activated object.
#include <Ecore_Input.h>
#include <string.h>

#include <vector>

#include "dlog.h"
#include "eext_private.h"

namespace {

const char* const kCbsKey = "eext.rotary.cbs";
const char* const kBuiltinKey = "eext.rotary.builtin";

// One application callback and its data; callbacks run in the order they were added.
struct RotaryCb {
    Eext_Rotary_Event_Cb func;
    void* data;
};
using CbList = std::vector<RotaryCb>;

// The single object that rotary steps are delivered to, or NULL. It is cleared when that object is
// deleted.
Evas_Object* g_active = nullptr;
Ecore_Event_Handler* g_wheel = nullptr;
Ecore_Event_Handler* g_key = nullptr;

void onActiveDel(void*, Evas*, Evas_Object* obj, void*) {
    if (g_active == obj) g_active = nullptr;
}

void onCbsOwnerDel(void* data, Evas*, Evas_Object*, void*) { delete static_cast<CbList*>(data); }

Eina_Bool onWheel(void*, int, void* event) {
    auto* ev = static_cast<Ecore_Event_Mouse_Wheel*>(event);
    // Only vertical wheel motion (direction 0) counts, and positive z is clockwise. The event is
    // always passed on, so the wheel still reaches other handlers.
    if (!g_active || !ev || ev->z == 0 || ev->direction != 0) return ECORE_CALLBACK_PASS_ON;
    eext_rotary_event_feed(ev->z > 0 ? EEXT_ROTARY_DIRECTION_CLOCKWISE
                                     : EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE);
    return ECORE_CALLBACK_PASS_ON;
}

Eina_Bool onKey(void*, int, void* event) {
    auto* ev = static_cast<Ecore_Event_Key*>(event);
    if (!g_active || !ev || !ev->keyname) return ECORE_CALLBACK_PASS_ON;
    // Next and Page_Down step clockwise, Prior and Page_Up counter-clockwise. Other keys do
    // nothing, and every key is passed on.
    if (strcmp(ev->keyname, "Next") == 0 || strcmp(ev->keyname, "Page_Down") == 0)
        eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_CLOCKWISE);
    else if (strcmp(ev->keyname, "Prior") == 0 || strcmp(ev->keyname, "Page_Up") == 0)
        eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE);
    return ECORE_CALLBACK_PASS_ON;
}

void ensureInput() {
    // The handlers are added once, on the first activation; g_wheel marks that this has happened.
    if (g_wheel) return;
    ecore_event_init();
    g_wheel = ecore_event_handler_add(ECORE_EVENT_MOUSE_WHEEL, onWheel, nullptr);
    g_key = ecore_event_handler_add(ECORE_EVENT_KEY_DOWN, onKey, nullptr);
}

}  // namespace

// Stores the widget's own handler on the object; eext_rotary_event_feed calls it after the
// application's callbacks.
void eext_rotary_builtin_set(Evas_Object* obj, EextRotaryBuiltin fn) {
    evas_object_data_set(obj, kBuiltinKey, reinterpret_cast<void*>(fn));
}

extern "C" {

void eext_rotary_object_event_activated_set(Evas_Object* obj, Eina_Bool activated) {
    if (!obj) {
        dlog_print(DLOG_ERROR, EEXT_TAG, "rotary activation: no object");
        return;
    }
    if (activated) {
        ensureInput();
        // Only one DEL watch is kept. It moves from the old active object to the new one, and
        // activating the same object again adds none.
        if (g_active && g_active != obj)
            evas_object_event_callback_del(g_active, EVAS_CALLBACK_DEL, onActiveDel);
        if (g_active != obj)
            evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, onActiveDel, nullptr);
        g_active = obj;
    } else if (g_active == obj) {
        evas_object_event_callback_del(obj, EVAS_CALLBACK_DEL, onActiveDel);
        g_active = nullptr;
    }
}

Evas_Object* eext_rotary_object_event_activated_get(void) { return g_active; }

Eina_Bool eext_rotary_object_event_callback_add(Evas_Object* obj, Eext_Rotary_Event_Cb func,
                                                void* data) {
    if (!obj || !func) return EINA_FALSE;
    auto* cbs = static_cast<CbList*>(evas_object_data_get(obj, kCbsKey));
    // The list is made on the first add and freed with the object. The same function may be added
    // more than once.
    if (!cbs) {
        cbs = new CbList();
        evas_object_data_set(obj, kCbsKey, cbs);
        evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, onCbsOwnerDel, cbs);
    }
    cbs->push_back(RotaryCb{func, data});
    return EINA_TRUE;
}

void* eext_rotary_object_event_callback_del(Evas_Object* obj, Eext_Rotary_Event_Cb func) {
    auto* cbs = obj ? static_cast<CbList*>(evas_object_data_get(obj, kCbsKey)) : nullptr;
    if (!cbs) return nullptr;
    // Removes only the first entry with func and returns its data; NULL when none matches.
    for (auto it = cbs->begin(); it != cbs->end(); ++it) {
        if (it->func == func) {
            void* data = it->data;
            cbs->erase(it);
            return data;
        }
    }
    return nullptr;
}

Eina_Bool eext_rotary_event_feed(Eext_Rotary_Event_Direction direction) {
    Evas_Object* obj = g_active;
    if (!obj) return EINA_FALSE;
    // The timestamp is ecore time in milliseconds, cut to unsigned int.
    Eext_Rotary_Event_Info info{direction, (unsigned int)(ecore_time_get() * 1000)};
    if (auto* cbs = static_cast<CbList*>(evas_object_data_get(obj, kCbsKey))) {
        CbList copy = *cbs;  // callbacks may change the list
        // The first callback that returns true takes the step, and the later callbacks and the
        // built-in handler are skipped.
        for (const RotaryCb& cb : copy)
            if (cb.func(cb.data, obj, &info)) return EINA_TRUE;
    }
    // If a callback moved the activation, the old object's built-in handler is not run.
    if (g_active != obj) return EINA_TRUE;
    auto fn = reinterpret_cast<EextRotaryBuiltin>(evas_object_data_get(obj, kBuiltinKey));
    if (fn) fn(obj, &info);
    // TRUE whenever an object was active, whoever handled the step.
    return EINA_TRUE;
}

}  // extern "C"
