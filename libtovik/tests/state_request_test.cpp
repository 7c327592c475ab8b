// App state requests ("getAppContext") over the stub.
#include <stdlib.h>

#include <functional>

#include "StateRequestImpl.h"
#include "TovikCommonData.h"
#include "TovikTestSupport.h"

using namespace tovik::test;
using tovik::StateRequestImpl;
using watch::test::runLoopFor;
using watch::test::runLoopUntil;

namespace {

// Records each app state callback: the count, the last handle and an optional action run inside
// the callback.
struct Seen {
    int calls = 0;
    tovik_action_h handle = nullptr;
    std::function<void(tovik_action_h)> onCall;
};

void stateCb(tovik_action_h handle, void* data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->calls;
    seen->handle = handle;
    if (seen->onCall) seen->onCall(handle);
}

class StateRequestTest : public TovikFixture {
protected:
    // Every test registers a response channel, because without one completions cannot be delivered
    // (stub tests).
    void SetUp() override {
        TovikFixture::SetUp();
        ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
        ASSERT_TRUE(assistant.connect());
        ASSERT_TRUE(assistant.setCB(1, 11, false));
    }
    Seen seen;
    ProxyAssistant assistant;
};

TEST_F(StateRequestTest, WithoutCallbackFailsAtOnce) {
    ASSERT_TRUE(assistant.send(makeRequest("getAppContext", 21)));
    ASSERT_TRUE(assistant.waitResponses(1));
    const Response& r = assistant.responses()[0];
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_FAILURE");
    EXPECT_EQ(r.str("status_msg"), "App state request callback not registered");
    EXPECT_EQ(r.str("appContext"), "");
    EXPECT_FALSE(r.has("result"));
    // The failure answer echoes the request id sent with the request.
    EXPECT_EQ(r.requestId, 21u);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "There is no app state request callback."));
    // No handle was allocated.
    EXPECT_EQ(tovik::TovikCommonData::getInstance()->currentSlot(), 1);
}

TEST_F(StateRequestTest, CompletionSendsTheContextOnce) {
    // Both start at 1 so that a callback that never ran cannot pass as having returned
    // TOVIK_ERROR_NONE.
    int first = 1;
    int second = 1;
    seen.onCall = [&](tovik_action_h h) {
        first = tovik_complete_app_state_request(h, "{\"screen\":\"main\"}");
        // The second completion, still inside the callback, is refused with
        // TOVIK_ERROR_INVALID_STATE and logged as discarded; only the first context is sent.
        second = tovik_complete_app_state_request(h, "again");
    };
    ASSERT_EQ(tovik_set_app_state_request_cb(stateCb, &seen), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.send(makeRequest("getAppContext", 8)));
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(first, TOVIK_ERROR_NONE);
    EXPECT_EQ(second, TOVIK_ERROR_INVALID_STATE);
    EXPECT_TRUE(
        log.contains("TOVIK-APPSDK", "App State result recieved after timeout, discarding"));
    const Response& r = assistant.responses()[0];
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_SUCCESS");
    EXPECT_EQ(r.str("appContext"), "{\"screen\":\"main\"}");
    EXPECT_EQ(r.requestId, 8u);

    // The handle stays known after completion.
    char* name = nullptr;
    ASSERT_EQ(tovik_get_action_name(seen.handle, &name), TOVIK_ERROR_NONE);
    EXPECT_STREQ(name, "getAppContext");
    free(name);
    // Gives the loop time to send any extra response; the count must stay at one.
    runLoopFor(0.1);
    EXPECT_EQ(assistant.responses().size(), 1u);
    // A null handle is rejected before any lookup.
    EXPECT_EQ(tovik_complete_app_state_request(nullptr, "x"), TOVIK_ERROR_INVALID_PARAMETER);
}

TEST_F(StateRequestTest, NullContextIsSentAsNullText) {
    ASSERT_EQ(tovik_set_app_state_request_cb(stateCb, &seen), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.send(makeRequest("getAppContext", 1)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    // The completion here happens outside the callback, after runLoopUntil has seen it run; a null
    // context arrives as the text "null".
    EXPECT_EQ(tovik_complete_app_state_request(seen.handle, nullptr), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(assistant.responses()[0].str("appContext"), "null");
}

// The 30-second check is made due at once through the test hook (see ActionRequestTest).
TEST_F(StateRequestTest, NoCompletionTimesOut) {
    ASSERT_EQ(tovik_set_app_state_request_cb(stateCb, &seen), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.send(makeRequest("getAppContext", 30)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    StateRequestImpl* impl = StateRequestImpl::getInstance();
    // The check is armed with the real 30 s interval before the hook makes it due at once.
    EXPECT_DOUBLE_EQ(impl->checkTimerInterval(), 30.0);
    ASSERT_TRUE(impl->expediteCheckTimer());
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_TRUE(log.contains("TOVIK-APPSDK",
                             " _appStateRequestCompleteCheckCb(): App state request execution "
                             "timed out. Failed to execute action."));
    const Response& r = assistant.responses()[0];
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_FAILURE");
    EXPECT_EQ(r.str("status_msg"), "App state request execution timed out");
    EXPECT_EQ(r.str("appContext"), "");
    EXPECT_EQ(r.requestId, 30u);

    // A completion after the timeout answer still returns TOVIK_ERROR_NONE, but the loop run below
    // shows nothing more is sent.
    EXPECT_EQ(tovik_complete_app_state_request(seen.handle, "late"), TOVIK_ERROR_NONE);
    runLoopFor(0.1);
    EXPECT_EQ(assistant.responses().size(), 1u);
}

TEST_F(StateRequestTest, RegistrationSurvivesDeinitialisation) {
    ASSERT_EQ(tovik_set_app_state_request_cb(stateCb, &seen), TOVIK_ERROR_NONE);
    // The callback set before deinitialisation is never set again after the restart.
    ASSERT_EQ(tovik_deinitialize(), TOVIK_ERROR_NONE);
    ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);

    // A new connection and SetCB are made after the restart, and the answer goes through them.
    ProxyAssistant again;
    ASSERT_TRUE(again.connect());
    ASSERT_TRUE(again.setCB());
    seen.onCall = [](tovik_action_h h) { tovik_complete_app_state_request(h, "kept"); };
    ASSERT_TRUE(again.send(makeRequest("getAppContext", 2)));
    ASSERT_TRUE(again.waitResponses(1));
    // One call through the old registration shows it outlived the restart.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(again.responses()[0].str("appContext"), "kept");

    // Unset: the next request fails at once.
    ASSERT_EQ(tovik_set_app_state_request_cb(nullptr, nullptr), TOVIK_ERROR_NONE);
    ASSERT_TRUE(again.send(makeRequest("getAppContext", 3)));
    ASSERT_TRUE(again.waitResponses(2));
    EXPECT_EQ(again.responses()[1].str("status_msg"), "App state request callback not registered");
}

// A new request of either kind ends the pending one of the other kind.
TEST_F(StateRequestTest, ActionRequestCancelsPendingStateRequest) {
    ASSERT_EQ(tovik_set_app_state_request_cb(stateCb, &seen), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.send(makeRequest("getAppContext", 1)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    ASSERT_TRUE(StateRequestImpl::getInstance()->hasCheckTimer());
    // The action has no callback, so its failure is the only answer; sending it also removes the
    // state request's pending check timer.
    ASSERT_TRUE(assistant.send(makeRequest("Unknown", 2)));
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_FALSE(StateRequestImpl::getInstance()->hasCheckTimer());
    // The cancelled state request's handle still accepts a completion, but the loop run below
    // proves nothing is sent for it.
    EXPECT_EQ(tovik_complete_app_state_request(seen.handle, "late"), TOVIK_ERROR_NONE);
    runLoopFor(0.1);
    ASSERT_EQ(assistant.responses().size(), 1u);
    EXPECT_EQ(assistant.responses()[0].str("status_msg"),
              "Action Execution callback not registered");
}

}  // namespace
