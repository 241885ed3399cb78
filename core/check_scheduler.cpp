// The probe scheduler's loop, its TCP probe requests and its HTTP(S) probes with redirects.
#include "core/check_scheduler.h"

#include "base/date_time.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/ip_addr.h"
#include "core/unicode_text.h"
#include "netlib/http/async.h"
#include "netlib/http/protocol.h"
#include "netlib/http/tls_async.h"
#include "netlib/net/async.h"
#include "netlib/net/async_request.h"
#include "netlib/net/sys_types.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

namespace {

constexpr int32_t kMaxRedirects = 3;
constexpr int64_t kProbeBodyLimit = 1048576;
constexpr int32_t kMaxConnectMs = 5000;
constexpr int32_t kForever = 2147483647;

// The connect target of a job: the address literal with its zone as the scope identifier.
TEndpoint EndpointOf(const TCheckJob& Job) {
  TEndpoint ep;
  ep.Port = static_cast<uint16_t>(std::clamp(Job.Port, 0, 65535));
  TIPAddr a;
  if (TryParseIPAddr(Job.Address, a)) {
    ep.IsIPv6 = a.Family == atIPv6;
    ep.ScopeId = a.ScopeID;
    a.ScopeID = 0;
    ep.Address = IPAddrToStr(a);
  } else {
    ep.IsIPv6 = Job.Address.find(':') != std::string::npos;
    ep.Address = Job.Address;
  }
  return ep;
}

// An address literal as it goes inside the brackets of a URL: the zone's "%" written as "%25", so that
// the URL parser never confuses a zone such as "253" with an escaped one.
std::string UrlZoneForm(const std::string& Address) {
  const size_t percent = Address.find('%');
  if (percent == std::string::npos) return Address;
  return Address.substr(0, percent) + "%25" + Address.substr(percent + 1);
}

// One TCP probe: a connect on the scheduler's engine, judged when it completes, fails or runs out of time.
class TTcpProbeRequest : public TVantroAsyncRequest {
 public:
  TTcpProbeRequest(TCheckSchedulerThread& Scheduler, TVantroAsyncEngine& Engine, TCheckJob Job)
      : Scheduler_(Scheduler), Engine_(Engine), Job_(std::move(Job)) {}

  void Step(uint64_t Now) override {
    if (!Started_) {
      Started_ = true;
      Until_ = Now + static_cast<uint64_t>(std::max(Job_.TimeoutMs, 1));
      SetDeadline(Until_);
      try {
        TVantroAsyncTcp* h = Engine_.NewTcp();
        h->OnConnect = [this](TVantroAsyncHandle*) {
          Outcome_ = coOk;
          SetDeadline(0);
        };
        h->OnError = [this](TVantroAsyncHandle*, int32_t Code) {
          Outcome_ = CheckOutcomeOfErrno(Code);
          SetHandle(nullptr);  // the engine frees it after this callback
          SetDeadline(0);
        };
        SetHandle(h);
        h->Connect(EndpointOf(Job_));
      } catch (const std::exception&) {
        Outcome_ = coFailed;
        SetDeadline(0);
      }
      return;
    }
    if (Outcome_ == coNone) {
      if (Now < Until_) return;
      Outcome_ = coTimedOut;
    }
    Scheduler_.AddResult(Job_, Outcome_, 0);
    DetachHandle();
    SetDone();
  }

 private:
  TCheckSchedulerThread& Scheduler_;
  TVantroAsyncEngine& Engine_;
  TCheckJob Job_;
  bool Started_ = false;
  uint64_t Until_ = 0;
  TCheckOutcome Outcome_ = coNone;
};

}  // namespace

// One HTTP request of a probe; redirects change its job.
struct TCheckSchedulerThread::THttpProbeState {
  TCheckJob Job;
  int32_t RedirectCount = kMaxRedirects;  // redirects still allowed
  uint64_t Deadline = 0;                  // the whole probe ends by this tick
  std::string CurrentUrl;                 // this request's URL when a redirect led to another host
};

TCheckOutcome CheckOutcomeOfErrno(int32_t Code) {
  switch (Code) {
    case ECONNREFUSED:
      return coRefused;
    case ETIMEDOUT:
      return coTimedOut;
    default:
      return coFailed;
  }
}

TCheckSchedulerThread::TCheckSchedulerThread(TCheckHandOver& HandOver)
    : TWaitableThread("check scheduler"), HandOver_(HandOver) {}

TCheckSchedulerThread::~TCheckSchedulerThread() {
  TerminateAndWait();
  FreeEngine();
}

std::string TCheckSchedulerThread::LastLoopError() const {
  TLockGuard g(ErrorLock_);
  return LastLoopError_;
}

void TCheckSchedulerThread::ReportLoopError(const std::string& Text) {
  {
    TLockGuard g(ErrorLock_);
    LastLoopError_ = Text;
  }
  ++LoopErrors_;
  LogError("check scheduler", Text);
}

void TCheckSchedulerThread::FreeEngine() {
  // Managers before the engine their requests' handles live in; unfinished requests go without callbacks.
  TcpManager_.reset();
  Http_.reset();
  Engine_.reset();
  HttpStates_.clear();
}

void TCheckSchedulerThread::AddResult(const TCheckJob& Job, TCheckOutcome Outcome, int32_t StatusCode) {
  Results_.push_back({Job.HostID, Job.CheckID, Outcome, StatusCode});
}

void TCheckSchedulerThread::Run() {
  try {
    Engine_ = std::make_unique<TVantroAsyncEngine>();
    Http_ = std::make_unique<TVantroHttpsAsync>(Engine_.get());
    TcpManager_ = std::make_unique<TVantroAsyncRequestManager>(Engine_.get(), "checks/tcp");
  } catch (const std::exception& e) {
    ReportLoopError(std::string("cannot start: ") + e.what());
    FreeEngine();
    return;
  }
  uint64_t nextCollect = 0;
  while (!Terminated()) {
    int32_t sleep;
    try {
      sleep = Turn(nextCollect);
    } catch (const std::exception& e) {
      ReportLoopError(e.what());
      sleep = 1000;
    } catch (...) {
      ReportLoopError("unknown exception");
      sleep = 1000;
    }
    if (Terminated()) break;
    if (Engine_->HandleCount() > 0) {
      try {
        Engine_->Poll(sleep);
      } catch (...) {
        // An interrupted or failed poll only ends this turn early.
      }
    } else if (WakeEvent.WaitFor(std::max(sleep, 1)) == wrSignaled && Terminated()) {
      break;
    }
  }
  FreeEngine();
}

int32_t TCheckSchedulerThread::Turn(uint64_t& NextCollect) {
  const uint64_t now = GetTickCount64();
  int32_t wait = kForever;
  if (now >= NextCollect) {
    Jobs_.clear();
    HandOver_.CollectDueChecks(now, Pending_, Jobs_, wait);
    NextCollect = now + static_cast<uint64_t>(std::min(wait, 1000));
    for (const TCheckJob& job : Jobs_) {
      Pending_[CheckJobKey(job.HostID, job.CheckID)] = true;
      StartJob(job, now);
    }
  } else {
    wait = static_cast<int32_t>(std::min<uint64_t>(NextCollect - now, kForever));
  }
  const int before = TcpManager_->RequestCount() + Http_->RequestCount();
  const int32_t serviceWait = std::min(TcpManager_->Service(now), Http_->Service(now));
  if (!Results_.empty()) {
    // Taken out first: a hand-over that fails loses these results (the probes run again) rather than
    // applying them twice.
    std::vector<TCheckProbeResult> results;
    results.swap(Results_);
    for (const TCheckProbeResult& r : results) Pending_.erase(CheckJobKey(r.HostID, r.CheckID));
    HandOver_.ApplyCheckResults(results);
  }
  // Finished requests left their connections closed but not yet freed: the engine frees them at the end of
  // its next turn. A server that waits for the client to hang up before it takes its next connection must not
  // wait for the loop's sleep, so that turn comes at once.
  if (TcpManager_->RequestCount() + Http_->RequestCount() < before && Engine_->HandleCount() > 0) return 0;
  const bool busy = Engine_->HandleCount() > 0 || TcpManager_->ActiveCount() > 0 || Http_->ActiveCount() > 0;
  return std::max(0, std::min({busy ? 250 : 1000, wait, serviceWait}));
}

void TCheckSchedulerThread::StartJob(const TCheckJob& Job, uint64_t Now) {
  if (Job.Kind == ckTcp) {
    TcpManager_->Add(std::make_unique<TTcpProbeRequest>(*this, *Engine_, Job));
    return;
  }
  try {
    StartHttpProbe(Job, kMaxRedirects, Now + static_cast<uint64_t>(std::max(Job.TimeoutMs, 0)), "");
  } catch (const std::exception&) {
    // A probe that cannot even be started is a failed probe, never a lost one.
    AddResult(Job, coFailed, 0);
  }
}

void TCheckSchedulerThread::StartHttpProbe(const TCheckJob& Job, int32_t RedirectCount, uint64_t Deadline,
                                           const std::string& Url) {
  const uint64_t now = GetTickCount64();
  if (Deadline <= now) {
    AddResult(Job, coTimedOut, 0);
    return;
  }
  const int32_t left = static_cast<int32_t>(std::min<uint64_t>(Deadline - now, kForever));
  const bool useUrlHost = !Url.empty() || IsAddressLiteral(Job.HostName);
  const std::string url =
      !Url.empty() ? Url : BuildCheckUrl(UrlZoneForm(Job.Address), Job.Scheme, Job.Port, Job.Path);

  Http_->Timeout = left;
  Http_->TotalTimeout = left;
  Http_->ConnectTimeout = std::min(left, kMaxConnectMs);
  Http_->MaxBodySize = kProbeBodyLimit;
  Http_->ServerName = useUrlHost ? std::string() : Job.HostName;
  TVantroHttpAsyncRequest* request =
      Job.Method == cmHead && Job.Contains.empty() ? Http_->Head(url) : Http_->Get(url);
  if (!useUrlHost) {
    std::string host = Job.HostName;
    if (Job.Port != DefaultSchemePort(Job.Scheme)) host += ":" + std::to_string(Job.Port);
    request->RequestHeaders().Add("Host", host);
  }
  auto state = std::make_unique<THttpProbeState>();
  state->Job = Job;
  state->RedirectCount = RedirectCount;
  state->Deadline = Deadline;
  state->CurrentUrl = Url;
  request->UserData = state.get();
  HttpStates_.push_back(std::move(state));
  request->OnDone = [this](TVantroHttpAsyncRequest* R) { HttpProbeDone(R); };
  request->OnError = [this](TVantroHttpAsyncRequest* R) { HttpProbeFailed(R); };
}

std::unique_ptr<TCheckSchedulerThread::THttpProbeState> TCheckSchedulerThread::TakeState(
    TVantroHttpAsyncRequest* Request) {
  auto* wanted = static_cast<THttpProbeState*>(Request->UserData);
  Request->UserData = nullptr;
  const auto it = std::find_if(HttpStates_.begin(), HttpStates_.end(),
                               [&](const std::unique_ptr<THttpProbeState>& S) { return S.get() == wanted; });
  if (it == HttpStates_.end()) return nullptr;
  std::unique_ptr<THttpProbeState> state = std::move(*it);
  HttpStates_.erase(it);
  return state;
}

void TCheckSchedulerThread::HttpProbeDone(TVantroHttpAsyncRequest* Request) {
  const std::unique_ptr<THttpProbeState> state = TakeState(Request);
  if (!state) return;
  const int32_t status = Request->StatusCode();
  if (status >= 300 && status <= 399 && state->RedirectCount > 0) {
    std::string next;
    if (FollowLocation(Request, *state, next)) {
      try {
        StartHttpProbe(state->Job, state->RedirectCount - 1, state->Deadline, next);
      } catch (const std::exception&) {
        AddResult(state->Job, coFailed, 0);
      }
      return;
    }
  }
  if (status != state->Job.ExpectedStatus)
    AddResult(state->Job, coBadStatus, status);
  else if (!state->Job.Contains.empty() &&
           !ContainsTextIgnoringCase(Request->ResponseText(), state->Job.Contains))
    AddResult(state->Job, coContentMismatch, status);
  else
    AddResult(state->Job, coOk, status);
}

void TCheckSchedulerThread::HttpProbeFailed(TVantroHttpAsyncRequest* Request) {
  const std::unique_ptr<THttpProbeState> state = TakeState(Request);
  if (!state) return;
  AddResult(state->Job, CheckOutcomeOfErrno(Request->LastErrorCode()), 0);
}

bool TCheckSchedulerThread::FollowLocation(TVantroHttpAsyncRequest* Request, THttpProbeState& State,
                                           std::string& NewUrl) {
  NewUrl.clear();
  const std::string location(Trim(Request->ResponseHeaders().GetValue("Location")));
  if (location.empty()) return false;
  if (location[0] == '/' && !location.starts_with("//")) {
    if (!State.CurrentUrl.empty()) {
      TVantroUrl current;
      if (!TryParseUrl(State.CurrentUrl, current)) return false;
      NewUrl = current.Scheme + "://" + UrlAuthorityWithZone(current) + location;
    } else {
      State.Job.Path = location;
    }
    return true;
  }
  TVantroUrl target;
  if (!TryParseUrl(location, target)) return false;
  // A server never knows the zone it is reached through: its own link-local address without one is still
  // this host on the same link.
  const std::string_view jobAddress = State.Job.Address;
  const bool sameLinkLocal = target.IsIPv6 && target.Zone.empty() &&
                             jobAddress.find('%') != std::string::npos &&
                             SameText(target.Host, jobAddress.substr(0, jobAddress.find('%')));
  if (SameText(target.Host, State.Job.HostName) || SameText(target.Host, State.Job.Address) ||
      sameLinkLocal) {
    State.Job.Scheme = SameText(target.Scheme, "https") ? csHttps : csHttp;
    State.Job.Port = target.Port;
    State.Job.Path = target.PathAndQuery.empty() ? "/" : target.PathAndQuery;
    return true;
  }
  NewUrl = location;
  return true;
}
