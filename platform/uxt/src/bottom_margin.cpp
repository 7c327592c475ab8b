// The bottom margin of a genlist: one empty row kept last, so the list's last row can scroll up
// to the middle of the round screen.
#include <string.h>

#include "dlog.h"
#include "uxt_internal.h"

extern "C" {
extern const unsigned char uxt_theme_edj[];
extern const size_t uxt_theme_edj_size;
}

namespace {

const char* const kMarginStyle = "uxt_bottom_margin";
const char* const kMarginGroup = "elm/genlist/item/uxt_bottom_margin/default";

// The margin row's look: an empty row from the library's own theme, made visible to the genlist's
// theme (the default one or the genlist's own) on first use. Without it the row would take a stock
// style, which draws a ground of its own.
const char* marginStyle(Evas_Object* genlist) {
    static Eina_File* file =
        eina_file_virtualize("uxt_theme.edj", uxt_theme_edj, uxt_theme_edj_size, EINA_FALSE);
    Elm_Theme* theme = elm_object_theme_get(genlist);
    if (file && !elm_theme_group_path_find(theme, kMarginGroup))
        elm_theme_extension_mmap_add(theme, file);
    return kMarginStyle;
}

const char* const kMarginKey = "uxt.bottom_margin";

struct Margin {
    Evas_Object* genlist;
    Elm_Object_Item* item = nullptr;
    Ecore_Job* job = nullptr;
    bool dying = false;
    bool genlistGone = false;
};

Evas_Object* marginContent(void* data, Evas_Object* obj, const char* part) {
    (void)data;
    if (strcmp(part, "elm.swallow.content") != 0) return nullptr;
    Evas_Object* r = evas_object_rectangle_add(evas_object_evas_get(obj));
    evas_object_color_set(r, 0, 0, 0, 0);
    evas_object_size_hint_min_set(r, 0, (Evas_Coord)(120 * elm_config_scale_get()));
    return r;
}

void marginItemDel(void* data, Evas_Object*);

void marginEnsure(Margin* m) {
    if (m->dying) return;
    Elm_Object_Item* last = elm_genlist_last_item_get(m->genlist);
    if (m->item && last == m->item) return;
    if (m->item) {
        Elm_Object_Item* it = m->item;
        m->item = nullptr;
        elm_object_item_del(it);
    }
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    itc->item_style = marginStyle(m->genlist);
    itc->func.content_get = marginContent;
    itc->func.del = marginItemDel;
    m->item = elm_genlist_item_append(m->genlist, itc, m, nullptr, ELM_GENLIST_ITEM_NONE, nullptr,
                                      nullptr);
    elm_genlist_item_class_free(itc);
    if (m->item) elm_genlist_item_select_mode_set(m->item, ELM_OBJECT_SELECT_MODE_NONE);
}

void marginJob(void* data) {
    auto* m = static_cast<Margin*>(data);
    m->job = nullptr;
    marginEnsure(m);
}

void marginSchedule(Margin* m) {
    if (!m->dying && !m->job) m->job = ecore_job_add(marginJob, m);
}

void marginItemDel(void* data, Evas_Object*) {
    auto* m = static_cast<Margin*>(data);
    m->item = nullptr;
    if (m->genlistGone) {
        delete m;
        return;
    }
    // The genlist was cleared: put the margin back once the caller is done.
    marginSchedule(m);
}

void marginChanged(void* data, Evas_Object*, void*) {
    auto* m = static_cast<Margin*>(data);
    if (m->item && elm_genlist_last_item_get(m->genlist) != m->item) marginSchedule(m);
}

void marginGenlistDel(void* data, Evas*, Evas_Object*, void*) {
    auto* m = static_cast<Margin*>(data);
    m->dying = true;
    m->genlistGone = true;
    if (m->job) ecore_job_del(m->job);
    m->job = nullptr;
    // The rows go after this callback; the margin row's delete callback frees the record.
    if (!m->item) delete m;
}

}  // namespace

extern "C" {

int uxt_genlist_set_bottom_margin_enabled(Evas_Object* genlist, bool enabled) {
    const char* type = genlist ? elm_object_widget_type_get(genlist) : nullptr;
    if (!type || strcmp(type, "Elm_Genlist") != 0) {
        dlog_print(DLOG_ERROR, TAG, "bottom_margin: not a genlist");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    auto* m = static_cast<Margin*>(evas_object_data_get(genlist, kMarginKey));
    if (enabled) {
        if (!m) {
            m = new Margin{genlist};
            evas_object_data_set(genlist, kMarginKey, m);
            evas_object_event_callback_add(genlist, EVAS_CALLBACK_DEL, marginGenlistDel, m);
            evas_object_smart_callback_add(genlist, "changed", marginChanged, m);
            evas_object_smart_callback_add(genlist, "realized", marginChanged, m);
        }
        marginEnsure(m);
    } else if (m) {
        evas_object_data_del(genlist, kMarginKey);
        evas_object_event_callback_del_full(genlist, EVAS_CALLBACK_DEL, marginGenlistDel, m);
        evas_object_smart_callback_del_full(genlist, "changed", marginChanged, m);
        evas_object_smart_callback_del_full(genlist, "realized", marginChanged, m);
        m->dying = true;
        if (m->job) ecore_job_del(m->job);
        m->job = nullptr;
        if (m->item) {
            Elm_Object_Item* it = m->item;
            m->item = nullptr;
            elm_object_item_del(it);
        }
        delete m;
    }
    return UXT_THEME_ERROR_NONE;
}

}  // extern "C"
