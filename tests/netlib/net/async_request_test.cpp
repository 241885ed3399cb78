/*
 * Drives TVantroAsyncRequestManager with scripted requests and hand-picked ticks, so that
 * scheduling can be checked without waiting for real time. Each test adds fakes to a manager,
 * calls Service with a tick, and then reads the shared Log, the returned sleep hint and the
 * request counts. The fakes' OnStep hooks run inside Service, which is how the tests finish a
 * request, add another, re-enter or throw in the middle of a pass. The manager owns the requests
 * and borrows the engine, so the engine has to outlive it.
 */
#include "netlib/net/async_request.h"

#include "netlib/net/async.h"
#include "netlib/net/sys_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A request that records its steps and does what the test tells it on each one.
class TFakeRequest : public TVantroAsyncRequest {
 public:
  TFakeRequest(std::string Name, std::vector<std::string>* Log) : Name_(std::move(Name)), Log_(Log) {}
  std::function<void(TFakeRequest&, uint64_t)> OnStep;

  void Step(uint64_t Now) override {
    Log_->push_back(Name_ + "@" + std::to_string(Now));
    if (OnStep) OnStep(*this, Now);
  }
  void Finish() { SetDone(); }
  void Want(uint64_t Tick) { SetDeadline(Tick); }
  void MakeUrgent() { SetUrgent(true); }
  void Attach(TVantroAsyncHandle* H) { SetHandle(H); }

 private:
  std::string Name_;
  std::vector<std::string>* Log_;
};

class TRequestManagerTest : public testing::Test {
 protected:
  TFakeRequest* AddFake(TVantroAsyncRequestManager& M, const std::string& Name) {
    // The manager takes ownership and the returned pointer only borrows. It dangles once a
    // finished request has been removed, so a test must not touch it after that Service.
    return static_cast<TFakeRequest*>(M.Add(std::make_unique<TFakeRequest>(Name, &Log)));
  }
  TVantroAsyncEngine Engine;
  std::vector<std::string> Log;
};

TEST_F(TRequestManagerTest, NeedsAnEngine) {
  try {
    TVantroAsyncRequestManager m(nullptr, "checks/tcp");
    FAIL();
  } catch (const EVantroException& e) {
    EXPECT_STREQ(e.what(), "checks/tcp: an async manager needs an engine");
  }
}

TEST_F(TRequestManagerTest, SleepHint) {
  TVantroAsyncRequestManager m(&Engine, "T");
  EXPECT_EQ(m.Service(1000), 2147483647);  // no requests
  TFakeRequest* a = AddFake(m, "a");
  EXPECT_EQ(m.Service(1000), 2147483647);  // no deadline
  a->Want(1250);
  // The hint is the distance to the deadline: 1250 - 1000 = 250.
  EXPECT_EQ(m.Service(1000), 250);
  EXPECT_EQ(m.Service(1250), 0);  // reached
  EXPECT_EQ(m.Service(5000), 0);  // passed
  a->Want(0);
  EXPECT_EQ(m.Service(1000), 0);  // "step me again at once"
  // Ten billion ticks ahead does not fit the 32-bit hint, so the result must be clamped rather
  // than wrapped to a small or negative wait.
  a->Want(1000 + 10'000'000'000ull);
  EXPECT_EQ(m.Service(1000), 2147483647);  // capped
  EXPECT_EQ(m.Now(), 1000u);
}

TEST_F(TRequestManagerTest, ArrivalOrderAndRemoval) {
  TVantroAsyncRequestManager m(&Engine, "T");
  TFakeRequest* a = AddFake(m, "a");
  AddFake(m, "b");
  a->OnStep = [](TFakeRequest& R, uint64_t) { R.Finish(); };
  EXPECT_EQ(m.ActiveCount(), 2);
  // The request a finishes in its own step, yet b is still stepped in the same pass; a is gone by
  // the time Service returns.
  m.Service(1);
  EXPECT_EQ(Log, (std::vector<std::string>{"a@1", "b@1"}));
  EXPECT_EQ(m.RequestCount(), 1);
  EXPECT_EQ(m.ActiveCount(), 1);
  m.Service(2);
  EXPECT_EQ(Log.back(), "b@2");
}

TEST_F(TRequestManagerTest, AdmissionLimit) {
  TVantroAsyncRequestManager m(&Engine, "T");
  m.SetMaxActive(2);
  TFakeRequest* r[5];
  for (int i = 0; i < 5; ++i) r[i] = AddFake(m, std::string(1, static_cast<char>('a' + i)));
  r[1]->Want(100);
  r[2]->Want(5);  // not admitted: does not shape the wait
  EXPECT_EQ(m.Service(0), 100);
  EXPECT_EQ(Log, (std::vector<std::string>{"a@0", "b@0"}));
  EXPECT_TRUE(r[0]->Active());
  EXPECT_FALSE(r[2]->Active());
  // a finishes: c is admitted in the same service and stepped in the next.
  r[0]->OnStep = [](TFakeRequest& R, uint64_t) { R.Finish(); };
  Log.clear();
  // With a gone, c fills the free place and its deadline counts at once: 5 - 1 = 4, ahead of b's
  // 100 - 1 = 99.
  EXPECT_EQ(m.Service(1), 4);
  EXPECT_EQ(Log, (std::vector<std::string>{"a@1", "b@1"}));
  EXPECT_TRUE(r[2]->Active());
  EXPECT_FALSE(r[3]->Active());
  Log.clear();
  m.Service(2);
  EXPECT_EQ(Log, (std::vector<std::string>{"b@2", "c@2"}));
  // ActiveCount includes requests still waiting for admission: b and c run, d and e wait. Active()
  // on a request is the narrower question of whether it was admitted.
  EXPECT_EQ(m.ActiveCount(), 4);
}

TEST_F(TRequestManagerTest, UrgentRequestsPassTheLimit) {
  TVantroAsyncRequestManager m(&Engine, "T");
  m.SetMaxActive(1);
  AddFake(m, "a");
  AddFake(m, "b");
  TFakeRequest* c = AddFake(m, "c");
  c->MakeUrgent();
  // The single place goes to a, so b waits, while c is stepped although it arrived after b.
  m.Service(7);
  EXPECT_EQ(Log, (std::vector<std::string>{"a@7", "c@7"}));
}

TEST_F(TRequestManagerTest, RequestAddedDuringServiceWaitsForTheNext) {
  TVantroAsyncRequestManager m(&Engine, "T");
  TFakeRequest* a = AddFake(m, "a");
  a->OnStep = [&](TFakeRequest& R, uint64_t) {
    AddFake(m, "late");
    R.OnStep = nullptr;
  };
  m.Service(1);
  EXPECT_EQ(Log, (std::vector<std::string>{"a@1"}));
  m.Service(2);
  EXPECT_EQ(Log, (std::vector<std::string>{"a@1", "a@2", "late@2"}));
}

TEST_F(TRequestManagerTest, ReentrantServiceIsRefused) {
  TVantroAsyncRequestManager m(&Engine, "HTTP");
  TFakeRequest* a = AddFake(m, "a");
  std::string text;
  // The exception is caught inside the handler, so the outer Service carries on and only the
  // nested call fails.
  a->OnStep = [&](TFakeRequest&, uint64_t Now) {
    try {
      m.Service(Now);
    } catch (const EVantroException& e) {
      text = e.what();
    }
  };
  m.Service(1);
  EXPECT_EQ(text, "HTTP: Service is already running: a handler must not pump its own manager");
}

TEST_F(TRequestManagerTest, ExceptionInStepLeavesDoneRequestsForLater) {
  TVantroAsyncRequestManager m(&Engine, "T");
  TFakeRequest* a = AddFake(m, "a");
  TFakeRequest* b = AddFake(m, "b");
  a->OnStep = [](TFakeRequest& R, uint64_t) { R.Finish(); };
  b->OnStep = [](TFakeRequest&, uint64_t) { throw std::runtime_error("boom"); };
  // The throw from b leaves Service before finished requests are removed, which is why a is still
  // counted below.
  EXPECT_THROW(m.Service(1), std::runtime_error);
  EXPECT_EQ(m.RequestCount(), 2);  // a is done but not yet removed
  b->OnStep = nullptr;
  m.Service(2);  // the flag was cleared: servicing works again
  EXPECT_EQ(m.RequestCount(), 1);
}

TEST_F(TRequestManagerTest, FreeingARequestDetachesItsHandle) {
  bool called = false;
  {
    TVantroAsyncRequestManager m(&Engine, "T");
    TFakeRequest* a = AddFake(m, "a");
    TVantroAsyncTcp* h = Engine.NewTcp();
    h->OnError = [&](TVantroAsyncHandle*, int32_t) { called = true; };
    h->Connect(TEndpoint{false, "not-an-address", 1, 0});  // fails: reported by the next poll
    // The failed connect is still unreported here, so a callback would be due if the handle were
    // not closed first.
    a->Attach(h);
  }  // the manager frees the request without callbacks; its handle is closed
  // Closing does not free the handle: the engine keeps it until its next turn, which also drops
  // the pending error.
  EXPECT_EQ(Engine.HandleCount(), 1);
  Engine.Poll(0);
  EXPECT_FALSE(called);
  EXPECT_EQ(Engine.HandleCount(), 0);
}

}  // namespace
