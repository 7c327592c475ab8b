// The changeable-UI switch and the font tables, applied as edje text classes. Colour tables are in
// color_table.cpp, the reading of table files in table_parse.cpp, the genlist bottom margin in
// bottom_margin.cpp.
#include <set>
#include <string>

#include "dlog.h"
#include "uxt_internal.h"

namespace {

// Set only by uxt_theme_set_changeable_ui_enabled. Only uxt_theme_set_font_table checks it; adding
// and deleting font tables work while it is off.
bool g_enabled = false;
// Holds the lists returned by uxt_theme_add_font_table. Set and delete accept only these pointers,
// so a colour table or an already deleted list is refused with INVALID_PARAMETER.
std::set<Eina_List*> g_fontTables;
Eina_List* g_currentFont = nullptr;
// Ids of the text classes the last applyFontTable call set, so the next call can delete the ones
// the new table lacks.
std::set<std::string> g_appliedTextClasses;

// Sets one edje text class per entry of the current table, then deletes every earlier class
// missing from it. With g_currentFont null, every previously applied class is deleted.
void applyFontTable() {
    std::set<std::string> now;
    Eina_List* l;
    void* d;
    EINA_LIST_FOREACH(g_currentFont, l, d) {
        auto* f = static_cast<const uxt_theme_font_info*>(d);
        edje_text_class_set(f->id, f->font, f->size);
        now.insert(f->id);
    }
    for (const auto& old : g_appliedTextClasses)
        if (!now.count(old)) edje_text_class_del(old.c_str());
    g_appliedTextClasses = now;
}

}  // namespace

bool uxt::changeableUiEnabled() { return g_enabled; }

extern "C" {

int uxt_theme_set_changeable_ui_enabled(bool enabled) {
    g_enabled = enabled;
    return UXT_THEME_ERROR_NONE;
}

Eina_List* uxt_theme_add_font_table(const char* file_path) {
    Eina_List* list = uxt::readFontTable(file_path);
    if (list) g_fontTables.insert(list);
    return list;
}

int uxt_theme_set_font_table(Eina_List* table) {
    if (!table || !g_fontTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "set_font_table: not a font table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    if (!g_enabled) {
        dlog_print(DLOG_ERROR, TAG, "set_font_table: changeable UI not enabled");
        return UXT_THEME_ERROR_NOT_PERMITTED;
    }
    g_currentFont = table;
    applyFontTable();
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_delete_font_table(Eina_List* table) {
    if (!table || !g_fontTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "delete_font_table: not a font table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    // Withdraws the current table's text classes while its entries are still alive; afterwards no
    // font table is current.
    if (g_currentFont == table) {
        g_currentFont = nullptr;
        applyFontTable();
    }
    g_fontTables.erase(table);
    void* d;
    EINA_LIST_FREE(table, d)
    uxt::freeFontInfo(static_cast<uxt_theme_font_info*>(d));
    return UXT_THEME_ERROR_NONE;
}

}  // extern "C"
