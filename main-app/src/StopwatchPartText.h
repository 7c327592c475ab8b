// Writing a text part only when its text changes. Edje relays out a text part, announces the
// change ("edje,text,changed") and repaints it on every set, even of the same text; a running
// stopwatch writes its digits 30 times a second, and most of them stay the same.
#pragma once

#include <Edje.h>

#include <cstring>

namespace stopwatch {

// Sets the text of `part` in the edje object `edje` unless it already shows `text`.
inline void setPartText(Evas_Object* edje, const char* part, const char* text) {
    const char* shown = edje_object_part_text_get(edje, part);
    if (shown && strcmp(shown, text) == 0) return;
    edje_object_part_text_set(edje, part, text);
}

}  // namespace stopwatch
