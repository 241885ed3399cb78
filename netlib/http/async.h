// Non-blocking HTTP/1.1 GET and HEAD requests on the asynchronous engine.
//
// TVantroHttpAsync is a request manager with HTTP defaults and a resolver created on first use. Each
// request resolves the URL's host on a resolver worker (literals at once), tries the addresses one after
// another, sends one request with "Connection: close" on a connection of its own, feeds the response to
// the parser and ends in its OnDone or OnError callback, after which the manager frees it.
//
// Request phases:
//   phCreated -> phResolving -> phConnecting (per address; back to phConnecting for the next address)
//   -> phSending -> phReceiving -> phCompleted, or phFailed from any phase.
// Callbacks of the engine only record a pending event (next address, completed, failed) and ask to be
// stepped at once; the next Step acts on it. Every failure text begins with "HTTP: ". Nothing raises for a
// network condition.
//
// The TLS variant derives from both classes and overrides Complete, SupportsScheme, StartExchange and
// ReadAvailable; the protected helpers below are what it builds on.
#pragma once

#include "base/bytes.h"
#include "netlib/http/protocol.h"
#include "netlib/net/async_request.h"
#include "netlib/net/sys_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TVantroAsyncEngine;
class TVantroAsyncHandle;
class TVantroAsyncResolver;
class TVantroResolveHandle;
class TVantroHttpAsync;

enum TVantroHttpPhase : uint8_t {
  phCreated,
  phResolving,
  phConnecting,
  phSending,
  phReceiving,
  phCompleted,
  phFailed
};
enum TVantroHttpPendingEvent : uint8_t { peNone, peNextAddress, peCompleted, peFailed };

class TVantroHttpAsyncRequest : public TVantroAsyncRequest {
 public:
  using TRequestEvent = std::function<void(TVantroHttpAsyncRequest* Sender)>;

  explicit TVantroHttpAsyncRequest(TVantroHttpAsync* Owner);
  // Releases the resolve handle and detaches the socket without callbacks.
  ~TVantroHttpAsyncRequest() override;

  void Step(uint64_t Now) override;

  // Extra request headers; a "Host" (or any default header) set here replaces the default one. Takes effect
  // when set before the next service.
  TVantroHttpHeaders& RequestHeaders();

  // Results, valid inside the callbacks.
  int32_t StatusCode() const;
  const std::string& ReasonPhrase() const;
  const TVantroHttpHeaders& ResponseHeaders() const;
  std::string ResponseText() const;
  const TBytes& Body() const { return Body_; }
  const std::string& ErrorText() const { return ErrorText_; }
  // The errno value of the last failed connect (0 when none); the client's own time-outs leave it alone.
  int32_t LastErrorCode() const { return LastErrorCode_; }
  const std::string& LastAddress() const { return LastAddress_; }
  TVantroHttpPhase Phase() const { return Phase_; }
  const std::string& Method() const { return Method_; }
  const TVantroUrl& Url() const { return Url_; }
  TVantroHttpAsync* Owner() const { return Owner_; }

  void* UserData = nullptr;
  TRequestEvent OnDone;
  TRequestEvent OnError;

 protected:
  friend class TVantroHttpAsync;
  using TVantroAsyncRequest::SetDeadline;

  // Parses the URL and asks the resolver; early failures are reported at the next service.
  void Start(const std::string& Method, const std::string& UrlText, const TBytes& Body,
             const std::string& ContentType);
  virtual void Complete();
  // Only "http" here (ignoring ASCII case).
  virtual bool SupportsScheme(const std::string& Scheme);
  // The connection is up: builds the request bytes and starts sending them.
  virtual void StartExchange();
  // The handle's readable callback: receives and parses.
  virtual void ReadAvailable(TVantroAsyncHandle* Sender);

  // Deadline = Now + Ms (none for Ms <= 0), never later than the total deadline.
  void SetDeadline(uint64_t Now, int64_t Ms);
  // Records an event and asks the manager to step the request at once.
  void SetPending(TVantroHttpPendingEvent Event);
  // Records a failure text and the pending failure.
  void FailWith(const std::string& Text);
  void FailEarly(const std::string& Text);
  // The manager's tick of the last service, the time used inside engine callbacks.
  uint64_t Now() const;
  // Sends what the socket takes of SendBuffer_; when all is sent in the sending phase, moves on to
  // receiving. A short send waits for the writable callback.
  void SendPending();
  TBytes BuildRequestBytes();
  // Moves unparsed bytes to the front of RecvBuffer_ and doubles it when full.
  void MakeRoom();
  // Feeds RecvBuffer_[RecvPos_, RecvLen_) to the parser, collecting body bytes; sets the completed or
  // failed event when the parser says so.
  void RunParser();
  // The connection closed in order while receiving: the parser decides whether that ends the response.
  void FinishAtClose();
  // Whether the connection's end was announced (TLS close_notify), so that a body it delimits is whole.
  virtual bool EndAnnounced() const { return true; }

  TVantroHttpAsync* Owner_;
  std::string Method_;
  TVantroUrl Url_;
  std::unique_ptr<TVantroHttpRequest> Request_;
  TVantroResolveHandle* ResolveHandle_ = nullptr;
  TEndpointArray Addresses_;
  int32_t AddressIndex_ = 0;
  uint32_t ScopeId_ = 0;  // the interface of a zoned IPv6 literal host; 0 without a zone
  size_t RecvPos_ = 0;
  TBytes Body_;
  size_t BodyLen_ = 0;
  TBytes RequestBody_;
  std::string ContentType_;
  std::string UserAgent_;
  std::string User_;
  std::string Password_;
  int32_t ConnectTimeout_;
  int64_t MaxBodySize_;
  int32_t TotalTimeout_;
  uint64_t TotalDeadline_ = 0;
  std::string ErrorText_;
  std::string LastAddress_;
  int32_t LastErrorCode_ = 0;
  // Why the last address tried did not lead to an exchange; the final text when no address is left.
  std::string AttemptText_;
  TVantroHttpPhase Phase_ = phCreated;
  TVantroHttpPendingEvent PendingEvent_ = peNone;
  std::unique_ptr<TVantroHttpResponseParser> Parser_;
  TBytes SendBuffer_;
  size_t SendPos_ = 0;
  TBytes RecvBuffer_;
  size_t RecvLen_ = 0;
  int32_t Timeout_;

 private:
  void HandleResolved(uint8_t Status);
  void TryNextAddress();
  void HandleConnected(TVantroAsyncHandle* Sender);
  void HandleWritable(TVantroAsyncHandle* Sender);
  void HandleError(TVantroAsyncHandle* Sender, int32_t Code);
  void Fail();
  void ReleaseResolve();

  bool Stepped_ = false;
  bool ResolveDeadlineSet_ = false;
};

class TVantroHttpAsync : public TVantroAsyncRequestManager {
 public:
  // Raises EVantroException "HTTP: an async manager needs an engine" when Engine is null.
  explicit TVantroHttpAsync(TVantroAsyncEngine* Engine);
  // Frees the remaining requests (without callbacks), then the resolver when owned.
  ~TVantroHttpAsync() override;

  // A new GET or HEAD request, already in the manager; set UserData, OnDone, OnError and request headers
  // before the next service.
  TVantroHttpAsyncRequest* Get(const std::string& Url);
  TVantroHttpAsyncRequest* Head(const std::string& Url);
  TVantroHttpAsyncRequest* StartRequest(const std::string& Method, const std::string& Url, const TBytes& Body,
                                        const std::string& ContentType);

  // The resolver, created on first use with ResolverThreads workers.
  TVantroAsyncResolver* GetResolver();
  // Uses another resolver (owned when Owns) in place of the lazily created one; for requests made later.
  void SetResolver(TVantroAsyncResolver* Resolver, bool Owns);

  // Settings copied into every request when it is created.
  int32_t ResolverThreads = 1;
  int32_t Timeout = 10000;        // resolving, and inactivity while sending and receiving
  int32_t ConnectTimeout = 5000;  // per address
  int32_t TotalTimeout = 0;       // the whole exchange; 0 means none
  std::string UserAgent = "Vantro/1.0";
  std::string User;  // Basic authorisation when the URL carries none
  std::string Password;
  int64_t MaxBodySize = kHttpMaxBodySize;
  TVantroHttpAsyncRequest::TRequestEvent OnDone;
  TVantroHttpAsyncRequest::TRequestEvent OnError;

 protected:
  // The request factory.
  virtual std::unique_ptr<TVantroHttpAsyncRequest> CreateRequest();
  TVantroHttpAsyncRequest* NewRequest();

 private:
  TVantroAsyncResolver* Resolver_ = nullptr;
  std::unique_ptr<TVantroAsyncResolver> OwnedResolver_;  // Resolver_ when this manager owns it
};
