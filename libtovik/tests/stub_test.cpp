// The "message" stub seen from the wire: replies, the sender allow list, response channels and
// malformed input. Uses RawPeer to speak the protocol by hand.
#include <string.h>

#include <climits>
#include <functional>

#include "TovikIPC.h"
#include "TovikTestSupport.h"

using namespace tovik::test;
using tovik::TovikIPC;
using watch::test::runLoopFor;
using watch::test::runLoopUntil;
using watch::test::writeFile;

namespace {

// Path of the allow list that writeFile writes; the stub reads it to decide which sender ids it
// accepts.
const char* kAllowList = "usr/share/tovik/allow_list.dat";

// completeResult starts at 1 so that a callback that never completed cannot pass as a success.
struct Seen {
    int calls = 0;
    tovik_action_h handle = nullptr;
    bool completeInside = false;
    int completeResult = 1;
};

void actionCb(tovik_action_h handle, bundle*, void* data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->calls;
    seen->handle = handle;
    // When asked, completes inside the callback with "ok" and keeps the result, so tests can see
    // whether the answer could be delivered.
    if (seen->completeInside) seen->completeResult = tovik_complete_action_execution(handle, "ok");
}

class MessageStubTest : public TovikFixture {
protected:
    void SetUp() override {
        TovikFixture::SetUp();
        ASSERT_EQ(tovik_initialize(), TOVIK_ERROR_NONE);
        ASSERT_EQ(tovik_set_action_execution_cb("OpenStopWatch", actionCb, &seen),
                  TOVIK_ERROR_NONE);
    }

    // Sends a request and reads the invocation it produces on the peer's callback socket.
    bool roundTrip(RawPeer& peer, uint64_t requestId, Response& r) {
        // Completing inside the callback makes the invocation go out before send returns to the
        // loop, so readCallback has something to read.
        seen.completeInside = true;
        if (!peer.send(makeRequest("OpenStopWatch", requestId))) return false;
        std::string body;
        return peer.readCallback(body) && decodeInvocation(body, r);
    }

    Seen seen;
};

// Cases run in order and writeFile never removes the file, so the no-file case must come first;
// each later case overwrites the previous list.
TEST_F(MessageStubTest, AllowListDecidesWhoMayTalk) {
    const struct {
        const char* file;  // nullptr: no allow list file
        int32_t expected;  // SetCB and UnsetCB result for "com.vantrel.assistant"
    } cases[] = {
        {nullptr, 0},
        {"com.vantrel.assistant\n", 0},
        {"com.vantrel.other\ncom.vantrel.assistant", 0},
        {"com.vantrel.other\n", -1},
        {"com.vantrel.assistant\r\n", -1},  // taken exactly as read
        {" com.vantrel.assistant\n", -1},
        {"", -1},  // exists but empty: nobody
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        if (c.file) writeFile(kAllowList, c.file);
        RawPeer peer(kAssistantId);
        ASSERT_TRUE(peer.connect());
        // Cleared after connecting, so the log checks below see only this case's lines.
        log.clear();
        EXPECT_EQ(peer.setCB(), c.expected);
        int calls = seen.calls;
        ASSERT_TRUE(peer.send(makeRequest("OpenStopWatch", 1)));
        // An accepted sender reaches the callback once; a refused one only produces the two log
        // lines and no call.
        if (c.expected == 0) {
            EXPECT_TRUE(runLoopUntil([&] { return seen.calls == calls + 1; }));
        } else {
            EXPECT_TRUE(runLoopUntil([&] {
                return log.contains("TOVIK-APPSDK",
                                    "source app is not allowed to send app sdk requests");
            }));
            EXPECT_TRUE(
                log.contains("TOVIK-APPSDK", "com.vantrel.assistant is not permitted app id"));
            EXPECT_EQ(seen.calls, calls);
        }
        // UnsetCB gives the same result as SetCB, so the list is applied to both methods.
        EXPECT_EQ(peer.unsetCB(), c.expected);
        if (!c.file) {
            EXPECT_TRUE(
                log.contains("TOVIK-APPSDK", "allow_list.dat file not present, allowing all apps"));
        }
        peer.close();
        // Waits until the stub has dropped the connection, so the next case starts with no peers.
        runLoopUntil([] { return stubServiceCount() == 0; });
    }
}

TEST_F(MessageStubTest, SecondSetCBReplacesTheFirstAndOnceDelegatesAnswerOnce) {
    RawPeer peer;
    ASSERT_TRUE(peer.connect());
    ASSERT_EQ(peer.setCB(1, 100, false), 0);
    // The second registration replaces the first, so the answer carries seq id 200 and the once
    // flag.
    ASSERT_EQ(peer.setCB(1, 200, true), 0);

    Response r;
    ASSERT_TRUE(roundTrip(peer, 1, r));
    EXPECT_EQ(r.seqId, 200);
    EXPECT_TRUE(r.once);
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_NONE);

    // The one-shot delegate is spent: the next answer cannot be delivered.
    log.clear();
    seen.completeInside = true;
    ASSERT_TRUE(peer.send(makeRequest("OpenStopWatch", 2)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 2; }));
    // The one-shot delegate was used by the first answer, so the second completion fails with
    // TOVIK_ERROR_OPERATION_FAILED.
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_OPERATION_FAILED);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "response error: InvalidCallbackException"));
}

TEST_F(MessageStubTest, AnswerWithoutResponseChannelFails) {
    RawPeer peer;
    ASSERT_TRUE(peer.connect());
    seen.completeInside = true;
    ASSERT_TRUE(peer.send(makeRequest("OpenStopWatch", 1)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    // Without SetCB there is no response channel, so the completion inside the callback fails.
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_OPERATION_FAILED);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "response error: InvalidCallbackException"));

    // After UnsetCB the same holds.
    ASSERT_EQ(peer.setCB(), 0);
    ASSERT_EQ(peer.unsetCB(), 0);
    ASSERT_TRUE(peer.send(makeRequest("OpenStopWatch", 2)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 2; }));
    EXPECT_EQ(seen.completeResult, TOVIK_ERROR_OPERATION_FAILED);
}

TEST_F(MessageStubTest, PeerThatLeavesBeforeItsAnswer) {
    RawPeer leaver;
    ASSERT_TRUE(leaver.connect());
    ASSERT_EQ(leaver.setCB(), 0);
    ASSERT_TRUE(leaver.send(makeRequest("OpenStopWatch", 1)));
    ASSERT_TRUE(runLoopUntil([&] { return seen.calls == 1; }));
    leaver.close();
    // The stub must have seen the close before completing, so the failure comes from the missing
    // socket and not a race.
    ASSERT_TRUE(runLoopUntil([] { return stubServiceCount() == 0; }));

    EXPECT_EQ(tovik_complete_action_execution(seen.handle, "nobody listens"),
              TOVIK_ERROR_OPERATION_FAILED);
    EXPECT_TRUE(log.contains("TOVIK-APPSDK", "response error: NotConnectedSocketException"));

    // A new peer with a different id is served normally after the first one left.
    RawPeer next("com.vantrel.assistant2");
    ASSERT_TRUE(next.connect());
    ASSERT_EQ(next.setCB(), 0);
    Response r;
    ASSERT_TRUE(roundTrip(next, 2, r));
    EXPECT_EQ(r.str("result"), "ok");
}

// Whatever one peer sends, the stub logs it, keeps that connection if it can, and goes on
// serving a well-behaved peer.
TEST_F(MessageStubTest, MalformedInputIsLoggedAndOthersAreServed) {
    // Builds raw parcel bytes from a fill function and destroys the parcel, so each body below is
    // plain bytes for sendFrame.
    auto parcel = [](std::function<void(rpc_port_parcel_h)> fill) {
        rpc_port_parcel_h p = nullptr;
        rpc_port_parcel_create(&p);
        fill(p);
        std::string bytes = parcelBytes(p);
        rpc_port_parcel_destroy(p);
        return bytes;
    };
    const std::string unknownId =
        parcel([](rpc_port_parcel_h p) { rpc_port_parcel_write_int32(p, 5); });
    const std::string badBool = parcel([](rpc_port_parcel_h p) {
        rpc_port_parcel_write_int32(p, 2);
        rpc_port_parcel_write_int32(p, 1);
        rpc_port_parcel_write_int32(p, 1);
        rpc_port_parcel_write_byte(p, 2);
    });
    const std::string shortSetCB = parcel([](rpc_port_parcel_h p) {
        rpc_port_parcel_write_int32(p, 2);
        rpc_port_parcel_write_int32(p, 1);
    });
    const std::string badBundle = parcel([](rpc_port_parcel_h p) {
        rpc_port_parcel_write_int32(p, 4);
        rpc_port_parcel_write_int32(p, 8);   // bundle length 8
        rpc_port_parcel_write_int32(p, 1);   // one entry...
        rpc_port_parcel_write_int32(p, 99);  // ...of garbage
    });
    const std::string noBundle =
        parcel([](rpc_port_parcel_h p) { rpc_port_parcel_write_int32(p, 4); });
    // Frees the bundle it is given; with tail set, one more int32 follows the bundle so the stub
    // finds bytes after it.
    auto sendOf = [&](bundle* b, bool tail) {
        std::string bytes = parcel([&](rpc_port_parcel_h p) {
            rpc_port_parcel_write_int32(p, 4);
            rpc_port_parcel_write_bundle(p, b);
            if (tail) rpc_port_parcel_write_int32(p, 0);
        });
        bundle_free(b);
        return bytes;
    };
    const std::string bytesAfterBundle = sendOf(makeRequest("OpenStopWatch", 1), true);
    bundle* withBadKey = makeRequest("OpenStopWatch", 1);
    // A byte of 0xff never occurs in valid UTF-8, so this key makes the bundle fail to decode.
    bundle_add_str(withBadKey, "key\xff", "v");
    const std::string keyNotUtf8 = sendOf(withBadKey, false);
    const std::string halfMethodId("\x02\x00", 2);

    // rpc-port closes a connection whose parcel holds a malformed value; an unknown method id
    // leaves it open.
    const struct {
        const char* what;
        std::string body;
        const char* logged;
        bool connectionStays;
    } parcels[] = {
        {"unknown method id", unknownId, "Unknown command(5)", true},
        {"bool byte 2", badBool, "Failed to read the delegate of SetCB", false},
        {"truncated SetCB", shortSetCB, "Failed to read the delegate of SetCB", false},
        {"bundle that does not decode", badBundle, "Failed to read the bundle of Send", false},
        {"Send without bundle", noBundle, "Failed to read the bundle of Send", false},
        {"bytes after the bundle", bytesAfterBundle, "Unexpected bytes after the bundle of Send",
         false},
        {"bundle key that is not UTF-8", keyNotUtf8, "Failed to read the bundle of Send", false},
        {"two-byte method id", halfMethodId, "Failed to read method id", false},
    };
    // Each case uses a new peer under the same id; after each one, no response callback may remain
    // for that id and the action callback must not have run.
    for (const auto& c : parcels) {
        SCOPED_TRACE(c.what);
        RawPeer bad("com.vantrel.bad");
        ASSERT_TRUE(bad.connect());
        log.clear();
        ASSERT_TRUE(bad.sendFrame(c.body));
        EXPECT_TRUE(runLoopUntil([&] { return log.contains("RPC_PORT_STUB", c.logged); }));
        if (c.connectionStays) {
            // Where the connection stays, no reply may come, and a later UnsetCB on the same
            // connection is still answered with 0.
            EXPECT_TRUE(bad.mainSocketQuiet(0.1));  // no reply
            EXPECT_EQ(bad.unsetCB(), 0);
        }
        EXPECT_FALSE(TovikIPC::getInstance()->hasResponseCallback("com.vantrel.bad"));
        EXPECT_EQ(seen.calls, 0);
        bad.close();
        // Waits until the stub has dropped the peer, so the next case starts with no connections.
        ASSERT_TRUE(runLoopUntil([] { return stubServiceCount() == 0; }));
    }
    // The log line carries the stub's file, function and line.
    EXPECT_TRUE(log.contains("RPC_PORT_STUB", "MessageStub.cpp: _dispatch("));

    // Framing faults close that connection only.
    const struct {
        const char* what;
        std::string bytes;
    } frames[] = {
        {"truncated frame", std::string("\x64\x00\x00\x00\x04\x00", 6)},
        {"oversized frame", std::string("\x00\x00\x50\x00", 4)},
        {"empty frame", std::string("\x00\x00\x00\x00", 4)},
    };
    // Nothing is asserted per frame; the final round trip shows the stub survived all three and
    // still serves.
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        RawPeer bad("com.vantrel.bad");
        ASSERT_TRUE(bad.connect());
        ASSERT_TRUE(bad.sendRaw(f.bytes));
        bad.close();
        runLoopFor(0.05);
    }
    // A main socket whose callback socket never comes is never served.
    RawPeer half("com.vantrel.half");
    // The connection is left without its callback socket and no service is expected for it; its
    // request must never reach the callback.
    ASSERT_TRUE(half.connect(/*withCallback=*/false, /*expectService=*/false));
    ASSERT_TRUE(half.send(makeRequest("OpenStopWatch", 1)));
    runLoopFor(0.1);
    EXPECT_EQ(seen.calls, 0);

    RawPeer peer;
    ASSERT_TRUE(peer.connect());
    ASSERT_EQ(peer.setCB(), 0);
    Response r;
    ASSERT_TRUE(roundTrip(peer, 99, r));
    EXPECT_EQ(r.requestId, 99u);
    // Exactly one call shows that none of the malformed or half-open peers ever reached the action
    // callback.
    EXPECT_EQ(seen.calls, 1);
}

}  // namespace
