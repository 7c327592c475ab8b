#include "StopwatchStringUtil.h"

#include <glib.h>
#include <stdlib.h>
#include <string.h>

#include "CommonLog.h"
#include "utils_i18n.h"
#include "vconf.h"

namespace {
// changeStringToUpper works on a buffer of this size: at most 255 bytes of text and a terminator.
constexpr size_t UPPER_BUFFER_SIZE = 256;
// changeNumberToString reads at most 31 characters of the region format.
constexpr size_t LOCALE_BUFFER_SIZE = 32;
// Room for any int in any locale: up to 11 digits and a sign, grouping separators, direction
// marks, and up to 4 UTF-8 bytes per character (native digits take 2 or 3).
constexpr int32_t NUMBER_UCHAR_CAPACITY = 64;
constexpr int32_t NUMBER_TEXT_SIZE = 4 * NUMBER_UCHAR_CAPACITY;
}  // namespace

StopwatchStringUtil::StopwatchStringUtil() {}

StopwatchStringUtil::~StopwatchStringUtil() {}

void StopwatchStringUtil::changeStringToUpper(char* text) {
    if (text == nullptr) return;
    // GLib's case mapping walks the text by its lead bytes and would step past the terminator of
    // a malformed sequence.
    if (!g_utf8_validate(text, -1, nullptr)) {
        SWLOG_CRITICAL("text is not valid UTF-8; left unchanged");
        return;
    }
    gchar* upper = g_utf8_strup(text, -1);
    if (upper == nullptr) return;

    // Upper-casing may lengthen the text; keep what fits in 255 bytes without splitting a
    // character.
    size_t length = strlen(upper);
    if (length > UPPER_BUFFER_SIZE - 1) {
        length = UPPER_BUFFER_SIZE - 1;
        while (length > 0 && (static_cast<unsigned char>(upper[length]) & 0xC0) == 0x80) --length;
    }
    memset(text, 0, UPPER_BUFFER_SIZE);
    memcpy(text, upper, length);
    g_free(upper);
}

char* StopwatchStringUtil::changeNumberToString(int number) {
    char* region = vconf_get_str(VCONFKEY_REGIONFORMAT);
    if (region == nullptr) return nullptr;

    char locale[LOCALE_BUFFER_SIZE] = {0};
    strncpy(locale, region, sizeof(locale) - 1);
    free(region);
    char* suffix = strstr(locale, ".UTF-8");
    if (suffix != nullptr) *suffix = '\0';

    i18n_unumber_format_h formatter = nullptr;
    int ret = i18n_unumber_create(I18N_UNUMBER_DECIMAL, nullptr, -1, locale, nullptr, &formatter);
    if (ret != I18N_ERROR_NONE) {
        SWLOG_CRITICAL("Failed to perform i18n_unumber_create()");
        formatter = nullptr;
    }

    i18n_uchar formatted[NUMBER_UCHAR_CAPACITY] = {0};
    int status = I18N_ERROR_INVALID_PARAMETER;
    if (formatter != nullptr)
        i18n_unumber_format(formatter, number, formatted, NUMBER_UCHAR_CAPACITY, nullptr, &status);
    if (status != I18N_ERROR_NONE) {
        SWLOG_CRITICAL("Failed to perform i18n_unumber_format()");
        // Whatever was formatted stays; an overflow leaves no terminator, so drop the text.
        if (status == I18N_ERROR_BUFFER_OVERFLOW || formatter == nullptr) formatted[0] = 0;
    }

    char text[NUMBER_TEXT_SIZE] = {0};
    i18n_ustring_copy_au_n(text, formatted, NUMBER_TEXT_SIZE - 1);

    if (formatter != nullptr) i18n_unumber_destroy(formatter);
    return strdup(text);
}
