// The voice stub against hostile and careless peers: a peer that never reads, lies about who it
// is, hoards sockets or descriptors, or sends text meant to garble the log. While each attack
// runs, an honest assistant must still be served. A peer that must count as a process of its own
// is a forked child or the assistant peer program.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "TovikTestSupport.h"
#include "watch_registry.h"

using namespace tovik::test;
using watch::test::runLoopFor;
using watch::test::runLoopUntil;

extern char** environ;

namespace {

void answerAtOnce(tovik_action_h handle, bundle*, void*) {
    tovik_complete_action_execution(handle, "ok");
}

// Sends a request on a connected peer with its channel set, and reads the answer to it.
::testing::AssertionResult answered(RawPeer& peer, uint64_t requestId) {
    if (!peer.send(makeRequest("OpenStopWatch", requestId)))
        return ::testing::AssertionFailure() << "the request could not be sent";
    std::string body;
    Response r;
    if (!peer.readCallback(body) || !decodeInvocation(body, r))
        return ::testing::AssertionFailure() << "no answer";
    if (r.requestId != requestId || r.str("status_code") != "ACTION_EXECUTION_SUCCESS")
        return ::testing::AssertionFailure()
               << "answer to " << r.requestId << ": " << r.str("status_code");
    return ::testing::AssertionSuccess();
}

// An honest assistant connects, registers its response channel, gets its answer and leaves.
::testing::AssertionResult honestServed(const std::string& sender = kAssistantId) {
    static uint64_t requestId = 1000;
    const size_t before = stubServiceCount();
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    {
        RawPeer peer(sender);
        if (!peer.connect())
            result = ::testing::AssertionFailure() << "no connection";
        else if (peer.setCB() != 0)
            result = ::testing::AssertionFailure() << "SetCB refused";
        else
            result = answered(peer, ++requestId);
    }
    runLoopUntil([&] { return stubServiceCount() <= before; });
    return result;
}

// Registers this test program as an installed app: by its executable, this process is that app.
void installSelfAs(const char* appId) {
    namespace fs = std::filesystem;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string xml = std::string("<manifest package=\"com.vantrel.voice\">") +
                            "<service-application appid=\"" + appId + "\" exec=\"" +
                            self.filename().string() + "\"/></manifest>";
    ASSERT_EQ(watch_registry_install_data(xml.c_str(), -1, watch::test::root().c_str(),
                                          self.parent_path().c_str()),
              0);
}

// Runs the assistant peer program while this process's loop serves the stub; its exit code.
int runAssistant(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TOVIK_ASSISTANT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (!runLoopUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child process that opens sockets to the stub and holds them until it is killed: `silent`
// sockets that never say hello, and `pairs` connections that say hello and then nothing.
class Hoarder {
public:
    Hoarder(int silent, int pairs) {
        int ready[2];
        if (pipe(ready) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            close(ready[0]);
            rlimit lim{};
            getrlimit(RLIMIT_NOFILE, &lim);
            lim.rlim_cur = lim.rlim_max;
            setrlimit(RLIMIT_NOFILE, &lim);
            for (int i = 0; i < silent; ++i) connectStubSocket();
            for (int i = 0; i < pairs; ++i)
                (new RawPeer("org.example.hoarder"))->connect(true, false);
            (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        // The stub accepts while the child connects.
        runLoopUntil(
            [&] {
                pollfd p{ready[0], POLLIN, 0};
                return poll(&p, 1, 0) > 0;
            },
            20);
        close(ready[0]);
    }
    ~Hoarder() {
        if (_pid <= 0) return;
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }

private:
    pid_t _pid = -1;
};

class HostilePeerTest : public TovikFixture {
protected:
    void SetUp() override {
        TovikFixture::SetUp();
        startLibrary();
    }
    void startLibrary() {
        ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
        ASSERT_EQ(tovik_set_action_execution_cb("OpenStopWatch", answerAtOnce, nullptr),
                  TOVIK_ERROR_NONE);
    }
};

// Each UnsetCB is answered with a reply the flooder never reads: far more than its socket holds.
// A blocking write would stall the only loop; queued, the replies wait while everybody else is
// served.
TEST_F(HostilePeerTest, PeerThatNeverReadsDoesNotFreezeTheStub) {
    RawPeer flooder("org.example.flooder");
    ASSERT_TRUE(flooder.connect());
    rpc_port_parcel_h unset = nullptr;
    rpc_port_parcel_create(&unset);
    rpc_port_parcel_write_int32(unset, 3);
    const std::string body = parcelBytes(unset);
    rpc_port_parcel_destroy(unset);
    const uint32_t n = body.size();
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += std::string(reinterpret_cast<const char*>(&n), 4) + body;
    ASSERT_TRUE(flooder.sendRaw(flood));
    EXPECT_TRUE(
        runLoopUntil([&] { return log.count("TOVIK-APPSDK", "Call stub UnsetCB") == 3000; }, 10));
    EXPECT_TRUE(honestServed());
}

// Only the program of an installed app may speak as that app, and an app only as itself.
TEST_F(HostilePeerTest, NobodyPosesAsAnotherApp) {
    installSelfAs(kAssistantId);
    RawPeer assistant(kAssistantId);
    ASSERT_TRUE(assistant.connect());
    ASSERT_EQ(assistant.setCB(), 0);

    // Another program that says it is the assistant cannot take the assistant's answers.
    EXPECT_EQ(runAssistant({"--app", kAgentId, "--action", "OpenStopWatch", "--sender",
                            kAssistantId, "--timeout", "2"}),
              2);
    EXPECT_TRUE(log.contains(
        "RPC_PORT", "it is no app but says it is the installed app com.vantrel.assistant"));
    EXPECT_TRUE(answered(assistant, 7));

    // The assistant app cannot speak as someone else.
    RawPeer liar("org.example.devclient");
    ASSERT_TRUE(liar.connect(true, false));
    EXPECT_TRUE(liar.waitClosed());
    EXPECT_TRUE(log.contains(
        "RPC_PORT", "it is app com.vantrel.assistant but says it is org.example.devclient"));

    // A program that is no app keeps the id it says, as no installed app has it.
    EXPECT_EQ(runAssistant({"--app", kAgentId, "--action", "OpenStopWatch", "--sender",
                            "org.example.devclient", "--timeout", "5"}),
              0);
    EXPECT_TRUE(answered(assistant, 8));
}

TEST_F(HostilePeerTest, SocketsWithoutHelloDoNotLockOthersOut) {
    Hoarder hoarder(100, 0);
    EXPECT_TRUE(runLoopUntil([&] { return log.contains("RPC_PORT", "still owe their hello"); }));
    EXPECT_TRUE(honestServed());
}

TEST_F(HostilePeerTest, OnePeerHoldsAtMostItsShareOfConnections) {
    Hoarder hoarder(0, 400);
    EXPECT_TRUE(
        runLoopUntil([&] { return log.contains("RPC_PORT", "holds 512 sockets already"); }));
    runLoopFor(0.1);
    EXPECT_LE(stubServiceCount(), 256u);
    EXPECT_TRUE(honestServed());
}

// With the descriptor table full, accept fails for as long as it lasts: the stub must wait for
// descriptors, not retry at once and flood the log.
TEST_F(HostilePeerTest, RunningOutOfDescriptorsPausesAccepting) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(e.path().filename().string()));
    rlimit low = saved;
    low.rlim_cur = highest + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(2)) >= 0;) filler.push_back(fd);
    // Room for the peer's two sockets, none for the stub to accept them.
    for (int i = 0; i < 2; ++i) {
        close(filler.back());
        filler.pop_back();
    }
    RawPeer peer;
    ASSERT_TRUE(peer.connect(true, false));
    log.clear();
    runLoopFor(0.3);
    const int failures = log.count("RPC_PORT", "accept failed");
    const size_t served = stubServiceCount();
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    // One line while starved; a descriptor freed elsewhere in the process (the sanitizer's own)
    // may let one socket in and start a second starved spell. A spinning loop logs thousands.
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 3);
    EXPECT_EQ(served, 0u);
    // Descriptors are back: the waiting peer is served.
    ASSERT_TRUE(runLoopUntil([] { return stubServiceCount() == 1; }));
    EXPECT_EQ(peer.setCB(), 0);
    EXPECT_TRUE(answered(peer, 3));
}

TEST_F(HostilePeerTest, IdleConnectionsAreClosed) {
    ASSERT_EQ(tovik_deinitialize(), TOVIK_ERROR_NONE);
    setenv("WATCH_RPC_PORT_IDLE_TIMEOUT", "0.5", 1);
    startLibrary();
    unsetenv("WATCH_RPC_PORT_IDLE_TIMEOUT");
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<RawPeer>("org.example.idle"));
        ASSERT_TRUE(idle.back()->connect());
    }
    EXPECT_TRUE(runLoopUntil([] { return stubServiceCount() == 0; }));
    for (auto& peer : idle) EXPECT_TRUE(peer->waitClosed());
    EXPECT_TRUE(log.contains("RPC_PORT", "idle for 0.5 s"));
    EXPECT_TRUE(honestServed());
}

// Many proxies connecting in the same instant, more than a short listen backlog holds.
TEST_F(HostilePeerTest, BurstOf200ConnectionsIsServedWhole) {
    std::vector<std::unique_ptr<ProxyAssistant>> burst;
    for (int i = 0; i < 200; ++i) {
        burst.push_back(std::make_unique<ProxyAssistant>("org.example.burst" + std::to_string(i)));
        ASSERT_TRUE(burst.back()->start());
    }
    ASSERT_TRUE(runLoopUntil(
        [&] {
            for (auto& p : burst)
                if (!p->connected()) return false;
            return stubServiceCount() == 200;
        },
        20));
    for (size_t i = 0; i < burst.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(burst[i]->setCB());
        ASSERT_TRUE(burst[i]->send(makeRequest("OpenStopWatch", i + 1)));
        ASSERT_TRUE(burst[i]->waitResponses(1));
        EXPECT_EQ(burst[i]->responses()[0].requestId, i + 1);
    }
}

TEST_F(HostilePeerTest, PeerTextIsCheckedAndEscaped) {
    // Ids that are not UTF-8 never connect.
    RawPeer badId("org.example.\xc0\xaf");
    ASSERT_TRUE(badId.connect(true, false));
    EXPECT_TRUE(badId.waitClosed());

    // An action name that is not UTF-8 is dropped.
    RawPeer peer;
    ASSERT_TRUE(peer.connect());
    ASSERT_EQ(peer.setCB(), 0);
    ASSERT_TRUE(peer.send(makeRequest("Open\xffStopWatch", 1)));
    EXPECT_TRUE(runLoopUntil([&] {
        return log.contains("TOVIK-APPSDK", "has an actionId that is not UTF-8, ignored");
    }));
    std::string body;
    EXPECT_FALSE(peer.readCallback(body, 0.2));

    // Control characters from a peer reach no log line as they are.
    log.clear();
    RawPeer evil("org.example.evil\nE/TOVIK-APPSDK(1): forged\x1b[2J\xc2\x9b");
    ASSERT_TRUE(evil.connect());
    ASSERT_EQ(evil.setCB(), 0);
    EXPECT_TRUE(log.contains(
        "TOVIK-APPSDK", "Sender:org.example.evil\\x0aE/TOVIK-APPSDK(1): forged\\x1b[2J\\u009b"));
    for (const auto& line : log.lines()) {
        for (unsigned char c : line.msg) ASSERT_TRUE(c >= 0x20 && c != 0x7f) << line.msg;
        EXPECT_EQ(line.msg.find("\xc2\x9b"), std::string::npos) << line.msg;
    }
    EXPECT_TRUE(honestServed());
}

}  // namespace
