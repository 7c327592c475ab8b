// watchctl end to end: the real binary against the test's own device root.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bundle.h"
#include "vantrel_log_manager.h"
#include "watch_launch.h"
#include "watch_test.h"

namespace fs = std::filesystem;
using watch::test::root;

// Passed to posix_spawnp so the child sees WATCH_ROOT and whatever else the test has set in its
// own environment.
extern char** environ;

namespace {

// A running watchctl with its stdout and stderr captured.
class Process {
public:
    // prefix: a program and its arguments that run watchctl (as another user, say).
    explicit Process(const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {}) {
        // With O_CLOEXEC the child keeps only the copies dup2'd onto fds 1 and 2, since dup2
        // clears the flag on the new descriptor. The original pipe ends do not leak into the
        // child.
        int out[2], err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<char*> argv;
        // The prefix comes first, so with a prefix argv[0] is that program (found on PATH by
        // posix_spawnp) and watchctl becomes one of its arguments.
        for (const auto& a : prefix) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(WATCHCTL));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawnp(&_pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop its write ends. Otherwise read would never return 0 after the child
        // exits, and _outDone and _errDone would never be set.
        close(out[1]);
        close(err[1]);
        _out = out[0];
        _err = err[0];
    }
    // A child still running, such as a watcher after a failed assertion, is killed and reaped so
    // it does not outlive the test. After wait() succeeds, _pid is -1 and this step is skipped.
    ~Process() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        close(_out);
        close(_err);
    }

    // Reads output until pred holds on (stdout, stderr), both streams end, or the timeout passes.
    bool readUntil(const std::function<bool()>& pred, double timeout = 10) {
        // The deadline is fixed once, and each poll is given only the time that is left.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (!pred()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // The loop gives up when time runs out or both streams have ended, and pred is checked
            // one last time on whatever was read.
            if (left.count() <= 0 || (_outDone && _errDone)) return pred();
            pollfd fds[2] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}};
            // On a poll timeout or an interrupted poll, nothing is read and the loop re-checks the
            // deadline.
            if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            drain(_out, fds[0].revents, &out, &_outDone);
            drain(_err, fds[1].revents, &err, &_errDone);
        }
        return true;
    }

    // Waits for the end and returns the exit status (-1 when it did not end in time).
    int wait(double timeout = 10) {
        // The predicate never holds, so all output is drained until both streams end or the
        // timeout passes. Draining first keeps a child that fills a pipe from blocking on its
        // write while the parent waits for it.
        readUntil([] { return false; }, timeout);
        int status = 0;
        if (waitpid(_pid, &status, 0) != _pid) return -1;
        // The pid is cleared so the destructor does not signal a process that has already been
        // reaped.
        _pid = -1;
        // A death by signal counts as -1; a normal exit returns its exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGTERM rather than SIGKILL, so `watch` can leave its main loop through its exit-signal
    // handler and exit 0, as the tests expect.
    void terminate() { kill(_pid, SIGTERM); }

    std::string out, err;

private:
    static void drain(int fd, short revents, std::string* to, bool* done) {
        // POLLHUP is accepted too, because at end of stream poll may report only that. read then
        // returns 0 and the stream is marked done. A read error leaves the stream open.
        if (*done || !(revents & (POLLIN | POLLHUP))) return;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            to->append(buf, static_cast<size_t>(n));
        else if (n == 0)
            *done = true;
    }

    pid_t _pid = -1;
    int _out = -1, _err = -1;
    bool _outDone = false, _errDone = false;
};

struct Result {
    int status;
    std::string out, err;
};

// Spawns watchctl, waits for it to end, and returns its status and both outputs.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    Process p(args, prefix);
    int status = p.wait();
    return {status, p.out, p.err};
}

TEST(Watchctl, SetThenGetAndWatch) {
    const std::string key = "db/menu_widget/regionformat";
    Process watcher({"watch", key});
    // The test waits for "watching KEY" first. A set made before the watch is in place could
    // otherwise go unseen.
    ASSERT_TRUE(watcher.readUntil([&] {
        return watcher.err.find("watching " + key) != std::string::npos;
    })) << watcher.err;

    Result set = run({"set", key, "de_DE.UTF-8"});
    EXPECT_EQ(set.status, 0) << set.err;
    Result get = run({"get", key});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "de_DE.UTF-8\n");

    ASSERT_TRUE(watcher.readUntil([&] {
        return watcher.out.find("de_DE.UTF-8\n") != std::string::npos;
    })) << "watch printed: "
        << watcher.out;
    EXPECT_EQ(run({"set", key, "ko_KR.UTF-8"}).status, 0);
    // Exact equality shows each write is printed once, in order, with nothing else on stdout.
    ASSERT_TRUE(watcher.readUntil([&] { return watcher.out == "de_DE.UTF-8\nko_KR.UTF-8\n"; }))
        << watcher.out;
    watcher.terminate();
    EXPECT_EQ(watcher.wait(), 0);
}

// Each case runs in order against the same keys. A rejected value (status 2) must leave the
// earlier value in place, which the follow-up get checks: after "seven", test/count still reads
// -7.
TEST(Watchctl, SetKeepsOrInfersTheType) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* key;
        const char* shown;  // what `get KEY` prints afterwards, nullptr: not checked
    } cases[] = {
        {{"set", "test/count", "42"}, 0, "test/count", "42\n"},
        {{"set", "test/count", "-7"}, 0, "test/count", "-7\n"},
        {{"set", "test/count", "seven"}, 2, "test/count", "-7\n"},  // keeps the int type
        {{"set", "test/flag", "true"}, 0, "test/flag", "true\n"},
        {{"set", "test/flag", "0"}, 0, "test/flag", "false\n"},
        {{"set", "test/flag", "maybe"}, 2, "test/flag", "false\n"},
        {{"set", "test/name", "hello world"}, 0, "test/name", "hello world\n"},
        {{"set", "--str", "test/digits", "0042"}, 0, "test/digits", "0042\n"},
        {{"set", "--int", "test/forced", "5"}, 0, "test/forced", "5\n"},
        {{"set", "--int", "test/forced2", "x"}, 2, nullptr, nullptr},
        {{"set", "--float", "test/x", "1"}, 2, nullptr, nullptr},
        {{"set", "test/only-key"}, 2, nullptr, nullptr},
        {{"set", "/bad//key", "1"}, 1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A label for failure messages made from the second and last arguments, for example "--str
        // 0042".
        std::string what = c.args[1] + " " + c.args.back();
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        // Every nonzero exit must come with a message on stderr.
        if (c.status != 0) {
            EXPECT_FALSE(r.err.empty()) << what;
        }
        // A case with status 0 and a shown value checks the write. A failed case checks that the
        // old value survived.
        if (c.shown) {
            EXPECT_EQ(run({"get", c.key}).out, c.shown) << what;
        }
    }
}

TEST(Watchctl, BadCommandLines) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* inErr;
    } cases[] = {
        {{}, 2, "usage: watchctl"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"get"}, 2, "usage: watchctl get KEY"},
        {{"get", "a", "b"}, 2, "expected exactly one KEY"},
        {{"get", "test/never-set"}, 1, "no such key"},
        {{"watch"}, 2, "usage: watchctl watch KEY"},
        {{"usage-log", "--xml"}, 2, "unknown argument --xml"},
        {{"launch"}, 2, "expected an application ID"},
        {{"install-manifest", "only-one"}, 2, "expected MANIFEST and PKGDIR"},
    };
    for (const auto& c : cases) {
        Result r = run(c.args);
        // With no arguments, args is empty, so "(none)" labels the case.
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
    Result help = run({"help"});
    EXPECT_EQ(help.status, 0);
    // "set " keeps its trailing space, so only the usage line "set ..." matches and not words such
    // as "settings".
    for (const char* cmd : {"get KEY", "set ", "watch KEY", "usage-log", "apps", "launch ID"})
        EXPECT_NE(help.out.find(cmd), std::string::npos) << cmd;
    // install-manifest is registered with hidden set, so the help text leaves it out even though
    // it can still be run.
    EXPECT_EQ(help.out.find("install-manifest"), std::string::npos);  // hidden
}

// Inserts the records and waits until they are stored.
void insertRecords(const std::vector<std::array<const char*, 4>>& rows) {
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    for (const auto& r : rows) {
        bundle* b = bundle_create();
        bundle_add_str(b, "app_id", r[0]);
        bundle_add_str(b, "feature", r[1]);
        if (r[2]) bundle_add_str(b, "extra", r[2]);
        if (r[3]) bundle_add_str(b, "value", r[3]);
        // ASSERT_EQ inside a void helper returns only from the helper; the calling test goes on.
        ASSERT_EQ(vantrel_log_manager_insert(h, VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY, b, nullptr,
                                             nullptr, nullptr),
                  0);
        bundle_free(b);
    }
    vantrel_log_manager_destroy(h);
}

TEST(Watchctl, UsageLogPlainAndJson) {
    // Before anything is inserted, the plain listing is empty.
    EXPECT_EQ(run({"usage-log"}).out, "");
    insertRecords({{"com.vantrel.stopwatch-qx3", "SW02", "start", nullptr},
                   {"com.vantrel.stopwatch-qx3", "SW04", nullptr, "say \"hi\"\\\n\x01"},
                   // Terminal controls (ESC, CR, DEL, CSI) and a byte that is no UTF-8.
                   {"com.vantrel.stopwatch-qx3", "SW05", "\x1b[31mred\x1b[0m\r\x7f\xc2\x9b\xff",
                    "\xe2\x80\x99ok"}});

    Result json = run({"usage-log", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::string uri = VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY;
    size_t nl = json.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // second holds every line after the first, that is records two and three, so each find
    // searches both.
    std::string first = json.out.substr(0, nl), second = json.out.substr(nl + 1);
    EXPECT_EQ(first.rfind("{\"time\":\"", 0), 0u) << first;
    EXPECT_NE(first.find("Z\",\"uri\":\"" + uri +
                         "\",\"app_id\":\"com.vantrel.stopwatch-qx3\",\"feature\":\"SW02\","
                         "\"extra\":\"start\",\"value\":null}"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find("\"feature\":\"SW04\",\"extra\":null,"
                          "\"value\":\"say \\\"hi\\\"\\\\\\n\\u0001\"}\n"),
              std::string::npos)
        << second;

    Result plain = run({"usage-log"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_NE(
        plain.out.find(" " + uri + " app_id=com.vantrel.stopwatch-qx3 feature=SW02 extra=start\n"),
        std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find(" extra=\\x1b[31mred\\x1b[0m\\x0d\\x7f\\u009b\\xff"
                             " value=\xe2\x80\x99ok\n"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find(" value=say \"hi\"\\\\\\n\\x01\n"), std::string::npos) << plain.out;
    // Three records give exactly three lines, so the newline in the second record's value was
    // escaped.
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 3);
    // No raw control byte may reach the terminal. Bytes of 0x80 and above are allowed because
    // valid UTF-8 such as U+2019 passes through.
    for (unsigned char c : plain.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c);
}

// Three bad roots: a regular file, a path below a file (both ENOTDIR), and a symlink pointing at
// itself (ELOOP).
TEST(Watchctl, AnUnusableDeviceRootIsNamed) {
    watch::test::writeFile("a-file", "x");
    const std::string loop = root() + "/loop";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const struct {
        std::string root;
        const char* why;
    } roots[] = {
        {root() + "/a-file", "is not a directory"},
        {root() + "/a-file/below", "is not a directory"},
        {loop, "is a loop of symbolic links"},
    };
    // Each command must fail with status 1 and name the root. main() checks the root before it
    // dispatches, so the subcommand never runs.
    const std::vector<std::string> commands[] = {
        {"get", "db/menu_widget/language"}, {"set", "test/x", "1"}, {"usage-log"}};
    for (const auto& r : roots) {
        setenv("WATCH_ROOT", r.root.c_str(), 1);
        for (const auto& args : commands) {
            SCOPED_TRACE(r.root + ": " + args[0]);
            Result res = run(args);
            EXPECT_EQ(res.status, 1);
            EXPECT_NE(res.err.find("device root " + r.root + " (WATCH_ROOT) " + r.why),
                      std::string::npos)
                << res.err;
        }
    }
    // The test's own root is restored for the tests that follow.
    setenv("WATCH_ROOT", root().c_str(), 1);
}

TEST(Watchctl, SetAlwaysRepairsAKey) {
    // Region formats that crashed every vconf user, the tool included.
    for (const char* region : {"German (Germany)", "EnglishUnitedStates"}) {
        SCOPED_TRACE(region);
        EXPECT_EQ(run({"set", "db/menu_widget/regionformat", region}).status, 0);
        Result get = run({"get", "db/menu_widget/regionformat"});
        EXPECT_EQ(get.status, 0);
        EXPECT_EQ(get.out, std::string(region) + "\n");
        EXPECT_EQ(run({"set", "db/menu_widget/regionformat", "de_DE.UTF-8"}).status, 0);
    }

    // A corrupt key: get says how to repair it, a plain set replaces it with a warning.
    watch::test::writeFile("vconf/test/broken", "zz");
    Result get = run({"get", "test/broken"});
    EXPECT_EQ(get.status, 1);
    EXPECT_NE(get.err.find("corrupt; `watchctl set test/broken VALUE` replaces it"),
              std::string::npos)
        << get.err;
    Result set = run({"set", "test/broken", "42"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.err.find("warning: test/broken held no valid value"), std::string::npos)
        << set.err;
    EXPECT_EQ(run({"get", "test/broken"}).out, "42\n");
    // Now it is an int again and keeps that type.
    EXPECT_EQ(run({"set", "test/broken", "x"}).status, 2);
}

TEST(Watchctl, WatchGoesOnWhenTheKeyFolderIsRemovedAndMadeAgain) {
    const std::string key = "test/folder/key";
    Process watcher({"watch", key});
    ASSERT_TRUE(
        watcher.readUntil([&] { return watcher.err.find("watching") != std::string::npos; }));
    // Removing the folder takes the watched key's parent away while the watcher runs.
    fs::remove_all(root() + "/vconf/test");
    ASSERT_TRUE(watcher.readUntil([&] {
        return watcher.err.find("\"test/folder\" was removed") != std::string::npos;
    })) << watcher.err;
    EXPECT_EQ(run({"set", key, "back"}).status, 0);
    // Setting the key again re-creates the folder, and the watcher must report the new value with
    // no restart.
    EXPECT_TRUE(watcher.readUntil([&] { return watcher.out == "back\n"; }, 5)) << watcher.out;
    watcher.terminate();
    EXPECT_EQ(watcher.wait(), 0);
}

// Gives a tree's directories and files these modes.
void setMode(const std::string& top, mode_t dirs, mode_t files) {
    // recursive_directory_iterator does not yield the top directory itself, so the top is given
    // the directory mode separately.
    for (const auto& e : fs::recursive_directory_iterator(top))
        chmod(e.path().c_str(), e.is_directory() ? dirs : files);
    chmod(top.c_str(), dirs);
}

TEST(Watchctl, UsageLogReadsARootItCannotWrite) {
    insertRecords({{"com.vantrel.stopwatch-qx3", "SW02", "start", nullptr},
                   {"com.vantrel.stopwatch-qx3", "SW02", "stop", nullptr}});
    // Root writes anywhere, so for root the device root is mounted read-only for watchctl alone
    // (in a mount namespace of its own); anyone else gets a tree without write permission.
    std::vector<std::string> runner;
    if (geteuid() == 0) {
        // This probe checks that a mount namespace can be made. Without one the read-only case
        // cannot be built, so the test is skipped.
        if (system("unshare --mount true 2>/dev/null") != 0)
            GTEST_SKIP() << "root without the right to make a mount namespace";
        // In the sh -c script, $0 is root() and "$@" is the watchctl command line that Process
        // appends after the prefix. The root is bind-mounted read-only onto itself inside the new
        // namespace, and exec then runs watchctl there, while the test's own view stays writable.
        runner = {
            "unshare", "--mount", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
            root()};
    } else {
        setMode(root(), 0555, 0444);
    }
    Result r = run({"usage-log"}, runner);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("feature=SW02 extra=start\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("feature=SW02 extra=stop\n"), std::string::npos) << r.out;
    // Write permission is given back so the tests that follow can use the root.
    if (geteuid() != 0) setMode(root(), 0755, 0644);
}

TEST(Watchctl, InstallManifestAppsAndLaunch) {
    // A package dir whose bin/ holds the small test app under the name the manifest uses.
    fs::path pkg = fs::path(root()) / "apps/com.example";
    fs::create_directories(pkg / "bin");
    // The manifest's exec path bin/testapp is made to resolve to the test app binary through this
    // link.
    fs::create_symlink(WATCH_APPFW_TESTAPP, pkg / "bin/testapp");
    watch::test::writeFile("manifest.xml",
                           "<manifest package='com.example' version='1'>"
                           "<ui-application appid='com.example.app' exec='bin/testapp'/>"
                           "<service-application appid='com.example.svc' exec='bin/none'/>"
                           "</manifest>");
    Result inst = run({"install-manifest", root() + "/manifest.xml", pkg.string()});
    ASSERT_EQ(inst.status, 0) << inst.err;
    EXPECT_NE(inst.out.find("registered com.example.app -> " + (pkg / "bin/testapp").string()),
              std::string::npos)
        << inst.out;
    // A package directory that does not exist makes the install fail with status 1.
    Result bad = run({"install-manifest", WATCH_PACKAGE_MANIFEST, "/no/such/dir"});
    EXPECT_EQ(bad.status, 1);
    watch::test::writeFile("broken.xml", "<manifest package='x'>");
    bad = run({"install-manifest", root() + "/broken.xml", pkg.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("malformed manifest"), std::string::npos) << bad.err;

    Result apps = run({"apps"});
    ASSERT_EQ(apps.status, 0);
    EXPECT_NE(apps.out.find("com.example.app"), std::string::npos);
    EXPECT_NE(apps.out.find("stopped"), std::string::npos);
    EXPECT_NE(apps.out.find("service"), std::string::npos);

    Result missing = run({"launch", "com.example.nothing"});
    EXPECT_EQ(missing.status, 1);
    // The error is shown both by name and by number.
    EXPECT_NE(missing.err.find("APP_CONTROL_ERROR_APP_NOT_FOUND (-17825759)"), std::string::npos)
        << missing.err;
    // com.example.svc's exec bin/none does not exist in the package, so the launch fails.
    Result noexec = run({"launch", "com.example.svc"});
    EXPECT_EQ(noexec.status, 1);
    EXPECT_NE(noexec.err.find("APP_CONTROL_ERROR_LAUNCH_FAILED"), std::string::npos);

    Result launched = run({"launch", "com.example.app", "marker=cli"});
    ASSERT_EQ(launched.status, 0) << launched.err;
    EXPECT_EQ(launched.out, "launched com.example.app\n");
    pid_t pid = 0;
    // launch returns before the app is up, so the test polls until it is reported running and then
    // checks that `apps` shows the same pid.
    ASSERT_TRUE(watch::test::runLoopUntil(
        [&] { return watch_app_running("com.example.app", &pid) == 1; }, 10));
    apps = run({"apps"});
    EXPECT_NE(apps.out.find("running pid " + std::to_string(pid)), std::string::npos) << apps.out;

    // A second launch of the running app must reach it as a new request, seen as "request again"
    // in its log.
    ASSERT_EQ(run({"launch", "com.example.app", "marker=again"}).status, 0);
    ASSERT_TRUE(watch::test::runLoopUntil([] {
        return watch::test::readFile("testapp/com.example.app.log").find("request again") !=
               std::string::npos;
    }));
    // The app is stopped so it does not outlive the test, and its log must record the stop.
    ASSERT_EQ(watch_app_terminate("com.example.app"), 0);
    EXPECT_TRUE(watch::test::runLoopUntil([] {
        return watch::test::readFile("testapp/com.example.app.log").find("stopped") !=
               std::string::npos;
    }));
}

}  // namespace
