// The route page in the support route chain of namespaces (A - R1 - R2 - B): the hops with their addresses
// and names, a silent router, growing and shrinking routes, picking hosts in the address box, typed targets
// that do not resolve or resolve slowly, and leaving the page while a probe waits for an answer that never
// comes.
#include "gui/route_view.h"

#include "base/threads.h"
#include "core/dns_cache.h"
#include "core/host_manager.h"
#include "core/net_util.h"
#include "gui/status_images.h"
#include "render/view/wx/queued_calls.h"
#include "tests/gui/views_fixture.h"
#include "tests/support/route_chain.h"

#include <wx/combobox.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

// Xlib's macros come last.
#include <X11/keysym.h>

namespace {

// Reverse names from a table (no name service is asked).
class TTableNames : public THostInfo {
 public:
  bool ReverseLookup(const TIPAddr& Addr, std::string& Name, bool) override {
    static const std::map<std::string, std::string> kNames = {
        {"10.202.1.254", "r1.chain.test"}, {"10.202.2.254", "r2.chain.test"}, {"10.202.3.1", "b.chain.test"}};
    const auto it = kNames.find(IPAddrToStr(Addr));
    if (it == kNames.end()) return false;
    Name = it->second;
    return true;
  }
  bool Resolve(const std::string&, TAddrType, TIPAddrList&) override { return false; }
};

// A look-up that waits until the test lets it answer.
struct TSlowResolver {
  std::mutex M;
  std::condition_variable Cv;
  bool Released = false;
  std::atomic<int> Calls{0};
  bool Answer(TIPAddr& Address) {
    ++Calls;
    std::unique_lock l(M);
    Cv.wait(l, [&] { return Released; });
    return TryParseIPAddr("127.0.0.9", Address);
  }
  void Release() {
    std::lock_guard l(M);
    Released = true;
    Cv.notify_all();
  }
};

std::unique_ptr<TRouteSnapshot> MakeRoute(int Hops) {
  auto r = std::make_unique<TRouteSnapshot>();
  for (int i = 1; i <= Hops; ++i) {
    TRouteHopSnapshot h;
    h.Hop = i;
    h.Address = "10.9.0." + std::to_string(i);
    h.State = i == Hops ? rhsTarget : rhsRouter;
    h.LastLatency = i * 10;
    h.Latencies = {i * 10, i * 10 + 1};
    r->Hops.push_back(h);
  }
  return r;
}

class TRouteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_VIEWS_SESSION();
    Database = std::make_unique<TFreshDatabase>();
    Names = std::make_unique<TDnsCache>([] { return std::make_unique<TTableNames>(); });
    Frame = std::make_unique<TTestFrame>(wxSize(800, 360));
    Images = MakeStatusImageList(16);
    Helper = std::make_unique<TRouteViewHelper>(Frame->Page, Images.get());
    Helper->NameCache = Names.get();
  }
  void TearDown() override {
    Helper.reset();
    Frame.reset();
    Names.reset();
    Database.reset();
  }
  PArborixNode Row(uint32_t Index) {
    for (PArborixNode n = Helper->Tree().GetFirst(); n; n = Helper->Tree().GetNext(n))
      if (n->Index == Index) return n;
    return nullptr;
  }
  std::string Text(uint32_t Row_, TColumnIndex Column) { return Helper->Tree().GetText(Row(Row_), Column); }
  int32_t Image(uint32_t Row_) {
    bool ghosted = false;
    int32_t index = -1;
    Helper->Tree().OnGetImageIndex(&Helper->Tree(), Row(Row_), ikNormal, rcHop, ghosted, index);
    return index;
  }
  // What the address box's owner sees when the user picks item Index from its list.
  void Pick(int Index) {
    wxComboBox* box = Helper->AddressBox();
    box->SetSelection(Index);
    wxCommandEvent pick(wxEVT_COMBOBOX, box->GetId());
    pick.SetEventObject(box);
    pick.SetInt(Index);
    box->GetEventHandler()->ProcessEvent(pick);
  }
  // Types into the address box and presses Enter, as a person would.
  void Type(const std::string& Text) {
    Helper->FocusAddress();
    Session().Pump(50);
    Session().TypeText(Text);
    Session().Key(XK_Return);
    Session().Pump(50);
  }
  // Starts the trace with the tracer's thread inside the chain's source namespace.
  void StartInside(TNetNamespace& Ns, const std::string& Target) {
    TInsideNamespace inside(Ns);
    ASSERT_TRUE(inside.Ok()) << inside.Error();
    Helper->StartTrace(Target, "");
  }

  std::unique_ptr<TFreshDatabase> Database;
  std::unique_ptr<TDnsCache> Names;
  std::unique_ptr<TTestFrame> Frame;
  std::unique_ptr<TArborixImageList> Images;
  std::unique_ptr<TRouteViewHelper> Helper;
};

}  // namespace

TEST_F(TRouteFixture, TracesTheThreeHopsOfTheChain) {
  TRouteChain chain;
  PULSARIN_REQUIRE_ROUTE_CHAIN(chain);
  ASSERT_TRUE(Frame->Show());
  StartInside(chain.A, "10.202.3.1");
  ASSERT_NE(Helper->Tracer(), nullptr);
  ASSERT_TRUE(Session().WaitUntil([&] {
    const TRouteSnapshot* r = Helper->Route();
    return r && r->Hops.size() == 3 && r->Hops[2].Latencies.size() >= 2 &&
           Text(0, rcHostname) == "r1.chain.test" && Text(2, rcHostname) == "b.chain.test";
  }));
  const char* addresses[] = {"10.202.1.254", "10.202.2.254", "10.202.3.1"};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(i, rcHop), std::to_string(i + 1));
    EXPECT_EQ(Text(i, rcAddress), addresses[i]);
    EXPECT_TRUE(Text(i, rcLatency).ends_with(" ms")) << Text(i, rcLatency);
    EXPECT_EQ(Text(i, rcHistory), "");
    EXPECT_EQ(Image(i), siOnline) << "namespaces answer within the good threshold";
  }
  EXPECT_EQ(Text(1, rcHostname), "r2.chain.test");
  Helper->StopTrace();
  EXPECT_EQ(Helper->Tracer(), nullptr);
  EXPECT_EQ(Helper->Tree().RootNodeCount(), 3u) << "the grid keeps the last route";
  Helper->Reset();
  EXPECT_EQ(Helper->Route(), nullptr);
  EXPECT_EQ(Helper->Tree().RootNodeCount(), 0u);
}

TEST_F(TRouteFixture, ASilentRouterTimesOutInGrey) {
  TRouteChain chain;
  PULSARIN_REQUIRE_ROUTE_CHAIN(chain);
  ASSERT_TRUE(chain.Silence(chain.R1)) << chain.Error();
  Helper->ProbeTimeout = 300;
  ASSERT_TRUE(Frame->Show());
  StartInside(chain.A, "10.202.3.1");
  ASSERT_TRUE(Session().WaitUntil([&] {
    const TRouteSnapshot* r = Helper->Route();
    return r && r->Hops.size() == 3 && r->Hops[0].Latencies.size() >= 1;
  }));
  EXPECT_EQ(Text(0, rcAddress), "");
  EXPECT_EQ(Text(0, rcHostname), "Request timed out");
  EXPECT_EQ(Text(0, rcLatency), "\u2014");
  EXPECT_EQ(Image(0), siNoResult);
  TLumoraDrawingCanvas canvas;
  canvas.Font().Color = TLumoraWebColor::Black();
  Helper->Tree().OnPaintText(&Helper->Tree(), canvas, Row(0), rcAddress, ttNormal);
  EXPECT_EQ(canvas.Font().Color, WebColorFromTColor(0x808080, 255));
  canvas.Font().Color = TLumoraWebColor::Black();
  Helper->Tree().OnPaintText(&Helper->Tree(), canvas, Row(1), rcAddress, ttNormal);
  EXPECT_EQ(canvas.Font().Color, TLumoraWebColor::Black());
  EXPECT_EQ(Text(1, rcAddress), "10.202.2.254");
}

TEST_F(TRouteFixture, AGrowingRouteKeepsItsRowsAndAShrinkingOneIsRebuilt) {
  ASSERT_TRUE(Frame->Show());
  Helper->RouteUpdate(MakeRoute(5));
  ASSERT_EQ(Helper->Tree().RootNodeCount(), 5u);
  PArborixNode third = Row(2);
  Helper->Tree().SetSelected(third, true);
  Helper->RouteUpdate(MakeRoute(8));
  EXPECT_EQ(Helper->Tree().RootNodeCount(), 8u);
  EXPECT_EQ(Row(2), third);
  EXPECT_TRUE(Helper->Tree().Selected(third));
  EXPECT_EQ(Text(7, rcAddress), "10.9.0.8");
  EXPECT_EQ(Text(2, rcLatency), "30 ms");
  Helper->RouteUpdate(MakeRoute(3));
  EXPECT_EQ(Helper->Tree().RootNodeCount(), 3u);
  EXPECT_EQ(Helper->Tree().SelectedCount(), 0);

  // Images by state and latency against the thresholds (50 and 200 without a chosen host).
  auto route = std::make_unique<TRouteSnapshot>();
  const struct {
    TRouteHopState State;
    int32_t Latency;
    int32_t Image;
  } hops[] = {{rhsRouter, 10, 0},   {rhsRouter, 60, 1},     {rhsRouter, 250, 2}, {rhsRouter, -1, 3},
              {rhsNoAnswer, -1, 3}, {rhsUnreachable, 5, 2}, {rhsTarget, 12, 0}};
  int n = 0;
  for (const auto& h : hops) {
    TRouteHopSnapshot s;
    s.Hop = ++n;
    s.Address = h.State == rhsNoAnswer ? "" : "10.9.1." + std::to_string(n);
    s.State = h.State;
    s.LastLatency = h.Latency;
    route->Hops.push_back(s);
  }
  Helper->RouteUpdate(std::move(route));
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Image(i), hops[i].Image);
  }
}

TEST_F(TRouteFixture, PickingTheTracedHostAgainDoesNotRestart) {
  THostManager& m = GetHostManager();
  const int32_t one = m.AddHost("127.0.0.1", "one")->ID;
  const int32_t two = m.AddHost("127.0.0.2", "two")->ID;
  {
    TLockGuard g(m.LockObject());
    THost* h = m.FindByID(two);
    h->UseCustomSettings = true;
    h->ThresholdGood = 5;
    h->ThresholdDegraded = 9;
  }
  ASSERT_TRUE(Frame->Show());
  Helper->FillHostList();
  ASSERT_EQ(Helper->HostIDs(), (std::vector<int32_t>{one, two}));
  EXPECT_EQ(Helper->AddressBox()->GetString(1).utf8_string(), "two");
  Pick(0);
  EXPECT_EQ(Helper->SelectedHostID, one);
  TRouteTracerThread* first = Helper->Tracer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->TargetName(), "127.0.0.1");
  Pick(0);
  EXPECT_EQ(Helper->Tracer(), first) << "the same host: the trace goes on";
  Pick(1);
  ASSERT_NE(Helper->Tracer(), nullptr);
  EXPECT_EQ(Helper->Tracer()->TargetName(), "127.0.0.2");
  EXPECT_EQ(Helper->SelectedHostID, two);
  EXPECT_EQ(Helper->GoodThreshold(), 5) << "the host's own thresholds";
  EXPECT_EQ(Helper->DegradedThreshold(), 9);
  // Refilling keeps the chosen host's item selected; SelectHost picks one without tracing.
  Helper->FillHostList();
  EXPECT_EQ(Helper->AddressBox()->GetSelection(), 1);
  Helper->SelectHost(one);
  EXPECT_EQ(Helper->AddressBox()->GetSelection(), 0);
  EXPECT_EQ(Helper->Tracer()->TargetName(), "127.0.0.2");
  // Retrace without a tracer does nothing; Reset empties everything.
  Helper->Reset();
  Helper->Retrace();
  EXPECT_EQ(Helper->SelectedHostID, -1);
  EXPECT_EQ(Helper->AddressBox()->GetValue(), "");
}

TEST_F(TRouteFixture, ATypedNameThatDoesNotResolveStartsNothing) {
  std::atomic<int> asked{0};
  Helper->Resolve = [&](const std::string& Target, TIPAddr&) {
    EXPECT_EQ(Target, "no-such-host.invalid");
    ++asked;
    return false;
  };
  ASSERT_TRUE(Frame->Show());
  Helper->RouteUpdate(MakeRoute(2));
  Type("  no-such-host.invalid ");
  ASSERT_TRUE(Session().WaitUntil([&] { return asked == 1 && !Helper->Resolving(); }));
  Session().Pump(100);
  EXPECT_EQ(Helper->Tracer(), nullptr);
  EXPECT_EQ(Helper->Tree().RootNodeCount(), 2u) << "the grid keeps what it showed";
  EXPECT_EQ(Helper->SelectedHostID, -1);
  // A typed address literal needs no look-up.
  Type("127.0.0.1");
  ASSERT_NE(Helper->Tracer(), nullptr);
  EXPECT_EQ(asked, 1);
}

TEST_F(TRouteFixture, ASlowLookUpNeitherHoldsTheWindowNorOutrunsANewerTarget) {
  auto slow = std::make_shared<TSlowResolver>();
  Helper->Resolve = [slow](const std::string&, TIPAddr& A) { return slow->Answer(A); };
  ASSERT_TRUE(Frame->Show());
  Type("slow.example");
  ASSERT_TRUE(Session().WaitUntil([&] { return slow->Calls == 1; }));
  EXPECT_TRUE(Helper->Resolving());
  // The window goes on: a timer ticks while the look-up hangs.
  TLumoraTimer ticker(20);
  int ticks = 0;
  ticker.OnTimer = [&] { ++ticks; };
  ticker.SetEnabled(true);
  ASSERT_TRUE(Session().WaitUntil([&] { return ticks >= 3; }));
  // The user picks another target meanwhile; the late answer must not replace it.
  Type("127.0.0.1");
  ASSERT_NE(Helper->Tracer(), nullptr);
  TRouteTracerThread* tracer = Helper->Tracer();
  slow->Release();
  Session().Pump(300);
  EXPECT_EQ(Helper->Tracer(), tracer);
  EXPECT_EQ(Helper->Tracer()->TargetName(), "127.0.0.1");

  // A look-up still running when the page goes away: its answer finds no helper.
  auto slower = std::make_shared<TSlowResolver>();
  Helper->Resolve = [slower](const std::string&, TIPAddr& A) { return slower->Answer(A); };
  Type("slower.example");
  ASSERT_TRUE(Session().WaitUntil([&] { return slower->Calls == 1; }));
  Helper.reset();
  slower->Release();
  Session().Pump(300);
}

TEST_F(TRouteFixture, LeavingDuringAnUnansweredProbeEndsTheTracerAtOnce) {
  TRouteChain chain;
  PULSARIN_REQUIRE_ROUTE_CHAIN(chain);
  ASSERT_TRUE(chain.IgnoreEcho(chain.B)) << chain.Error();
  // A probe that would wait ten minutes for the silent target: stopping must not wait for it.
  Helper->ProbeTimeout = 600000;
  ASSERT_TRUE(Frame->Show());
  StartInside(chain.A, "10.202.3.1");
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->Route() && Helper->Route()->Hops.size() == 2; }));
  Session().Pump(200);  // the probe of hop 3 is out now
  const TRouteSnapshot* last = Helper->Route();
  Helper->StopTrace();
  EXPECT_EQ(Helper->Tracer(), nullptr);
  // Nothing the tracer had queued reaches the grid afterwards.
  Session().Pump(500);
  EXPECT_EQ(Helper->Route(), last);
  EXPECT_EQ(Helper->Tree().RootNodeCount(), 2u);
  // The same when the page (and the helper) goes during the probe.
  Helper->Reset();
  StartInside(chain.A, "10.202.3.1");
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->Route() && Helper->Route()->Hops.size() == 2; }));
  Helper.reset();
  Session().Pump(300);
}
