// Admission, stepping and deadline arithmetic of the request manager.
#include "netlib/net/async_request.h"

#include "netlib/net/async.h"
#include "netlib/net/sys_types.h"

#include <algorithm>

// Advances a list of requests in arrival order, one Step each per service. Service admits up to
// the limit, steps, erases finished requests, admits again into the freed places and turns the
// nearest deadline into the wait it returns. The manager owns the requests but the engine owns
// their handles, so a request gives its handle up by clearing the callbacks and marking it closed,
// not by deleting it.
TVantroAsyncRequest::~TVantroAsyncRequest() { DetachHandle(); }

void TVantroAsyncRequest::DetachHandle() {
  if (Handle_ == nullptr) return;
  TVantroAsyncHandle* h = Handle_;
  Handle_ = nullptr;
  h->OnConnect = nullptr;
  h->OnReadable = nullptr;
  h->OnWritable = nullptr;
  h->OnError = nullptr;
  h->Close();
}

TVantroAsyncRequestManager::TVantroAsyncRequestManager(TVantroAsyncEngine* Engine, std::string Name)
    : Engine_(Engine), Name_(std::move(Name)) {
  if (Engine_ == nullptr) throw EVantroException(Name_ + ": an async manager needs an engine");
}

TVantroAsyncRequestManager::~TVantroAsyncRequestManager() = default;

TVantroAsyncRequest* TVantroAsyncRequestManager::Add(std::unique_ptr<TVantroAsyncRequest> Request) {
  TVantroAsyncRequest* raw = Request.get();
  Requests_.push_back(std::move(Request));
  return raw;
}

int TVantroAsyncRequestManager::ActiveCount() const {
  return static_cast<int>(
      std::count_if(Requests_.begin(), Requests_.end(), [](const auto& r) { return !r->Done_; }));
}

void TVantroAsyncRequestManager::Admit(size_t Last) {
  int count = 0;
  for (const auto& r : Requests_)
    if (r->Active_ && !r->Done_) ++count;
  for (size_t i = 0; i <= Last && i < Requests_.size(); ++i) {
    TVantroAsyncRequest* r = Requests_[i].get();
    if (r->Active_ || r->Done_) continue;
    if (r->Urgent_) {
      r->Active_ = true;
    } else if (count < MaxActive_) {
      r->Active_ = true;
      ++count;
    }
  }
}

int32_t TVantroAsyncRequestManager::Service(uint64_t Now) {
  if (Servicing_)
    throw EVantroException(Name_ + ": Service is already running: a handler must not pump its own manager");
  Servicing_ = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{Servicing_};
  Now_ = Now;

  const bool limited = MaxActive_ > 0;
  if (Requests_.empty()) return 2147483647;
  // Fixed before stepping, so requests added by a step wait for the next service.
  const size_t last = Requests_.size() - 1;
  if (limited) Admit(last);
  for (size_t i = 0; i <= last && i < Requests_.size(); ++i) {
    TVantroAsyncRequest* r = Requests_[i].get();
    if (r->Done_ || (limited && !r->Active_)) continue;
    r->Active_ = true;
    r->Step(Now);
  }
  // Erased only after the loop, so no request is freed during its own Step.
  for (size_t i = Requests_.size(); i-- > 0;) {
    if (Requests_[i]->Done_) Requests_.erase(Requests_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (limited && !Requests_.empty()) Admit(Requests_.size() - 1);

  uint64_t nearest = kNoDeadline;
  for (const auto& r : Requests_) {
    // Waiting requests cannot be stepped, so their deadlines must not shorten the sleep.
    if (limited && !r->Active_) continue;
    nearest = std::min(nearest, r->Deadline_);
  }
  if (nearest == kNoDeadline) return 2147483647;
  // Tested first because the unsigned subtraction below would wrap. At Now 1000 a deadline of 1250
  // gives 250.
  if (nearest <= Now) return 0;
  return static_cast<int32_t>(std::min<uint64_t>(nearest - Now, 2147483647));
}
