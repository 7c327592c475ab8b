// Colour tables: the current table and style applied as edje colour classes, and the colour
// replacements of single objects, kept up to date when the table or the style changes.
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "dlog.h"
#include "uxt_internal.h"

// Smart (group) objects are the ones with members; the class getter is public but declared only
// in the beta headers.
extern "C" const Efl_Class* efl_canvas_group_class_get(void);

namespace {

// The style whose colours are applied. uxt_theme_set_style changes it and re-applies the current
// table, if there is one.
uxt_theme_style_e g_style = UXT_THEME_STYLE_DEFAULT;
// Every list returned by uxt_theme_add_color_table and not yet deleted. Set and delete accept only
// members, so any other pointer, including a list already deleted, gets
// UXT_THEME_ERROR_INVALID_PARAMETER.
std::set<Eina_List*> g_colorTables;
// The applied table, or null when none has been set or it was deleted. It is only assigned from a
// member of g_colorTables and is cleared before that member is erased.
Eina_List* g_currentColor = nullptr;
// Names of the global colour classes set by the last applyColorTable, kept so the next apply can
// delete the classes it no longer sets.
std::set<std::string> g_appliedColorClasses;

// Returns the entry for id in the given style, else the Default entry for that id, else null. An
// exact match returns at once; the fallback needs the whole list scanned. Example: with AO001
// under Default and Dark, style Dark gives the Dark entry and style Light gives the Default one.
const uxt_theme_color_info* findColor(Eina_List* table, const char* id, uxt_theme_style_e style) {
    const uxt_theme_color_info* fallback = nullptr;
    Eina_List* l;
    void* d;
    EINA_LIST_FOREACH(table, l, d) {
        auto* c = static_cast<const uxt_theme_color_info*>(d);
        if (strcmp(c->id, id) != 0) continue;
        if (c->style == style) return c;
        if (c->style == UXT_THEME_STYLE_DEFAULT) fallback = c;
    }
    return fallback;
}

// The colours of the current table in the current style, by id.
std::map<std::string, const uxt_theme_color_info*> currentColors() {
    // Each distinct id is resolved once through findColor. An id defined only under a style that
    // is neither the current one nor Default resolves to null and is left out. With no current
    // table the loop body never runs and the map is empty.
    std::map<std::string, const uxt_theme_color_info*> out;
    Eina_List* l;
    void* d;
    EINA_LIST_FOREACH(g_currentColor, l, d) {
        auto* c = static_cast<const uxt_theme_color_info*>(d);
        if (!out.count(c->id)) {
            const uxt_theme_color_info* best = findColor(g_currentColor, c->id, g_style);
            if (best) out[c->id] = best;
        }
    }
    return out;
}

// Objects recoloured with uxt_theme_object_replace_color: object -> (class -> new code).
std::map<Evas_Object*, std::map<std::string, std::string>> g_replacements;

// Only edje objects carry colour classes; they can report any of these three type names.
bool isEdje(Evas_Object* o) {
    const char* t = evas_object_type_get(o);
    return t && (strcmp(t, "edje") == 0 || strcmp(t, "Efl.Canvas.Layout") == 0 ||
                 strcmp(t, "Efl_Canvas_Layout") == 0);
}

// Sets the class in all three colour slots on o if it is edje, then recurses into the members of
// group objects so layouts nested inside a widget are reached. The depth cap of 64 bounds the
// recursion. EINA_LIST_FREE frees the members list while walking it.
void recolorTree(Evas_Object* o, const char* cls, int r, int g, int b, int a, int depth) {
    if (!o || depth > 64) return;
    if (isEdje(o)) edje_object_color_class_set(o, cls, r, g, b, a, r, g, b, a, r, g, b, a);
    Eina_List* members =
        efl_isa(o, efl_canvas_group_class_get()) ? evas_object_smart_members_get(o) : nullptr;
    void* d;
    EINA_LIST_FREE(members, d)
    recolorTree(static_cast<Evas_Object*>(d), cls, r, g, b, a, depth + 1);
}

// Each replacement is looked up again in the current table and style. A new code that no longer
// resolves leaves that class on the object as it was.
void applyReplacements(Evas_Object* obj) {
    auto it = g_replacements.find(obj);
    if (it == g_replacements.end()) return;
    for (const auto& rep : it->second) {
        const uxt_theme_color_info* c = findColor(g_currentColor, rep.second.c_str(), g_style);
        if (c) recolorTree(obj, rep.first.c_str(), c->r, c->g, c->b, c->a, 0);
    }
}

void applyAllReplacements() {
    for (auto& entry : g_replacements) applyReplacements(entry.first);
}

// Drops the object's entry when it is deleted, so g_replacements never holds a deleted object.
void onReplacedDel(void*, Evas*, Evas_Object* obj, void*) { g_replacements.erase(obj); }

void onReplacedRealized(void*, Evas_Object* obj, void*) { applyReplacements(obj); }

// Sets one global class per resolved id, then deletes the classes of the previous apply that are
// now missing. Example: AO001 and AO002 were applied and the new table has only AO001, so AO002 is
// deleted. With no current table every previously set class is deleted.
void applyColorTable() {
    std::set<std::string> now;
    for (const auto& kv : currentColors()) {
        const uxt_theme_color_info* c = kv.second;
        edje_color_class_set(c->id, c->r, c->g, c->b, c->a, c->r, c->g, c->b, c->a, c->r, c->g,
                             c->b, c->a);
        now.insert(kv.first);
    }
    for (const auto& old : g_appliedColorClasses)
        if (!now.count(old)) edje_color_class_del(old.c_str());
    g_appliedColorClasses = now;
    // The replacement colours depend on the table and style just applied, so they are resolved
    // again after every apply.
    applyAllReplacements();
}

}  // namespace

extern "C" {

// readColorTable logs and returns null on failure, so only parsed lists are registered.
Eina_List* uxt_theme_add_color_table(const char* file_path) {
    Eina_List* list = uxt::readColorTable(file_path);
    if (list) g_colorTables.insert(list);
    return list;
}

int uxt_theme_set_color_table(Eina_List* table) {
    if (!table || !g_colorTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "set_color_table: not a colour table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    // Ownership is checked first, so an unknown table reports INVALID_PARAMETER even while
    // changeable UI is off.
    if (!uxt::changeableUiEnabled()) {
        dlog_print(DLOG_ERROR, TAG, "set_color_table: changeable UI not enabled");
        return UXT_THEME_ERROR_NOT_PERMITTED;
    }
    g_currentColor = table;
    applyColorTable();
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_delete_color_table(Eina_List* table) {
    if (!table || !g_colorTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "delete_color_table: not a colour table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    // The table is withdrawn before its entries are freed, so its colour classes are deleted while
    // they are still named by it.
    if (g_currentColor == table) {
        g_currentColor = nullptr;
        applyColorTable();
    }
    g_colorTables.erase(table);
    void* d;
    EINA_LIST_FREE(table, d)
    uxt::freeColorInfo(static_cast<uxt_theme_color_info*>(d));
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_set_style(uxt_theme_style_e style) {
    if (style < UXT_THEME_STYLE_DEFAULT || style > UXT_THEME_STYLE_LIGHT) {
        dlog_print(DLOG_ERROR, TAG, "set_style: unknown style %d", (int)style);
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    g_style = style;
    // Without a current table the style is only stored; it takes effect at the next
    // uxt_theme_set_color_table.
    if (g_currentColor) applyColorTable();
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_get_style(uxt_theme_style_e* style) {
    if (!style) return UXT_THEME_ERROR_INVALID_PARAMETER;
    *style = g_style;
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_get_color(const char* code, int* r, int* g, int* b, int* a) {
    if (!code) return UXT_THEME_ERROR_INVALID_PARAMETER;
    // Resolves with the Default fallback; each output pointer is optional.
    const uxt_theme_color_info* c =
        g_currentColor ? findColor(g_currentColor, code, g_style) : nullptr;
    if (!c) return UXT_THEME_ERROR_NO_DATA;
    if (r) *r = c->r;
    if (g) *g = c->g;
    if (b) *b = c->b;
    if (a) *a = c->a;
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_object_replace_color(Evas_Object* obj, const char* code, const char* new_code) {
    if (!obj || !code || !*code || !new_code || !*new_code) {
        dlog_print(DLOG_ERROR, TAG, "replace_color: invalid arguments");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    // new_code must resolve at the time of the call. Later table or style changes that drop it
    // leave the class unchanged.
    if (!g_currentColor || !findColor(g_currentColor, new_code, g_style)) {
        dlog_print(DLOG_ERROR, TAG, "replace_color: colour %s is not in the current table",
                   new_code);
        return UXT_THEME_ERROR_NO_DATA;
    }
    // The callbacks are added once, on an object's first replacement; later calls only extend its
    // map.
    if (!g_replacements.count(obj)) {
        evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, onReplacedDel, nullptr);
        // Genlist rows are made when they come into view; recolour them then.
        evas_object_smart_callback_add(obj, "realized", onReplacedRealized, nullptr);
    }
    // A second call for the same code overwrites its new code instead of adding another entry.
    g_replacements[obj][code] = new_code;
    applyReplacements(obj);
    return UXT_THEME_ERROR_NONE;
}

}  // extern "C"
