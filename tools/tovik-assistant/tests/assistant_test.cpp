// The assistant peer: command line, JSON output, and whole exchanges with a stub hosted here.
#include "assistant.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rpc-port-parcel.h"
#include "rpc-port.h"
#include "watch_registry.h"
#include "watch_test.h"

namespace {

using watch::test::runLoopUntil;

// Puts a program name in front as argv[0], since parseOptions reads argc and argv the way main
// passes them. args is taken by value so it can be changed here, and the char pointers into its
// strings stay valid for the whole call.
bool parse(std::vector<std::string> args, assistant::Options& o, std::string& err) {
    args.insert(args.begin(), "tovik-assistant");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return assistant::parseOptions(static_cast<int>(argv.size()), argv.data(), o, err);
}

// Covers the accepted forms. "empty=" gives a key with an empty value, the largest unsigned 64-bit
// request id (2^64-1) is taken whole, and a fractional timeout is allowed.
TEST(AssistantOptions, ValidCommandLines) {
    assistant::Options o;
    std::string err;
    ASSERT_TRUE(
        parse({"--app", "a.b", "--action", "OpenStopWatch", "--param", "actionType=x", "--param",
               "empty=", "--request-id", "18446744073709551615", "--timeout", "0.5"},
              o, err))
        << err;
    EXPECT_EQ(o.appId, "a.b");
    EXPECT_EQ(o.action, "OpenStopWatch");
    ASSERT_EQ(o.params.size(), 2u);
    EXPECT_EQ(o.params[0], std::make_pair(std::string("actionType"), std::string("x")));
    EXPECT_EQ(o.params[1].second, "");
    EXPECT_EQ(o.requestId, 18446744073709551615ull);
    EXPECT_EQ(o.timeout, 0.5);

    // With --app-state and no --action, the action becomes getAppContext, the timeout defaults to
    // 40 seconds and a nonzero request id is generated.
    assistant::Options s;
    ASSERT_TRUE(parse({"--app-state", "--app", "a.b"}, s, err)) << err;
    EXPECT_EQ(s.action, "getAppContext");
    EXPECT_EQ(s.timeout, 40.0);
    EXPECT_GT(s.requestId, 0u) << "a request id is made up when none is given";
}

// Each case must fail, and its error text must contain the given fragment. For example,
// 18446744073709551616 is 2^64, one past the largest id, and "=v" is rejected because its key is
// empty.
TEST(AssistantOptions, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "--app is required"},
        {{"--app", "a"}, "--action NAME or --app-state is required"},
        {{"--app", "a", "--action", "X", "--app-state"}, "exclude each other"},
        {{"--app", "a", "--action"}, "needs a value"},
        {{"--app", "a", "--action", "X", "--param", "novalue"}, "KEY=VALUE"},
        {{"--app", "a", "--action", "X", "--param", "=v"}, "KEY=VALUE"},
        {{"--app", "a", "--action", "X", "--param", "k=1", "--param", "k=2"}, "twice"},
        {{"--app", "a", "--action", "X", "--param", "requestId=1"}, "reserved"},
        {{"--app", "a", "--action", "X", "--request-id", "-1"}, "unsigned 64-bit"},
        {{"--app", "a", "--action", "X", "--request-id", "18446744073709551616"}, "unsigned"},
        {{"--app", "a", "--action", "X", "--request-id", "12ab"}, "unsigned"},
        {{"--app", "a", "--action", "X", "--timeout", "0"}, "greater than 0"},
        {{"--app", "a", "--action", "X", "--timeout", "soon"}, "greater than 0"},
        {{"--app", "a", "--action", "X", "--bogus"}, "unknown argument"},
    };
    // A fresh Options and error string for each case keep one case's partial parse from leaking
    // into the next.
    for (const auto& c : cases) {
        assistant::Options o;
        std::string err;
        EXPECT_FALSE(parse(c.args, o, err)) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(AssistantJson, BundleValuesAsJson) {
    bundle* b = bundle_create();
    bundle_add_str(b, "status_code", "ACTION_EXECUTION_SUCCESS");
    bundle_add_str(b, "result", "{\"result\":\"success\"}\n\x01");
    const unsigned char id[8] = {0x2a, 0, 0, 0, 0, 0, 0, 0x80};
    bundle_add_byte(b, "requestId", id, sizeof id);
    const unsigned char two[2] = {0xab, 0x01};
    bundle_add_byte(b, "short", two, sizeof two);
    const char* arr[] = {"x", "\xff"};
    bundle_add_str_array(b, "list", arr, 2);
    EXPECT_EQ(assistant::bundleToJson(b),
              "{\"status_code\":\"ACTION_EXECUTION_SUCCESS\","
              "\"result\":\"{\\\"result\\\":\\\"success\\\"}\\n\\u0001\","
              "\"requestId\":9223372036854775850,"
              "\"short\":\"ab01\","
              "\"list\":[\"x\",\"\xef\xbf\xbd\"]}");
    // Only a status_code of ACTION_EXECUTION_SUCCESS maps to success. A missing status_code and a
    // failure status both map to failure, and a null bundle gives "{}".
    EXPECT_EQ(assistant::exitCodeFor(b), assistant::kExitSuccess);
    bundle_del(b, "status_code");
    EXPECT_EQ(assistant::exitCodeFor(b), assistant::kExitFailure);
    bundle_add_str(b, "status_code", "ACTION_EXECUTION_FAILURE");
    EXPECT_EQ(assistant::exitCodeFor(b), assistant::kExitFailure);
    bundle_free(b);
    EXPECT_EQ(assistant::bundleToJson(nullptr), "{}");
}

// The request carries actionId as a string, requestId as 8 little-endian bytes (0x0102030405060708
// becomes 08 07 … 01), and each param as a plain string entry.
TEST(AssistantJson, RequestBundleLayout) {
    assistant::Options o;
    o.action = "OpenStopWatch";
    o.requestId = 0x0102030405060708ull;
    o.params = {{"actionType", "open"}};
    bundle* b = assistant::buildRequest(o);
    ASSERT_NE(b, nullptr);
    char* s = nullptr;
    ASSERT_EQ(bundle_get_str(b, "actionId", &s), 0);
    EXPECT_STREQ(s, "OpenStopWatch");
    EXPECT_EQ(bundle_get_type(b, "requestId"), BUNDLE_TYPE_BYTE);
    void* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(bundle_get_byte(b, "requestId", &bytes, &size), 0);
    const unsigned char le[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(memcmp(bytes, le, 8), 0);
    ASSERT_EQ(bundle_get_str(b, "actionType", &s), 0);
    EXPECT_STREQ(s, "open");
    bundle_free(b);
}

// A stand-in for an app's "message" stub, answering like the client library does.
constexpr const char* kApp = "org.example.voiceapp";

// Controls how the fake app reacts. Silent never answers, and RefuseSetCb puts -1 in its SetCB
// reply. StaleThenAnswer first answers with a request id that cannot match, then answers properly.
enum class Mode { AnswerSuccess, AnswerFailure, Silent, RefuseSetCb, StaleThenAnswer };

// Records what the tool sent so tests can check it: the sender, the delegate fields from SetCB,
// the actionId and raw requestId bytes from Send, and every method id in arrival order.
struct FakeApp {
    rpc_port_stub_h stub = nullptr;
    Mode mode = Mode::AnswerSuccess;
    std::string sender;
    // These stay -1 until a SetCB message fills them in.
    int delegateId = -1, sequence = -1;
    bool once = true;
    std::string actionId;
    std::vector<uint8_t> requestId;
    std::vector<int> methods;

    // Answers through the callback port of the given instance. The delegate id, sequence and once
    // flag are echoed as SetCB delivered them, followed by the app id and a bundle. result is
    // "done" only for a success status, which the expected JSON in the exchange test relies on.
    void respond(const char* instance, const std::string& status, const std::vector<uint8_t>& id) {
        rpc_port_h cb = nullptr;
        ASSERT_EQ(rpc_port_stub_get_port(stub, RPC_PORT_PORT_CALLBACK, instance, &cb), 0);
        bundle* b = bundle_create();
        bundle_add_str(b, "status_code", status.c_str());
        bundle_add_str(b, "result", status == "ACTION_EXECUTION_SUCCESS" ? "done" : "");
        bundle_add_byte(b, "requestId", id.data(), id.size());
        rpc_port_parcel_h p;
        rpc_port_parcel_create(&p);
        rpc_port_parcel_write_int32(p, 1);
        rpc_port_parcel_write_int32(p, delegateId);
        rpc_port_parcel_write_int32(p, sequence);
        rpc_port_parcel_write_bool(p, once);
        rpc_port_parcel_write_string(p, kApp);
        rpc_port_parcel_write_bundle(p, b);
        EXPECT_EQ(rpc_port_parcel_send(p, cb), 0);
        rpc_port_parcel_destroy(p);
        bundle_free(b);
    }

    // Reads the method id first and logs it. Method 2 (SetCB) stores the delegate fields and
    // replies with two int32s. Method 3 (UnsetCB) replies with 0, 0. Method 4 (Send) reads the
    // bundle and answers through the callback according to mode. A parcel that cannot be read
    // returns that error without logging anything.
    int onReceived(const char* sender_, const char* instance, rpc_port_h port) {
        sender = sender_;
        rpc_port_parcel_h in = nullptr;
        int r = rpc_port_parcel_create_from_port(&in, port);
        if (r) return r;
        int method = -1;
        rpc_port_parcel_read_int32(in, &method);
        methods.push_back(method);
        rpc_port_parcel_h out;
        rpc_port_parcel_create(&out);
        if (method == 2) {
            rpc_port_parcel_read_int32(in, &delegateId);
            rpc_port_parcel_read_int32(in, &sequence);
            rpc_port_parcel_read_bool(in, &once);
            rpc_port_parcel_write_int32(out, 0);
            // This second int32 is the result the tool sees, and -1 is how RefuseSetCb makes
            // registration fail.
            rpc_port_parcel_write_int32(out, mode == Mode::RefuseSetCb ? -1 : 0);
            rpc_port_parcel_send(out, port);
        } else if (method == 3) {
            rpc_port_parcel_write_int32(out, 0);
            rpc_port_parcel_write_int32(out, 0);
            rpc_port_parcel_send(out, port);
        } else if (method == 4) {
            bundle* b = nullptr;
            if (rpc_port_parcel_read_bundle(in, &b) == 0) {
                char* s = nullptr;
                if (bundle_get_str(b, "actionId", &s) == 0) actionId = s;
                void* bytes = nullptr;
                size_t size = 0;
                if (bundle_get_byte(b, "requestId", &bytes, &size) == 0)
                    requestId.assign(static_cast<uint8_t*>(bytes),
                                     static_cast<uint8_t*>(bytes) + size);
                bundle_free(b);
            }
            // The stale answer goes first and carries eight bytes of 9, which never equals the
            // real id. The tool must skip it and take the following answer.
            if (mode == Mode::StaleThenAnswer)
                respond(instance, "ACTION_EXECUTION_FAILURE", std::vector<uint8_t>(8, 9));
            if (mode == Mode::AnswerSuccess || mode == Mode::StaleThenAnswer)
                respond(instance, "ACTION_EXECUTION_SUCCESS", requestId);
            else if (mode == Mode::AnswerFailure)
                respond(instance, "ACTION_EXECUTION_FAILURE", requestId);
        }
        rpc_port_parcel_destroy(out);
        rpc_port_parcel_destroy(in);
        return 0;
    }
};

// exitCode stays -1 when the child was not reaped in time or did not exit normally.
struct Result {
    int exitCode = -1;
    std::string out;
};

// Runs the tool as its own process while this process's loop serves the stub.
Result runTool(const std::vector<std::string>& args) {
    // O_CLOEXEC closes both pipe ends in the child at exec. dup2 gives the new fd 1 no
    // close-on-exec flag, so the tool's stdout stays connected to the pipe.
    int pipefd[2];
    EXPECT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        std::vector<std::string> all = {TOVIK_ASSISTANT_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit, not exit, so a failed exec does not run the test process's exit handlers in the
        // child; 127 marks the failure.
        _exit(127);
    }
    // The parent must close its write end, or the read end never sees end-of-file.
    close(pipefd[1]);
    // Non-blocking reads let the predicate return when no output is waiting, so the loop keeps
    // serving the stub; a blocking read would stall the very exchange the tool is waiting on.
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    Result res;
    int status = 0;
    bool done = runLoopUntil(
        [&] {
            char buf[4096];
            ssize_t n;
            while ((n = read(pipefd[0], buf, sizeof buf)) > 0) res.out.append(buf, n);
            // WNOHANG keeps the poll from blocking; it returns the pid only once the child has
            // ended.
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        30);
    EXPECT_TRUE(done);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) res.out.append(buf, n);
    close(pipefd[0]);
    if (done && WIFEXITED(status)) res.exitCode = WEXITSTATUS(status);
    return res;
}

// SetUp registers kApp as a service app under the test root, then creates and listens on a
// "message" stub while WATCH_APP_ID names kApp. The variable is removed afterwards so tools forked
// later do not inherit it.
class AssistantExchange : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xml = std::string(
                                    "<manifest package=\"org.example\" version=\"1.0\">"
                                    "<service-application appid=\"") +
                                kApp + "\" exec=\"bin/none\" type=\"service\"/></manifest>";
        ASSERT_EQ(
            watch_registry_install_data(xml.c_str(), -1, watch::test::root().c_str(), nullptr), 0);
        setenv("WATCH_APP_ID", kApp, 1);
        ASSERT_EQ(rpc_port_stub_create(&app.stub, "message"), 0);
        rpc_port_stub_add_received_event_cb(
            app.stub,
            [](const char* sender, const char* instance, rpc_port_h port, void* data) {
                // A capture-less lambda converts to the C callback type. data is &app, a fixture
                // member that lives until TearDown destroys the stub.
                return static_cast<FakeApp*>(data)->onReceived(sender, instance, port);
            },
            &app);
        ASSERT_EQ(rpc_port_stub_listen(app.stub), 0);
        unsetenv("WATCH_APP_ID");
    }
    void TearDown() override { rpc_port_stub_destroy(app.stub); }

    FakeApp app;
};

// For each mode, checks the single JSON line and exit code (0 or 1), plus what the app received.
// Request id 258 is 0x0102, so its little-endian bytes are {2, 1, 0, …}. The delegate id is 1, and
// once is false.
TEST_F(AssistantExchange, AnswersMapToJsonAndExitCodes) {
    const struct {
        Mode mode;
        int exitCode;
        const char* status;
    } cases[] = {
        {Mode::AnswerSuccess, 0, "ACTION_EXECUTION_SUCCESS"},
        {Mode::AnswerFailure, 1, "ACTION_EXECUTION_FAILURE"},
        // An answer to another request id is not taken for ours.
        {Mode::StaleThenAnswer, 0, "ACTION_EXECUTION_SUCCESS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        app.mode = c.mode;
        // methods is cleared so each case checks only its own calls; the other recorded fields are
        // overwritten by every run.
        app.methods.clear();
        Result r = runTool({"--app", kApp, "--action", "OpenStopWatch", "--request-id", "258",
                            "--sender", "org.example.assistant"});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, std::string("{\"status_code\":\"") + c.status + "\",\"result\":\"" +
                             (c.exitCode == 0 ? "done" : "") + "\",\"requestId\":258}\n");
        EXPECT_EQ(app.sender, "org.example.assistant");
        EXPECT_EQ(app.delegateId, 1);
        EXPECT_FALSE(app.once);
        EXPECT_EQ(app.actionId, "OpenStopWatch");
        EXPECT_EQ(app.requestId, (std::vector<uint8_t>{2, 1, 0, 0, 0, 0, 0, 0}));
        // SetCB, Send, then UnsetCB once answered.
        EXPECT_TRUE(runLoopUntil([&] { return app.methods.size() == 3; }));
        EXPECT_EQ(app.methods, (std::vector<int>{2, 4, 3}));
    }
}

// A silent app with a 0.3 s timeout, a refused SetCB and an unregistered app all exit with 2.
// Without --action or --app-state, the tool exits with the usage code 64 before contacting
// anything.
TEST_F(AssistantExchange, NoAnswerRefusalOrNoAppExitWithTwo) {
    app.mode = Mode::Silent;
    Result r = runTool({"--app", kApp, "--app-state", "--timeout", "0.3"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(app.actionId, "getAppContext");

    app.mode = Mode::RefuseSetCb;
    r = runTool({"--app", kApp, "--action", "X"});
    EXPECT_EQ(r.exitCode, 2);

    r = runTool({"--app", "org.example.nothere", "--action", "X"});
    EXPECT_EQ(r.exitCode, 2);

    r = runTool({"--app", kApp});
    EXPECT_EQ(r.exitCode, 64);
}

}  // namespace
