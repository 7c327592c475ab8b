/*
 * Tests StopwatchIcuDataModel's date formatting, AM/PM marker detection, time zone lookup from the
 * localtime link, region-format reading and first-day-of-week lookup. Each check drives them
 * through the vconf region format key, the i18n default locale and the TZ variable, which is
 * pinned to Asia/Seoul before any test runs. These are process-wide, so every test sets the region
 * format it relies on before calling. The fixture reads the model's static _dtpg generator to
 * check that each format call leaves it null again. DlogCapture collects log lines, so failure
 * paths are checked by the message logged under the library's tag.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "StopwatchIcuDataModel.h"
#include "utils_i18n.h"
#include "vconf.h"
#include "watch_root.h"
#include "watch_test.h"

// The default zone of this binary, pinned before anything reads it.
static const bool g_zonePinned = (setenv("TZ", "Asia/Seoul", 1), true);

// Wraps the model's static calls so every formatting check also confirms that the shared pattern
// generator was released.
class StopwatchIcuDataModelTest : public ::testing::Test {
protected:
    // The comma expression runs setenv during static initialisation and yields true; touching it
    // here ties every test to the pinned zone.
    void SetUp() override { ASSERT_TRUE(g_zonePinned); }
    // A null value after a call shows the generator made for that call was destroyed and reset, on
    // success and failure alike.
    static i18n_udatepg_h generator() { return StopwatchIcuDataModel::_dtpg; }

    // Formats with the region format set to region; "<false>" when the call fails.
    static std::string format(const char* region, time_t when, const char* skeleton,
                              const char* zone, char* loc = nullptr) {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions
        // returning void.
        EXPECT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, region), VCONF_OK);
        char out[256];
        // The 'x' fill makes a missing terminator show as trailing garbage instead of passing by
        // chance.
        memset(out, 'x', sizeof(out));
        bool ok = StopwatchIcuDataModel::getFormattedDateString(when, out, sizeof(out), loc,
                                                                skeleton, zone);
        EXPECT_EQ(generator(), nullptr);
        // "<false>" keeps a failed call apart from a successful call that produced an empty
        // string.
        return ok ? std::string(out) : std::string("<false>");
    }

    // getFormattedDateString switches this default to the region format, so tests read it back to
    // see whether that step ran.
    static std::string defaultLocale() {
        const char* locale = nullptr;
        EXPECT_EQ(i18n_ulocale_get_default(&locale), I18N_ERROR_NONE);
        return locale ? locale : "";
    }
};

namespace {

// The library logs under this tag; captured lines are filtered by it.
constexpr const char* TAG = "stopwatch-common";
// 2026-03-14 13:05:00 UTC: 14:05 in Berlin, 22:05 in Seoul.
constexpr time_t MARCH = 1773493500;
// 2026-07-01 02:30:00 UTC: 04:30 in Berlin (summer time), 11:30 in Seoul.
constexpr time_t JULY = 1782873000;
#define NNBSP "\xE2\x80\xAF"  // narrow no-break space before the marker in English

// Berlin is one hour ahead of UTC in March and two in July, and Seoul nine, so MARCH gives 14:05
// and 22:05, and JULY gives 04:30 and 11:30. The skeleton chooses the hour cycle: "hhmm" gives
// 2:05 with a marker, "HHmm" 14:05. The "en_US" case shows a region without the ".UTF-8" suffix is
// read the same way.
TEST_F(StopwatchIcuDataModelTest, FormatsInRegionAndZone) {
    const struct {
        const char* region;
        const char* zone;
        time_t when;
        const char* skeleton;
        const char* expected;
    } cases[] = {
        {"en_US.UTF-8", "Europe/Berlin", MARCH, "hhmm", "2:05" NNBSP "PM"},
        {"en_US.UTF-8", "Europe/Berlin", MARCH, "HHmm", "14:05"},
        {"en_US.UTF-8", "Europe/Berlin", JULY, "hhmm", "4:30" NNBSP "AM"},
        {"en_US.UTF-8", "Asia/Seoul", MARCH, "hhmm", "10:05" NNBSP "PM"},
        {"en_US", "Europe/Berlin", MARCH, "a", "PM"},
        {"de_DE.UTF-8", "Europe/Berlin", MARCH, "HHmm", "14:05"},
        {"de_DE.UTF-8", "Europe/Berlin", JULY, "HHmm", "04:30"},
        {"de_DE.UTF-8", "Europe/Berlin", MARCH, "hhmm", "2:05" NNBSP "PM"},
        {"ko_KR.UTF-8", "Asia/Seoul", MARCH, "hhmm", "\xEC\x98\xA4\xED\x9B\x84 10:05"},
        {"ko_KR.UTF-8", "Asia/Seoul", JULY, "hhmm", "\xEC\x98\xA4\xEC\xA0\x84 11:30"},
        {"ko_KR.UTF-8", "Asia/Seoul", MARCH, "HHmm", "22:05"},
        {"ko_KR.UTF-8", "Asia/Seoul", MARCH, "a", "\xEC\x98\xA4\xED\x9B\x84"},
        {"ar.UTF-8", "Europe/Berlin", MARCH, "HHmm", "\xD9\xA1\xD9\xA4:\xD9\xA0\xD9\xA5"},
        {"ar.UTF-8", "Europe/Berlin", MARCH, "hhmm", "\xD9\xA2:\xD9\xA0\xD9\xA5 \xD9\x85"},
        {"ar.UTF-8", "Europe/Berlin", MARCH, "a", "\xD9\x85"},
        // No zone: the default zone (Seoul here).
        {"en_US.UTF-8", nullptr, MARCH, "HHmm", "22:05"},
    };
    for (const auto& c : cases) {
        // Labels any failure with its region, zone and skeleton, since the loop shares one
        // assertion line.
        SCOPED_TRACE(testing::Message()
                     << c.region << " " << (c.zone ? c.zone : "(default)") << " " << c.skeleton);
        EXPECT_EQ(format(c.region, c.when, c.skeleton, c.zone), c.expected);
    }
}

// The explicit locale decides the output, but the default locale still becomes the region format,
// and the first day of the week follows that default.
TEST_F(StopwatchIcuDataModelTest, ExplicitLocaleWinsButRegionBecomesDefault) {
    // A writable array, because the locale parameter is a non-const char*.
    char korean[] = "ko_KR";
    EXPECT_EQ(format("de_DE.UTF-8", MARCH, "hhmm", "Asia/Seoul", korean),
              "\xEC\x98\xA4\xED\x9B\x84 10:05");
    EXPECT_EQ(defaultLocale(), "de_DE");
    EXPECT_EQ(StopwatchIcuDataModel::getFirstDayOfWeek(), 2);  // Monday in Germany
}

// Four bytes hold "14:" and a terminator, so a cut result still counts as success. A size of 0
// fails and leaves the earlier text in place.
TEST_F(StopwatchIcuDataModelTest, OutputIsCutAndTerminated) {
    ASSERT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, "en_US.UTF-8"), VCONF_OK);
    char out[4];
    memset(out, 'x', sizeof(out));
    EXPECT_TRUE(StopwatchIcuDataModel::getFormattedDateString(MARCH, out, sizeof(out), nullptr,
                                                              "HHmm", "Europe/Berlin"));
    EXPECT_STREQ(out, "14:");
    EXPECT_FALSE(StopwatchIcuDataModel::getFormattedDateString(MARCH, out, 0, nullptr, "HHmm",
                                                               "Europe/Berlin"));
    EXPECT_STREQ(out, "14:");
}

// Null output or a null skeleton fails before the region format is read, so the default locale
// stays fr_FR. An empty skeleton fails only after the generator is made and the default is set. An
// unreadable key fails before either step.
TEST_F(StopwatchIcuDataModelTest, FailuresReturnFalseAndLeaveOutputAlone) {
    watch::test::DlogCapture logs;
    ASSERT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, "en_US.UTF-8"), VCONF_OK);
    // fr_FR is not used as a region elsewhere, so any unexpected change of default locale shows.
    ASSERT_EQ(i18n_ulocale_set_default("fr_FR"), I18N_ERROR_NONE);
    char out[32] = "untouched";

    EXPECT_FALSE(StopwatchIcuDataModel::getFormattedDateString(MARCH, nullptr, 32, nullptr, "hhmm",
                                                               nullptr));
    EXPECT_TRUE(logs.contains(TAG, "str nullptr"));
    EXPECT_FALSE(StopwatchIcuDataModel::getFormattedDateString(MARCH, out, sizeof(out), nullptr,
                                                               nullptr, nullptr));
    EXPECT_TRUE(logs.contains(TAG, "pattern nullptr"));
    EXPECT_EQ(defaultLocale(), "fr_FR");  // nothing changed before the region format step

    // An empty skeleton formats nothing: the call fails after the generator was made.
    EXPECT_EQ(format("en_US.UTF-8", MARCH, "", "Europe/Berlin"), "<false>");
    EXPECT_TRUE(logs.contains(TAG, "formattedLength = 0"));
    EXPECT_EQ(defaultLocale(), "en_US");

    // Without a readable region format.
    logs.clear();
    // Storing an int under the key makes the string read of the region format fail.
    ASSERT_EQ(vconf_set_int(VCONFKEY_REGIONFORMAT, 1), VCONF_OK);
    EXPECT_FALSE(StopwatchIcuDataModel::getFormattedDateString(MARCH, out, sizeof(out), nullptr,
                                                               "hhmm", nullptr));
    EXPECT_TRUE(logs.contains(TAG, "get region format failed"));
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(generator(), nullptr);
}

// getFormattedAmpmString writes the marker for the given time (PM for 14:05 in Berlin) into ampm.
// It returns true unless the marker's first occurrence in timeStr comes after its start; no
// occurrence also returns true.
TEST_F(StopwatchIcuDataModelTest, AmpmMarkerPosition) {
    ASSERT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, "en_US.UTF-8"), VCONF_OK);
    const struct {
        const char* timeStr;
        bool expected;
    } cases[] = {
        {"PM 02:05", true},                          // leading marker
        {"02:05 PM", false},                         // trailing marker
        {"14:05", true},                             // no marker
        {"", true},          {"PM 02:05 PM", true},  // the first occurrence counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeStr);
        char ampm[32];
        // After the 'x' fill, the STREQ check proves the marker is written with its terminator on
        // every path.
        memset(ampm, 'x', sizeof(ampm));
        char timeStr[64];
        // Copied into a writable buffer, because the parameter is a non-const char*.
        snprintf(timeStr, sizeof(timeStr), "%s", c.timeStr);
        EXPECT_EQ(
            StopwatchIcuDataModel::getFormattedAmpmString(MARCH, timeStr, ampm, 0, "Europe/Berlin"),
            c.expected);
        EXPECT_STREQ(ampm, "PM");
    }

    // Korean puts the marker first, as its formatted text shows.
    std::string korean = format("ko_KR.UTF-8", MARCH, "hhmm", "Asia/Seoul");
    char ampm[32] = {0};
    // The Korean text comes from the same formatter, so this checks detection against real output,
    // not hand-written text.
    EXPECT_TRUE(
        StopwatchIcuDataModel::getFormattedAmpmString(MARCH, &korean[0], ampm, 0, "Asia/Seoul"));
    EXPECT_STREQ(ampm, "\xEC\x98\xA4\xED\x9B\x84");

    watch::test::DlogCapture logs;
    // A null timeStr is refused and logged, even before the region format is read.
    EXPECT_FALSE(StopwatchIcuDataModel::getFormattedAmpmString(MARCH, nullptr, ampm, 0, nullptr));
    EXPECT_TRUE(logs.contains(TAG, "timeStr is nullptr"));

    // Without a region format the marker is empty, which counts as leading.
    ASSERT_EQ(vconf_set_int(VCONFKEY_REGIONFORMAT, 1), VCONF_OK);
    char timeStr[] = "02:05 PM";
    EXPECT_TRUE(StopwatchIcuDataModel::getFormattedAmpmString(MARCH, timeStr, ampm, 0, nullptr));
    EXPECT_STREQ(ampm, "");
}

// getCurrentTimeZone reads the localtime link under the test root and returns the path after the
// zoneinfo directory as a heap string the caller frees. An empty remainder or a target outside
// that directory gives null and a log line.
TEST_F(StopwatchIcuDataModelTest, CurrentTimeZoneFromLocaltimeLink) {
    const std::string link = watch::test::root() + "/opt/etc/localtime";
    // Writing a file under opt/etc creates that directory, so the symlink below can be made.
    watch::test::writeFile("opt/etc/.keep", "");
    // The outside target exists as a file, so its refusal comes from its path, not from a missing
    // target.
    watch::test::writeFile("zone-file", "not a zone");
    // Only the link is read, so its target need not exist on this host (tzdata or not).
    const struct {
        std::string target;
        const char* expected;  // nullptr: no zone
    } cases[] = {
        {"/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
        {"/usr/share/zoneinfo/Asia/Seoul", "Asia/Seoul"},
        {"/usr/share/zoneinfo/UTC", "UTC"},
        {"/usr/share/zoneinfo/", nullptr},
        {watch::test::root() + "/zone-file", nullptr},  // outside the zone database
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        watch::test::DlogCapture logs;
        // symlink fails if the name already exists, so the previous case's link is removed first.
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        char* zone = StopwatchIcuDataModel::getCurrentTimeZone();
        if (c.expected) {
            EXPECT_STREQ(zone, c.expected);
        } else {
            EXPECT_EQ(zone, nullptr);
            EXPECT_TRUE(logs.contains(TAG, "timezone get error"));
        }
        // free(nullptr) does nothing, so the null cases need no separate branch.
        free(zone);
    }

    // A plain file is no link.
    watch::test::DlogCapture logs;
    unlink(link.c_str());
    // A regular file, even one starting like zone data, can't be read as a link.
    watch::test::writeFile("opt/etc/localtime", "TZif");
    EXPECT_EQ(StopwatchIcuDataModel::getCurrentTimeZone(), nullptr);
    EXPECT_TRUE(logs.contains(TAG, "timezone get error"));
}

TEST_F(StopwatchIcuDataModelTest, NoLocaltimeLinkAtAllGivesNoZone) {
    // Without a link in the device root (the first use of a root makes one; a person may remove
    // it) the host's own link is read.
    struct stat st;
    // lstat, not stat, so a dangling link on the host also counts as present.
    if (lstat("/opt/etc/localtime", &st) == 0)
        GTEST_SKIP() << "this host has /opt/etc/localtime, which stands in for a missing link";
    ASSERT_NE(watch_root(), nullptr);  // the root's first use, which makes the link
    // Removed after the root's first use, so the root's own setup can't put it back before the
    // lookup.
    unlink((watch::test::root() + "/opt/etc/localtime").c_str());
    watch::test::DlogCapture logs;
    EXPECT_EQ(StopwatchIcuDataModel::getCurrentTimeZone(), nullptr);
    EXPECT_TRUE(logs.contains(TAG, "timezone get error"));
}

TEST_F(StopwatchIcuDataModelTest, TextThatFillsTheFormatBufferIsRefused) {
    // The formatted text has room for 63 UTF-16 units and a terminator. At 64 units ICU leaves
    // it unterminated, and the text used to be read on past the buffer.
    const struct {
        time_t when;
        const char* expected;
    } cases[] = {
        {1773100800,
         "mardi 10 mars 2026 \xC3\xA0 10:30 heure d\xE2\x80\x99\xC3\xA9t\xC3\xA9 du "
         "centre de l\xE2\x80\x99"
         "Australie"},            // 63 units
        {1773446400, "<false>"},  // "samedi 14 mars ...": 64 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // Both times share the zone name; "samedi" is one letter longer than "mardi", which turns
        // 63 units into 64.
        EXPECT_EQ(format("fr_FR.UTF-8", c.when, "EEEEMMMMdyyyyHHmmzzzz", "Australia/Adelaide"),
                  c.expected);
    }
}

// getCurrentRegionFormat returns a heap copy of the region format without its ".UTF-8" encoding or
// any suffix after it ("ar.UTF-8@calendar=islamic" gives "ar"). When the key can't be read as a
// string, it logs and returns "en_US".
TEST_F(StopwatchIcuDataModelTest, CurrentRegionFormat) {
    const struct {
        const char* region;
        const char* expected;
    } cases[] = {
        {"en_US.UTF-8", "en_US"},
        {"ko_KR.UTF-8", "ko_KR"},
        {"de_DE", "de_DE"},
        {"ar.UTF-8@calendar=islamic", "ar"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, c.region), VCONF_OK);
        char* region = StopwatchIcuDataModel::getCurrentRegionFormat();
        EXPECT_STREQ(region, c.expected);
        free(region);
    }

    watch::test::DlogCapture logs;
    ASSERT_EQ(vconf_set_int(VCONFKEY_REGIONFORMAT, 1), VCONF_OK);
    char* region = StopwatchIcuDataModel::getCurrentRegionFormat();
    EXPECT_STREQ(region, "en_US");
    free(region);
    EXPECT_TRUE(logs.contains(TAG, "vconf_get_str() failed : region format"));
}

// Reads the default locale only, not the region format; values run from 1 for Sunday to 7 for
// Saturday.
TEST_F(StopwatchIcuDataModelTest, FirstDayOfWeekFollowsDefaultLocale) {
    const struct {
        const char* locale;
        int expected;
    } cases[] = {
        {"en_US", 1},  // Sunday
        {"ko_KR", 1},
        {"de_DE", 2},  // Monday
        {"ar_EG", 7},  // Saturday
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_EQ(i18n_ulocale_set_default(c.locale), I18N_ERROR_NONE);
        EXPECT_EQ(StopwatchIcuDataModel::getFirstDayOfWeek(), c.expected);
    }
}

}  // namespace
