/*
 * Tests the whole-file reader and the atomic writer through the C++ wrappers, each in a folder
 * under watch::test::root(). Read cases are table-driven and cover content, the size bound,
 * non-regular files and links. Write cases check the result and that only the target remains in
 * the folder. Separate tests check that the temporary file stays hidden until commit, and a
 * threaded test races a reader against a writer to look for torn content.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "watch_file.h"
#include "watch_test.h"

namespace {

// Absolute path of a name relative to the test root.
std::string at(const std::string& relative) { return watch::test::root() + "/" + relative; }

// The names in a folder, hidden ones too.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    return names;
}

}  // namespace

TEST(WatchFile, ReadTakesRegularFilesWholeWithinTheBound) {
    // read_to_end starts at 4096 bytes and doubles whenever fewer than 2 bytes are free. Reading
    // 100000 bytes therefore passes through 8192, 16384, 32768 and 65536 to reach 131072, which
    // takes many reads.
    const std::string big(100000, 'x');  // more than one read and one buffer growth
    // The length comes from *len, not from the NUL, so a NUL inside the file is kept.
    const std::string binary("a\0b\n", 4);
    watch::test::writeFile("d/text", "hello\n");
    watch::test::writeFile("d/empty", "");
    watch::test::writeFile("d/big", big);
    watch::test::writeFile("d/binary", binary);
    watch::test::writeFile("d/five", "12345");
    ASSERT_EQ(mkfifo(at("d/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(at("d/text").c_str(), at("d/link").c_str()), 0);
    // check_regular fails only when the size exceeds max, so a 5-byte file passes with max 5 and
    // gets -EFBIG with max 4. The FIFO opens without blocking (O_NONBLOCK), and fstat then reports
    // -EINVAL. With WATCH_FILE_NOFOLLOW the link makes open fail with ELOOP, which is reported as
    // -EINVAL.
    const struct {
        const char* name;
        std::string path;
        size_t max;
        int flags;
        int rc;
        std::string content;
    } cases[] = {
        {"text", at("d/text"), SIZE_MAX, 0, 0, "hello\n"},
        {"empty", at("d/empty"), SIZE_MAX, 0, 0, ""},
        {"big", at("d/big"), SIZE_MAX, 0, 0, big},
        {"NUL bytes are content", at("d/binary"), SIZE_MAX, 0, 0, binary},
        {"exactly the bound", at("d/five"), 5, 0, 0, "12345"},
        {"one byte over the bound", at("d/five"), 4, 0, -EFBIG, ""},
        {"missing", at("d/none"), SIZE_MAX, 0, -ENOENT, ""},
        {"below a file", at("d/text/x"), SIZE_MAX, 0, -ENOTDIR, ""},
        {"a directory", at("d"), SIZE_MAX, 0, -EISDIR, ""},
        {"a FIFO never blocks", at("d/fifo"), SIZE_MAX, 0, -EINVAL, ""},
        {"a link is followed", at("d/link"), SIZE_MAX, 0, 0, "hello\n"},
        {"a link is refused", at("d/link"), SIZE_MAX, WATCH_FILE_NOFOLLOW, -EINVAL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel shows that readFile assigns only on success.
        std::string out = "untouched";
        EXPECT_EQ(watch::readFile(c.path, &out, c.max, c.flags), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.content : "untouched");
    }
}

TEST(WatchFile, ReadGivesANulTerminatedBufferAndItsLength) {
    watch::test::writeFile("f", "abc");
    char* data = nullptr;
    size_t len = 0;
    ASSERT_EQ(watch_file_read(at("f").c_str(), SIZE_MAX, 0, &data, &len), 0);
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(len, 3u);
    free(data);
    // data still holds the freed pointer here, so the NULL check proves the failed call reset it.
    EXPECT_EQ(watch_file_read(at("none").c_str(), SIZE_MAX, 0, &data, &len), -ENOENT);
    EXPECT_EQ(data, nullptr);
}

TEST(WatchFile, AtomicWritesLeaveOnlyTheTarget) {
    const std::string dir = at("w");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // For NOREPLACE over "old", rename_no_replace fails with -EEXIST and watch_file_commit unlinks
    // the temporary file. The target keeps "old" and stays the only name in the folder.
    const struct {
        const char* name;
        const char* before;  // nullptr: no file yet
        int flags;
        int rc;
        const char* after;
    } cases[] = {
        {"new file", nullptr, 0, 0, "new"},
        {"replaced", "old", 0, 0, "new"},
        {"without flushing", "old", WATCH_FILE_NOSYNC, 0, "new"},
        {"kept when asked not to replace", "old", WATCH_FILE_NOREPLACE, -EEXIST, "old"},
        {"new file, not replacing", nullptr, WATCH_FILE_NOREPLACE, 0, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/target";
        // All cases share one path, so a case with before == nullptr needs any earlier target
        // removed.
        unlink(path.c_str());
        if (c.before) watch::test::writeFile("w/target", c.before);
        EXPECT_EQ(watch::writeFileAtomic(path, "new", c.flags), c.rc);
        EXPECT_EQ(watch::test::readFile("w/target"), c.after);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"target"}) << "no temporary file left";
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (c.rc == 0) {
            // The 0600 mode comes from mkostemp and survives the rename, so only successful cases
            // check it.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
    // mkostemp in a folder that does not exist fails with ENOENT, and nothing is created.
    EXPECT_EQ(watch::writeFileAtomic(at("missing/target"), "x"), -ENOENT);
}

TEST(WatchFile, TemporaryFileIsHiddenUntilCommitted) {
    const std::string dir = at("t");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string tmp;
    ASSERT_EQ(watch::writeTemp(dir, "staged", 0, &tmp), 0);
    // Before commit, the folder holds just the temporary file, whose name starts with '.'.
    ASSERT_EQ(namesIn(dir).size(), 1u);
    EXPECT_EQ(namesIn(dir)[0][0], '.') << "listers skip hidden names";
    EXPECT_EQ(tmp.rfind(dir + "/", 0), 0u);
    EXPECT_EQ(watch_file_commit(tmp.c_str(), (dir + "/final").c_str(), 0), 0);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"final"});
    EXPECT_EQ(watch::test::readFile("t/final"), "staged");

    // A commit that cannot rename (a folder in the target's place) removes the temporary file.
    ASSERT_EQ(mkdir((dir + "/busy").c_str(), 0700), 0);
    // The target is a non-empty folder, so renaming the file over it fails. The test expects only
    // a nonzero code, and then that the temporary file has been unlinked.
    ASSERT_EQ(mkdir((dir + "/busy/inside").c_str(), 0700), 0);
    ASSERT_EQ(watch::writeTemp(dir, "x", 0, &tmp), 0);
    EXPECT_NE(watch_file_commit(tmp.c_str(), (dir + "/busy").c_str(), 0), 0);
    EXPECT_EQ(access(tmp.c_str(), F_OK), -1);
}

// A reader racing a writer sees one whole version or the other, never a truncated or mixed one.
TEST(WatchFile, ReadersNeverSeeAPartialWrite) {
    const std::string path = at("raced");
    const std::string a(5000, 'a'), b(7000, 'b');
    ASSERT_EQ(watch::writeFileAtomic(path, a), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            watch::writeFileAtomic(path, i % 2 ? a : b, WATCH_FILE_NOSYNC);
        done = true;
    });
    int reads = 0, torn = 0;
    while (!done) {
        std::string got;
        ASSERT_EQ(watch::readFile(path, &got), 0);
        // Any content other than one of the two whole versions counts as torn.
        if (got != a && got != b) ++torn;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}
