/*
 * Tests the key store only through the public C API: values round-trip, they are stored as tagged
 * files under "vconf/" in the device root, and every failure returns VCONF_ERROR with the detailed
 * code in vconf_last_error. The readFile and writeFile helpers touch key files directly, to check
 * the stored format and to plant corrupt or existing files. freshRoot switches to a new device
 * root with a chosen locale environment, so the seeding of default keys from LC_ALL, LC_TIME, LANG
 * and LANGUAGE can be checked, including that keys already present are kept.
 */
#include "vconf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "watch_root.h"
#include "watch_test.h"

using watch::test::readFile;
using watch::test::writeFile;

namespace {

std::string getStr(const char* key) {
    // vconf_get_str returns a copy the caller owns, so the unique_ptr frees it with free; a null
    // result turns into "<error>", which is distinct from the valid empty string.
    std::unique_ptr<char, decltype(&free)> s(vconf_get_str(key), free);
    return s ? std::string(s.get()) : std::string("<error>");
}

TEST(Vconf, ValuesRoundTripAndAreStoredAsTaggedFiles) {
    ASSERT_EQ(vconf_set_str("db/test/name", "de_DE.UTF-8"), VCONF_OK);
    ASSERT_EQ(vconf_set_int("db/test/count", -42), VCONF_OK);
    // Any nonzero value is stored as 1, as both the get and the file content "b\n1" show.
    ASSERT_EQ(vconf_set_bool("db/test/flag", 7), VCONF_OK);  // any non-zero is true
    // The newline and the trailing space survive, because string bodies are stored and read back
    // without trimming.
    ASSERT_EQ(vconf_set_str("db/test/multi", "two\nlines "), VCONF_OK);
    ASSERT_EQ(vconf_set_str("db/test/empty", ""), VCONF_OK);

    EXPECT_EQ(getStr("db/test/name"), "de_DE.UTF-8");
    EXPECT_EQ(getStr("db/test/multi"), "two\nlines ");
    EXPECT_EQ(getStr("db/test/empty"), "");
    int v = 0;
    ASSERT_EQ(vconf_get_int("db/test/count", &v), VCONF_OK);
    EXPECT_EQ(v, -42);
    ASSERT_EQ(vconf_get_bool("db/test/flag", &v), VCONF_OK);
    EXPECT_EQ(v, 1);

    // The stored format is one tag letter, a newline, then the body, with no final newline.
    EXPECT_EQ(readFile("vconf/db/test/name"), "s\nde_DE.UTF-8");
    EXPECT_EQ(readFile("vconf/db/test/count"), "i\n-42");
    EXPECT_EQ(readFile("vconf/db/test/flag"), "b\n1");

    // A set replaces value and type.
    ASSERT_EQ(vconf_set_int("db/test/name", 3), VCONF_OK);
    ASSERT_EQ(vconf_get_int("db/test/name", &v), VCONF_OK);
    EXPECT_EQ(v, 3);

    ASSERT_EQ(vconf_unset("db/test/name"), VCONF_OK);
    EXPECT_EQ(vconf_get_int("db/test/name", &v), VCONF_ERROR);
    EXPECT_EQ(vconf_last_error(), VCONF_ERROR_FILE_NO_ENT);
}

TEST(Vconf, MissingWrongTypeAndBadArgumentsAreErrors) {
    ASSERT_EQ(vconf_set_int("db/test/int", 5), VCONF_OK);
    // A FIFO made where a key file would go, to check that reading it neither blocks nor counts as
    // a key.
    ASSERT_EQ(mkfifo((watch::test::root() + "/vconf/db/test/fifo").c_str(), 0600), 0);
    int v = 99;
    // Just over 1 MiB; vconf_set_str refuses it by its length before it looks at the key.
    const std::string tooBig(1024 * 1024 + 1, 'x');
    const struct {
        const char* what;
        std::function<int()> call;
        int error;
    } cases[] = {
        {"missing int", [&] { return vconf_get_int("db/test/none", &v); }, VCONF_ERROR_FILE_NO_ENT},
        {"missing string", [&] { return vconf_get_str("db/test/none") ? 0 : -1; },
         VCONF_ERROR_FILE_NO_ENT},
        {"int read as bool", [&] { return vconf_get_bool("db/test/int", &v); },
         VCONF_ERROR_WRONG_TYPE},
        {"int read as string", [&] { return vconf_get_str("db/test/int") ? 0 : -1; },
         VCONF_ERROR_WRONG_TYPE},
        {"NULL out value", [&] { return vconf_get_int("db/test/int", nullptr); },
         VCONF_ERROR_WRONG_VALUE},
        {"NULL string", [&] { return vconf_set_str("db/test/s", nullptr); },
         VCONF_ERROR_WRONG_VALUE},
        {"string over 1 MiB", [&] { return vconf_set_str("db/test/s", tooBig.c_str()); },
         VCONF_ERROR_WRONG_VALUE},
        {"a directory of keys is not a key", [&] { return vconf_get_int("db/test", &v); },
         VCONF_ERROR_FILE_NO_ENT},
        {"key below a key", [&] { return vconf_set_int("db/test/int/sub", 1); },
         VCONF_ERROR_FILE_WRITE},
        {"read below a key", [&] { return vconf_get_int("db/test/int/sub", &v); },
         VCONF_ERROR_FILE_NO_ENT},
        {"a FIFO is not a key (and does not block)",
         [&] { return vconf_get_int("db/test/fifo", &v); }, VCONF_ERROR_FILE_NO_ENT},
        {"unset of a missing key", [&] { return vconf_unset("db/test/none"); },
         VCONF_ERROR_FILE_NO_ENT},
    };
    // Every case must return the plain VCONF_ERROR and leave its own detailed code for
    // vconf_last_error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), VCONF_ERROR);
        EXPECT_EQ(vconf_last_error(), c.error);
    }
    // None of the failing gets wrote to v, so 99 is still there.
    EXPECT_EQ(v, 99);  // untouched on failure
    ASSERT_EQ(vconf_get_int("db/test/int", &v), VCONF_OK);
    // A success also resets the last error to VCONF_OK.
    EXPECT_EQ(vconf_last_error(), VCONF_OK);
    EXPECT_EQ(v, 5);
}

TEST(Vconf, InvalidKeyNamesAreRefused) {
    // Each name breaks a validateKey rule: null or empty, a leading, trailing or double '/', a
    // segment that starts with '.', or a control byte.
    const char* bad[] = {nullptr,        "",   "/db/abs", "db/trailing/", "db//double",
                         "db/../escape", "..", "db/./x",  "db/.hidden",   "db/ctl\x01",
                         "db/\x7f"};
    // Expected to be refused for its length alone, since every character in it is valid.
    const std::string tooLong(256, 'k');
    int v = 0;
    for (const char* key : bad) {
        SCOPED_TRACE(key ? key : "(null)");
        EXPECT_EQ(vconf_set_int(key, 1), VCONF_ERROR);
        EXPECT_EQ(vconf_last_error(), VCONF_ERROR_WRONG_PREFIX);
        EXPECT_EQ(vconf_get_int(key, &v), VCONF_ERROR);
        EXPECT_EQ(vconf_last_error(), VCONF_ERROR_WRONG_PREFIX);
    }
    EXPECT_EQ(vconf_set_int(tooLong.c_str(), 1), VCONF_ERROR);
    EXPECT_EQ(vconf_set_int("plain", 1), VCONF_OK);
    // Spaces, '-', non-ASCII bytes and a '.' inside a segment are all allowed; only a '.' at the
    // start of a segment is refused.
    EXPECT_EQ(vconf_set_int("db/with space/und-ümlaut.x", 1), VCONF_OK);
    EXPECT_EQ(readFile("vconf/plain"), "i\n1");
}

TEST(Vconf, CorruptKeyFilesAreLoggedErrors) {
    const struct {
        const char* content;
        int type;
    } cases[] = {
        {"", VCONF_TYPE_INT},
        {"i", VCONF_TYPE_INT},
        {"i\n", VCONF_TYPE_INT},
        {"i\n12x", VCONF_TYPE_INT},
        {"i\n99999999999", VCONF_TYPE_INT},
        {"i\n--1", VCONF_TYPE_INT},
        {"b\n2", VCONF_TYPE_BOOL},
        {"b\ntrue", VCONF_TYPE_BOOL},
        {"x\nvalue", VCONF_TYPE_STRING},
        {"s value", VCONF_TYPE_STRING},
    };
    // Captures log output so the check at the end can confirm that each corrupt read logged
    // exactly one line naming the key.
    watch::test::DlogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile("vconf/db/test/bad", c.content);
        int v = 0;
        // The getter is chosen by the expected type, so a type mismatch cannot hide the result;
        // parsing fails first and every case reports FILE_CORRUPT.
        int rc = c.type == VCONF_TYPE_STRING ? (vconf_get_str("db/test/bad") ? 0 : -1)
                 : c.type == VCONF_TYPE_INT  ? vconf_get_int("db/test/bad", &v)
                                             : vconf_get_bool("db/test/bad", &v);
        EXPECT_EQ(rc, VCONF_ERROR);
        EXPECT_EQ(vconf_last_error(), VCONF_ERROR_FILE_CORRUPT);
    }
    EXPECT_EQ(log.count("VCONF", "db/test/bad"), static_cast<int>(std::size(cases)));

    // A string holding a NUL cannot be handed out whole.
    writeFile("vconf/db/test/bad", std::string("s\nab\0cd", 7));
    EXPECT_EQ(vconf_get_str("db/test/bad"), nullptr);
    EXPECT_EQ(vconf_last_error(), VCONF_ERROR_FILE_CORRUPT);
    // A hand-written file with a final newline is accepted.
    writeFile("vconf/db/test/ok", "i\n17\n");
    int v = 0;
    EXPECT_EQ(vconf_get_int("db/test/ok", &v), VCONF_OK);
    EXPECT_EQ(v, 17);
}

// A child alternately writes strings of 300000 and 200000 bytes while the parent reads 300 times.
// Any value other than exactly a or b counts as a torn read, and the count must stay at zero.
TEST(Vconf, ReaderNeverSeesAHalfWrittenValue) {
    const std::string a(200000, 'a');
    const std::string b(300000, 'b');
    ASSERT_EQ(vconf_set_str("db/test/big", a.c_str()), VCONF_OK);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Odd iterations write a and even ones write b, so the first write replaces a with b.
        for (int i = 0; i < 300; ++i)
            if (vconf_set_str("db/test/big", (i % 2 ? a : b).c_str()) != VCONF_OK) _exit(1);
        _exit(0);
    }
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        std::string v = getStr("db/test/big");
        if (v != a && v != b) ++torn;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(torn, 0);
}

// Switches to a fresh device root with the given locale environment (nullptr unsets).
void freshRoot(const std::string& name, const char* lcAll, const char* lcTime, const char* lang,
               const char* language) {
    // Each name gives its own directory, and watch_root_reset changes the root, so ensureSeeded
    // sees a new generation and seeds that root afresh.
    const std::string dir = watch::test::root() + "/" + name;
    setenv("WATCH_ROOT", dir.c_str(), 1);
    watch_root_reset();
    // LC_MESSAGES is always unset, so hostLanguage goes from LANGUAGE straight to LC_ALL and then
    // LANG.
    const std::pair<const char*, const char*> env[] = {{"LC_ALL", lcAll},
                                                       {"LC_TIME", lcTime},
                                                       {"LC_MESSAGES", nullptr},
                                                       {"LANG", lang},
                                                       {"LANGUAGE", language}};
    for (const auto& [k, v] : env) {
        if (v)
            setenv(k, v, 1);
        else
            unsetenv(k);
    }
}

// Expected results traced through normalise: "C", "POSIX", "C.UTF-8" and no setting give
// en_US.UTF-8; "ko_KR.utf8" becomes ko_KR.UTF-8; "de_DE@euro" is cut at '@'. LC_TIME en_GB wins
// over LANG for the region but not for the language. LANGUAGE "de" gets its likely region as
// de_DE, and "ar:en" uses only "ar", which is expected as ar_EG.
TEST(Vconf, DefaultsAreSeededFromTheHostLocale) {
    const struct {
        const char *lcAll, *lcTime, *lang, *language;
        const char* region;
        int hours;
        const char* languageKey;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "en_US.UTF-8", VCONFKEY_TIME_FORMAT_12, "en_US.UTF-8"},
        {nullptr, nullptr, "C", nullptr, "en_US.UTF-8", VCONFKEY_TIME_FORMAT_12, "en_US.UTF-8"},
        {nullptr, nullptr, "POSIX", nullptr, "en_US.UTF-8", VCONFKEY_TIME_FORMAT_12, "en_US.UTF-8"},
        {nullptr, nullptr, "de_DE.UTF-8", nullptr, "de_DE.UTF-8", VCONFKEY_TIME_FORMAT_24,
         "de_DE.UTF-8"},
        {nullptr, nullptr, "ko_KR.utf8", nullptr, "ko_KR.UTF-8", VCONFKEY_TIME_FORMAT_12,
         "ko_KR.UTF-8"},
        {"fr_FR.UTF-8", nullptr, "en_US.UTF-8", nullptr, "fr_FR.UTF-8", VCONFKEY_TIME_FORMAT_24,
         "fr_FR.UTF-8"},
        {nullptr, "en_GB.UTF-8", "en_US.UTF-8", nullptr, "en_GB.UTF-8", VCONFKEY_TIME_FORMAT_24,
         "en_US.UTF-8"},
        {nullptr, nullptr, "C.UTF-8", "de", "en_US.UTF-8", VCONFKEY_TIME_FORMAT_12, "de_DE.UTF-8"},
        {nullptr, nullptr, "de_DE@euro", "ar:en", "de_DE.UTF-8", VCONFKEY_TIME_FORMAT_24,
         "ar_EG.UTF-8"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "") +
                     " LC_TIME=" + (c.lcTime ? c.lcTime : "") + " LANG=" + (c.lang ? c.lang : "") +
                     " LANGUAGE=" + (c.language ? c.language : ""));
        // Every case gets a new root numbered by n, so no keys seeded by an earlier case are left
        // over.
        freshRoot("seed" + std::to_string(n++), c.lcAll, c.lcTime, c.lang, c.language);
        EXPECT_EQ(getStr(VCONFKEY_REGIONFORMAT), c.region);
        int v = -1;
        EXPECT_EQ(vconf_get_int(VCONFKEY_REGIONFORMAT_TIME1224, &v), VCONF_OK);
        EXPECT_EQ(v, c.hours);
        EXPECT_EQ(getStr(VCONFKEY_LANGSET), c.languageKey);
        EXPECT_EQ(vconf_get_bool(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, &v), VCONF_OK);
        EXPECT_EQ(v, 0);
    }
}

TEST(Vconf, SeedingKeepsExistingKeys) {
    freshRoot("existing", nullptr, nullptr, "en_US.UTF-8", nullptr);
    // Written before the first use of this root: a German device with the screen reader on.
    writeFile("existing/vconf/db/menu_widget/regionformat", "s\nde_DE.UTF-8");
    writeFile("existing/vconf/db/setting/accessibility/tts", "b\n1");
    EXPECT_EQ(getStr(VCONFKEY_REGIONFORMAT), "de_DE.UTF-8");
    int v = 0;
    EXPECT_EQ(vconf_get_bool(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, &v), VCONF_OK);
    EXPECT_EQ(v, 1);
    // The missing 12/24-hour key follows the existing region format, not the host's.
    EXPECT_EQ(vconf_get_int(VCONFKEY_REGIONFORMAT_TIME1224, &v), VCONF_OK);
    // The missing 12/24-hour key is derived from the stored de_DE region, giving 24-hour, while
    // the host's en_US would give 12-hour.
    EXPECT_EQ(v, VCONFKEY_TIME_FORMAT_24);
    // The missing language key still comes from the host, here LANG.
    EXPECT_EQ(getStr(VCONFKEY_LANGSET), "en_US.UTF-8");
}

TEST(Vconf, AMalformedRegionFormatNeverBreaksVconf) {
    // Each of these crashed every process at its first vconf call: the seeding ran ICU's
    // pattern generator on the region format even when the 12/24-hour key existed.
    const char* regions[] = {"German (Germany)", "EnglishUnitedStates", "abcdefghijkl_DE.UTF-8"};
    int n = 0;
    for (const char* region : regions) {
        for (bool hoursSet : {true, false}) {
            SCOPED_TRACE(std::string(region) + (hoursSet ? ", 12/24 set" : ", 12/24 missing"));
            const std::string name = "malformed" + std::to_string(n++);
            freshRoot(name, nullptr, nullptr, "en_US.UTF-8", nullptr);
            writeFile(name + "/vconf/db/menu_widget/regionformat", std::string("s\n") + region);
            if (hoursSet) writeFile(name + "/vconf/db/menu_widget/regionformat_time1224", "i\n1");
            EXPECT_EQ(getStr(VCONFKEY_REGIONFORMAT), region);
            int v = 0;
            EXPECT_EQ(vconf_get_int(VCONFKEY_REGIONFORMAT_TIME1224, &v), VCONF_OK);
            EXPECT_EQ(v, hoursSet ? VCONFKEY_TIME_FORMAT_12 : VCONFKEY_TIME_FORMAT_24);
            // And the key can be repaired.
            EXPECT_EQ(vconf_set_str(VCONFKEY_REGIONFORMAT, "de_DE.UTF-8"), VCONF_OK);
            EXPECT_EQ(getStr(VCONFKEY_REGIONFORMAT), "de_DE.UTF-8");
        }
    }
}

}  // namespace
