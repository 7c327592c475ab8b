/*
 * Tests change notification: a callback registered with vconf_notify_key_changed must get the
 * key's name, type and new value when this process or a forked child sets that key, and nothing
 * for other keys. record copies each notification into a Recorder through the vconf_keynode_get_*
 * accessors. Each test sets keys, runs the event loop with runLoopUntil or runLoopFor, then checks
 * what was recorded. Other cases cover several callbacks on one key, removal by key and callback,
 * callbacks that remove themselves, a change of device root, and a watched directory that is
 * deleted and made again.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vconf.h"
#include "watch_root.h"
#include "watch_test.h"

using watch::test::runLoopFor;
using watch::test::runLoopUntil;

namespace {

// A copy of one notification: ival holds int and bool values and sval holds strings, so nothing
// points back into the keynode after the callback returns.
struct Seen {
    std::string name;
    int type;
    int ival;
    std::string sval;
};

struct Recorder {
    std::vector<Seen> seen;
};

void record(keynode_t* node, void* data) {
    // The value fields start as 0 and empty, and only the one that matches the reported type is
    // filled in.
    Seen s{vconf_keynode_get_name(node), vconf_keynode_get_type(node), 0, ""};
    if (s.type == VCONF_TYPE_INT) s.ival = vconf_keynode_get_int(node);
    if (s.type == VCONF_TYPE_BOOL) s.ival = vconf_keynode_get_bool(node);
    if (s.type == VCONF_TYPE_STRING) s.sval = vconf_keynode_get_str(node);
    static_cast<Recorder*>(data)->seen.push_back(s);
}

// Same behaviour as record but a different function, so two registrations on one key differ by
// callback and each can be ignored on its own.
void recordAgain(keynode_t* node, void* data) { record(node, data); }

// Runs body in a child process (a second writer, as the device tool would be) and waits for it.
template <typename Body>
void inOtherProcess(Body body) {
    // The child leaves through _exit with status 0 only when body returned VCONF_OK, so the forked
    // copy skips the test framework's teardown and atexit handlers.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(body() == VCONF_OK ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed write in the child shows up here as a nonzero exit status.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(VconfNotify, SetInThisProcessReachesTheCallbackWithTheValue) {
    Recorder r;
    ASSERT_EQ(vconf_notify_key_changed(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, record, &r), VCONF_OK);
    ASSERT_EQ(vconf_set_bool(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, 1), VCONF_OK);
    ASSERT_TRUE(runLoopUntil([&] { return !r.seen.empty(); }));
    EXPECT_EQ(r.seen[0].name, VCONFKEY_SETAPPL_ACCESSIBILITY_TTS);
    EXPECT_EQ(r.seen[0].type, VCONF_TYPE_BOOL);
    EXPECT_EQ(r.seen[0].ival, 1);
    // Keys beside it in the same directory do not call it.
    ASSERT_EQ(vconf_set_bool("db/setting/accessibility/other", 1), VCONF_OK);
    // A fixed wait, because nothing is expected to arrive; the size check after it shows that the
    // sibling key produced no call.
    runLoopFor(0.2);
    EXPECT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(vconf_ignore_key_changed(VCONFKEY_SETAPPL_ACCESSIBILITY_TTS, record), VCONF_OK);
}

TEST(VconfNotify, SetByAnotherProcessReachesTheCallback) {
    Recorder r;
    ASSERT_EQ(vconf_notify_key_changed(VCONFKEY_REGIONFORMAT, record, &r), VCONF_OK);
    ASSERT_EQ(vconf_notify_key_changed(VCONFKEY_REGIONFORMAT_TIME1224, record, &r), VCONF_OK);
    // The write comes from another process, so it can only reach this process through the key
    // files, not through any in-process path.
    inOtherProcess([] { return vconf_set_str(VCONFKEY_REGIONFORMAT, "ko_KR.UTF-8"); });
    ASSERT_TRUE(runLoopUntil([&] { return !r.seen.empty(); }));
    EXPECT_EQ(r.seen[0].name, VCONFKEY_REGIONFORMAT);
    EXPECT_EQ(r.seen[0].sval, "ko_KR.UTF-8");

    inOtherProcess([] { return vconf_set_int(VCONFKEY_REGIONFORMAT_TIME1224, 1); });
    ASSERT_TRUE(runLoopUntil([&] { return r.seen.size() == 2; }));
    EXPECT_EQ(r.seen[1].name, VCONFKEY_REGIONFORMAT_TIME1224);
    // The child stored 1, and the test expects that to equal VCONFKEY_TIME_FORMAT_12.
    EXPECT_EQ(r.seen[1].ival, VCONFKEY_TIME_FORMAT_12);
    vconf_ignore_key_changed(VCONFKEY_REGIONFORMAT, record);
    vconf_ignore_key_changed(VCONFKEY_REGIONFORMAT_TIME1224, record);
}

TEST(VconfNotify, SeveralCallbacksAndIgnoreRemovesOnlyItsPair) {
    Recorder a, b;
    ASSERT_EQ(vconf_notify_key_changed("db/test/k", record, &a), VCONF_OK);
    ASSERT_EQ(vconf_notify_key_changed("db/test/k", recordAgain, &b), VCONF_OK);
    ASSERT_EQ(vconf_set_int("db/test/k", 1), VCONF_OK);
    ASSERT_TRUE(runLoopUntil([&] { return a.seen.size() == 1 && b.seen.size() == 1; }));

    ASSERT_EQ(vconf_ignore_key_changed("db/test/k", record), VCONF_OK);
    // The same key and callback pair was already removed, so a second ignore fails and leaves
    // VCONF_ERROR_NOT_FOUND as the last error.
    EXPECT_EQ(vconf_ignore_key_changed("db/test/k", record), VCONF_ERROR);
    EXPECT_EQ(vconf_last_error(), VCONF_ERROR_NOT_FOUND);
    ASSERT_EQ(vconf_set_int("db/test/k", 2), VCONF_OK);
    ASSERT_TRUE(runLoopUntil([&] { return b.seen.size() == 2; }));
    // An extra short wait after b has its value, so a late call to a would still be counted before
    // the check.
    runLoopFor(0.1);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen[1].ival, 2);

    ASSERT_EQ(vconf_ignore_key_changed("db/test/k", recordAgain), VCONF_OK);
    ASSERT_EQ(vconf_set_int("db/test/k", 3), VCONF_OK);
    runLoopFor(0.2);
    EXPECT_EQ(b.seen.size(), 2u);

    // Notify checks key names with the same rules as get and set ("db/../k" has a segment that
    // starts with '.') and refuses a null callback with WRONG_VALUE.
    EXPECT_EQ(vconf_notify_key_changed("db/../k", record, &a), VCONF_ERROR);
    EXPECT_EQ(vconf_last_error(), VCONF_ERROR_WRONG_PREFIX);
    EXPECT_EQ(vconf_notify_key_changed("db/test/k", nullptr, &a), VCONF_ERROR);
    EXPECT_EQ(vconf_last_error(), VCONF_ERROR_WRONG_VALUE);
}

// A callback that removes itself: the value after it must still reach the other callback, and
// nothing may touch the removed registration.
void selfRemoving(keynode_t* node, void* data) {
    record(node, data);
    // Removes itself from inside its own call, using the name carried by the node.
    vconf_ignore_key_changed(vconf_keynode_get_name(node), selfRemoving);
}

TEST(VconfNotify, CallbacksMayIgnoreThemselves) {
    Recorder a, b;
    ASSERT_EQ(vconf_notify_key_changed("db/test/k", selfRemoving, &a), VCONF_OK);
    ASSERT_EQ(vconf_notify_key_changed("db/test/k", record, &b), VCONF_OK);
    ASSERT_EQ(vconf_set_str("db/test/k", "one"), VCONF_OK);
    ASSERT_TRUE(runLoopUntil([&] { return b.seen.size() == 1; }));
    ASSERT_EQ(vconf_set_str("db/test/k", "two"), VCONF_OK);
    ASSERT_TRUE(runLoopUntil([&] { return b.seen.size() == 2; }));
    // a saw only "one", because it removed itself during that first call.
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen[1].sval, "two");
    vconf_ignore_key_changed("db/test/k", record);
}

TEST(VconfNotify, CallbacksStayWithTheirDeviceRoot) {
    Recorder r;
    const std::string first = watch::test::root();
    ASSERT_EQ(vconf_notify_key_changed("db/test/k", record, &r), VCONF_OK);

    const std::string second = first + "/second";
    // Pointing WATCH_ROOT elsewhere and calling watch_root_reset moves every later call in this
    // process to the new root.
    setenv("WATCH_ROOT", second.c_str(), 1);
    watch_root_reset();
    ASSERT_EQ(vconf_set_int("db/test/k", 1), VCONF_OK);  // the new root
    // A write in the old root, where the callback was registered, no longer reaches it either.
    inOtherProcess([&] {
        setenv("WATCH_ROOT", first.c_str(), 1);
        watch_root_reset();
        return vconf_set_int("db/test/k", 2);
    });
    runLoopFor(0.3);
    // Neither write reached the callback: not the one in the new root, and not the one in the old
    // root.
    EXPECT_TRUE(r.seen.empty());

    // Registering in the new root works.
    ASSERT_EQ(vconf_notify_key_changed("db/test/k", record, &r), VCONF_OK);
    ASSERT_EQ(vconf_set_int("db/test/k", 3), VCONF_OK);
    ASSERT_TRUE(runLoopUntil([&] { return !r.seen.empty(); }));
    EXPECT_EQ(r.seen[0].ival, 3);
    vconf_ignore_key_changed("db/test/k", record);
}

TEST(VconfNotify, AKeyDirectoryThatIsRemovedIsWatchedAgainOnceItIsBack) {
    const char* key = "test/deep/dir/key";
    Recorder r;
    watch::test::DlogCapture logs;
    ASSERT_EQ(vconf_notify_key_changed(key, record, &r), VCONF_OK);
    // Deletes the whole "test" tree from outside vconf, which removes the watched key's directory
    // and both of its parents.
    std::filesystem::remove_all(watch::test::root() + "/vconf/test");
    // Waits until the library logs under the "VCONF" tag that it saw the removal, before the
    // directories are made again.
    ASSERT_TRUE(runLoopUntil([&] { return logs.contains("VCONF", "was removed"); }));

    // Another process makes the directories again and writes the key.
    inOtherProcess([&] { return vconf_set_str(key, "back"); });
    ASSERT_TRUE(runLoopUntil([&] { return !r.seen.empty(); }));
    EXPECT_EQ(r.seen.back().sval, "back");
    EXPECT_TRUE(logs.contains("VCONF", "is back"));
    // And later writes are seen as before.
    inOtherProcess([&] { return vconf_set_str(key, "again"); });
    // A second write after the directory came back must also arrive, which shows the watch is
    // still in place.
    ASSERT_TRUE(runLoopUntil([&] { return r.seen.back().sval == "again"; }));
    EXPECT_EQ(vconf_ignore_key_changed(key, record), VCONF_OK);
}

}  // namespace
