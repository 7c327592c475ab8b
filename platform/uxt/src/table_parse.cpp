// Reading colour and font table files (the format is in uxt_theme.h) into lists of entries.
#include <glib.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "dlog.h"
#include "uxt_internal.h"

namespace {

// Matching ignores ASCII case. For an unknown name *out is left untouched and false is returned.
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

// Accepts only a whole string that g_ascii_strtod reads, with a '.' decimal point whatever the
// locale, and that lies within [lo, hi]. "50" passes; "50%" fails on the trailing character; null
// and "" fail. NaN is rejected on its own check because every comparison with it is false, so the
// range test alone would let it through.
bool parseNumber(const char* s, double lo, double hi, double* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    double v = g_ascii_strtod(s, &end);
    if (!end || *end != '\0' || std::isnan(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// len counts the digits after '#', and each channel takes two of them. Example: "#FF8A00" gives
// 255, 138, 0 and alpha 255. "#FF8A00FF" takes alpha from the fourth pair instead.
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

// The colour is built from the chroma c, the hue sector hp (0 to below 6) and the second component
// x; m then lifts all channels to the lightness. Example: h 30, s 100, l 50 gives c 1, hp 0.5, x
// 0.5, sector 0 gives (1, 0.5, 0), m 0, so the result is (255, 128, 0), since lround(127.5) is
// 128.
void hslToRgb(double h, double s, double l, int* r, int* g, int* b) {
    s /= 100.0;
    l /= 100.0;
    double c = (1 - std::fabs(2 * l - 1)) * s;
    // fmod maps hue 360 to sector 0, the same as hue 0.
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

// names and values are the parallel null-terminated arrays GMarkup passes. The result is null when
// the attribute is absent.
const char* attr(const gchar** names, const gchar** values, const char* name) {
    for (int i = 0; names[i]; i++)
        if (strcmp(names[i], name) == 0) return values[i];
    return nullptr;
}

// Error domain for the g_set_error calls below, all of which use code 1.
GQuark uxtQuark() { return g_quark_from_static_string("uxt-table"); }

// Parser state. It owns the entries until listOf hands them over, or until readColorTable frees
// them on failure.
struct ColorParse {
    std::vector<uxt_theme_color_info*> entries;
    bool inRoot = false;
    bool inTheme = false;
    bool sawRoot = false;
    // Required because the other styles fall back to Default.
    bool sawDefault = false;
    uxt_theme_style_e style = UXT_THEME_STYLE_DEFAULT;
    // Cleared at each Theme, so one id may appear once in every style.
    std::set<std::string> idsInTheme;
    // Rejects a style that appears in two Theme elements.
    std::set<int> stylesSeen;
};

// Any g_set_error here makes GMarkup stop, so the whole file fails. Entries already collected are
// freed by readColorTable.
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
        // A Theme must sit inside the root and may not nest in another Theme. parseStyle writes
        // p->style only on success.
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
            // al keeps 100 when the alpha attribute is absent.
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
            // Converts alpha from percent to 0..255: 100 gives 255, and 50 gives lround(127.5),
            // which is 128.
            a = (int)std::lround(al * 255 / 100);
        }
        auto* info = static_cast<uxt_theme_color_info*>(calloc(1, sizeof(uxt_theme_color_info)));
        info->style = p->style;
        // The id is copied because GMarkup's attribute strings do not outlive the callback.
        info->id = strdup(id);
        info->r = r;
        info->g = g;
        info->b = b;
        info->a = a;
        p->entries.push_back(info);
    }
}

// Closing a Theme lets the next one open. Closing the root makes later Theme elements fail the
// inRoot check, and sawRoot refuses a second root.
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
        // Font ids are unique across the whole file, since font tables have no per-style sections.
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
        // Example: typeface "Sans" with style "Bold" gives "Sans:style=Bold". An empty style
        // counts as none.
        info->font =
            (style && *style) ? g_strdup_printf("%s:style=%s", face, style) : g_strdup(face);
        // The size is truncated, so 12.7 becomes 12.
        info->size = (int)size;
        p->entries.push_back(info);
    }
}

void fontEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    auto* p = static_cast<FontParse*>(data);
    if (strcmp(element, "ChangeableFontTable") == 0) p->inRoot = false;
}

// Reads the whole file and feeds it to GMarkup in one piece. On any failure it logs the glib error
// message and returns false.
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
    // end_parse is needed to report a document cut short, such as a missing closing tag, which
    // parse alone accepts.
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

// The entries move into an Eina_List in file order. The list owns them from here until a delete
// function frees them.
template <typename Entry>
Eina_List* listOf(const std::vector<Entry*>& entries) {
    Eina_List* list = nullptr;
    for (auto* e : entries) list = eina_list_append(list, e);
    return list;
}

}  // namespace

namespace uxt {

void freeColorInfo(uxt_theme_color_info* info) {
    free(info->id);
    free(info);
}

void freeFontInfo(uxt_theme_font_info* info) {
    free(info->id);
    // font came from g_strdup or g_strdup_printf, so it is released with g_free.
    g_free(info->font);
    free(info);
}

// After a clean parse, the file also needs a root element, a Default theme and at least one
// colour. Otherwise the whole file is rejected and its entries are freed.
Eina_List* readColorTable(const char* file_path) {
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
        for (auto* e : p.entries) freeColorInfo(e);
        return nullptr;
    }
    return listOf(p.entries);
}

Eina_List* readFontTable(const char* file_path) {
    static const GMarkupParser parser = {fontStart, fontEnd, nullptr, nullptr, nullptr};
    FontParse p;
    bool ok = parseFile(file_path, &parser, &p, "font");
    // A font table needs its root and at least one entry.
    if (ok && (!p.sawRoot || p.entries.empty())) {
        dlog_print(DLOG_ERROR, TAG, "font table %s: no ChangeableFontTable entries", file_path);
        ok = false;
    }
    if (!ok) {
        for (auto* e : p.entries) freeFontInfo(e);
        return nullptr;
    }
    return listOf(p.entries);
}

}  // namespace uxt
