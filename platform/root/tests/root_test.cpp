/*
 * Tests the device root: its path and joins, system-file lookup, the reset counter, mkdirs, status
 * codes and zone seeding. Tests that change WATCH_ROOT must call watch_root_reset, because
 * watch_root caches the first root it computes. FirstUseLinksTheHostZone puts TZ and WATCH_ROOT
 * back to the harness values at its end.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "watch_root.h"
#include "watch_test.h"

TEST(WatchRoot, FollowsTheEnvironmentAndJoinsPaths) {
    EXPECT_EQ(std::string(watch_root()), watch::test::root());
    // A leading '/' on the relative part is skipped, so the join has a single slash.
    char* p = watch_root_path("/vconf/db");
    EXPECT_EQ(std::string(p), watch::test::root() + "/vconf/db");
    free(p);
}

TEST(WatchRoot, SystemFilePrefersTheCopyUnderTheRoot) {
    char* real = watch_root_system_file("/proc/uptime");
    // With no copy under the root, a copy of the system path itself comes back.
    EXPECT_STREQ(real, "/proc/uptime");
    free(real);
    watch::test::writeFile("proc/uptime", "1.00 2.00\n");
    char* fake = watch_root_system_file("/proc/uptime");
    EXPECT_EQ(std::string(fake), watch::test::root() + "/proc/uptime");
    free(fake);
}

TEST(WatchRoot, ResetBumpsTheGeneration) {
    unsigned g = watch_root_generation();
    watch_root_reset();
    EXPECT_EQ(watch_root_generation(), g + 1);
}

TEST(WatchRoot, MkdirsRefusesAFileInThePath) {
    const std::string base = watch::test::root() + "/a";
    EXPECT_EQ(watch_root_mkdirs((base + "/b/c").c_str(), 0700), 0);
    // make_dir treats EEXIST on a directory as success.
    EXPECT_EQ(watch_root_mkdirs((base + "/b/c").c_str(), 0700), 0) << "existing folders are fine";
    watch::test::writeFile("a/file", "x");
    // mkdir gets EEXIST, and stat then finds a regular file, which gives -ENOTDIR.
    EXPECT_EQ(watch_root_mkdirs((base + "/file").c_str(), 0700), -ENOTDIR);
    // The loop stops at the "a/file" component with -ENOTDIR before it reaches "d".
    EXPECT_EQ(watch_root_mkdirs((base + "/file/d").c_str(), 0700), -ENOTDIR);
}

TEST(WatchRoot, StatusNamesWhatIsWrongWithTheRoot) {
    const std::string base = watch::test::root();
    watch::test::writeFile("file", "x");
    // A link pointing at itself makes stat fail with ELOOP, both at the link and below it.
    ASSERT_EQ(symlink((base + "/loop").c_str(), (base + "/loop").c_str()), 0);
    const struct {
        std::string root;
        int status;
    } cases[] = {
        {base + "/fresh/root", 0},  // made on first use
        {base + "/file", -ENOTDIR}, {base + "/file/root", -ENOTDIR},
        {base + "/loop", -ELOOP},   {base + "/loop/root", -ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        setenv("WATCH_ROOT", c.root.c_str(), 1);
        // Without the reset, watch_root would keep returning the previous case's root. The mkdirs
        // failure for a bad root is silent, so only the status call reports it.
        watch_root_reset();
        EXPECT_EQ(watch_root_status(), c.status);
    }
}

namespace {

// Returns an empty string when the path is missing or is not a link.
std::string linkTarget(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "" : std::string(buf, n);
}

// The zone the host names without TZ, as the seeding finds it; empty when it names none.
std::string hostZoneWithoutTz() {
    // Follows host_zone's order without TZ: the /etc/localtime target, then the first line of
    // /etc/timezone. The result is checked against tzdata later.
    std::string target = linkTarget("/etc/localtime");
    size_t at = target.find("zoneinfo/");
    if (at != std::string::npos) return target.substr(at + strlen("zoneinfo/"));
    std::ifstream in("/etc/timezone");
    std::string line;
    std::getline(in, line);
    return line;
}

bool zoneFileExists(const std::string& zone) {
    struct stat st;
    return stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0;
}

}  // namespace

TEST(WatchRoot, FirstUseLinksTheHostZone) {
    const char* oldTz = getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    const std::string host = hostZoneWithoutTz();
    const struct {
        const char* tz;    // null: unset
        const char* zone;  // null: the host's zone without TZ
    } cases[] = {
        {"Asia/Seoul", "Asia/Seoul"},
        {":Europe/Berlin", "Europe/Berlin"},
        {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
        {nullptr, nullptr},
        {"UTC0", nullptr},                 // a rule, not a zone of the database
        {"Nowhere/Land", nullptr},         // no such zone file
        {"../../../etc/passwd", nullptr},  // never a path out of the database
        {"Asia/../../../etc/passwd", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz ? c.tz : "(TZ unset)");
        // A null zone expects the host's zone, because a TZ that take_zone rejects ("UTC0", a
        // missing zone file, anything with "..") falls through to /etc/localtime and
        // /etc/timezone.
        const std::string zone = c.zone ? c.zone : host;
        ASSERT_TRUE(zone.empty() || zoneFileExists(zone)) << "tzdata has no " << zone;
        if (c.tz)
            setenv("TZ", c.tz, 1);
        else
            unsetenv("TZ");
        // Each case needs a fresh root, because seed_zone keeps any link that already exists. A
        // reused root would show the first case's zone.
        const std::string root = watch::test::root() + "/device-" + std::to_string(n++);
        setenv("WATCH_ROOT", root.c_str(), 1);
        watch_root_reset();
        ASSERT_EQ(std::string(watch_root()), root);
        const std::string target = linkTarget(root + "/opt/etc/localtime");
        // An empty expectation means the host names no zone, so no link is made and linkTarget
        // returns "".
        EXPECT_EQ(target, zone.empty() ? "" : "/usr/share/zoneinfo/" + zone);
    }

    // A zone already chosen for the device is kept.
    const std::string root = watch::test::root() + "/chosen";
    ASSERT_EQ(watch_root_mkdirs((root + "/opt/etc").c_str(), 0700), 0);
    // Since the link exists, lstat succeeds in seed_zone and it returns before consulting TZ.
    ASSERT_EQ(symlink("/usr/share/zoneinfo/Asia/Seoul", (root + "/opt/etc/localtime").c_str()), 0);
    setenv("TZ", "Europe/Berlin", 1);
    setenv("WATCH_ROOT", root.c_str(), 1);
    watch_root_reset();
    watch_root();
    EXPECT_EQ(linkTarget(root + "/opt/etc/localtime"), "/usr/share/zoneinfo/Asia/Seoul");

    // TZ and the root are restored so later tests see the harness environment.
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    setenv("WATCH_ROOT", watch::test::root().c_str(), 1);
    watch_root_reset();
}
