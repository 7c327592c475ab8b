#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "watch_root.h"
#include "watch_test.h"

TEST(WatchRoot, FollowsTheEnvironmentAndJoinsPaths) {
    EXPECT_EQ(std::string(watch_root()), watch::test::root());
    char* p = watch_root_path("/vconf/db");
    EXPECT_EQ(std::string(p), watch::test::root() + "/vconf/db");
    free(p);
}

TEST(WatchRoot, SystemFilePrefersTheCopyUnderTheRoot) {
    char* real = watch_root_system_file("/proc/uptime");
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
    EXPECT_EQ(watch_root_mkdirs((base + "/b/c").c_str(), 0700), 0) << "existing folders are fine";
    watch::test::writeFile("a/file", "x");
    EXPECT_EQ(watch_root_mkdirs((base + "/file").c_str(), 0700), -ENOTDIR);
    EXPECT_EQ(watch_root_mkdirs((base + "/file/d").c_str(), 0700), -ENOTDIR);
}

TEST(WatchRoot, StatusNamesWhatIsWrongWithTheRoot) {
    const std::string base = watch::test::root();
    watch::test::writeFile("file", "x");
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
        watch_root_reset();
        EXPECT_EQ(watch_root_status(), c.status);
    }
}
