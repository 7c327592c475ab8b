/*
 * Drives the C i18n wrappers end to end against the system ICU. Small helpers open a formatter,
 * generator or calendar, use it once and destroy it, and return a marker string or -1 when
 * creation fails, so a bad setup shows up as a mismatch. The tests compare per-locale output, week
 * starts and error codes, then probe string-conversion limits, locale-name checks and the
 * exact-fill rule. The process-wide default locale is shared by all tests: those that depend on it
 * set it themselves, and the locale-name test resets it to fr_FR after every case. One test runs
 * in a child process, so its malformed environment cannot reach the others.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "utils_i18n.h"

namespace {

// 2023-11-14 22:13:20 UTC, 23:13:20 in Berlin (CET).
constexpr time_t kInstant = 1700000000;
constexpr const char* kZone = "Europe/Berlin";

// Converts test text to a u16string. The zeroed 128-unit buffer and the limit of 127 keep a
// terminator for u16string to stop at, and longer input is cut to 127 units.
std::u16string u16(const char* s) {
    i18n_uchar buf[128] = {};
    i18n_ustring_copy_ua_n(buf, s, 127);
    return std::u16string(reinterpret_cast<char16_t*>(buf));
}

// Reverse of u16(): allowing 255 bytes into a zeroed 256-byte buffer keeps the result terminated
// even when i18n_ustring_copy_au_n() writes no terminator itself.
std::string utf8(const i18n_uchar* s) {
    char buf[256] = {};
    i18n_ustring_copy_au_n(buf, s, sizeof buf - 1);
    return buf;
}

// Formats number in the locale's decimal style into 20 units and checks that the returned length
// matches the text actually written.
std::string formatNumber(const char* locale, int32_t number) {
    i18n_unumber_format_h fmt = nullptr;
    EXPECT_EQ(i18n_unumber_create(I18N_UNUMBER_DECIMAL, nullptr, -1, locale, nullptr, &fmt),
              I18N_ERROR_NONE);
    // Returns a marker instead of using a NULL handle, so a failed create shows up as a mismatch
    // in the caller's comparison.
    if (!fmt) return "<no formatter>";
    i18n_uchar result[20] = {};
    int status = -1;
    int32_t len = i18n_unumber_format(fmt, number, result, 20, nullptr, &status);
    EXPECT_EQ(status, I18N_ERROR_NONE);
    EXPECT_EQ(len, i18n_ustring_get_length(result));
    i18n_unumber_destroy(fmt);
    return utf8(result);
}

// Best pattern of the skeleton for the locale, then the instant formatted with it in the zone.
std::string formatTime(const char* locale, const char* skeleton, const char* zone) {
    i18n_udatepg_h pg = nullptr;
    EXPECT_EQ(i18n_udatepg_create(locale, &pg), I18N_ERROR_NONE);
    if (!pg) return "<no generator>";
    // Skeletons must stay under 32 bytes to fit sk, since i18n_ustring_copy_ua() assumes the
    // buffer is large enough.
    i18n_uchar sk[32] = {};
    i18n_ustring_copy_ua(sk, skeleton);
    i18n_uchar best[32] = {};
    int32_t bestLen = 0;
    EXPECT_EQ(
        i18n_udatepg_get_best_pattern(pg, sk, i18n_ustring_get_length(sk), best, 32, &bestLen),
        I18N_ERROR_NONE);
    // The pattern now lives in best, so the generator can go before the formatter is made; bestLen
    // is passed as the pattern's length.
    i18n_udatepg_destroy(pg);

    i18n_uchar tz[64] = {};
    if (zone) i18n_ustring_copy_ua(tz, zone);
    i18n_udate_format_h fmt = nullptr;
    // A NULL zone makes ICU use its default zone; the zone text is terminated, so its length is
    // given as -1.
    EXPECT_EQ(i18n_udate_create(I18N_UDATE_PATTERN, I18N_UDATE_PATTERN, locale, zone ? tz : nullptr,
                                -1, best, bestLen, &fmt),
              I18N_ERROR_NONE);
    if (!fmt) return "<no formatter>";
    i18n_uchar out[64] = {};
    int32_t needed = 0;
    // kInstant is in seconds and i18n_udate in milliseconds, hence the factor of 1000.0:
    // 1700000000 becomes 1.7e12.
    EXPECT_EQ(i18n_udate_format_date(fmt, kInstant * 1000.0, out, 64, nullptr, &needed),
              I18N_ERROR_NONE);
    EXPECT_EQ(needed, i18n_ustring_get_length(out));
    i18n_udate_destroy(fmt);
    return utf8(out);
}

// First day of the week for a calendar in the default zone; -1 means the calendar could not be
// created.
int firstDayOfWeek(const char* locale) {
    i18n_ucalendar_h cal = nullptr;
    EXPECT_EQ(i18n_ucalendar_create(nullptr, -1, locale, I18N_UCALENDAR_DEFAULT, &cal),
              I18N_ERROR_NONE);
    if (!cal) return -1;
    int32_t day = -1;
    EXPECT_EQ(i18n_ucalendar_get_attribute(cal, I18N_UCALENDAR_FIRST_DAY_OF_WEEK, &day),
              I18N_ERROR_NONE);
    i18n_ucalendar_destroy(cal);
    return day;
}

TEST(I18n, FormatsNumbersAndTimesPerLocale) {
    // "\u202f" is the narrow no-break space that CLDR puts before the day period.
    const struct {
        const char* locale;
        const char* number;  // 1234567
        const char* h12;     // skeleton "hhmm"
        const char* h24;     // skeleton "HHmm"
        const char* ampm;    // pattern "a"
    } cases[] = {
        {"en_US", "1,234,567", "11:13\u202fPM", "23:13", "PM"},
        {"de_DE", "1.234.567", "11:13\u202fPM", "23:13", "PM"},
        {"ko_KR", "1,234,567", "\uc624\ud6c4 11:13", "23:13", "\uc624\ud6c4"},
        {"ar", "\u0661\u066c\u0662\u0663\u0664\u066c\u0665\u0666\u0667",
         "\u0661\u0661:\u0661\u0663 \u0645", "\u0662\u0663:\u0661\u0663", "\u0645"},
    };
    // Every helper call builds and destroys its own object, so one locale's failure does not carry
    // into the next; SCOPED_TRACE names the locale in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(formatNumber(c.locale, 1234567), c.number);
        EXPECT_EQ(formatTime(c.locale, "hhmm", kZone), c.h12);
        EXPECT_EQ(formatTime(c.locale, "HHmm", kZone), c.h24);
        EXPECT_EQ(formatTime(c.locale, "a", kZone), c.ampm);
    }
    // The zone matters: the same instant in UTC.
    EXPECT_EQ(formatTime("de_DE", "HHmm", "UTC"), "22:13");
}

TEST(I18n, FirstDayOfWeekFollowsTheLocale) {
    const struct {
        const char* locale;
        int day;  // 1 = Sunday ... 7 = Saturday
    } cases[] = {{"en_US", 1}, {"de_DE", 2}, {"ko_KR", 1}, {"fr_FR", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(firstDayOfWeek(c.locale), c.day);
    }
}

// Changes the process-wide default and leaves it at en_US; a NULL locale in the helpers resolves
// to whatever the default is at that moment.
TEST(I18n, DefaultLocaleIsProcessWideAndUsedForNullLocale) {
    ASSERT_EQ(i18n_ulocale_set_default("de_DE"), I18N_ERROR_NONE);
    const char* loc = nullptr;
    ASSERT_EQ(i18n_ulocale_get_default(&loc), I18N_ERROR_NONE);
    EXPECT_STREQ(loc, "de_DE");
    EXPECT_EQ(firstDayOfWeek(nullptr), 2);
    // de_DE groups with dots, which shows that i18n_unumber_create() also took the default.
    EXPECT_EQ(formatNumber(nullptr, 1234567), "1.234.567");

    ASSERT_EQ(i18n_ulocale_set_default("en_US"), I18N_ERROR_NONE);
    ASSERT_EQ(i18n_ulocale_get_default(&loc), I18N_ERROR_NONE);
    EXPECT_STREQ(loc, "en_US");
    EXPECT_EQ(firstDayOfWeek(nullptr), 1);
}

// Each wrapper gets a NULL handle or out-pointer, an unusable style or pattern, or an unknown
// attribute, and must return the matching error code.
TEST(I18n, ErrorsAreNegativeCodesNotCrashes) {
    i18n_unumber_format_h nf = nullptr;
    i18n_udatepg_h pg = nullptr;
    i18n_udate_format_h df = nullptr;
    i18n_ucalendar_h cal = nullptr;
    const char* loc = nullptr;
    const i18n_uchar bad[] = {'0', '.', '0', '.', '0', 0};  // two decimal separators
    i18n_uparse_error_s perr{};
    EXPECT_EQ(i18n_unumber_create(I18N_UNUMBER_DECIMAL, nullptr, -1, "en_US", nullptr, nullptr),
              I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_unumber_create(I18N_UNUMBER_PATTERN_DECIMAL, bad, -1, "en_US", &perr, &nf),
              I18N_ERROR_PARSE);
    // A failed create leaves the out-handle untouched.
    EXPECT_EQ(nf, nullptr);
    EXPECT_EQ(i18n_ulocale_get_default(nullptr), I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_udatepg_create("en_US", nullptr), I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_udatepg_get_best_pattern(nullptr, bad, -1, nullptr, 0, nullptr),
              I18N_ERROR_INVALID_PARAMETER);
    // Mixing a pattern style with a predefined one, and a pattern style without a pattern.
    EXPECT_EQ(
        i18n_udate_create(I18N_UDATE_PATTERN, I18N_UDATE_SHORT, "en_US", nullptr, -1, bad, -1, &df),
        I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_udate_create(I18N_UDATE_PATTERN, I18N_UDATE_PATTERN, "en_US", nullptr, -1,
                                nullptr, -1, &df),
              I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(df, nullptr);
    EXPECT_EQ(i18n_udate_format_date(nullptr, 0, nullptr, 0, nullptr, nullptr),
              I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_ucalendar_create(nullptr, -1, "en_US", I18N_UCALENDAR_DEFAULT, nullptr),
              I18N_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(i18n_ucalendar_create(nullptr, -1, "en_US", I18N_UCALENDAR_DEFAULT, &cal),
              I18N_ERROR_NONE);
    int32_t v = 0;
    EXPECT_EQ(i18n_ucalendar_get_attribute(cal, static_cast<i18n_ucalendar_attribute_e>(99), &v),
              I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_ucalendar_destroy(cal), I18N_ERROR_NONE);
    EXPECT_EQ(i18n_ucalendar_destroy(nullptr), I18N_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(i18n_unumber_destroy(nullptr), I18N_ERROR_INVALID_PARAMETER);
    // pg was never created, so this checks the NULL case once more.
    EXPECT_EQ(i18n_udatepg_destroy(pg), I18N_ERROR_INVALID_PARAMETER);
    (void)loc;

    // A formatter buffer that is too small reports an overflow and the full length.
    ASSERT_EQ(i18n_unumber_create(I18N_UNUMBER_DECIMAL, nullptr, -1, "en_US", nullptr, &nf),
              I18N_ERROR_NONE);
    i18n_uchar small[4];
    int status = 0;
    // 9 is the length of the en_US text for 1234567, returned even though only 4 units were
    // available.
    EXPECT_EQ(i18n_unumber_format(nf, 1234567, small, 4, nullptr, &status), 9);
    EXPECT_EQ(status, I18N_ERROR_BUFFER_OVERFLOW);
    i18n_unumber_destroy(nf);
}

TEST(I18n, StringConversions) {
    // UTF-8 out: a character is never split, the text is terminated when room remains.
    const std::u16string ampm = u"\uc624\ud6c4";  // 6 bytes in UTF-8
    const auto* src = reinterpret_cast<const i18n_uchar*>(ampm.c_str());
    // n is the byte limit; terminated says whether a terminator follows the expected bytes. n = 2
    // fits no 3-byte character, so only the terminator is written, and n = 0 writes nothing at
    // all.
    const struct {
        int32_t n;
        const char* expected;
        bool terminated;
    } cases[] = {{7, "\uc624\ud6c4", true},
                 {6, "\uc624\ud6c4", false},
                 {5, "\uc624", true},
                 {3, "\uc624", false},
                 {2, "", true},
                 {0, "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        char out[8];
        // Filled with X so an unwritten byte after the copied text stays visible.
        std::memset(out, 'X', sizeof out);
        ASSERT_EQ(i18n_ustring_copy_au_n(out, src, c.n), out);
        const size_t len = std::strlen(c.expected);
        EXPECT_EQ(std::string(out, len), c.expected);
        EXPECT_EQ(out[len], c.terminated ? '\0' : 'X');
    }
    EXPECT_EQ(i18n_ustring_copy_au_n(nullptr, src, 4), nullptr);

    // UTF-8 in.
    i18n_uchar buf[8] = {};
    int32_t len = 0;
    i18n_error_code_e err = I18N_ERROR_UNKNOWN;
    // Seven bytes holding one two-byte sequence become 6 units.
    ASSERT_NE(i18n_ustring_from_UTF8(buf, 8, &len,
                                     "Stra\xc3\x9f"
                                     "e",
                                     -1, &err),
              nullptr);
    EXPECT_EQ(err, I18N_ERROR_NONE);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"Stra\u00dfe");
    // Capacity 3 for 6 units: NULL is returned, but len still reports the 6 units needed.
    EXPECT_EQ(i18n_ustring_from_UTF8(buf, 3, &len, "abcdef", -1, &err), nullptr);
    EXPECT_EQ(err, I18N_ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(len, 6);
    // i18n_ustring_from_UTF8() does not substitute, so the invalid byte fails the whole call.
    EXPECT_EQ(i18n_ustring_from_UTF8(buf, 8, &len, "a\xff", -1, &err), nullptr);
    EXPECT_EQ(err, I18N_ERROR_INVALID_CHAR_FOUND);
    EXPECT_EQ(i18n_ustring_from_UTF8(buf, 8, &len, nullptr, -1, &err), nullptr);
    EXPECT_EQ(err, I18N_ERROR_INVALID_PARAMETER);

    EXPECT_EQ(u16("HHmm"), u"HHmm");
    // A copy limited to 2 units of a 4-unit string writes exactly those units and no terminator.
    i18n_uchar cut[3] = {'X', 'X', 'X'};
    ASSERT_EQ(i18n_ustring_copy_ua_n(cut, "hhmm", 2), cut);
    EXPECT_EQ(cut[0], 'h');
    EXPECT_EQ(cut[1], 'h');
    EXPECT_EQ(cut[2], 'X');  // nothing written past n
    EXPECT_EQ(i18n_ustring_get_length(nullptr), -1);
}

// Every call that takes a locale name: the codes of the five, in order.
struct LocaleCalls {
    // Each field holds the return code of one wrapper called with the same locale name.
    int setDefault, number, generator, date, calendar;
};

// The default locale is set first, so a valid name also becomes the process default and callers
// must restore it. Handles are destroyed only when their create succeeded.
LocaleCalls callWith(const char* locale) {
    LocaleCalls r{};
    i18n_unumber_format_h nf = nullptr;
    i18n_udatepg_h pg = nullptr;
    i18n_udate_format_h df = nullptr;
    i18n_ucalendar_h cal = nullptr;
    const i18n_uchar pattern[] = {'H', 'H', ':', 'm', 'm', 0};
    r.setDefault = i18n_ulocale_set_default(locale);
    r.number = i18n_unumber_create(I18N_UNUMBER_DECIMAL, nullptr, -1, locale, nullptr, &nf);
    r.generator = i18n_udatepg_create(locale, &pg);
    r.date = i18n_udate_create(I18N_UDATE_PATTERN, I18N_UDATE_PATTERN, locale, nullptr, -1, pattern,
                               -1, &df);
    r.calendar = i18n_ucalendar_create(nullptr, -1, locale, I18N_UCALENDAR_DEFAULT, &cal);
    if (nf) i18n_unumber_destroy(nf);
    if (pg) i18n_udatepg_destroy(pg);
    if (df) i18n_udate_destroy(df);
    if (cal) i18n_ucalendar_destroy(cal);
    return r;
}

TEST(I18n, LocaleNamesAreCheckedBeforeIcuSeesThem) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"en_US", true},
        {"de-DE", true},
        {"zh_Hant_TW", true},
        {"es_419", true},
        {"ca_ES_VALENCIA", true},
        {"en_US_POSIX", true},
        {"de_DE.UTF-8", true},
        {"th_TH@calendar=buddhist;numbers=thai", true},
        {"", true},  // the root locale
        {"abcdefgh_DE", true},
        // ICU 72 crashed on each of these (rc 139 in every process that formatted a time).
        {"German (Germany)", false},
        {"EnglishUnitedStates", false},
        {"abcdefghijkl_DE", false},
        {"de_DE@kkkkkkkkkkkkkkkkkkkkkkkkk=x", false},
        {"de@k00=v;k01=v;k02=v;k03=v;k04=v;k05=v;k06=v;k07=v;k08=v;k09=v;k10=v;k11=v;k12=v;"
         "k13=v;k14=v;k15=v;k16=v;k17=v;k18=v;k19=v;k20=v;k21=v;k22=v;k23=v;k24=v;k25=v",
         false},
        // Other shapes that are no locale name.
        {"abcdefghi", false},
        {"e", false},
        {"de_DE@", false},
        {"de_DE@calendar", false},
        {"de__DE", false},
        {"de_DE_", false},
        {"de_DE.", false},
        {"../../etc/passwd", false},
        {"de\nDE", false},
    };
    // A known default, so a refused name can be shown to have left it unchanged.
    ASSERT_EQ(i18n_ulocale_set_default("fr_FR"), I18N_ERROR_NONE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocaleCalls r = callWith(c.name);
        const int expected = c.valid ? I18N_ERROR_NONE : I18N_ERROR_INVALID_PARAMETER;
        EXPECT_EQ(r.setDefault, expected);
        EXPECT_EQ(r.number, expected);
        EXPECT_EQ(r.generator, expected);
        EXPECT_EQ(r.date, expected);
        EXPECT_EQ(r.calendar, expected);
        if (!c.valid) {
            const char* loc = nullptr;
            ASSERT_EQ(i18n_ulocale_get_default(&loc), I18N_ERROR_NONE);
            EXPECT_STREQ(loc, "fr_FR");  // a refused name leaves the default alone
        }
        // Valid names, the empty one included, replaced the default inside callWith(), so it is
        // set back before the next case.
        ASSERT_EQ(i18n_ulocale_set_default("fr_FR"), I18N_ERROR_NONE);
    }
}

// A host environment with a malformed locale gives ICU a default it cannot take itself; a NULL
// locale must still work (as the root locale) instead of crashing the process.
TEST(I18n, NullLocaleSurvivesAMalformedHostLocale) {
    // The child's LC_ALL change stays out of the parent. A death by signal fails
    // ExitedWithCode(0), and exit code 1 marks a create that returned an error. r.setDefault is
    // not checked because NULL goes straight to ICU without validation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process that reads the env anew
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "EnglishUnitedStates.UTF-8", 1);
            i18n_ulocale_set_default(nullptr);
            const LocaleCalls r = callWith(nullptr);
            std::exit(r.number == 0 && r.generator == 0 && r.date == 0 && r.calendar == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(I18n, TextThatExactlyFillsTheBufferIsAnOverflow) {
    // ICU leaves no terminator then and says so only with a warning.
    i18n_unumber_format_h nf = nullptr;
    ASSERT_EQ(i18n_unumber_create(I18N_UNUMBER_DECIMAL, nullptr, -1, "en_US", nullptr, &nf), 0);
    i18n_udatepg_h pg = nullptr;
    ASSERT_EQ(i18n_udatepg_create("en_US", &pg), 0);
    const std::u16string skeleton = u"HHmm";  // best pattern "HH:mm", 5 units
    const auto* sk = reinterpret_cast<const i18n_uchar*>(skeleton.c_str());
    const std::u16string pattern = u"HH:mm";
    i18n_udate_format_h df = nullptr;
    i18n_uchar utc[] = {'U', 'T', 'C', 0};
    ASSERT_EQ(i18n_udate_create(I18N_UDATE_PATTERN, I18N_UDATE_PATTERN, "en_US", utc, -1,
                                reinterpret_cast<const i18n_uchar*>(pattern.c_str()), -1, &df),
              0);

    // spare 0 sizes each buffer to the text exactly, spare 1 leaves room for the terminator; the
    // reported lengths stay the full lengths in both runs.
    for (int32_t spare : {0, 1}) {
        SCOPED_TRACE(spare ? "one unit to spare" : "exactly full");
        const int expected = spare ? I18N_ERROR_NONE : I18N_ERROR_BUFFER_OVERFLOW;
        i18n_uchar out[16];
        int status = -1;
        EXPECT_EQ(i18n_unumber_format(nf, 1234567, out, 9 + spare, nullptr, &status), 9);
        EXPECT_EQ(status, expected);  // "1,234,567"
        int32_t len = 0;
        // Capacity 5 for the 5-unit pattern overflows, 6 fits; len reports 5 either way.
        EXPECT_EQ(i18n_udatepg_get_best_pattern(pg, sk, 4, out, 5 + spare, &len), expected);
        EXPECT_EQ(len, 5);
        EXPECT_EQ(i18n_udate_format_date(df, kInstant * 1000.0, out, 5 + spare, nullptr, &len),
                  expected);  // "22:13"
        i18n_error_code_e err = I18N_ERROR_UNKNOWN;
        // Six units from abcdef into 6 or 7 units: an exact fill returns NULL, one spare unit
        // returns out itself.
        i18n_uchar* r = i18n_ustring_from_UTF8(out, 6 + spare, &len, "abcdef", -1, &err);
        EXPECT_EQ(err, expected);
        EXPECT_EQ(r, spare ? out : nullptr);
    }
    i18n_unumber_destroy(nf);
    i18n_udatepg_destroy(pg);
    i18n_udate_destroy(df);
}

}  // namespace
