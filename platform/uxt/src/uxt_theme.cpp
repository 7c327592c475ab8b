// Changeable colour and font tables applied as edje colour and text classes.
#include "uxt_theme.h"

#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dlog.h"

#define TAG "UXT"

// Smart (group) objects are the ones with members; the class getter is public but declared only
// in the beta headers.
extern "C" const Efl_Class* efl_canvas_group_class_get(void);

namespace {

bool g_enabled = false;
uxt_theme_style_e g_style = UXT_THEME_STYLE_DEFAULT;
std::set<Eina_List*> g_colorTables;
std::set<Eina_List*> g_fontTables;
Eina_List* g_currentColor = nullptr;
Eina_List* g_currentFont = nullptr;
std::set<std::string> g_appliedColorClasses;
std::set<std::string> g_appliedTextClasses;

// ---- parsing ----

bool parseStyle(const char* s, uxt_theme_style_e* out) {
    if (g_ascii_strcasecmp(s, "Default") == 0)
        *out = UXT_THEME_STYLE_DEFAULT;
    else if (g_ascii_strcasecmp(s, "Dark") == 0)
        *out = UXT_THEME_STYLE_DARK;
    else if (g_ascii_strcasecmp(s, "Light") == 0)
        *out = UXT_THEME_STYLE_LIGHT;
    else
        return false;
    return true;
}

bool parseNumber(const char* s, double lo, double hi, double* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    double v = g_ascii_strtod(s, &end);
    if (!end || *end != '\0' || std::isnan(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parseHex(const char* s, int* r, int* g, int* b, int* a) {
    if (!s || s[0] != '#') return false;
    size_t len = strlen(s + 1);
    if (len != 6 && len != 8) return false;
    for (size_t i = 1; i <= len; i++)
        if (!g_ascii_isxdigit(s[i])) return false;
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < len / 2; i++)
        v[i] = (unsigned)(g_ascii_xdigit_value(s[1 + 2 * i]) * 16 +
                          g_ascii_xdigit_value(s[2 + 2 * i]));
    *r = (int)v[0];
    *g = (int)v[1];
    *b = (int)v[2];
    *a = (int)v[3];
    return true;
}

void hslToRgb(double h, double s, double l, int* r, int* g, int* b) {
    s /= 100.0;
    l /= 100.0;
    double c = (1 - std::fabs(2 * l - 1)) * s;
    double hp = std::fmod(h, 360.0) / 60.0;
    double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r1 = 0, g1 = 0, b1 = 0;
    if (hp < 1) {
        r1 = c;
        g1 = x;
    } else if (hp < 2) {
        r1 = x;
        g1 = c;
    } else if (hp < 3) {
        g1 = c;
        b1 = x;
    } else if (hp < 4) {
        g1 = x;
        b1 = c;
    } else if (hp < 5) {
        r1 = x;
        b1 = c;
    } else {
        r1 = c;
        b1 = x;
    }
    double m = l - c / 2;
    *r = (int)std::lround((r1 + m) * 255);
    *g = (int)std::lround((g1 + m) * 255);
    *b = (int)std::lround((b1 + m) * 255);
}

const char* attr(const gchar** names, const gchar** values, const char* name) {
    for (int i = 0; names[i]; i++)
        if (strcmp(names[i], name) == 0) return values[i];
    return nullptr;
}

GQuark uxtQuark() { return g_quark_from_static_string("uxt-table"); }

struct ColorParse {
    std::vector<uxt_theme_color_info*> entries;
    bool inRoot = false;
    bool inTheme = false;
    bool sawRoot = false;
    bool sawDefault = false;
    uxt_theme_style_e style = UXT_THEME_STYLE_DEFAULT;
    std::set<std::string> idsInTheme;
    std::set<int> stylesSeen;
};

void colorStart(GMarkupParseContext*, const gchar* element, const gchar** names,
                const gchar** values, gpointer data, GError** error) {
    auto* p = static_cast<ColorParse*>(data);
    if (strcmp(element, "ChangeableColorTable") == 0) {
        if (p->sawRoot) {
            g_set_error(error, uxtQuark(), 1, "second ChangeableColorTable");
            return;
        }
        p->inRoot = p->sawRoot = true;
    } else if (strcmp(element, "Theme") == 0) {
        const char* s = attr(names, values, "style");
        if (!p->inRoot || p->inTheme || !s || !parseStyle(s, &p->style)) {
            g_set_error(error, uxtQuark(), 1, "bad Theme element (style \"%s\")", s ? s : "");
            return;
        }
        if (!p->stylesSeen.insert(p->style).second) {
            g_set_error(error, uxtQuark(), 1, "Theme style \"%s\" appears twice", s);
            return;
        }
        p->inTheme = true;
        p->idsInTheme.clear();
        if (p->style == UXT_THEME_STYLE_DEFAULT) p->sawDefault = true;
    } else if (strcmp(element, "ChangeableColorInfo") == 0) {
        if (!p->inTheme) {
            g_set_error(error, uxtQuark(), 1, "ChangeableColorInfo outside a Theme");
            return;
        }
        const char* id = attr(names, values, "id");
        if (!id || !*id || !p->idsInTheme.insert(id).second) {
            g_set_error(error, uxtQuark(), 1, "missing or duplicate id \"%s\"", id ? id : "");
            return;
        }
        int r, g, b, a;
        const char* color = attr(names, values, "color");
        if (color) {
            if (!parseHex(color, &r, &g, &b, &a)) {
                g_set_error(error, uxtQuark(), 1, "id %s: bad color \"%s\"", id, color);
                return;
            }
        } else {
            double h, s, l, al = 100;
            const char* alpha = attr(names, values, "alpha");
            if (!parseNumber(attr(names, values, "hue"), 0, 360, &h) ||
                !parseNumber(attr(names, values, "saturation"), 0, 100, &s) ||
                !parseNumber(attr(names, values, "lightness"), 0, 100, &l) ||
                (alpha && !parseNumber(alpha, 0, 100, &al))) {
                g_set_error(error, uxtQuark(), 1,
                            "id %s: bad or missing hue/saturation/lightness/alpha", id);
                return;
            }
            hslToRgb(h, s, l, &r, &g, &b);
            a = (int)std::lround(al * 255 / 100);
        }
        auto* info = static_cast<uxt_theme_color_info*>(calloc(1, sizeof(uxt_theme_color_info)));
        info->style = p->style;
        info->id = strdup(id);
        info->r = r;
        info->g = g;
        info->b = b;
        info->a = a;
        p->entries.push_back(info);
    }
}

void colorEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    auto* p = static_cast<ColorParse*>(data);
    if (strcmp(element, "Theme") == 0)
        p->inTheme = false;
    else if (strcmp(element, "ChangeableColorTable") == 0)
        p->inRoot = false;
}

struct FontParse {
    std::vector<uxt_theme_font_info*> entries;
    bool inRoot = false;
    bool sawRoot = false;
    std::set<std::string> ids;
};

void fontStart(GMarkupParseContext*, const gchar* element, const gchar** names,
               const gchar** values, gpointer data, GError** error) {
    auto* p = static_cast<FontParse*>(data);
    if (strcmp(element, "ChangeableFontTable") == 0) {
        if (p->sawRoot) {
            g_set_error(error, uxtQuark(), 1, "second ChangeableFontTable");
            return;
        }
        p->inRoot = p->sawRoot = true;
    } else if (strcmp(element, "ChangeableFontInfo") == 0) {
        if (!p->inRoot) {
            g_set_error(error, uxtQuark(), 1, "ChangeableFontInfo outside the table");
            return;
        }
        const char* id = attr(names, values, "id");
        const char* face = attr(names, values, "typeface");
        const char* style = attr(names, values, "style");
        double size;
        if (!id || !*id || !p->ids.insert(id).second) {
            g_set_error(error, uxtQuark(), 1, "missing or duplicate id \"%s\"", id ? id : "");
            return;
        }
        if (!face || !*face || !parseNumber(attr(names, values, "size"), 1, 1000, &size)) {
            g_set_error(error, uxtQuark(), 1, "id %s: bad or missing typeface/size", id);
            return;
        }
        auto* info = static_cast<uxt_theme_font_info*>(calloc(1, sizeof(uxt_theme_font_info)));
        info->id = strdup(id);
        info->font =
            (style && *style) ? g_strdup_printf("%s:style=%s", face, style) : g_strdup(face);
        info->size = (int)size;
        p->entries.push_back(info);
    }
}

void fontEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    auto* p = static_cast<FontParse*>(data);
    if (strcmp(element, "ChangeableFontTable") == 0) p->inRoot = false;
}

void freeColor(uxt_theme_color_info* c) {
    free(c->id);
    free(c);
}

void freeFont(uxt_theme_font_info* f) {
    free(f->id);
    g_free(f->font);
    free(f);
}

bool parseFile(const char* path, const GMarkupParser* parser, void* data, const char* what) {
    if (!path || !*path) {
        dlog_print(DLOG_ERROR, TAG, "%s table: no file path", what);
        return false;
    }
    gchar* text = nullptr;
    gsize len = 0;
    GError* err = nullptr;
    if (!g_file_get_contents(path, &text, &len, &err)) {
        dlog_print(DLOG_ERROR, TAG, "%s table %s: %s", what, path, err->message);
        g_error_free(err);
        return false;
    }
    GMarkupParseContext* ctx =
        g_markup_parse_context_new(parser, (GMarkupParseFlags)0, data, nullptr);
    bool ok = g_markup_parse_context_parse(ctx, text, (gssize)len, &err) &&
              g_markup_parse_context_end_parse(ctx, &err);
    if (!ok) {
        dlog_print(DLOG_ERROR, TAG, "%s table %s is corrupt: %s", what, path, err->message);
        g_error_free(err);
    }
    g_markup_parse_context_free(ctx);
    g_free(text);
    return ok;
}

// ---- colours ----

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

bool isEdje(Evas_Object* o) {
    const char* t = evas_object_type_get(o);
    return t && (strcmp(t, "edje") == 0 || strcmp(t, "Efl.Canvas.Layout") == 0 ||
                 strcmp(t, "Efl_Canvas_Layout") == 0);
}

void recolorTree(Evas_Object* o, const char* cls, int r, int g, int b, int a, int depth) {
    if (!o || depth > 64) return;
    if (isEdje(o)) edje_object_color_class_set(o, cls, r, g, b, a, r, g, b, a, r, g, b, a);
    Eina_List* members =
        efl_isa(o, efl_canvas_group_class_get()) ? evas_object_smart_members_get(o) : nullptr;
    void* d;
    EINA_LIST_FREE(members, d)
    recolorTree(static_cast<Evas_Object*>(d), cls, r, g, b, a, depth + 1);
}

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

void onReplacedDel(void*, Evas*, Evas_Object* obj, void*) { g_replacements.erase(obj); }

void onReplacedRealized(void*, Evas_Object* obj, void*) { applyReplacements(obj); }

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
    applyAllReplacements();
}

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

extern "C" {

int uxt_theme_set_changeable_ui_enabled(bool enabled) {
    g_enabled = enabled;
    return UXT_THEME_ERROR_NONE;
}

Eina_List* uxt_theme_add_color_table(const char* file_path) {
    static const GMarkupParser parser = {colorStart, colorEnd, nullptr, nullptr, nullptr};
    ColorParse p;
    bool ok = parseFile(file_path, &parser, &p, "colour");
    if (ok && !p.sawRoot) {
        dlog_print(DLOG_ERROR, TAG, "colour table %s: no ChangeableColorTable", file_path);
        ok = false;
    }
    if (ok && !p.sawDefault) {
        dlog_print(DLOG_ERROR, TAG, "colour table %s: no Default theme", file_path);
        ok = false;
    }
    if (ok && p.entries.empty()) {
        dlog_print(DLOG_ERROR, TAG, "colour table %s: no colours", file_path);
        ok = false;
    }
    if (!ok) {
        for (auto* e : p.entries) freeColor(e);
        return nullptr;
    }
    Eina_List* list = nullptr;
    for (auto* e : p.entries) list = eina_list_append(list, e);
    g_colorTables.insert(list);
    return list;
}

Eina_List* uxt_theme_add_font_table(const char* file_path) {
    static const GMarkupParser parser = {fontStart, fontEnd, nullptr, nullptr, nullptr};
    FontParse p;
    bool ok = parseFile(file_path, &parser, &p, "font");
    if (ok && (!p.sawRoot || p.entries.empty())) {
        dlog_print(DLOG_ERROR, TAG, "font table %s: no ChangeableFontTable entries", file_path);
        ok = false;
    }
    if (!ok) {
        for (auto* e : p.entries) freeFont(e);
        return nullptr;
    }
    Eina_List* list = nullptr;
    for (auto* e : p.entries) list = eina_list_append(list, e);
    g_fontTables.insert(list);
    return list;
}

int uxt_theme_set_color_table(Eina_List* table) {
    if (!table || !g_colorTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "set_color_table: not a colour table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    if (!g_enabled) {
        dlog_print(DLOG_ERROR, TAG, "set_color_table: changeable UI not enabled");
        return UXT_THEME_ERROR_NOT_PERMITTED;
    }
    g_currentColor = table;
    applyColorTable();
    return UXT_THEME_ERROR_NONE;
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

int uxt_theme_delete_color_table(Eina_List* table) {
    if (!table || !g_colorTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "delete_color_table: not a colour table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    if (g_currentColor == table) {
        g_currentColor = nullptr;
        applyColorTable();
    }
    g_colorTables.erase(table);
    void* d;
    EINA_LIST_FREE(table, d)
    freeColor(static_cast<uxt_theme_color_info*>(d));
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_delete_font_table(Eina_List* table) {
    if (!table || !g_fontTables.count(table)) {
        dlog_print(DLOG_ERROR, TAG, "delete_font_table: not a font table");
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    if (g_currentFont == table) {
        g_currentFont = nullptr;
        applyFontTable();
    }
    g_fontTables.erase(table);
    void* d;
    EINA_LIST_FREE(table, d)
    freeFont(static_cast<uxt_theme_font_info*>(d));
    return UXT_THEME_ERROR_NONE;
}

int uxt_theme_set_style(uxt_theme_style_e style) {
    if (style < UXT_THEME_STYLE_DEFAULT || style > UXT_THEME_STYLE_LIGHT) {
        dlog_print(DLOG_ERROR, TAG, "set_style: unknown style %d", (int)style);
        return UXT_THEME_ERROR_INVALID_PARAMETER;
    }
    g_style = style;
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
    if (!g_currentColor || !findColor(g_currentColor, new_code, g_style)) {
        dlog_print(DLOG_ERROR, TAG, "replace_color: colour %s is not in the current table",
                   new_code);
        return UXT_THEME_ERROR_NO_DATA;
    }
    if (!g_replacements.count(obj)) {
        evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, onReplacedDel, nullptr);
        // Genlist rows are made when they come into view; recolour them then.
        evas_object_smart_callback_add(obj, "realized", onReplacedRealized, nullptr);
    }
    g_replacements[obj][code] = new_code;
    applyReplacements(obj);
    return UXT_THEME_ERROR_NONE;
}

}  // extern "C"
