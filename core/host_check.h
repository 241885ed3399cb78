// A host's extra probes (TCP connects, HTTP and HTTPS requests), their summary and the EXTRA_CHECKS JSON.
//
// Each host owns one THostChecks: its probes in display order, one probe interval for all of them, the next
// identifier to give, and the stored entries of probe kinds this version does not know (kept and written
// back, never run). The probe dialogs edit copies and hand them back through AssignKeepingState; the
// scheduler works on TCheckJob copies and returns TCheckProbeResult values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TCheckKind : uint8_t { ckTcp, ckHttp };
enum TCheckScheme : uint8_t { csHttp, csHttps };
enum TCheckMethod : uint8_t { cmGet, cmHead };
// coNone before the first run; every member from coRefused to coFailed is a failing outcome.
enum TCheckOutcome : uint8_t {
  coNone,
  coOk,
  coRefused,
  coTimedOut,
  coBadStatus,
  coContentMismatch,
  coUnresolved,
  coFailed
};

inline bool IsFailingOutcome(TCheckOutcome Outcome) { return Outcome >= coRefused && Outcome <= coFailed; }

// One probe: its configuration (ID to Contains) and the state of its last run (LastOutcome to NextDue).
class THostCheck {
 public:
  int32_t ID = 0;  // unique within the host, from 1; 0 before one is given
  TCheckKind Kind = ckTcp;
  int32_t Port = 80;
  TCheckScheme Scheme = csHttp;  // HTTP probes only
  std::string Path = "/";        // HTTP only; begins with "/" after loading, may carry a query
  TCheckMethod Method = cmGet;   // HTTP only
  int32_t ExpectedStatus = 200;  // HTTP only, 100..599
  std::string Contains;          // HTTP only: text the body must contain; empty for no test

  TCheckOutcome LastOutcome = coNone;
  int32_t LastStatusCode = 0;
  int32_t ConsecutiveFailures = 0;
  uint64_t NextDue = 0;  // tick count at which the probe is due; 0 = at once

  // Copies Kind to Contains (not the ID, not the state).
  void AssignConfig(const THostCheck& Source);
  // Copies LastOutcome, LastStatusCode, ConsecutiveFailures and NextDue.
  void AssignState(const THostCheck& Source);
  // Kind and Port equal and, for HTTP probes, Scheme, Path, Method, ExpectedStatus and Contains (exactly).
  bool SameConfig(const THostCheck& Other) const;
  // The whole time budget of one run: min(IntervalSecs * 1000, 10000 for HTTP or 5000 for TCP), at least 1.
  int32_t TimeoutMs(int32_t IntervalSecs) const;
  bool IsFailing() const { return IsFailingOutcome(LastOutcome); }
  // Failing more than once in a row.
  bool IsConfirmedFailing() const { return IsFailing() && ConsecutiveFailures > 1; }
  // The URL of an HTTP probe, or "host:port" ("[v6]:port") of a TCP probe.
  std::string TargetText(std::string_view HostAddress) const;
};

// The counts of a host's probes and its first failing probe (fields 5-8 are zero when none fails).
struct TCheckSummary {
  int32_t Count = 0;
  int32_t OkCount = 0;
  int32_t FailingCount = 0;
  bool ConfirmedFailing = false;
  TCheckKind FailKind = ckTcp;
  int32_t FailPort = 0;
  TCheckOutcome FailOutcome = coNone;
  int32_t FailStatusCode = 0;
};

// One due probe handed to the scheduler thread.
struct TCheckJob {
  int32_t HostID = 0;
  int32_t CheckID = 0;
  TCheckKind Kind = ckTcp;
  std::string Address;   // the resolved address that is connected to
  std::string HostName;  // the host as entered: the HTTP "Host" header and the TLS server name
  int32_t Port = 0;
  TCheckScheme Scheme = csHttp;
  std::string Path;
  TCheckMethod Method = cmGet;
  int32_t ExpectedStatus = 200;
  std::string Contains;
  int32_t TimeoutMs = 0;
};

// One finished probe handed back.
struct TCheckProbeResult {
  int32_t HostID = 0;
  int32_t CheckID = 0;
  TCheckOutcome Outcome = coNone;
  int32_t StatusCode = 0;  // 0 for TCP probes and failures before a response
};

// A host's probes. Identifiers stay unique and positive; NextID is greater than every identifier unless the
// largest identifier (2147483647) is in use, in which case new probes take the lowest free identifier.
class THostChecks {
 public:
  THostChecks() = default;
  // A deep copy, state included.
  THostChecks(const THostChecks& Other);
  THostChecks& operator=(const THostChecks& Other);
  THostChecks(THostChecks&&) noexcept = default;
  THostChecks& operator=(THostChecks&&) noexcept = default;

  std::vector<std::unique_ptr<THostCheck>> Items;
  int32_t Interval = 30;  // seconds, 1..86400
  int32_t NextID = 1;
  std::vector<std::string> Preserved;  // compact JSON objects of unknown kinds

  // No probes, no preserved entries, Interval 30, NextID 1.
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  THostCheck* Find(int32_t ID) const;
  // Appends a probe of that kind with the defaults, the next identifier and the kind's default port.
  THostCheck* Add(TCheckKind Kind);
  // Replaces this list by a copy of Source; a probe whose configuration is unchanged (same ID, SameConfig)
  // keeps its state here, every other probe takes Source's state. Nothing happens when Source is this list.
  void AssignKeepingState(const THostChecks& Source);
  bool AnyConfirmedFailing() const;
  void GetSummary(TCheckSummary& Summary) const;
  TCheckSummary GetSummary() const {
    TCheckSummary s;
    GetSummary(s);
    return s;
  }
  // Reads the EXTRA_CHECKS text. Never raises: unreadable text leaves the list empty, out-of-range numbers
  // are clamped, missing or duplicate identifiers repaired, unknown kinds kept in Preserved.
  void LoadFromJson(std::string_view Text);
  // The EXTRA_CHECKS text: compact JSON, or empty when there are no probes and nothing preserved.
  std::string SaveToJson() const;

 private:
  int32_t LowestFreeID() const;
  void RepairIDs();
};

const char* CheckKindText(TCheckKind Kind);        // "tcp", "http"
const char* CheckSchemeText(TCheckScheme Scheme);  // "http", "https"
const char* CheckMethodText(TCheckMethod Method);  // "GET", "HEAD"
int32_t DefaultSchemePort(TCheckScheme Scheme);    // 80, 443
// The scheme's port for HTTP probes; 443 for TCP probes.
int32_t DefaultCheckPort(TCheckKind Kind, TCheckScheme Scheme);
// scheme "://" host (bracketed when it holds a colon) [":" port unless 0 or the scheme's own] path (with "/"
// put in front when missing).
std::string BuildCheckUrl(std::string_view Host, TCheckScheme Scheme, int32_t Port, std::string_view Path);
// True when Text is an IPv4 or IPv6 address literal.
bool IsAddressLiteral(std::string_view Text);
// The translated one-line summary: empty without probes, "%d/%d OK" or "-" when nothing fails, else the
// first failing probe ("TCP %d refused", "HTTP %d", "Content mismatch", ...).
std::string CheckSummaryText(const TCheckSummary& Summary);
