/*
 * i18n: number and date formatting, locales, date-pattern generation and calendars, a thin layer
 * over the system ICU.
 *
 * Strings are UTF-16 (i18n_uchar) unless a function says otherwise; char strings are UTF-8 (the
 * platform's default code page). Functions return I18N_ERROR_NONE (0) or a negative
 * I18N_ERROR_* code: I18N_ERROR_INVALID_PARAMETER for NULL or out-of-range arguments, the others
 * mapped from ICU failures. ICU warnings (such as a fallback to the root locale) are not errors,
 * except that a text which fills the output buffer exactly, leaving no room for the terminator, is
 * I18N_ERROR_BUFFER_OVERFLOW: every output buffer is terminated on success.
 *
 * Locale names are checked before they reach ICU: language[_Script][_REGION][_VARIANT...]
 * [.codeset][@key=value;...] with a language of 2 to 8 letters, at most 156 characters; "" is the
 * root locale. Any other name ("German (Germany)", "EnglishUnitedStates") is
 * I18N_ERROR_INVALID_PARAMETER. A NULL locale means the default locale.
 *
 * Handles are opaque and released with the matching *_destroy.
 */
#ifndef WATCH_UTILS_I18N_H
#define WATCH_UTILS_I18N_H

#include <errno.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t i18n_uchar;
/* Milliseconds since 1970-01-01 00:00 UTC. */
typedef double i18n_udate;

typedef enum {
    I18N_ERROR_NONE = 0,
    I18N_ERROR_OUT_OF_MEMORY = -ENOMEM,
    I18N_ERROR_INVALID_PARAMETER = -EINVAL,
    I18N_ERROR_NOT_SUPPORTED = -ENOTSUP,
    /* Mapped ICU failures. */
    I18N_ERROR_MISSING_RESOURCE = -0x10001,
    I18N_ERROR_INVALID_FORMAT = -0x10002,
    I18N_ERROR_BUFFER_OVERFLOW = -0x10003,
    I18N_ERROR_INVALID_CHAR_FOUND = -0x10004,
    I18N_ERROR_ILLEGAL_ARGUMENT = -0x10005,
    I18N_ERROR_PARSE = -0x10006,
    I18N_ERROR_UNKNOWN = -0x10000
} i18n_error_code_e;

typedef struct i18n_unumber_format_s* i18n_unumber_format_h;
typedef struct i18n_udatepg_s* i18n_udatepg_h;
typedef struct i18n_udate_format_s* i18n_udate_format_h;
typedef struct i18n_ucalendar_s* i18n_ucalendar_h;
/* Field positions are not supported; pass NULL. */
typedef struct i18n_field_position_s* i18n_field_position_h;

/* Where a pattern failed to parse. */
typedef struct {
    int32_t line;
    int32_t offset;
    i18n_uchar pre_context[16];
    i18n_uchar post_context[16];
} i18n_uparse_error_s;

typedef enum {
    I18N_UNUMBER_PATTERN_DECIMAL = 0,
    I18N_UNUMBER_DECIMAL = 1,
    I18N_UNUMBER_CURRENCY = 2,
    I18N_UNUMBER_PERCENT = 3,
    I18N_UNUMBER_SCIENTIFIC = 4,
    I18N_UNUMBER_SPELLOUT = 5,
    I18N_UNUMBER_DEFAULT = I18N_UNUMBER_DECIMAL
} i18n_unumber_format_style_e;

typedef enum {
    I18N_UDATE_FULL = 0,
    I18N_UDATE_LONG = 1,
    I18N_UDATE_MEDIUM = 2,
    I18N_UDATE_SHORT = 3,
    I18N_UDATE_DEFAULT = I18N_UDATE_MEDIUM,
    I18N_UDATE_NONE = -1,
    /* Use the pattern given to i18n_udate_create; both styles must be this value. */
    I18N_UDATE_PATTERN = -2
} i18n_udate_format_style_e;

typedef enum { I18N_UCALENDAR_DEFAULT = 0, I18N_UCALENDAR_GREGORIAN = 1 } i18n_ucalendar_type_e;

typedef enum {
    I18N_UCALENDAR_LENIENT = 0,
    I18N_UCALENDAR_FIRST_DAY_OF_WEEK = 1, /* 1 = Sunday ... 7 = Saturday */
    I18N_UCALENDAR_MINIMAL_DAYS_IN_FIRST_WEEK = 2
} i18n_ucalendar_attribute_e;

/* ---- locale ---- */

/* Sets the process-wide default locale ("de_DE", "en_US"...); NULL selects the host's. */
int i18n_ulocale_set_default(const char* locale_id);
/* *locale points to the library's copy of the default locale name; it stays valid until the
 * next i18n_ulocale_set_default. */
int i18n_ulocale_get_default(const char** locale);

/* ---- number format ---- */

/* pattern/pattern_len (-1 = NUL-terminated) only for the pattern styles, otherwise NULL. locale
 * NULL = the default locale. parse_err may be NULL. */
int i18n_unumber_create(i18n_unumber_format_style_e style, const i18n_uchar* pattern,
                        int32_t pattern_len, const char* locale, i18n_uparse_error_s* parse_err,
                        i18n_unumber_format_h* num_format);
int i18n_unumber_destroy(i18n_unumber_format_h fmt);
/* Formats number into result (capacity units, terminated when room remains). Returns the
 * length of the full text; *status (may be NULL) receives I18N_ERROR_NONE or the error, e.g.
 * I18N_ERROR_BUFFER_OVERFLOW when capacity was too small (result then holds nothing usable). */
int32_t i18n_unumber_format(i18n_unumber_format_h fmt, int32_t number, i18n_uchar* result,
                            int32_t capacity, i18n_field_position_h pos, int* status);

/* ---- date-pattern generator ---- */

/* locale NULL = the default locale. */
int i18n_udatepg_create(const char* locale, i18n_udatepg_h* dtpg);
int i18n_udatepg_destroy(i18n_udatepg_h dtpg);
/* The locale's best pattern for a skeleton such as "hhmm" or "j". len -1 = NUL-terminated.
 * *best_pattern_len (may be NULL) receives the full length. */
int i18n_udatepg_get_best_pattern(i18n_udatepg_h dtpg, const i18n_uchar* skeleton, int32_t len,
                                  i18n_uchar* best_pattern, int32_t capacity,
                                  int32_t* best_pattern_len);

/* ---- date format ---- */

/* With both styles I18N_UDATE_PATTERN the pattern is used, otherwise the styles. locale NULL =
 * the default locale; tz_id NULL = the default zone (tz_id_len -1 = NUL-terminated). */
int i18n_udate_create(i18n_udate_format_style_e time_style, i18n_udate_format_style_e date_style,
                      const char* locale, const i18n_uchar* tz_id, int32_t tz_id_len,
                      const i18n_uchar* pattern, int32_t pattern_len, i18n_udate_format_h* format);
int i18n_udate_destroy(i18n_udate_format_h format);
/* Formats date into result (capacity units, terminated when room remains); *buf_size_needed
 * (may be NULL) receives the full length of the text. */
int i18n_udate_format_date(i18n_udate_format_h format, i18n_udate date, i18n_uchar* result,
                           int32_t capacity, i18n_field_position_h pos, int32_t* buf_size_needed);

/* ---- calendar ---- */

/* zone_id NULL = the default zone (len -1 = NUL-terminated); locale NULL = the default locale. */
int i18n_ucalendar_create(const i18n_uchar* zone_id, int32_t len, const char* locale,
                          i18n_ucalendar_type_e type, i18n_ucalendar_h* calendar);
int i18n_ucalendar_destroy(i18n_ucalendar_h calendar);
int i18n_ucalendar_get_attribute(i18n_ucalendar_h calendar, i18n_ucalendar_attribute_e attr,
                                 int32_t* val);

/* ---- strings ---- */

/* Length in units of a NUL-terminated UTF-16 string; -1 for NULL. */
int32_t i18n_ustring_get_length(const i18n_uchar* s);
/* UTF-16 -> UTF-8 into dest, at most n bytes, never splitting a character; terminated when room
 * remains (like strncpy). Returns dest (NULL for NULL arguments). */
char* i18n_ustring_copy_au_n(char* dest, const i18n_uchar* src, int32_t n);
/* UTF-8 -> UTF-16, NUL-terminated (dest must be large enough). Returns dest. */
i18n_uchar* i18n_ustring_copy_ua(i18n_uchar* dest, const char* src);
/* UTF-8 -> UTF-16, at most n units; terminated when room remains. Returns dest. */
i18n_uchar* i18n_ustring_copy_ua_n(i18n_uchar* dest, const char* src, int32_t n);
/* UTF-8 (src_len -1 = NUL-terminated) -> UTF-16 into dest (dest_capacity units); *dest_len
 * (may be NULL) receives the full length; *error_code receives I18N_ERROR_NONE,
 * I18N_ERROR_BUFFER_OVERFLOW or I18N_ERROR_INVALID_CHAR_FOUND. Returns dest, NULL on error. */
i18n_uchar* i18n_ustring_from_UTF8(i18n_uchar* dest, int32_t dest_capacity, int32_t* dest_len,
                                   const char* src, int32_t src_len, i18n_error_code_e* error_code);

#ifdef __cplusplus
}
#endif

#endif
