#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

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
