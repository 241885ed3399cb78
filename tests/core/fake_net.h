// Scripted echo and resolver for tests of the ping provider, the ping threads and the host manager.
#pragma once

#include "base/date_time.h"
#include "core/net_util.h"
#include "tests/support/display.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What every fake echo of a test shares: the script, the calls made, and a way to wait for them.
struct TFakeNet {
  struct TCall {
    std::string Target;
    uint32_t TimeoutMs;
    uint64_t Tick;
  };
  // Answers one echo: the reply to give. May block (see Block) or throw.
  std::function<TPingReply(const TIPAddr& Target, uint32_t TimeoutMs, int CallIndex)> Script;
  // Names the fake resolver knows, per family.
  std::map<std::string, TIPAddrList> V4, V6;

  std::mutex M;
  std::condition_variable Cv;
  std::vector<TCall> Calls;
  int Lookups = 0;
  bool Cancelled = false;

  // Waits until at least N echoes were made; false after TimeoutMs.
  bool WaitForCalls(size_t N, int TimeoutMs = kWaitMs) {
    std::unique_lock g(M);
    return Cv.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&] { return Calls.size() >= N; });
  }
  size_t CallCount() {
    std::lock_guard g(M);
    return Calls.size();
  }
  // For a script: blocks up to Ms or until the echo is cancelled; true when cancelled.
  bool Block(int Ms) {
    std::unique_lock g(M);
    return Cv.wait_for(g, std::chrono::milliseconds(Ms), [&] { return Cancelled; });
  }
};

class TFakePing : public TPing {
 public:
  explicit TFakePing(std::shared_ptr<TFakeNet> Net) : Net_(std::move(Net)) {}
  void EchoV4(uint32_t V4, uint32_t TimeoutMs, TPingReply& Reply) override {
    Run(MakeIPv4Addr(V4), TimeoutMs, Reply);
  }
  void EchoV6(const TIn6_addr& Addr, uint32_t ScopeID, uint32_t TimeoutMs, TPingReply& Reply) override {
    TIPAddr a = MakeIPv6Addr(Addr);
    a.ScopeID = ScopeID;
    Run(a, TimeoutMs, Reply);
  }
  uint8_t ResolvePhysical(const TIPAddr&, uint32_t, TMacAddr&) override { return 6; }
  void Cancel() override {
    std::lock_guard g(Net_->M);
    Net_->Cancelled = true;
    Net_->Cv.notify_all();
  }

 private:
  void Run(const TIPAddr& Target, uint32_t TimeoutMs, TPingReply& Reply) {
    int index;
    {
      std::lock_guard g(Net_->M);
      index = static_cast<int>(Net_->Calls.size());
      Net_->Calls.push_back({IPAddrToStr(Target), TimeoutMs, GetTickCount64()});
      Net_->Cv.notify_all();
    }
    if (Net_->Script)
      Reply = Net_->Script(Target, TimeoutMs, index);
    else
      Reply = TPingReply{kPingReply, 10, 64};
  }
  std::shared_ptr<TFakeNet> Net_;
};

class TFakeHostInfo : public THostInfo {
 public:
  explicit TFakeHostInfo(std::shared_ptr<TFakeNet> Net) : Net_(std::move(Net)) {}
  bool ReverseLookup(const TIPAddr&, std::string& Name, bool) override {
    Name.clear();
    return false;
  }
  bool Resolve(const std::string& Name, TAddrType Family, TIPAddrList& List) override {
    std::lock_guard g(Net_->M);
    ++Net_->Lookups;
    List.clear();
    const auto& table = Family == atIPv4 ? Net_->V4 : Net_->V6;
    const auto it = table.find(Name);
    if (it != table.end()) List = it->second;
    return !List.empty();
  }

 private:
  std::shared_ptr<TFakeNet> Net_;
};
