#include <Ecore.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app_control.h"
#include "app_manager.h"
#include "watch_launch.h"
#include "watch_registry.h"
#include "watch_root.h"
#include "watch_test.h"

namespace fs = std::filesystem;
using watch::test::root;
using watch::test::runLoopUntil;

extern char** environ;

namespace {

const char* kApp = "com.example.testapp";

std::string report(const char* appId = kApp) {
    return watch::test::readFile(std::string("testapp/") + appId + ".log");
}

bool reportHas(const std::string& text, const char* appId = kApp) {
    return report(appId).find(text) != std::string::npos;
}

void registerApp(const char* appId, const char* exec, const char* execDir) {
    std::string xml = std::string("<manifest package='com.example'><ui-application appid='") +
                      appId + "' exec='" + exec + "'/></manifest>";
    ASSERT_EQ(watch_registry_install_data(xml.c_str(), -1, "/nonexistent/pkg", execDir), 0)
        << watch_registry_last_error();
}

std::string testappDir() { return fs::path(WATCH_TESTAPP).parent_path().string(); }

int launchWithMarker(const char* appId, const char* marker) {
    app_control_h req = nullptr;
    app_control_create(&req);
    app_control_set_app_id(req, appId);
    if (marker) app_control_add_extra_data(req, "marker", marker);
    int rc = app_control_send_launch_request(req, nullptr, nullptr);
    app_control_destroy(req);
    return rc;
}

pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    int ppid = -1;
    sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid);
    return ppid;
}

class AppfwLaunch : public ::testing::Test {
protected:
    void SetUp() override { registerApp(kApp, "watch-appfw-testapp", testappDir().c_str()); }
    void TearDown() override {
        // Never leave a started test app behind.
        if (watch_app_terminate(kApp) == 0) {
            EXPECT_TRUE(runLoopUntil([] { return reportHas("stopped"); }, 10));
        }
    }
};

TEST_F(AppfwLaunch, UnregisteredAppIsNotFound) {
    EXPECT_EQ(launchWithMarker("com.example.none", nullptr), APP_CONTROL_ERROR_APP_NOT_FOUND);
    EXPECT_EQ(launchWithMarker("com.example.none", nullptr), -17825759);
    EXPECT_EQ(watch_launch_app(nullptr, nullptr), APP_CONTROL_ERROR_INVALID_PARAMETER);
    app_control_h req = nullptr;
    app_control_create(&req);  // no app id
    EXPECT_EQ(app_control_send_launch_request(req, nullptr, nullptr),
              APP_CONTROL_ERROR_LAUNCH_REJECTED);
    app_control_destroy(req);
}

TEST_F(AppfwLaunch, MissingExecutableFailsToLaunch) {
    registerApp("com.example.ghost", "no-such-program", "/nonexistent/bin");
    EXPECT_EQ(launchWithMarker("com.example.ghost", nullptr), APP_CONTROL_ERROR_LAUNCH_FAILED);
    // A file that is not a program also fails, through exec itself.
    watch::test::writeFile("bin/not-a-program", "just text");
    fs::permissions(fs::path(root()) / "bin/not-a-program", fs::perms::owner_all);
    registerApp("com.example.text", "not-a-program", (root() + "/bin").c_str());
    EXPECT_EQ(launchWithMarker("com.example.text", nullptr), APP_CONTROL_ERROR_LAUNCH_FAILED);
}

TEST_F(AppfwLaunch, StartsDetachedThenHandsRequestsToTheRunningInstance) {
    pid_t pid = 0;
    EXPECT_EQ(watch_app_running(kApp, &pid), 0);
    ASSERT_EQ(launchWithMarker(kApp, "first"), APP_CONTROL_ERROR_NONE);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("started"); }, 10)) << report();
    ASSERT_TRUE(runLoopUntil([] { return watch_app_running(kApp, nullptr) == 1; }, 10));
    ASSERT_EQ(watch_app_running(kApp, &pid), 1);
    // It got its id and our root, and it is not our child (no zombie can be left).
    EXPECT_TRUE(reportHas("started " + std::to_string(pid) + " " + kApp + " " + root()))
        << report();
    // The request that started it is handed to it too.
    EXPECT_TRUE(runLoopUntil([] { return reportHas("initial\nrequest first\n"); })) << report();
    EXPECT_NE(parentOf(pid), getpid());
    EXPECT_TRUE(fs::exists(fs::path(root()) / "log" / (std::string(kApp) + ".log")));
    EXPECT_TRUE(fs::exists(fs::path(root()) / "run/apps" / (std::string(kApp) + ".pid")));
    bool running = false;
    ASSERT_EQ(app_manager_is_running(kApp, &running), 0);
    EXPECT_TRUE(running);

    // Running: the request reaches its callback, and no second process starts.
    ASSERT_EQ(launchWithMarker(kApp, "second"), APP_CONTROL_ERROR_NONE);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("request second"); }, 10)) << report();
    pid_t again = 0;
    EXPECT_EQ(watch_app_running(kApp, &again), 1);
    EXPECT_EQ(again, pid);
    EXPECT_EQ(report().find("started"), report().rfind("started"));
    // An empty request reaches it too.
    ASSERT_EQ(watch_launch_app(kApp, nullptr), 0);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("request -"); }, 10)) << report();

    ASSERT_EQ(watch_app_terminate(kApp), 0);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("stopped"); }, 10));
    EXPECT_TRUE(runLoopUntil([] { return watch_app_running(kApp, nullptr) == 0; }, 10));
    EXPECT_FALSE(fs::exists(fs::path(root()) / "run/apps" / (std::string(kApp) + ".sock")));
}

TEST_F(AppfwLaunch, LaunchesWhileStartingMakeOneInstance) {
    // The second and third launches come while the first process may still be starting: they
    // wait for its claim and hand their requests over.
    ASSERT_EQ(launchWithMarker(kApp, "one"), 0);
    ASSERT_EQ(launchWithMarker(kApp, "two"), 0);
    ASSERT_EQ(launchWithMarker(kApp, "three"), 0);
    ASSERT_TRUE(runLoopUntil([] {
        return reportHas("request one") && reportHas("request two") && reportHas("request three");
    })) << report();
    EXPECT_EQ(report().find("started"), report().rfind("started")) << report();
    EXPECT_FALSE(reportHas("claim-failed"));
}

TEST_F(AppfwLaunch, StalePidFileAndDeadSocketCountAsNotRunning) {
    // A pid that surely is dead: a child we reaped ourselves.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    watch::test::writeFile(std::string("run/apps/") + kApp + ".pid", std::to_string(dead) + "\n");
    // And a socket file nobody listens on.
    std::string sock = root() + "/run/apps/" + kApp + ".sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    EXPECT_EQ(watch_app_running(kApp, nullptr), 0);
    // Our own live pid with the dead socket is stale too (pid reuse).
    watch::test::writeFile(std::string("run/apps/") + kApp + ".pid", std::to_string(getpid()));
    EXPECT_EQ(watch_app_running(kApp, nullptr), 0);

    ASSERT_EQ(launchWithMarker(kApp, "fresh"), 0);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("started"); }, 10)) << report();
    ASSERT_TRUE(runLoopUntil([] { return watch_app_running(kApp, nullptr) == 1; }, 10));
    EXPECT_FALSE(reportHas("claim-failed"));
}

void onRequest(app_control_h request, void* data) {
    char* marker = nullptr;
    app_control_get_extra_data(request, "marker", &marker);
    *static_cast<std::string*>(data) += std::string(marker ? marker : "-") + ";";
    free(marker);
}

pid_t spawnLauncher(const char* marker) {
    pid_t pid = 0;
    const char* argv[] = {WATCH_TESTAPP, "--launch", kApp, marker, nullptr};
    if (posix_spawn(&pid, WATCH_TESTAPP, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    return pid;
}

TEST_F(AppfwLaunch, InstanceInThisProcessServesOtherLaunchers) {
    ecore_init();
    std::string got;
    ASSERT_EQ(watch_instance_claim(kApp, onRequest, &got), 0);
    EXPECT_EQ(watch_instance_claim(kApp, onRequest, &got), -EALREADY);
    EXPECT_EQ(watch_app_running(kApp, nullptr), 1);

    // Another process launches us: the request arrives on our loop.
    pid_t launcher = spawnLauncher("from-peer");
    ASSERT_GT(launcher, 0);
    ASSERT_TRUE(runLoopUntil([&] { return got.find("from-peer;") != std::string::npos; }, 10));
    int status = -1;
    waitpid(launcher, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A malformed frame is answered with a refusal and the instance keeps serving.
    std::string sock = root() + "/run/apps/" + kApp + ".sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const unsigned char bad[] = {5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(write(fd, bad, sizeof bad), static_cast<ssize_t>(sizeof bad));
    unsigned char ack = 0;
    ASSERT_TRUE(runLoopUntil([&] { return recv(fd, &ack, 1, MSG_DONTWAIT) == 1; }, 10));
    EXPECT_EQ(ack, 1);
    close(fd);

    // A launcher that stalls in the middle of its frame is dropped after the I/O deadline.
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(fd, bad, 2), 2);
    ASSERT_TRUE(runLoopUntil([&] { return recv(fd, &ack, 1, MSG_DONTWAIT) == 0; }, 15));
    close(fd);

    // Launching ourselves is delivered on the next loop turn, with a reply to the sender.
    struct Reply {
        int count = 0;
        app_control_result_e result = APP_CONTROL_RESULT_FAILED;
    } reply;
    app_control_h req = nullptr;
    app_control_create(&req);
    app_control_set_app_id(req, kApp);
    app_control_add_extra_data(req, "marker", "self");
    ASSERT_EQ(app_control_send_launch_request(
                  req,
                  [](app_control_h, app_control_h, app_control_result_e r, void* d) {
                      auto* rep = static_cast<Reply*>(d);
                      ++rep->count;
                      rep->result = r;
                  },
                  &reply),
              0);
    app_control_destroy(req);  // the pending reply keeps its own copy
    ASSERT_TRUE(
        runLoopUntil([&] { return got.find("self;") != std::string::npos && reply.count; }));
    EXPECT_EQ(reply.result, APP_CONTROL_RESULT_APP_STARTED);

    watch_instance_release();
    EXPECT_EQ(watch_app_running(kApp, nullptr), 0);
    EXPECT_FALSE(fs::exists(fs::path(root()) / "run/apps" / (std::string(kApp) + ".pid")));
    ecore_shutdown();
}

TEST_F(AppfwLaunch, LaunchWhileTheInstanceIsEndingStartsANewOne) {
    ASSERT_EQ(launchWithMarker(kApp, "first"), 0);
    ASSERT_TRUE(runLoopUntil([] { return watch_app_running(kApp, nullptr) == 1; }, 10));
    pid_t first = 0;
    watch_app_running(kApp, &first);
    // The instance stops serving requests but keeps its instance for a while, as an app does
    // while it terminates; a launch in that window must not fail.
    app_control_h req = nullptr;
    app_control_create(&req);
    app_control_set_app_id(req, kApp);
    app_control_add_extra_data(req, "quit", "1");
    app_control_add_extra_data(req, "linger", "300");
    ASSERT_EQ(app_control_send_launch_request(req, nullptr, nullptr), 0);
    app_control_destroy(req);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("request -"); }, 10)) << report();

    EXPECT_EQ(launchWithMarker(kApp, "second"), APP_CONTROL_ERROR_NONE);
    EXPECT_TRUE(runLoopUntil([] { return reportHas("initial\nrequest second"); }, 10)) << report();
    pid_t second = 0;
    ASSERT_TRUE(runLoopUntil([&] { return watch_app_running(kApp, &second) == 1; }, 10));
    EXPECT_NE(second, first);
}

// The launcher's record and the executable tell which app a process is.
TEST_F(AppfwLaunch, IdentityOfAProcessComesFromTheLauncherOrItsExecutable) {
    // Two apps of the same program: the one it was launched as is the one it is.
    registerApp("com.example.twin", "watch-appfw-testapp", testappDir().c_str());
    ASSERT_EQ(launchWithMarker(kApp, nullptr), 0);
    pid_t pid = 0;
    ASSERT_TRUE(runLoopUntil([&] { return watch_app_running(kApp, &pid) == 1; }, 10));
    char* actual = nullptr;
    EXPECT_EQ(watch_app_verify_identity(pid, kApp, &actual), 0);
    EXPECT_EQ(watch_app_verify_identity(pid, "com.example.twin", &actual), -EPERM);
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual, kApp);
    free(actual);
    EXPECT_EQ(watch_app_verify_identity(pid, "org.example.anyone", nullptr), -EPERM);

    // A process the launcher did not start: this test, no installed app's program.
    const pid_t self = getpid();
    EXPECT_EQ(watch_app_verify_identity(self, "org.example.devclient", &actual), 0);
    EXPECT_EQ(watch_app_verify_identity(self, kApp, &actual), -EPERM)
        << "nobody poses as an installed app";
    EXPECT_EQ(actual, nullptr);
    // Once its program is an installed app's, it is that app and nothing else.
    registerApp("com.example.self", fs::read_symlink("/proc/self/exe").filename().c_str(),
                fs::read_symlink("/proc/self/exe").parent_path().c_str());
    EXPECT_EQ(watch_app_verify_identity(self, "com.example.self", nullptr), 0);
    EXPECT_EQ(watch_app_verify_identity(self, "org.example.devclient", &actual), -EPERM);
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual, "com.example.self");
    free(actual);

    // A pid reused by another process does not inherit the record.
    ASSERT_EQ(watch_app_terminate(kApp), 0);
    ASSERT_TRUE(runLoopUntil([] { return reportHas("stopped"); }, 10));
    EXPECT_TRUE(runLoopUntil([&] { return kill(pid, 0) != 0; }, 10));
    EXPECT_EQ(watch_app_verify_identity(pid, kApp, nullptr), -ESRCH);
    watch::test::writeFile("run/launched/" + std::to_string(self), std::string(kApp) + "\n1\n");
    EXPECT_EQ(watch_app_verify_identity(self, "com.example.self", nullptr), 0);
    EXPECT_EQ(watch_app_verify_identity(0, kApp, nullptr), -EINVAL);
}

TEST_F(AppfwLaunch, SocketPathOverTheLimitFailsClearly) {
    std::string longRoot = root() + "/" + std::string(100, 'r');
    fs::create_directories(longRoot);
    setenv("WATCH_ROOT", longRoot.c_str(), 1);
    watch_root_reset();
    registerApp(kApp, "watch-appfw-testapp", testappDir().c_str());
    ecore_init();
    watch::test::DlogCapture log;
    EXPECT_EQ(watch_instance_claim(kApp, onRequest, nullptr), -ENAMETOOLONG);
    EXPECT_EQ(launchWithMarker(kApp, nullptr), APP_CONTROL_ERROR_LAUNCH_FAILED);
    EXPECT_TRUE(log.contains("APP_FRAMEWORK", "socket path too long"));
    ecore_shutdown();
    setenv("WATCH_ROOT", root().c_str(), 1);
    watch_root_reset();
}

}  // namespace
