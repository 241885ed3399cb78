/*
 * Exercises TVantroAsyncEngine and its TCP handles against real loopback sockets, covering
 * connects, transfers, closes and failures. A test creates a handle, installs callbacks, calls
 * Connect and then runs turns with Poll, from which the callbacks are made. TRecorder turns those
 * callbacks into flags and data that PollEngineUntil can wait on. The engine owns its handles and
 * frees closed ones during a turn, so a handle pointer is not used again once an error was
 * reported or a turn has followed Close.
 */
#include "netlib/net/async.h"

#include "tests/support/display.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

// Runs the engine's turns (up to 100 ms each) until Cond holds; false after the tests' common limit. The
// limit is time, not turns: a turn that some event ends early must not use up the wait.
bool PollEngineUntil(TVantroAsyncEngine& Engine, const std::function<bool()>& Cond) {
  return PollUntil(
      [&] {
        // Checked before the first turn too, so a condition that already holds costs no wait.
        if (Cond()) return true;
        Engine.Poll(100);
        return Cond();
      },
      kWaitMs, 0);
}

// The callbacks capture this, so a recorder must stay at its address for as long as its handle can
// still call back.
struct TRecorder {
  bool Connected = false;
  bool Errored = false;
  // Starts at -1 because 0 is a real result: it is what an orderly close by the peer reports.
  int32_t Code = -1;
  std::string Data;
  void Hook(TVantroAsyncHandle* H) {
    H->OnConnect = [this](TVantroAsyncHandle*) { Connected = true; };
    H->OnError = [this](TVantroAsyncHandle*, int32_t C) {
      Errored = true;
      Code = C;
    };
    H->OnReadable = [this](TVantroAsyncHandle* S) {
      char buf[1024];
      // Reads until Recv returns 0, so one readable event takes everything that has arrived, even
      // beyond the 1024-byte buffer.
      for (;;) {
        const size_t n = S->Recv(buf, sizeof buf);
        if (n == 0) break;
        Data.append(buf, n);
      }
    };
  }
};

TEST(TVantroAsyncEngine, RefusedConnectReportsOnLaterTurn) {
  // Holds a port without listening on it, so a connect there is refused and no other program can
  // take the port meanwhile.
  TTestListener reserved(false, 0, /*Listen=*/false);
  TVantroAsyncEngine engine;
  TRecorder rec;
  TVantroAsyncTcp* h = engine.NewTcp();
  rec.Hook(h);
  h->Connect(TEndpoint{false, "127.0.0.1", reserved.Port(), 0});
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return rec.Errored; }));
  EXPECT_FALSE(rec.Connected);
  EXPECT_EQ(rec.Code, ECONNREFUSED);
  EXPECT_EQ(engine.HandleCount(), 0);  // reported handles are closed and freed in the same turn
}

// A connect that the system answers with EAGAIN (no local port or routing entry left for it) is reported as
// an error with that code, which a probe takes as a failure at once instead of waiting out its time-out.
TEST(TVantroAsyncEngine, ConnectWithoutALocalPortReportsItsCode) {
  TTestListener listener(false);
  // The checks inside return a number of their own for each failure, so the final comparison shows
  // which one went wrong; a negative result means that the connect failure could not be set up.
  const int result = RunWithConnectFailing(EAGAIN, [&] {
    TVantroAsyncEngine engine;
    TRecorder rec;
    TVantroAsyncTcp* h = engine.NewTcp();
    rec.Hook(h);
    h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
    if (!PollEngineUntil(engine, [&] { return rec.Errored || rec.Connected; })) return 10;
    if (rec.Connected) return 11;
    if (rec.Code != EAGAIN) return 12;
    return engine.HandleCount() == 0 ? 0 : 13;
  });
  if (result < 0) GTEST_SKIP() << "no seccomp filter for connect here";
  EXPECT_EQ(result, 0);
}

class TAsyncFamily : public testing::TestWithParam<bool> {};

TEST_P(TAsyncFamily, ConnectSendReceiveAndPeerClose) {
  const bool v6 = GetParam();
  if (v6 && !HaveIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  TTestListener listener(v6);
  TVantroAsyncEngine engine;
  TRecorder rec;
  TVantroAsyncTcp* h = engine.NewTcp();
  rec.Hook(h);
  h->Connect(TEndpoint{v6, listener.Address(), listener.Port(), 0});
  // Even on loopback the connection is not reported from within Connect; the state moves on only
  // when a turn has seen it complete.
  EXPECT_EQ(h->State(), asConnecting);
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return rec.Connected; }));
  EXPECT_EQ(h->State(), asConnected);
  EXPECT_EQ(h->IsIPv6(), v6);
  TTestFd peer = listener.Accept();
  ASSERT_TRUE(peer.Valid());
  EXPECT_EQ(h->Send("hello", 5), 5u);
  EXPECT_EQ(ReadSome(peer.Get(), 5), "hello");
  // The peer answers part of a message and goes away in the middle of it.
  ASSERT_TRUE(WriteAll(peer.Get(), "partial"));
  peer.Reset();
  // The end of the stream must not overtake the data: by the time the error callback has run, the
  // bytes sent before the close have to be in rec.Data.
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return rec.Errored; }));
  EXPECT_EQ(rec.Data, "partial");
  EXPECT_EQ(rec.Code, 0);  // an orderly close
  EXPECT_EQ(engine.HandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TAsyncFamily, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& I) { return I.param ? "IPv6" : "IPv4"; });

TEST(TVantroAsyncEngine, PeerResetMidTransfer) {
  TTestListener listener(false);
  TVantroAsyncEngine engine;
  TRecorder rec;
  TVantroAsyncTcp* h = engine.NewTcp();
  rec.Hook(h);
  h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return rec.Connected; }));
  TTestFd peer = listener.Accept();
  ASSERT_TRUE(WriteAll(peer.Get(), "abc"));
  // A reset, unlike the plain close in the test above, must arrive as ECONNRESET and not as code
  // 0. Whether "abc" was delivered first is left unchecked.
  CloseWithReset(peer);
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return rec.Errored; }));
  EXPECT_EQ(rec.Code, ECONNRESET);
}

TEST(TVantroAsyncEngine, ConnectToFullBacklogStaysUnanswered) {
  TTestListener listener(false, /*Backlog=*/0);
  TBacklogFiller filler;
  // The queue has to be full before the engine connects; otherwise the kernel would complete the
  // handshake by itself, without any Accept.
  if (!filler.Fill(listener)) GTEST_SKIP() << "the kernel kept accepting connections into a full queue";
  TVantroAsyncEngine engine;
  TRecorder rec;
  TVantroAsyncTcp* h = engine.NewTcp();
  rec.Hook(h);
  h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
  // Nothing answers: the owner's deadline, not the engine, ends such a connect.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine.Poll(100));
  EXPECT_FALSE(rec.Connected);
  EXPECT_FALSE(rec.Errored);
  EXPECT_EQ(h->State(), asConnecting);
}

TEST(TVantroAsyncEngine, HandleClosedInsideOnConnectGetsNoError) {
  TTestListener listener(false);
  TVantroAsyncEngine engine;
  bool errored = false;
  int connects = 0;
  TVantroAsyncTcp* h = engine.NewTcp();
  h->OnConnect = [&](TVantroAsyncHandle* S) {
    ++connects;
    // The engine is still working on this handle while the callback runs, so Close may only mark
    // it; freeing it here would leave the engine with a dangling pointer.
    S->Close();
  };
  h->OnError = [&](TVantroAsyncHandle*, int32_t) { errored = true; };
  h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return connects > 0; }));
  EXPECT_EQ(engine.HandleCount(), 0);  // freed at the end of that turn
  EXPECT_FALSE(engine.Poll(10));
  EXPECT_FALSE(errored);
  EXPECT_EQ(connects, 1);
}

TEST(TVantroAsyncEngine, ReentrantPollIsRefusedAndTurnStillFrees) {
  TTestListener listener(false);
  TVantroAsyncEngine engine;
  std::string inner;
  TVantroAsyncTcp* h = engine.NewTcp();
  h->OnConnect = [&](TVantroAsyncHandle* S) {
    // Closed before the nested Poll so that the outer turn has a handle to free even though it
    // ends with an exception.
    S->Close();
    try {
      S->Engine()->Poll(0);
    } catch (const EVantroSocketError& e) {
      inner = e.what();
      // Rethrown so that the exception also passes through the outer Poll, which has to clear its
      // running flag and free closed handles on that path.
      throw;
    }
  };
  h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
  bool thrown = false;
  // At most 50 turns of 100 ms, about 5 seconds, so a connect that never completes fails the test
  // instead of hanging it.
  for (int i = 0; i < 50 && !thrown; ++i) {
    try {
      engine.Poll(100);
    } catch (const EVantroSocketError& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "Poll is already running: a handler must not pump its own engine");
      // The refusal is the engine's own, so there is no system code to report.
      EXPECT_EQ(e.ErrorCode(), 0);
    }
  }
  ASSERT_TRUE(thrown);
  EXPECT_EQ(inner, "Poll is already running: a handler must not pump its own engine");
  EXPECT_EQ(engine.HandleCount(), 0);
  EXPECT_FALSE(engine.Poll(0));  // the engine is usable again
}

TEST(TVantroAsyncEngine, ConnectTwiceRaises) {
  TTestListener listener(false);
  TVantroAsyncEngine engine;
  TVantroAsyncTcp* h = engine.NewTcp();
  // No turn runs between the two calls, so the second meets a handle whose connect has not been
  // reported yet.
  h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
  try {
    h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
    FAIL() << "no exception";
  } catch (const EVantroSocketError& e) {
    EXPECT_STREQ(e.what(), "this handle is already open -- create another");
  }
}

TEST(TVantroAsyncEngine, NothingPollableReturnsAtOnce) {
  TVantroAsyncEngine engine;
  // To poll(2) a negative time-out means no limit, so with nothing to watch the engine must return
  // by itself or this call would never end.
  EXPECT_FALSE(engine.Poll(-1));
  engine.NewTcp();  // idle: no socket yet
  EXPECT_FALSE(engine.Poll(-1));
  EXPECT_EQ(engine.HandleCount(), 1);
}

TEST(TVantroAsyncEngine, ClosedHandlesAreFreedNextTurn) {
  TVantroAsyncEngine engine;
  for (int i = 0; i < 3; ++i) engine.NewTcp()->Close();
  // Closed handles still count until a turn has freed them.
  EXPECT_EQ(engine.HandleCount(), 3);
  engine.Poll(0);
  EXPECT_EQ(engine.HandleCount(), 0);
}

TEST(TVantroAsyncEngine, BadEndpointFailsOnNextTurn) {
  TVantroAsyncEngine engine;
  TRecorder rec;
  TVantroAsyncTcp* h = engine.NewTcp();
  rec.Hook(h);
  h->Connect(TEndpoint{false, "not-an-address", 80, 0});
  // The state shows the failure at once, but the callback waits for Poll, so a caller is never
  // called back from inside its own Connect.
  EXPECT_EQ(h->State(), asFailed);
  EXPECT_FALSE(rec.Errored);  // reported one turn later
  EXPECT_TRUE(engine.Poll(0));
  EXPECT_TRUE(rec.Errored);
  EXPECT_EQ(rec.Code, EINVAL);
}

TEST(TVantroAsyncEngine, ShortSendWaitsForWritable) {
  TTestListener listener(false);
  TVantroAsyncEngine engine;
  TRecorder rec;
  TVantroAsyncTcp* h = engine.NewTcp();
  rec.Hook(h);
  h->OnReadable = nullptr;
  int writable = 0;
  h->OnWritable = [&](TVantroAsyncHandle*) { ++writable; };
  h->Connect(TEndpoint{false, "127.0.0.1", listener.Port(), 0});
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return rec.Connected; }));
  TTestFd peer = listener.Accept();
  // Fill the socket buffers until a send comes up short.
  const std::string chunk(1 << 20, 'x');
  size_t total = 0;
  // Adds up what Send accepted, including the short last one, so total is exactly what the peer
  // must receive. The limit of 64 sends of 1 MiB stops the loop if the buffers never fill.
  for (int i = 0; i < 64 && !h->WritePending(); ++i) total += h->Send(chunk.data(), chunk.size());
  ASSERT_TRUE(h->WritePending());
  EXPECT_TRUE(h->Wanted() & kPollWritable);
  // Drain on the peer side; writability comes back.
  std::string got = ReadSome(peer.Get(), total);
  EXPECT_EQ(got.size(), total);
  ASSERT_TRUE(PollEngineUntil(engine, [&] { return writable > 0; }));
  // Interest in writability has to end with the pending write: a socket with free buffer space is
  // constantly writable and would cut every later wait short.
  EXPECT_FALSE(h->WritePending());
  EXPECT_FALSE(h->Wanted() & kPollWritable);
}

TEST(TVantroAsyncEngine, TransfersNeedAConnection) {
  TVantroAsyncEngine engine;
  TVantroAsyncTcp* h = engine.NewTcp();
  char buf[4];
  // Without a connection both calls return 0 and do not raise. Recv also returns 0 when nothing is
  // left to read, so 0 alone does not mean that the peer has closed; OnError tells that.
  EXPECT_EQ(h->Send("x", 1), 0u);
  EXPECT_EQ(h->Recv(buf, sizeof buf), 0u);
}

}  // namespace
