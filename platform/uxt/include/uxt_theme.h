/*
 * Changeable colour and font tables, theme style and colour replacement.
 *
 * Colour table file (UTF-8 XML):
 *
 *   <?xml version="1.0" encoding="UTF-8"?>
 *   <ChangeableColorTable version="1">
 *     <Theme style="Default">
 *       <ChangeableColorInfo id="AO001" color="#FF8A00FF"/>
 *       <ChangeableColorInfo id="AO002" hue="30" saturation="100" lightness="50" alpha="100"/>
 *     </Theme>
 *     <Theme style="Dark"> ... </Theme>
 *     <Theme style="Light"> ... </Theme>
 *   </ChangeableColorTable>
 *
 *   - style: "Default", "Dark" or "Light" (case-insensitive). A table needs a "Default" theme;
 *     the other styles fall back to it for ids they do not define.
 *   - id: a colour code, used as the edje colour class name ("AO001", "B0712" ...).
 *   - color: "#RRGGBB" or "#RRGGBBAA" (hex); or hue 0..360, saturation, lightness and alpha in
 *     percent 0..100 (alpha defaults to 100).
 *   - Unknown elements and attributes are ignored; a malformed file, an unknown style, a missing
 *     or duplicate id (within one theme) or an out-of-range value rejects the whole file.
 *
 * Font table file:
 *
 *   <ChangeableFontTable version="1">
 *     <ChangeableFontInfo id="T011" typeface="Sans" style="Bold" size="32"/>
 *   </ChangeableFontTable>
 *
 *   - id: the edje text class name; typeface: a font family; style (optional): "Regular",
 *     "Bold", "Light" ... appended as ":style=<style>"; size: 1..1000 (edje font size units).
 *
 * Applying a colour table sets one edje colour class per id (edje_color_class_set, the colour
 * for all three colour slots) for the current style; applying a font table sets one edje text
 * class per id (edje_text_class_set). Errors are logged with the tag "UXT".
 */
#ifndef WATCH_UXT_THEME_H
#define WATCH_UXT_THEME_H

#include <Elementary.h>
#include <errno.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    UXT_THEME_ERROR_NONE = 0,
    UXT_THEME_ERROR_INVALID_PARAMETER = -EINVAL,
    UXT_THEME_ERROR_OUT_OF_MEMORY = -ENOMEM,
    UXT_THEME_ERROR_IO_ERROR = -EIO,
    UXT_THEME_ERROR_NO_DATA = -ENODATA,     /* e.g. a colour code no table defines */
    UXT_THEME_ERROR_NOT_PERMITTED = -EPERM, /* changeable UI not enabled */
} uxt_theme_error_e;

typedef enum {
    UXT_THEME_STYLE_DEFAULT = 0,
    UXT_THEME_STYLE_DARK,
    UXT_THEME_STYLE_LIGHT,
} uxt_theme_style_e;

/* One entry of a colour table handle (the Eina_List's data). */
typedef struct {
    uxt_theme_style_e style;
    char* id;
    int r, g, b, a; /* 0..255, not premultiplied */
} uxt_theme_color_info;

/* One entry of a font table handle. */
typedef struct {
    char* id;
    char* font; /* "Sans" or "Sans:style=Bold" */
    int size;
} uxt_theme_font_info;

/* Enables changeable colours and fonts for this process. Until enabled, set_color_table and
 * set_font_table return UXT_THEME_ERROR_NOT_PERMITTED. */
int uxt_theme_set_changeable_ui_enabled(bool enabled);

/* Reads a table file. NULL (and an error logged) for a NULL path, a missing, empty or malformed
 * file. Free with the matching delete function. */
Eina_List* uxt_theme_add_color_table(const char* file_path);
Eina_List* uxt_theme_add_font_table(const char* file_path);

/* Makes the table the current one and applies it. UXT_THEME_ERROR_INVALID_PARAMETER for NULL. */
int uxt_theme_set_color_table(Eina_List* table);
int uxt_theme_set_font_table(Eina_List* table);

/* Frees a table. A table that is the current one is withdrawn first: its colour / text classes
 * are deleted. UXT_THEME_ERROR_INVALID_PARAMETER for NULL. */
int uxt_theme_delete_color_table(Eina_List* table);
int uxt_theme_delete_font_table(Eina_List* table);

/* Selects the style whose colours are applied (re-applies the current colour table). */
int uxt_theme_set_style(uxt_theme_style_e style);
int uxt_theme_get_style(uxt_theme_style_e* style);

/* The colour of a code in the current table and style. UXT_THEME_ERROR_NO_DATA when unknown. */
int uxt_theme_get_color(const char* code, int* r, int* g, int* b, int* a);

/* Recolours one object: on obj and every edje object inside it (also genlist rows realised
 * later), the colour class `code` takes the colour of `new_code` from the current table; kept up
 * to date when the table or style changes. UXT_THEME_ERROR_NO_DATA when new_code is not in the
 * current table. */
int uxt_theme_object_replace_color(Evas_Object* obj, const char* code, const char* new_code);

/* Adds (or removes) an empty bottom space to a genlist so its last row can scroll to the middle
 * of the round screen. */
int uxt_genlist_set_bottom_margin_enabled(Evas_Object* genlist, bool enabled);

#ifdef __cplusplus
}
#endif

#endif
