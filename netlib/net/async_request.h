// The request manager: many concurrent exchanges on one asynchronous engine, with admission and deadlines.
//
// A request is a small state machine that owns at most one engine handle and is advanced by Step. The
// manager keeps requests in arrival order, admits them up to MaxActive (0: no limit), steps every admitted
// request on every Service, frees the finished ones and says how long its caller may sleep. The caller pumps
// both Service and the engine's Poll in its own loop; everything runs on that one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVantroAsyncEngine;
class TVantroAsyncHandle;

// A Deadline meaning "no wish to be stepped at any particular time".
constexpr uint64_t kNoDeadline = UINT64_MAX;

class TVantroAsyncRequest {
 public:
  TVantroAsyncRequest() = default;
  TVantroAsyncRequest(const TVantroAsyncRequest&) = delete;
  TVantroAsyncRequest& operator=(const TVantroAsyncRequest&) = delete;
  // Detaches the handle.
  virtual ~TVantroAsyncRequest();

  // Advances the request; Now is the manager's tick of this service. Called on every service while the
  // request is admitted and not done.
  virtual void Step(uint64_t Now) = 0;

  // When the request has a handle: forgets it, clears its callbacks and marks it closed, so that the
  // engine frees it at the end of its next poll without calling anyone.
  void DetachHandle();

  bool Active() const { return Active_; }
  TVantroAsyncHandle* Handle() const { return Handle_; }
  bool Done() const { return Done_; }
  bool Urgent() const { return Urgent_; }
  uint64_t Deadline() const { return Deadline_; }

 protected:
  void SetHandle(TVantroAsyncHandle* Handle) { Handle_ = Handle; }
  // Once done, the manager removes and frees the request at the end of the current service.
  void SetDone() { Done_ = true; }
  // An urgent request is admitted even when the limit is reached (a failure before it could start).
  void SetUrgent(bool Value) { Urgent_ = Value; }
  // The tick at which the request wants to be stepped again; 0 asks for the next service at once,
  // kNoDeadline for none. Deadlines only shape the wait a service reports.
  void SetDeadline(uint64_t Value) { Deadline_ = Value; }

 private:
  friend class TVantroAsyncRequestManager;
  bool Active_ = false;
  TVantroAsyncHandle* Handle_ = nullptr;
  bool Done_ = false;
  bool Urgent_ = false;
  uint64_t Deadline_ = kNoDeadline;
};

class TVantroAsyncRequestManager {
 public:
  // Raises EVantroException "NAME: an async manager needs an engine" when Engine is null.
  TVantroAsyncRequestManager(TVantroAsyncEngine* Engine, std::string Name);
  TVantroAsyncRequestManager(const TVantroAsyncRequestManager&) = delete;
  TVantroAsyncRequestManager& operator=(const TVantroAsyncRequestManager&) = delete;
  // Frees every request still in the list, without completion callbacks.
  virtual ~TVantroAsyncRequestManager();

  // Appends the request; the manager owns it from now on. Returns it.
  TVantroAsyncRequest* Add(std::unique_ptr<TVantroAsyncRequest> Request);
  // Requests in the list that are not done (admitted or waiting).
  int ActiveCount() const;
  // Steps the requests present now (those added meanwhile wait for the next service), frees the done ones
  // and returns the milliseconds until the nearest deadline: 2147483647 when there is none, 0 when it has
  // come. Raises EVantroException when called from inside one of its own steps. An exception from a step
  // leaves with the done requests of this service not yet removed.
  int32_t Service(uint64_t Now);

  TVantroAsyncEngine* Engine() const { return Engine_; }
  uint64_t Now() const { return Now_; }
  const std::string& Name() const { return Name_; }
  int32_t MaxActive() const { return MaxActive_; }
  void SetMaxActive(int32_t Value) { MaxActive_ = Value; }
  int RequestCount() const { return static_cast<int>(Requests_.size()); }

 protected:
  // Frees every request now, without callbacks (for destructors of derived managers that must free their
  // requests before their own parts go).
  void FreeRequests() { Requests_.clear(); }

 private:
  void Admit(size_t Last);

  TVantroAsyncEngine* Engine_;
  std::vector<std::unique_ptr<TVantroAsyncRequest>> Requests_;
  bool Servicing_ = false;
  uint64_t Now_ = 0;
  std::string Name_;
  int32_t MaxActive_ = 0;
};
