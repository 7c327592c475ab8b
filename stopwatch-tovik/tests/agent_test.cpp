// The agent class against the real voice client: an assistant stand-in sends "OpenStopWatch"
// over the stub and reads the JSON result document; the UI application is a stand-in program.
#include <sys/stat.h>

#include <sstream>

#include "StopwatchTovikServiceApp.h"
#include "TovikTestSupport.h"
#include "watch_launch.h"

using namespace tovik::test;
using watch::test::runLoopUntil;

namespace {

// The package with the agent (SDK version "1.0" unless sdk is nullptr) and, when uiExec is given,
// the UI application started from that program.
std::string manifest(const char* uiExec, const char* sdk = "1.0") {
    // Builds the package manifest as XML text. Example: manifest(nullptr, nullptr) yields a
    // package with only the service application and no SDK metadata.
    std::ostringstream s;
    s << "<manifest package=\"com.vantrel.stopwatch\" version=\"1.0.0\">";
    // With the UI application left out, the agent's launch request fails; the failure test relies
    // on that.
    if (uiExec)
        s << "<ui-application appid=\"" << kUiId << "\" exec=\"" << uiExec << "\" type=\"ui\"/>";
    s << "<service-application appid=\"" << kAgentId
      << "\" exec=\"bin/stopwatch-tovik\" type=\"service\">";
    // Without the SDK metadata the voice client does not support the agent, as the third test
    // checks.
    if (sdk) s << "<metadata key=\"" << kSdkKey << "\" value=\"" << sdk << "\"/>";
    s << "</service-application></manifest>";
    return s.str();
}

class StopwatchTovikAgentTest : public ::testing::Test {
protected:
    // Stops any UI instance that a test launched, so the next test starts with the UI not running.
    void TearDown() override {
        if (watch_app_running(kUiId, nullptr) == 1) watch_app_terminate(kUiId);
    }

    // Runs one "OpenStopWatch" through the agent and returns the response.
    Response openStopwatch() {
        // The agent's lifecycle hooks are called directly, with no service loop; ProxyAssistant
        // plays the voice assistant against the agent's stub.
        StopwatchTovikServiceApp app;
        EXPECT_TRUE(app.onCreate());
        ProxyAssistant assistant;
        Response r;
        // After a failed connection, a failure is recorded and the default Response is returned,
        // so no missing response is ever indexed.
        if (!assistant.connect() || !assistant.setCB()) {
            ADD_FAILURE() << "assistant could not connect";
            return r;
        }
        // 123 is the request id; the success test checks that it comes back unchanged.
        EXPECT_TRUE(assistant.send(makeRequest("OpenStopWatch", 123)));
        if (!assistant.waitResponses(1)) {
            ADD_FAILURE() << "no response";
            return r;
        }
        // onTerminate runs only after the response has arrived, so the action stays registered
        // while the answer is delivered.
        app.onTerminate();
        return assistant.responses()[0];
    }

    // Captures the log output during the test, so checks can look for the agent's lines by tag and
    // text.
    watch::test::DlogCapture log;
};

TEST_F(StopwatchTovikAgentTest, LaunchesTheUiAndAnswersSuccess) {
    std::string xml = manifest(STANDIN_UI);
    installPackage(xml.c_str());
    Response r = openStopwatch();
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_SUCCESS");
    EXPECT_EQ(r.str("result"),
              "{\"result\":\"success\",\"description\":\"Stopwatch opened successfully !\"}");
    EXPECT_EQ(r.requestId, 123u);
    EXPECT_TRUE(runLoopUntil([] { return watch_app_running(kUiId, nullptr) == 1; }));
    // No Critical line means the callback took the success branch.
    EXPECT_FALSE(log.contains("stopwatch-tovik", "Critical"));
}

TEST_F(StopwatchTovikAgentTest, MissingUiAnswersFailureWithTheLaunchError) {
    std::string xml = manifest(nullptr);
    installPackage(xml.c_str());
    Response r = openStopwatch();
    // The action completes either way; the launch failure shows only in the result document.
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_SUCCESS");
    EXPECT_EQ(
        r.str("result"),
        "{\"result\":\"failure\",\"description\":\"OpenStopWatch action failed due to error : "
        "-17825759\"}");
    // The critical line is expected with its colour prefix and marker, and another line must name
    // the source file and the callback.
    EXPECT_TRUE(log.contains(
        "stopwatch-tovik",
        "\033[0;31m* Critical * OpenStopWatch action failed due to error : -17825759"));
    EXPECT_TRUE(log.contains("stopwatch-tovik",
                             "StopwatchTovikServiceApp.cpp: "
                             "_tovikCreateStopwatchActionExecutionCb("));
}

TEST_F(StopwatchTovikAgentTest, FailingVoiceClientIsLoggedAndTheAgentStaysUp) {
    std::string xml = manifest(STANDIN_UI, nullptr);  // no SDK version: not supported
    installPackage(xml.c_str());
    StopwatchTovikServiceApp app;
    EXPECT_TRUE(app.onCreate());
    // onCreate still returns true although both voice-client calls failed; their codes appear in
    // the warnings.
    EXPECT_TRUE(log.contains("stopwatch-tovik", "tovik_initialize fail -1073741822"));
    EXPECT_TRUE(
        log.contains("stopwatch-tovik",
                     "tovik_set_action_execution_cb ACTION_CREATE_STOPWATCH fail -1073741825"));
    app.onTerminate();
    // Deinitialising after a failed initialise is expected to log no failure.
    EXPECT_FALSE(log.contains("stopwatch-tovik", "tovik_deinitialize fail"));
}

TEST_F(StopwatchTovikAgentTest, TerminateStopsTheVoiceClient) {
    std::string xml = manifest(STANDIN_UI);
    installPackage(xml.c_str());
    StopwatchTovikServiceApp app;
    ASSERT_TRUE(app.onCreate());
    // While the voice client is initialised, the agent's stub listens on a socket named after the
    // "message" port under the device root.
    std::string sock = watch::test::root() + "/run/rpc-port/" + kAgentId + "/message";
    struct stat st;
    EXPECT_EQ(stat(sock.c_str(), &st), 0);
    app.onTerminate();
    // After onTerminate the socket is gone and a new registration reports an invalid state, which
    // shows the client was deinitialised.
    EXPECT_NE(stat(sock.c_str(), &st), 0);
    EXPECT_EQ(tovik_set_action_execution_cb("OpenStopWatch", nullptr, nullptr),
              TOVIK_ERROR_INVALID_STATE);
    // No "fail" line at all means every voice-client call succeeded.
    EXPECT_FALSE(log.contains("stopwatch-tovik", "fail"));
}

}  // namespace
