// What the files of the uxt library share: the log tag, the reading of table files and the
// changeable-UI switch.
#pragma once

#include "uxt_theme.h"

#define TAG "UXT"

namespace uxt {

// Reads a colour or font table file (format in uxt_theme.h) into a new list of entries. Null, with
// the reason logged, for a missing path or file, a malformed file or an invalid table.
Eina_List* readColorTable(const char* path);
Eina_List* readFontTable(const char* path);

// Frees one entry of a colour or font table.
void freeColorInfo(uxt_theme_color_info* info);
void freeFontInfo(uxt_theme_font_info* info);

// Whether uxt_theme_set_changeable_ui_enabled turned changeable colours and fonts on.
bool changeableUiEnabled();

}  // namespace uxt
