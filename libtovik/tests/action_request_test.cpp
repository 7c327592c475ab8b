// Action execution requests end to end over the stub: hand-over, completion, slots, the retry for
// a late registration, the give-up and the completion check.
#include <stdlib.h>
#include <string.h>

#include <functional>

#include "ActionRequestImpl.h"
#include "TovikCommonData.h"
#include "TovikTestSupport.h"

using namespace tovik::test;
using tovik::ActionRequestImpl;
using watch::test::runLoopFor;
using watch::test::runLoopUntil;

namespace {

// What the application callback saw, and what it does.
struct Seen {
    // Counts every callback invocation, including any made by retry delivery.
    int calls = 0;
    tovik_action_h handle = nullptr;
    int32_t slot = -1;
    std::string actionId;
    bool hadArray = false;
    bool hadRequestId = false;
    std::function<void(tovik_action_h)> onCall;  // e.g. complete inside the callback
    // Written only by onCall through completeInside; the tests compare it with TOVIK_ERROR_NONE.
    int completeResult = 1;
};

void actionCb(tovik_action_h handle, bundle* params, void* data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->calls;
    seen->handle = handle;
    // The handle points at the request's int32 slot number, which lets the tests follow how slots
    // are handed out.
    seen->slot = *static_cast<int32_t*>(handle);
    char* id = nullptr;
    if (bundle_get_str(params, "actionId", &id) == 0) seen->actionId = id;
    // Shows whether the bundle the callback got still had the string array, which separates direct
    // delivery from delivery of the library's copy.
    seen->hadArray = bundle_get_type(params, "list") == BUNDLE_TYPE_STR_ARRAY;
    seen->hadRequestId = bundle_get_type(params, "requestId") == BUNDLE_TYPE_BYTE;
    // Runs after the fields are recorded, so code that completes inside the callback already sees
    // the handle.
    if (seen->onCall) seen->onCall(handle);
}

class ActionRequestTest : public TovikFixture {
protected:
    // Initialise, register, connect, then set the delegate: a request sent by a test is only
    // answered once all four have succeeded.
    void SetUp() override {
        TovikFixture::SetUp();
        ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
        ASSERT_EQ(tovik_set_action_execution_cb("OpenStopWatch", actionCb, &seen),
                  TOVIK_ERROR_NONE);
        ASSERT_TRUE(assistant.connect());
        ASSERT_TRUE(assistant.setCB(1, 7, false));
    }

    void completeInside(const char* result) {
        // The result pointer is captured as it is, so callers pass string literals that outlive
        // the callback.
        seen.onCall = [this, result](tovik_action_h h) {
            seen.completeResult = tovik_complete_action_execution(h, result);
        };
    }

    Seen seen;
    ProxyAssistant assistant;
};

TEST_F(ActionRequestTest, CompletionInsideTheCallbackAnswersAtOnce) {
    completeInside("{\"result\":\"success\"}");
    bundle* req = makeRequest("OpenStopWatch", 0x1122334455667788ull);
    const char* list[] = {"a", "b"};
    bundle_add_str_array(req, "list", list, 2);
    ASSERT_TRUE(assistant.send(req));
    ASSERT_TRUE(assistant.waitResponses(1));

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.slot, 2);  // the first request after initialisation
    EXPECT_EQ(seen.actionId, "OpenStopWatch");
    EXPECT_TRUE(seen.hadArray);  // the received bundle itself, arrays included
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_NONE);

    const Response& r = assistant.responses()[0];
    EXPECT_EQ(r.delegateId, 1);
    EXPECT_EQ(r.seqId, 7);
    EXPECT_FALSE(r.once);
    EXPECT_EQ(r.appId, kAgentId);
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_SUCCESS");
    EXPECT_EQ(r.str("result"), "{\"result\":\"success\"}");
    EXPECT_FALSE(r.has("status_msg"));
    ASSERT_TRUE(r.hasRequestId);
    EXPECT_EQ(r.requestIdSize, 8u);
    EXPECT_EQ(r.requestId, 0x1122334455667788ull);

    // The handle is spent: a second completion finds nothing and sends nothing.
    EXPECT_EQ(tovik_complete_action_execution(seen.handle, "again"), TOVIK_ERROR_NONE);
    // The spent handle still names slot 2 in the message, showing it was looked up and not found.
    EXPECT_TRUE(
        log.contains("TOVIK-APPSDK", "Couldn't find requestId corresponding to actionHandler 2"));
    // Gives a stray second response time to arrive before the count is checked.
    runLoopFor(0.1);
    EXPECT_EQ(assistant.responses().size(), 1u);
}

TEST_F(ActionRequestTest, CompletionAfterTheCallbackAndNullResult) {
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 5)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));

    char* name = nullptr;
    ASSERT_EQ(tovik_get_action_name(seen.handle, &name), TOVIK_ERROR_NONE);
    EXPECT_STREQ(name, "OpenStopWatch");
    free(name);

    EXPECT_EQ(tovik_complete_action_execution(seen.handle, nullptr), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(assistant.responses()[0].str("result"), "null");
    EXPECT_EQ(assistant.responses()[0].requestId, 5u);

    // Once completed, the handle no longer resolves to a name, and the output is still cleared.
    EXPECT_EQ(tovik_get_action_name(seen.handle, &name), TOVIK_ERROR_OPERATION_FAILED);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(tovik_complete_action_execution(nullptr, "x"), TOVIK_ERROR_INVALID_PARAMETER);
}

TEST_F(ActionRequestTest, SlotsAreReusedCyclically) {
    completeInside("ok");
    std::vector<int32_t> slots;
    // Slots run from 0 to 99 and request i gets (i + 1) mod 100: request 1 gets 2, request 98 gets
    // 99, request 99 wraps to 0, and request 101 is back at 2.
    for (int i = 1; i <= 101; ++i) {
        ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", static_cast<uint64_t>(i))));
        ASSERT_TRUE(assistant.waitResponses(static_cast<size_t>(i))) << "request " << i;
        slots.push_back(seen.slot);
        ASSERT_EQ(assistant.responses().back().requestId, static_cast<uint64_t>(i));
    }
    EXPECT_EQ(slots[0], 2);
    EXPECT_EQ(slots[97], 99);
    EXPECT_EQ(slots[98], 0);  // the 99th request
    EXPECT_EQ(slots[99], 1);  // the 100th
    EXPECT_EQ(slots[100], 2);
}

TEST_F(ActionRequestTest, SecondRequestSupersedesTheFirst) {
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 1)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    tovik_action_h first = seen.handle;

    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 2)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 2; }));
    tovik_action_h second = seen.handle;
    EXPECT_NE(first, second);

    char* name = nullptr;
    // The first handle was replaced by the second request, so its name can no longer be found.
    EXPECT_EQ(tovik_get_action_name(first, &name), TOVIK_ERROR_OPERATION_FAILED);
    // Completing a superseded handle still returns success but sends nothing, which the single
    // response checked below shows.
    EXPECT_EQ(tovik_complete_action_execution(first, "late"), TOVIK_ERROR_NONE);
    EXPECT_EQ(tovik_complete_action_execution(second, "fresh"), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.waitResponses(1));
    runLoopFor(0.1);
    ASSERT_EQ(assistant.responses().size(), 1u);
    EXPECT_EQ(assistant.responses()[0].str("result"), "fresh");
    EXPECT_EQ(assistant.responses()[0].requestId, 2u);
}

TEST_F(ActionRequestTest, LateRegistrationIsFoundOnARetryTick) {
    // With no callback registered, the request has to wait on the retry timer.
    ASSERT_EQ(tovik_unset_action_execution_cb("OpenStopWatch"), TOVIK_ERROR_NONE);
    bundle* req = makeRequest("OpenStopWatch", 42);
    const char* list[] = {"a"};
    bundle_add_str_array(req, "list", list, 1);
    ASSERT_TRUE(assistant.send(req));
    ActionRequestImpl* impl = ActionRequestImpl::getInstance();
    // Waits for the timer and then for at least one retry tick, so the registration below is only
    // found by a later tick.
    ASSERT_TRUE(runLoopUntil([&] { return impl->hasRetryTimer(); }));
    ASSERT_TRUE(runLoopUntil(
        [&] { return log.count("TOVIK-APPSDK", "_actionExecutionFireCb called") >= 1; }));
    EXPECT_EQ(seen.calls, 0);

    completeInside("registered late");
    ASSERT_EQ(tovik_set_action_execution_cb("OpenStopWatch", actionCb, &seen), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.actionId, "OpenStopWatch");
    EXPECT_FALSE(seen.hadArray);  // the library's copy leaves arrays out
    EXPECT_TRUE(seen.hadRequestId);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "key value is array type"));
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_NONE);
    EXPECT_EQ(assistant.responses()[0].str("status_code"), "ACTION_EXECUTION_SUCCESS");
    EXPECT_EQ(assistant.responses()[0].str("result"), "registered late");
    EXPECT_EQ(assistant.responses()[0].requestId, 42u);
    EXPECT_FALSE(impl->hasRetryTimer());
}

TEST_F(ActionRequestTest, UnregisteredActionGivesUpOnTheSixthTick) {
    // "StartTimer" is never registered, so every retry tick finds nothing.
    ASSERT_TRUE(assistant.send(makeRequest("StartTimer", 9)));
    ASSERT_TRUE(assistant.waitResponses(1));
    // The lines name the handler functions themselves.
    EXPECT_EQ(log.count("TOVIK-APPSDK", " _actionExecutionFireCb(): _actionExecutionFireCb called"),
              6);
    EXPECT_TRUE(
        log.contains("TOVIK-APPSDK", " executeRequest(): Action Execution request recieved"));
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "There is no matching action execution callback."));
    const Response& r = assistant.responses()[0];
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_FAILURE");
    EXPECT_EQ(r.str("status_msg"), "Action Execution callback not registered");
    // A failure reply still carries a result key, with an empty value.
    EXPECT_EQ(r.str("result"), "");
    EXPECT_EQ(r.requestId, 9u);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_FALSE(ActionRequestImpl::getInstance()->hasRetryTimer());
}

// The 30-second check is made due at once through the test hook; the callback then runs from the
// real Ecore timer.
TEST_F(ActionRequestTest, NoCompletionTimesOut) {
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 77)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    ActionRequestImpl* impl = ActionRequestImpl::getInstance();
    ASSERT_TRUE(impl->hasCheckTimer());
    // The check is armed at 30 seconds when the callback returns without completing.
    EXPECT_DOUBLE_EQ(impl->checkTimerInterval(), 30.0);
    // A short loop run confirms that no reply goes out before the check fires.
    runLoopFor(0.05);
    EXPECT_TRUE(assistant.responses().empty());

    // Makes the armed timer due now, so the timeout path runs from the real Ecore timer without
    // waiting 30 seconds.
    ASSERT_TRUE(impl->expediteCheckTimer());
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_TRUE(log.contains("TOVIK-APPSDK",
                             " _completeActionExecutionCheckCb(): action execution timed "
                             "out. Failed to execute action."));
    const Response& r = assistant.responses()[0];
    EXPECT_EQ(r.str("status_code"), "ACTION_EXECUTION_FAILURE");
    EXPECT_EQ(r.str("status_msg"), "Action execution request timed out");
    EXPECT_EQ(r.str("result"), "");
    EXPECT_EQ(r.requestId, 77u);

    // After the timeout reply the handle is spent, so a late completion succeeds but sends
    // nothing.
    EXPECT_EQ(tovik_complete_action_execution(seen.handle, "too late"), TOVIK_ERROR_NONE);
    runLoopFor(0.1);
    EXPECT_EQ(assistant.responses().size(), 1u);
}

TEST_F(ActionRequestTest, RequestIdIsZeroWhenAbsent) {
    completeInside("ok");
    // Without a requestId the reply still carries 8 bytes, all of them zero.
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 0, /*withRequestId=*/false)));
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(assistant.responses()[0].requestIdSize, 8u);
    EXPECT_EQ(assistant.responses()[0].requestId, 0u);
}

// Requests that cannot be answered correctly are dropped and logged; the live request stays.
TEST_F(ActionRequestTest, MalformedRequestsAreIgnored) {
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 3)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    tovik_action_h live = seen.handle;

    // Each case is sent on its own while the live request from above stays pending.
    const struct {
        const char* what;
        std::function<bundle*()> make;
        const char* logged;
    } cases[] = {
        {"no actionId",
         [] {
             bundle* b = bundle_create();
             uint64_t id = 4;
             bundle_add_byte(b, "requestId", &id, 8);
             return b;
         },
         "has no actionId, ignored"},
        {"4-byte requestId",
         [] {
             bundle* b = makeRequest("OpenStopWatch", 0, false);
             uint32_t id = 4;
             bundle_add_byte(b, "requestId", &id, 4);
             return b;
         },
         "has a requestId of 4 bytes (8 expected), ignored"},
        {"9-byte requestId",
         [] {
             bundle* b = makeRequest("OpenStopWatch", 0, false);
             char id[9] = {};
             bundle_add_byte(b, "requestId", id, 9);
             return b;
         },
         "has a requestId of 9 bytes (8 expected), ignored"},
        {"string requestId",
         [] {
             bundle* b = makeRequest("OpenStopWatch", 0, false);
             bundle_add_str(b, "requestId", "12345678");
             return b;
         },
         "(8 expected), ignored"},
    };
    for (const auto& c : cases) {
        // The log is cleared for each case, so a message left by an earlier case cannot end the
        // wait.
        log.clear();
        ASSERT_TRUE(assistant.send(c.make()));
        ASSERT_TRUE(runLoopUntil([&] { return log.contains("TOVIK-APPSDK", c.logged); })) << c.what;
        // The callback was not called again, so the malformed request reached no application code.
        EXPECT_EQ(seen.calls, 1) << c.what;
    }
    // The live handle still answers, with the requestId of the original request.
    EXPECT_EQ(tovik_complete_action_execution(live, "still live"), TOVIK_ERROR_NONE);
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(assistant.responses()[0].requestId, 3u);
}

TEST_F(ActionRequestTest, DeinitialisationDropsRegistrationsAndPendingRequests) {
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 1)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    // Deinitialising stops the check timer and makes the old handle an invalid-state error instead
    // of a silent no-op.
    ASSERT_EQ(tovik_deinitialize(), TOVIK_ERROR_NONE);
    EXPECT_FALSE(ActionRequestImpl::getInstance()->hasCheckTimer());
    EXPECT_EQ(tovik_complete_action_execution(seen.handle, "x"), TOVIK_ERROR_INVALID_STATE);

    ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
    // A fresh proxy connects to the restarted stub. The registration made in SetUp is gone, so its
    // request is answered with "not registered".
    ProxyAssistant again;
    ASSERT_TRUE(again.connect());
    ASSERT_TRUE(again.setCB());
    ASSERT_TRUE(again.send(makeRequest("OpenStopWatch", 2)));
    ASSERT_TRUE(again.waitResponses(1));
    EXPECT_EQ(again.responses()[0].str("status_msg"), "Action Execution callback not registered");
    EXPECT_EQ(seen.calls, 1);
}

// An application may stop the library from inside its callback; the stub that is delivering the
// request is torn down after it returns.
TEST_F(ActionRequestTest, DeinitialiseInsideTheCallback) {
    // Completes, unregisters and deinitialises from inside the callback, while the stub is still
    // delivering the request.
    seen.onCall = [this](tovik_action_h h) {
        seen.completeResult = tovik_complete_action_execution(h, "bye");
        tovik_unset_action_execution_cb("OpenStopWatch");
        tovik_deinitialize();
    };
    ASSERT_TRUE(assistant.send(makeRequest("OpenStopWatch", 1)));
    ASSERT_TRUE(assistant.waitResponses(1));
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_NONE);
    // Lets the deferred teardown of the delivering stub run before the library is started again.
    runLoopFor(0.1);
    ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
    ProxyAssistant again;
    // A new connection succeeding shows the stub could be recreated after being stopped from
    // inside its own delivery.
    EXPECT_TRUE(again.connect());
}

}  // namespace
