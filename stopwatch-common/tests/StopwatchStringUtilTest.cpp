#include <glib.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StopwatchStringUtil.h"
#include "vconf.h"
#include "watch_test.h"

namespace {

constexpr const char* TAG = "stopwatch-common";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Upper-cases text in a 256-byte buffer whose unused bytes are garbage, and checks that the
// result is terminated, zero-filled behind the text and valid UTF-8.
std::string upper(const std::string& text) {
    char buffer[256];
    memset(buffer, 'x', sizeof(buffer));
    memcpy(buffer, text.c_str(), text.size() + 1);
    StopwatchStringUtil::changeStringToUpper(buffer);
    size_t length = strnlen(buffer, sizeof(buffer));
    EXPECT_LT(length, sizeof(buffer));
    for (size_t i = length; i < sizeof(buffer); ++i) {
        if (buffer[i] != '\0') {
            ADD_FAILURE() << "byte " << i << " not zero-filled";
            break;
        }
    }
    std::string out(buffer, length);
    EXPECT_TRUE(g_utf8_validate(out.c_str(), -1, nullptr));
    return out;
}

TEST(StopwatchStringUtil, ChangeStringToUpper) {
    const std::string a255 = "a" + repeat("\xC9\x90", 127);  // 'a' and 127 x U+0250 (2 bytes)
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"ascii", "Stopwatch 12:05", "STOPWATCH 12:05"},
        {"empty", "", ""},
        {"sharp s becomes two letters",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"sharp s alone", "\xC3\x9F", "SS"},
        {"greek", "\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},
        {"korean is unchanged", "\xEC\x98\xA4\xED\x9B\x84", "\xEC\x98\xA4\xED\x9B\x84"},
        // U+0250 (2 bytes) upper-cases to U+2C6F (3 bytes): the text grows.
        {"growth", "\xC9\x90", "\xE2\xB1\xAF"},
        {"255 bytes of sharp s keep their length", repeat("\xC3\x9F", 127) + "a",
         repeat("SS", 127) + "A"},
        // 'A' + 127 x 3 bytes does not fit: the cut falls inside a character and moves back to
        // the last whole one (253 bytes) instead of leaving a broken sequence.
        {"grown text is cut at a character", a255, "A" + repeat("\xE2\xB1\xAF", 84)},
        {"grown text cut on a boundary", repeat("\xC9\x90", 127) + "b", repeat("\xE2\xB1\xAF", 85)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.text.size(), 255u);
        EXPECT_EQ(upper(c.text), c.expected);
    }
    EXPECT_EQ(upper(a255).size(), 253u);
}

TEST(StopwatchStringUtil, ChangeStringToUpperLeavesInvalidTextAlone) {
    watch::test::DlogCapture logs;
    char buffer[256] = "ab\xC3";  // a lead byte without its continuation
    StopwatchStringUtil::changeStringToUpper(buffer);
    EXPECT_STREQ(buffer, "ab\xC3");
    EXPECT_TRUE(logs.contains(TAG, "not valid UTF-8"));
    StopwatchStringUtil::changeStringToUpper(nullptr);
}

TEST(StopwatchStringUtil, ChangeNumberToStringUsesRegionDigits) {
    const struct {
        const char* region;
        int number;
        const char* expected;
    } cases[] = {
        {"en_US.UTF-8", 7, "7"},
        {"en_US", 7, "7"},
        {"en_US.UTF-8", 0, "0"},
        {"en_US.UTF-8", -5, "-5"},
        {"en_US.UTF-8", 1234567, "1,234,567"},
        {"de_DE.UTF-8", 1234567, "1.234.567"},
        {"ko_KR.UTF-8", 99, "99"},
        {"ar.UTF-8", 7, "\xD9\xA7"},  // Arabic-Indic digits
        {"ar_EG.UTF-8", 42, "\xD9\xA4\xD9\xA2"},
        {"ar_EG.UTF-8", 99, "\xD9\xA9\xD9\xA9"},
        // The longest int in native digits is not cut.
        {"ar_EG.UTF-8", INT_MIN,
         "\xD8\x9C-\xD9\xA2\xD9\xAC\xD9\xA1\xD9\xA4\xD9\xA7\xD9\xAC\xD9\xA4\xD9\xA8\xD9\xA3\xD9\xAC"
         "\xD9\xA6\xD9\xA4\xD9\xA8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " " << c.number);
        ASSERT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, c.region), VCONF_OK);
        char* text = StopwatchStringUtil::changeNumberToString(c.number);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        free(text);
    }
}

TEST(StopwatchStringUtil, ChangeNumberToStringWithoutRegionFormat) {
    watch::test::DlogCapture logs;
    // A key of another type can't be read as a region format.
    ASSERT_EQ(vconf_set_int(VCONFKEY_REGIONFORMAT, 1), VCONF_OK);
    EXPECT_EQ(StopwatchStringUtil::changeNumberToString(7), nullptr);
    EXPECT_EQ(logs.count(TAG, ""), 0);
}

}  // namespace
