// The tovik_* interface: states, argument checks, the SDK version gate and action name lookup.
#include <stdlib.h>
#include <sys/stat.h>

#include "TovikIPC.h"
#include "TovikTestSupport.h"
#include "watch_root.h"

using namespace tovik::test;
using watch::test::root;

static_assert(TOVIK_ERROR_NONE == 0 && TOVIK_ERROR_INVALID_PARAMETER == -22 &&
              TOVIK_ERROR_OUT_OF_MEMORY == -12 && TOVIK_ERROR_ALREADY_IN_PROGRESS == -114 &&
              TOVIK_ERROR_PERMISSION_DENIED == -13 &&
              TOVIK_ERROR_NOT_SUPPORTED == static_cast<int>(0xC0000002u) &&
              TOVIK_ERROR_INVALID_STATE == static_cast<int>(0xBFFFFFFFu) &&
              TOVIK_ERROR_OPERATION_FAILED == static_cast<int>(0xBFFFFFFEu));

namespace {

void noopAction(tovik_action_h, bundle*, void*) {}
void noopState(tovik_action_h, void*) {}

bool socketExists() {
    struct stat st;
    return stat((root() + "/run/rpc-port/" + kAgentId + "/message").c_str(), &st) == 0;
}

class TovikApiTest : public TovikFixture {};

TEST_F(TovikApiTest, EveryCallBeforeInitialisationIsRefused) {
    int32_t slot = 2;
    EXPECT_EQ(tovik_set_action_execution_cb("OpenStopWatch", noopAction, nullptr),
              TOVIK_ERROR_INVALID_STATE);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "setActionExcutionCb(): Tovik is not initialized"));
    EXPECT_EQ(tovik_unset_action_execution_cb("OpenStopWatch"), TOVIK_ERROR_INVALID_STATE);
    EXPECT_EQ(tovik_complete_action_execution(&slot, "x"), TOVIK_ERROR_INVALID_STATE);
    EXPECT_EQ(tovik_set_app_state_request_cb(noopState, nullptr), TOVIK_ERROR_INVALID_STATE);
    EXPECT_EQ(tovik_unset_app_state_request_cb(), TOVIK_ERROR_INVALID_STATE);
    EXPECT_EQ(tovik_complete_app_state_request(&slot, "x"), TOVIK_ERROR_INVALID_STATE);
    EXPECT_TRUE(
        log.contains("TOVIK-APPSDK", "completeAppStateRequest(): Tovik is not initialized"));

    char* name = reinterpret_cast<char*>(&slot);
    EXPECT_EQ(tovik_get_action_name(&slot, &name), TOVIK_ERROR_OPERATION_FAILED);
    EXPECT_EQ(name, nullptr);

    // NULL arguments are refused before the state check.
    EXPECT_EQ(tovik_set_action_execution_cb(nullptr, noopAction, nullptr),
              TOVIK_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tovik_unset_action_execution_cb(nullptr), TOVIK_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tovik_get_action_name(&slot, nullptr), TOVIK_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "action_id is null"));

    EXPECT_EQ(tovik_deinitialize(), TOVIK_ERROR_NONE);
    EXPECT_TRUE(
        log.contains("TOVIK-APPSDK", "TovikImpl is not initialized. Please initialize at first."));
    EXPECT_FALSE(socketExists());
}

TEST_F(TovikApiTest, InitialiseTwiceDeinitialiseAndInitialiseAgain) {
    ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
    EXPECT_TRUE(socketExists());
    EXPECT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
    EXPECT_EQ(log.count("TOVIK-APPSDK", "TovikImpl has been already initialized"), 1);
    // The log format: fixed version text, line, function name.
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "v1.0-beta.2.2:  "));
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", " initialize(): App SDK TovikImpl is initialized"));

    EXPECT_EQ(tovik_deinitialize(), TOVIK_ERROR_NONE);
    EXPECT_FALSE(socketExists());
    EXPECT_EQ(tovik_set_action_execution_cb("A", noopAction, nullptr), TOVIK_ERROR_INVALID_STATE);

    ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
    EXPECT_TRUE(socketExists());
    EXPECT_EQ(tovik_set_action_execution_cb("A", noopAction, nullptr), TOVIK_ERROR_NONE);
    EXPECT_EQ(tovik_set_action_execution_cb("A", nullptr, nullptr), TOVIK_ERROR_NONE);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "'A' Action Execution cb has been unset"));
}

TEST_F(TovikApiTest, SdkVersionDecidesSupport) {
    const struct {
        const char* version;  // nullptr: no SDK version entry
        bool supported;
    } cases[] = {
        {"1.0", true},        {"2.1.3", true},         {"", true},
        {"1.0-alpha", false}, {"x1.0-alpha.3", false},  // contained anywhere
        {nullptr, false},
    };
    for (const auto& c : cases) {
        std::string manifest = manifestWithSdkVersion(c.version);
        installPackage(manifest.c_str());
        EXPECT_EQ(tovik::TovikIPC::getAppSdkVersion(kAgentId), c.supported)
            << (c.version ? c.version : "(none)");
    }
    // An application whose information cannot be read is let through.
    EXPECT_TRUE(tovik::TovikIPC::getAppSdkVersion("com.vantrel.unknown"));
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "app_info_create failed ERROR["));
}

TEST_F(TovikApiTest, UnsupportedSdkVersionRefusesInitialisation) {
    for (const char* version : {"1.0-alpha", static_cast<const char*>(nullptr)}) {
        watch_root_reset();  // a fresh check for each manifest, as for a new process
        std::string manifest = manifestWithSdkVersion(version);
        installPackage(manifest.c_str());
        EXPECT_EQ(tovik_initialize(), TOVIK_ERROR_NOT_SUPPORTED);
        EXPECT_TRUE(log.contains(
            "TOVIK-APPSDK", "App SDK Tovik Init Failed. App SDK version doesn't support TIDL."));
        EXPECT_FALSE(socketExists());
        EXPECT_EQ(tovik_set_action_execution_cb("OpenStopWatch", noopAction, nullptr),
                  TOVIK_ERROR_INVALID_STATE);
    }
}

TEST_F(TovikApiTest, StubThatCannotListenFailsInitialisation) {
    // A regular file where the socket directory belongs makes listening fail.
    watch::test::writeFile(std::string("run/rpc-port/") + kAgentId, "in the way");
    EXPECT_EQ(tovik_initialize(), TOVIK_ERROR_OPERATION_FAILED);
    EXPECT_TRUE(log.contains("RPC_PORT_STUB", "Failed to listen stub"));
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "Listen error: InvalidIOException"));
    EXPECT_EQ(tovik_set_action_execution_cb("A", noopAction, nullptr), TOVIK_ERROR_INVALID_STATE);

    unlink((root() + "/run/rpc-port/" + kAgentId).c_str());
    EXPECT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
}

}  // namespace
