// The i18n family over the system ICU: handles wrap ICU's C objects, errors are mapped once in
// mapStatus().
#include "utils_i18n.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>

#include "locale_name.h"

// U() reinterprets i18n_uchar pointers as UChar pointers for every ICU call, so the build stops
// here if the two unit types ever differ in size.
static_assert(sizeof(i18n_uchar) == sizeof(UChar), "i18n_uchar must match ICU's UChar");

// Tag types that are only declared. Each create function stores its ICU object pointer in the
// handle by reinterpret_cast and every other function casts it back, so these structs are never
// defined or dereferenced in this file.
struct i18n_unumber_format_s;
struct i18n_udatepg_s;
struct i18n_udate_format_s;
struct i18n_ucalendar_s;

namespace {

// Pointer casts used at every ICU call that takes or fills text; a null pointer stays null, which
// the optional time-zone and pattern arguments rely on.
const UChar* U(const i18n_uchar* s) { return reinterpret_cast<const UChar*>(s); }
UChar* U(i18n_uchar* s) { return reinterpret_cast<UChar*>(s); }

// Warnings count as success here because U_SUCCESS accepts every code at or below U_ZERO_ERROR, so
// text that just fits without a terminator maps to I18N_ERROR_NONE; functions that write text go
// through finishWrite() to catch that case. The range tests run first, so codes inside either
// parse range become I18N_ERROR_PARSE without reaching the switch.
int mapStatus(UErrorCode status) {
    if (U_SUCCESS(status)) return I18N_ERROR_NONE;
    // Pattern syntax errors come from two ranges: the pattern parser's and the formatters'.
    if ((status >= U_PARSE_ERROR_START && status < U_PARSE_ERROR_LIMIT) ||
        (status >= U_FMT_PARSE_ERROR_START && status < U_FMT_PARSE_ERROR_LIMIT))
        return I18N_ERROR_PARSE;
    // Every failure code not listed becomes I18N_ERROR_UNKNOWN, so callers can tell only these
    // kinds apart.
    switch (status) {
        case U_MEMORY_ALLOCATION_ERROR:
            return I18N_ERROR_OUT_OF_MEMORY;
        case U_ILLEGAL_ARGUMENT_ERROR:
            return I18N_ERROR_ILLEGAL_ARGUMENT;
        case U_MISSING_RESOURCE_ERROR:
            return I18N_ERROR_MISSING_RESOURCE;
        case U_INVALID_FORMAT_ERROR:
            return I18N_ERROR_INVALID_FORMAT;
        case U_BUFFER_OVERFLOW_ERROR:
            return I18N_ERROR_BUFFER_OVERFLOW;
        case U_INVALID_CHAR_FOUND:
        case U_ILLEGAL_CHAR_FOUND:
        case U_TRUNCATED_CHAR_FOUND:
            return I18N_ERROR_INVALID_CHAR_FOUND;
        case U_PARSE_ERROR:
        case U_PATTERN_SYNTAX_ERROR:
        case U_UNMATCHED_BRACES:
            return I18N_ERROR_PARSE;
        case U_UNSUPPORTED_ERROR:
            return I18N_ERROR_NOT_SUPPORTED;
        default:
            return I18N_ERROR_UNKNOWN;
    }
}

// A capacity and buffer that agree: a NULL buffer only with capacity 0.
bool validBuffer(const void* buf, int32_t capacity) {
    // Examples: (NULL, 0) passes and lets ICU only measure the length it needs, (buf, 0) passes,
    // and (NULL, 5) or any negative capacity is refused before ICU sees it.
    return capacity >= 0 && (buf || capacity == 0);
}

// A length of -1 means the text runs to its terminator. NULL is accepted with 0 or -1 so optional
// arguments such as a time zone or pattern can be left out. Examples: (NULL, -1) and (s, 0) pass,
// (NULL, 4) and (s, -2) are refused.
bool validLength(const void* s, int32_t len) { return len >= -1 && (s || len == 0 || len == -1); }

// ICU reports U_STRING_NOT_TERMINATED_WARNING when the text exactly fills the buffer and leaves
// no room for the terminator. Callers read the buffer as a terminated string, so that is a full
// buffer, as ICU documents it.
int finishWrite(UErrorCode status) {
    // Example: 1234567 in en_US is 9 units; capacity 9 gets the warning and returns
    // I18N_ERROR_BUFFER_OVERFLOW, capacity 10 returns I18N_ERROR_NONE. Any other warning still
    // maps to success through mapStatus().
    if (status == U_STRING_NOT_TERMINATED_WARNING) return I18N_ERROR_BUFFER_OVERFLOW;
    return mapStatus(status);
}

// The name to hand to ICU for a caller's locale: the caller's own when it is valid, the current
// default's name for NULL (ICU's own default may be one it cannot take, when it came from a
// malformed host environment; its name then reads "", the root locale). false: refuse the call.
bool resolveLocale(const char* locale, const char** out) {
    // *out is written only on success, so callers can pass the address of their own locale
    // argument. A NULL default fails like an invalid name, while the empty root name passes.
    if (!locale) locale = uloc_getDefault();
    if (!locale || !watch::i18n::validLocaleName(locale)) return false;
    *out = locale;
    return true;
}

}  // namespace

extern "C" {

// ---- locale ----

int i18n_ulocale_set_default(const char* locale_id) {
    // Validation comes before ICU, so a refused name leaves the current default untouched. NULL
    // skips the check and goes to uloc_setDefault, which then derives the default from the host
    // environment; resolveLocale() checks that name later, when it reads it.
    if (locale_id && !watch::i18n::validLocaleName(locale_id)) return I18N_ERROR_INVALID_PARAMETER;
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale_id, &status);
    return mapStatus(status);
}

int i18n_ulocale_get_default(const char** locale) {
    if (!locale) return I18N_ERROR_INVALID_PARAMETER;
    // ICU keeps the name until the default changes.
    *locale = uloc_getDefault();
    // A NULL name from ICU is reported as I18N_ERROR_UNKNOWN and is still stored in *locale.
    return *locale ? I18N_ERROR_NONE : I18N_ERROR_UNKNOWN;
}

// ---- number format ----

int i18n_unumber_create(i18n_unumber_format_style_e style, const i18n_uchar* pattern,
                        int32_t pattern_len, const char* locale, i18n_uparse_error_s* parse_err,
                        i18n_unumber_format_h* num_format) {
    // Any style outside the span from I18N_UNUMBER_PATTERN_DECIMAL to I18N_UNUMBER_SPELLOUT is
    // refused before the cast to UNumberFormatStyle below.
    if (!num_format || !validLength(pattern, pattern_len) || style < I18N_UNUMBER_PATTERN_DECIMAL ||
        style > I18N_UNUMBER_SPELLOUT)
        return I18N_ERROR_INVALID_PARAMETER;
    // Only the pattern style demands a pattern; for the others a NULL pattern with length -1
    // passes validLength().
    if (style == I18N_UNUMBER_PATTERN_DECIMAL && !pattern) return I18N_ERROR_INVALID_PARAMETER;
    // locale is replaced by the name ICU will receive; NULL becomes the current default's name.
    if (!resolveLocale(locale, &locale)) return I18N_ERROR_INVALID_PARAMETER;
    // Zeroed so the caller's parse_err reads zeros and empty contexts when ICU records no
    // position.
    UParseError perr{};
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* fmt = unum_open(static_cast<UNumberFormatStyle>(style), U(pattern), pattern_len,
                                   locale, &perr, &status);
    // The parse details are copied on failure and on success alike, so a caller can report where a
    // bad pattern went wrong.
    if (parse_err) {
        parse_err->line = perr.line;
        parse_err->offset = perr.offset;
        static_assert(sizeof parse_err->pre_context == sizeof perr.preContext, "context size");
        std::memcpy(parse_err->pre_context, perr.preContext, sizeof perr.preContext);
        std::memcpy(parse_err->post_context, perr.postContext, sizeof perr.postContext);
    }
    // On failure *num_format keeps whatever the caller put there, and any object ICU returned
    // anyway is closed here so it does not leak.
    if (U_FAILURE(status)) {
        if (fmt) unum_close(fmt);
        return mapStatus(status);
    }
    *num_format = reinterpret_cast<i18n_unumber_format_h>(fmt);
    return I18N_ERROR_NONE;
}

// A NULL handle is refused rather than passed on; the handle must not be used after a successful
// destroy.
int i18n_unumber_destroy(i18n_unumber_format_h fmt) {
    if (!fmt) return I18N_ERROR_INVALID_PARAMETER;
    unum_close(reinterpret_cast<UNumberFormat*>(fmt));
    return I18N_ERROR_NONE;
}

// Returns the full length of the formatted text even when it did not fit, so a caller can retry
// with that length plus one; invalid arguments return 0. A non-NULL field position is refused
// because ICU is always called here with none.
int32_t i18n_unumber_format(i18n_unumber_format_h fmt, int32_t number, i18n_uchar* result,
                            int32_t capacity, i18n_field_position_h pos, int* status) {
    if (!fmt || !validBuffer(result, capacity) || pos) {
        if (status) *status = I18N_ERROR_INVALID_PARAMETER;
        return 0;
    }
    UErrorCode st = U_ZERO_ERROR;
    int32_t len = unum_format(reinterpret_cast<UNumberFormat*>(fmt), number, U(result), capacity,
                              nullptr, &st);
    // status is optional; without it an overflow shows only as a returned length that is at least
    // capacity.
    if (status) *status = finishWrite(st);
    return len;
}

// ---- date-pattern generator ----

int i18n_udatepg_create(const char* locale, i18n_udatepg_h* dtpg) {
    // A NULL dtpg and an unusable locale name both give I18N_ERROR_INVALID_PARAMETER.
    if (!dtpg || !resolveLocale(locale, &locale)) return I18N_ERROR_INVALID_PARAMETER;
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* g = udatpg_open(locale, &status);
    if (U_FAILURE(status)) {
        if (g) udatpg_close(g);
        return mapStatus(status);
    }
    *dtpg = reinterpret_cast<i18n_udatepg_h>(g);
    return I18N_ERROR_NONE;
}

int i18n_udatepg_destroy(i18n_udatepg_h dtpg) {
    if (!dtpg) return I18N_ERROR_INVALID_PARAMETER;
    udatpg_close(reinterpret_cast<UDateTimePatternGenerator*>(dtpg));
    return I18N_ERROR_NONE;
}

// skeleton is checked for NULL on its own because validLength() would let NULL with -1 through.
int i18n_udatepg_get_best_pattern(i18n_udatepg_h dtpg, const i18n_uchar* skeleton, int32_t len,
                                  i18n_uchar* best_pattern, int32_t capacity,
                                  int32_t* best_pattern_len) {
    if (!dtpg || !skeleton || !validLength(skeleton, len) || !validBuffer(best_pattern, capacity))
        return I18N_ERROR_INVALID_PARAMETER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = udatpg_getBestPattern(reinterpret_cast<UDateTimePatternGenerator*>(dtpg),
                                      U(skeleton), len, U(best_pattern), capacity, &status);
    // Written on overflow too: n is the full pattern length, 5 for en_US HHmm, so a capacity of n
    // + 1 holds it with its terminator.
    if (best_pattern_len) *best_pattern_len = n;
    return finishWrite(status);
}

// ---- date format ----

int i18n_udate_create(i18n_udate_format_style_e time_style, i18n_udate_format_style_e date_style,
                      const char* locale, const i18n_uchar* tz_id, int32_t tz_id_len,
                      const i18n_uchar* pattern, int32_t pattern_len, i18n_udate_format_h* format) {
    // tz_id and pattern are optional here: NULL with length -1 or 0 passes.
    if (!format || !validLength(tz_id, tz_id_len) || !validLength(pattern, pattern_len))
        return I18N_ERROR_INVALID_PARAMETER;
    // Pattern formatting needs I18N_UDATE_PATTERN in both styles plus a pattern; mixing it with a
    // predefined style is refused, as is a pattern style with no pattern.
    const bool usePattern = time_style == I18N_UDATE_PATTERN || date_style == I18N_UDATE_PATTERN;
    if (usePattern && (time_style != date_style || !pattern)) return I18N_ERROR_INVALID_PARAMETER;
    // Predefined styles must each lie in the span from I18N_UDATE_NONE to I18N_UDATE_SHORT before
    // the casts to UDateFormatStyle.
    if (!usePattern && (time_style < I18N_UDATE_NONE || time_style > I18N_UDATE_SHORT ||
                        date_style < I18N_UDATE_NONE || date_style > I18N_UDATE_SHORT))
        return I18N_ERROR_INVALID_PARAMETER;
    if (!resolveLocale(locale, &locale)) return I18N_ERROR_INVALID_PARAMETER;
    UErrorCode status = U_ZERO_ERROR;
    // A NULL tz_id goes with length 0 and the pattern only in pattern mode, so a length given for
    // an absent string never reaches ICU; with no zone ICU uses its default zone.
    UDateFormat* f = udat_open(static_cast<UDateFormatStyle>(time_style),
                               static_cast<UDateFormatStyle>(date_style), locale, U(tz_id),
                               tz_id ? tz_id_len : 0, usePattern ? U(pattern) : nullptr,
                               usePattern ? pattern_len : 0, &status);
    // As in i18n_unumber_create(), *format is left unset and any object ICU returned is closed.
    if (U_FAILURE(status)) {
        if (f) udat_close(f);
        return mapStatus(status);
    }
    *format = reinterpret_cast<i18n_udate_format_h>(f);
    return I18N_ERROR_NONE;
}

int i18n_udate_destroy(i18n_udate_format_h format) {
    if (!format) return I18N_ERROR_INVALID_PARAMETER;
    udat_close(reinterpret_cast<UDateFormat*>(format));
    return I18N_ERROR_NONE;
}

// Same contract as i18n_unumber_format(), but the status is returned and the full length goes to
// buf_size_needed; date is handed to ICU as its UDate, milliseconds since the epoch.
int i18n_udate_format_date(i18n_udate_format_h format, i18n_udate date, i18n_uchar* result,
                           int32_t capacity, i18n_field_position_h pos, int32_t* buf_size_needed) {
    if (!format || !validBuffer(result, capacity) || pos) return I18N_ERROR_INVALID_PARAMETER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = udat_format(reinterpret_cast<UDateFormat*>(format), date, U(result), capacity,
                            nullptr, &status);
    if (buf_size_needed) *buf_size_needed = n;
    return finishWrite(status);
}

// ---- calendar ----

int i18n_ucalendar_create(const i18n_uchar* zone_id, int32_t len, const char* locale,
                          i18n_ucalendar_type_e type, i18n_ucalendar_h* calendar) {
    // Only the default and Gregorian calendar types are accepted; a NULL zone_id is sent with
    // length 0 so ICU uses its default zone.
    if (!calendar || !validLength(zone_id, len) ||
        (type != I18N_UCALENDAR_DEFAULT && type != I18N_UCALENDAR_GREGORIAN) ||
        !resolveLocale(locale, &locale))
        return I18N_ERROR_INVALID_PARAMETER;
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal =
        ucal_open(U(zone_id), zone_id ? len : 0, locale,
                  type == I18N_UCALENDAR_GREGORIAN ? UCAL_GREGORIAN : UCAL_DEFAULT, &status);
    if (U_FAILURE(status)) {
        if (cal) ucal_close(cal);
        return mapStatus(status);
    }
    *calendar = reinterpret_cast<i18n_ucalendar_h>(cal);
    return I18N_ERROR_NONE;
}

int i18n_ucalendar_destroy(i18n_ucalendar_h calendar) {
    if (!calendar) return I18N_ERROR_INVALID_PARAMETER;
    ucal_close(reinterpret_cast<UCalendar*>(calendar));
    return I18N_ERROR_NONE;
}

// Only three attributes are mapped; any other value, such as 99, is refused before ICU sees it,
// and val is then left unwritten.
int i18n_ucalendar_get_attribute(i18n_ucalendar_h calendar, i18n_ucalendar_attribute_e attr,
                                 int32_t* val) {
    if (!calendar || !val) return I18N_ERROR_INVALID_PARAMETER;
    UCalendarAttribute a;
    switch (attr) {
        case I18N_UCALENDAR_LENIENT:
            a = UCAL_LENIENT;
            break;
        case I18N_UCALENDAR_FIRST_DAY_OF_WEEK:
            a = UCAL_FIRST_DAY_OF_WEEK;
            break;
        case I18N_UCALENDAR_MINIMAL_DAYS_IN_FIRST_WEEK:
            a = UCAL_MINIMAL_DAYS_IN_FIRST_WEEK;
            break;
        default:
            return I18N_ERROR_INVALID_PARAMETER;
    }
    *val = ucal_getAttribute(reinterpret_cast<UCalendar*>(calendar), a);
    return I18N_ERROR_NONE;
}

// ---- strings ----

int32_t i18n_ustring_get_length(const i18n_uchar* s) { return s ? u_strlen(U(s)) : -1; }

// Copies at most n bytes of UTF-8 into dest and returns dest, or NULL for bad arguments. src must
// be terminated, because the scan limit is INT32_MAX and the loop ends only at a zero unit, a
// character that does not fit, or an encoding failure. A terminator follows only when fewer than n
// bytes were used. For a 6-byte text of two 3-byte characters: n = 7 gives 6 bytes plus
// terminator, n = 6 gives 6 bytes and none, n = 5 gives 3 bytes plus terminator.
char* i18n_ustring_copy_au_n(char* dest, const i18n_uchar* src, int32_t n) {
    if (!dest || !src || n < 0) return nullptr;
    int32_t out = 0;
    int32_t i = 0;
    for (;;) {
        UChar32 c;
        U16_NEXT(U(src), i, INT32_MAX, c);
        if (c == 0) break;
        // U16_NEXT returns an unpaired surrogate unchanged, and UTF-8 cannot hold one, so it is
        // written as U+FFFD, three bytes.
        if (U_IS_SURROGATE(c)) c = 0xfffd;  // a lone surrogate
        char buf[4];
        int32_t len = 0;
        UBool bad = false;
        U8_APPEND(buf, len, 4, c, bad);
        if (bad) break;
        if (out + len > n) break;  // never split a character
        std::memcpy(dest + out, buf, static_cast<size_t>(len));
        out += len;
    }
    if (out < n) dest[out] = '\0';
    return dest;
}

// Invalid UTF-8 is replaced by U+FFFD instead of failing; NULL comes back only when ICU reports an
// error.
i18n_uchar* i18n_ustring_copy_ua(i18n_uchar* dest, const char* src) {
    if (!dest || !src) return nullptr;
    // dest is documented to be large enough: the UTF-16 length never exceeds the byte length.
    UErrorCode status = U_ZERO_ERROR;
    int32_t cap = static_cast<int32_t>(std::strlen(src)) + 1;
    u_strFromUTF8WithSub(U(dest), cap, nullptr, src, -1, 0xfffd, nullptr, &status);
    return U_FAILURE(status) ? nullptr : dest;
}

// n counts UTF-16 units in dest. When the text needs n or more units, dest is returned holding the
// first n units with no terminator, which the caller must add; nothing is written past n.
i18n_uchar* i18n_ustring_copy_ua_n(i18n_uchar* dest, const char* src, int32_t n) {
    if (!dest || !src || n < 0) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    u_strFromUTF8WithSub(U(dest), n, &len, src, -1, 0xfffd, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING)
        return dest;  // truncated to n units, as with strncpy
    return U_FAILURE(status) ? nullptr : dest;
}

// Unlike the copy functions, invalid UTF-8 fails here with I18N_ERROR_INVALID_CHAR_FOUND because
// no substitute is given. dest_len receives the needed length even on overflow, for example 6 for
// abcdef with capacity 3. Any result other than success returns NULL, including text that exactly
// fills dest.
i18n_uchar* i18n_ustring_from_UTF8(i18n_uchar* dest, int32_t dest_capacity, int32_t* dest_len,
                                   const char* src, int32_t src_len,
                                   i18n_error_code_e* error_code) {
    // Without error_code there is nowhere to report a failure, so the call does nothing.
    if (!error_code) return nullptr;
    if (!src || src_len < -1 || !validBuffer(dest, dest_capacity)) {
        *error_code = I18N_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    UChar* r = u_strFromUTF8(U(dest), dest_capacity, dest_len, src, src_len, &status);
    *error_code = static_cast<i18n_error_code_e>(finishWrite(status));
    return *error_code != I18N_ERROR_NONE ? nullptr : reinterpret_cast<i18n_uchar*>(r);
}

}  // extern "C"
