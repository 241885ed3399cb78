// The host registry: database rows, ping threads, tags, order and counts.
#include "core/host_manager.h"

#include "base/format.h"
#include "base/log.h"
#include "core/host_stats.h"
#include "core/ping_provider.h"
#include "core/ping_worker.h"
#include "core/process_limits.h"
#include "core/settings.h"
#include "core/storage.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

bool Contains(const std::vector<int32_t>& V, int32_t X) {
  return std::find(V.begin(), V.end(), X) != V.end();
}

}  // namespace

THostManager::THostManager() = default;

THostManager::~THostManager() {
  {
    // The writer calls into the manager: it goes first (an unfinished flush keeps its copies in the
    // manager, which the caller's last FlushStats writes).
    std::unique_ptr<TStatsWriterThread> writer;
    {
      TLockGuard g(StatsWriterLock_);
      writer = std::move(StatsWriter_);
    }
  }
  try {
    Stop();
  } catch (...) {
  }
  // Threads that ended by themselves may still be in the table.
  std::unordered_map<int32_t, std::unique_ptr<THostPingThread>> rest;
  {
    TLockGuard g(Lock_);
    rest.swap(Threads_);
  }
  for (auto& [id, t] : rest) t->Stop();
  rest.clear();
}

void THostManager::RebuildIndex() {
  ByID_.clear();
  for (const auto& h : Hosts_)
    if (h->ID != 0) ByID_.emplace(h->ID, h.get());
}

THost* THostManager::FindByID(int32_t HostID) {
  const auto it = ByID_.find(HostID);
  if (it != ByID_.end() && it->second->ID == HostID) return it->second;
  // Not indexed (an ID of 0, or one set from outside): the list decides.
  for (const auto& h : Hosts_)
    if (h->ID == HostID) return h.get();
  return nullptr;
}

THost* THostManager::FindByAddress(const std::string& Address) {
  for (const auto& h : Hosts_)
    if (h->Address == Address) return h.get();
  return nullptr;
}

bool THostManager::MatchesTagFilter(const THost& Host) const {
  if (TagFilter_.empty()) return true;
  for (int32_t t : Host.TagIDs)
    if (Contains(TagFilter_, t)) return true;
  return false;
}

TStatusGroup THostManager::StatusGroupOf(const THost& Host) const {
  return ::StatusGroupOf(Host.Status, Host.Paused || !Host.Enabled);
}

void THostManager::SaveHost(THost& Host) {
  const bool insert = Host.ID == 0;
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard dbLock(db);
    if (insert)
      db.Prepare(
          "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, "
          "THRESHOLD_GOOD, "
          "THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, EXTRA_CHECKS) VALUES (:ADDRESS, "
          ":DISPLAY_NAME, :ENABLED, :SORT_ORDER, :USE_CUSTOM_SETTINGS, :THRESHOLD_GOOD, :THRESHOLD_DEGRADED, "
          ":THRESHOLD_CRITICAL, :CREATED_AT, :PAUSED, :EXTRA_CHECKS)");
    else
      db.Prepare(
          "UPDATE HOST SET ADDRESS = :ADDRESS, DISPLAY_NAME = :DISPLAY_NAME, ENABLED = :ENABLED, "
          "SORT_ORDER = :SORT_ORDER, USE_CUSTOM_SETTINGS = :USE_CUSTOM_SETTINGS, THRESHOLD_GOOD = "
          ":THRESHOLD_GOOD, THRESHOLD_DEGRADED = :THRESHOLD_DEGRADED, THRESHOLD_CRITICAL = "
          ":THRESHOLD_CRITICAL, "
          "PAUSED = :PAUSED, EXTRA_CHECKS = :EXTRA_CHECKS WHERE ID = :ID");
    TSQLiteQueryGuard query(db);
    db.BindText("ADDRESS", Host.Address);
    if (Host.DisplayName.empty())
      db.BindNull("DISPLAY_NAME");
    else
      db.BindText("DISPLAY_NAME", Host.DisplayName);
    db.BindBool("ENABLED", Host.Enabled);
    db.BindInt("SORT_ORDER", Host.SortOrder);
    db.BindBool("USE_CUSTOM_SETTINGS", Host.UseCustomSettings);
    db.BindInt("THRESHOLD_GOOD", Host.ThresholdGood);
    db.BindInt("THRESHOLD_DEGRADED", Host.ThresholdDegraded);
    db.BindInt("THRESHOLD_CRITICAL", Host.ThresholdCritical);
    db.BindBool("PAUSED", Host.Paused);
    db.BindText("EXTRA_CHECKS", Host.Checks.SaveToJson());  // no probes: NULL
    if (insert)
      db.BindText("CREATED_AT", DateTimeToText(Host.CreatedAt));
    else
      db.BindInt("ID", Host.ID);
    db.Execute();
    if (insert) Host.ID = static_cast<int32_t>(db.LastInsertRowID());
  }
  // The caller holds the manager lock; the database lock is released by now.
  if (insert && std::any_of(Hosts_.begin(), Hosts_.end(), [&](const auto& h) { return h.get() == &Host; }))
    ByID_.emplace(Host.ID, &Host);
}

void THostManager::DeleteHostRow(THost& Host) {
  if (Host.ID == 0) return;
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard dbLock(db);
  db.Prepare("DELETE FROM HOST WHERE ID = :ID");
  TSQLiteQueryGuard query(db);
  db.BindInt("ID", Host.ID);
  db.Execute();
}

THost* THostManager::AddHost(const std::string& Address, const std::string& DisplayName) {
  TLockGuard g(Lock_);
  auto host = std::make_unique<THost>();
  host->Address = Address;
  host->DisplayName = DisplayName;
  host->SortOrder = Count();
  THost* h = host.get();
  Hosts_.push_back(std::move(host));
  try {
    SaveHost(*h);
  } catch (...) {
    // A host the database did not take is not shown as added.
    Hosts_.pop_back();
    RebuildIndex();
    throw;
  }
  if (Running_ && h->Enabled && !h->Paused) StartHostThread(*h);
  return h;
}

void THostManager::UpdateHost(THost& Host) {
  TLockGuard g(Lock_);
  SaveHost(Host);
}

void THostManager::DeleteHost(int32_t HostID) {
  TLockGuard g(Lock_);
  if (!FindByID(HostID)) return;
  StopHostThread(HostID);
  // The lock was released while the thread ended: look the host up again.
  THost* h = FindByID(HostID);
  if (!h) return;
  DeleteHostRow(*h);
  const auto it = std::find_if(Hosts_.begin(), Hosts_.end(), [&](const auto& p) { return p.get() == h; });
  Hosts_.erase(it);
  RebuildIndex();
}

std::vector<int32_t> THostManager::LoadHosts() {
  TLockGuard g(Lock_);
  // A host whose row still has its ID and address is the same host: it keeps its results and status.
  std::unordered_map<int32_t, std::unique_ptr<THost>> previous;
  for (auto& h : Hosts_)
    if (h->ID != 0) previous.emplace(h->ID, std::move(h));
  Hosts_.clear();
  ByID_.clear();
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard dbLock(db);
  {
    db.Prepare(
        "SELECT ID, ADDRESS, DISPLAY_NAME, ENABLED, SORT_ORDER, USE_CUSTOM_SETTINGS, THRESHOLD_GOOD, "
        "THRESHOLD_DEGRADED, THRESHOLD_CRITICAL, CREATED_AT, PAUSED, EXTRA_CHECKS FROM HOST ORDER BY "
        "SORT_ORDER");
    TSQLiteQueryGuard query(db);
    while (db.Step()) {
      const int32_t id = db.GetInt("ID");
      const std::string address = db.GetString("ADDRESS");
      std::unique_ptr<THost> h;
      const auto old = previous.find(id);
      if (old != previous.end() && old->second->Address == address) {
        h = std::move(old->second);
        previous.erase(old);
      } else {
        h = std::make_unique<THost>();
      }
      h->ID = id;
      h->Address = address;
      h->DisplayName = db.GetString("DISPLAY_NAME");
      h->Enabled = db.GetBool("ENABLED");
      h->SortOrder = db.GetInt("SORT_ORDER");
      h->UseCustomSettings = db.GetBool("USE_CUSTOM_SETTINGS");
      h->ThresholdGood = db.GetInt("THRESHOLD_GOOD");
      h->ThresholdDegraded = db.GetInt("THRESHOLD_DEGRADED");
      h->ThresholdCritical = db.GetInt("THRESHOLD_CRITICAL");
      if (!db.IsNull("CREATED_AT")) h->CreatedAt = db.GetDateTime("CREATED_AT");
      h->Paused = db.GetBool("PAUSED");
      // Probes that did not change keep their last results.
      THostChecks checks;
      checks.LoadFromJson(db.GetString("EXTRA_CHECKS"));
      h->Checks.AssignKeepingState(checks);
      h->TagIDs.clear();
      if (h->ResultCount() > 0) h->Recalc();
      Hosts_.push_back(std::move(h));
    }
  }
  RebuildIndex();
  db.Prepare("SELECT HOST_ID, TAG_ID FROM HOST_TAG");
  TSQLiteQueryGuard query(db);
  while (db.Step()) {
    const auto it = ByID_.find(db.GetInt("HOST_ID"));
    if (it != ByID_.end()) it->second->TagIDs.push_back(db.GetInt("TAG_ID"));
  }
  std::vector<int32_t> gone;
  for (const auto& [id, host] : previous) gone.push_back(id);
  std::sort(gone.begin(), gone.end());
  return gone;
}

void THostManager::SetHostTags(int32_t HostID, const std::vector<int32_t>* TagIDs) {
  {
    TLockGuard g(Lock_);
    if (THost* h = FindByID(HostID)) h->TagIDs = TagIDs ? *TagIDs : std::vector<int32_t>{};
  }
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard dbLock(db);
  // A caller that writes many hosts at once holds a transaction of its own: the rows join it.
  std::optional<TSQLiteTransaction> transaction;
  if (!db.InTransaction()) transaction.emplace(db);
  {
    db.Prepare("DELETE FROM HOST_TAG WHERE HOST_ID = :HOST_ID");
    TSQLiteQueryGuard query(db);
    db.BindInt("HOST_ID", HostID);
    db.Execute();
  }
  if (TagIDs && !TagIDs->empty()) {
    db.Prepare("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (:HOST_ID, :TAG_ID)");
    TSQLiteQueryGuard query(db);
    for (int32_t t : *TagIDs) {
      db.BindInt("HOST_ID", HostID);
      db.BindInt("TAG_ID", t);
      db.Execute();
    }
  }
  if (transaction) transaction->Commit();
}

int THostManager::AddTags(const std::vector<int32_t>& HostIDs, const std::vector<int32_t>& TagIDs) {
  std::vector<std::pair<int32_t, std::vector<int32_t>>> changed;
  int limited = 0;
  {
    TLockGuard g(Lock_);
    for (int32_t id : HostIDs) {
      THost* h = FindByID(id);
      if (!h) continue;
      std::vector<int32_t> tags = h->TagIDs;
      bool didChange = false;
      for (int32_t t : TagIDs) {
        if (Contains(tags, t)) continue;
        if (tags.size() >= kMaxHostTags) {
          ++limited;
          break;
        }
        tags.push_back(t);
        didChange = true;
      }
      if (didChange) changed.emplace_back(id, std::move(tags));
    }
  }
  for (const auto& [id, tags] : changed) SetHostTags(id, &tags);
  return limited;
}

void THostManager::RemoveTags(const std::vector<int32_t>& HostIDs, const std::vector<int32_t>& TagIDs) {
  std::vector<std::pair<int32_t, std::vector<int32_t>>> changed;
  {
    TLockGuard g(Lock_);
    for (int32_t id : HostIDs) {
      THost* h = FindByID(id);
      if (!h) continue;
      std::vector<int32_t> tags;
      for (int32_t t : h->TagIDs)
        if (!Contains(TagIDs, t)) tags.push_back(t);
      if (tags.size() != h->TagIDs.size()) changed.emplace_back(id, std::move(tags));
    }
  }
  for (const auto& [id, tags] : changed) SetHostTags(id, &tags);
}

void THostManager::Reorder(const std::vector<int32_t>& HostIDs) {
  // Every host gets its new position as sort order, and every changed one is written, so that two hosts
  // never share a sort order and the order on screen is the order after a restart.
  std::vector<std::pair<int32_t, int32_t>> writes;  // ID, sort order
  {
    TLockGuard g(Lock_);
    std::vector<std::unique_ptr<THost>> order;
    order.reserve(Hosts_.size());
    for (int32_t id : HostIDs) {
      const auto it =
          std::find_if(Hosts_.begin(), Hosts_.end(), [&](const auto& h) { return h && h->ID == id; });
      if (it != Hosts_.end()) order.push_back(std::move(*it));
    }
    for (auto& h : Hosts_)
      if (h) order.push_back(std::move(h));
    Hosts_ = std::move(order);
    for (size_t i = 0; i < Hosts_.size(); ++i) {
      THost& h = *Hosts_[i];
      const auto pos = static_cast<int32_t>(i);
      if (h.SortOrder != pos || Contains(HostIDs, h.ID)) {
        h.SortOrder = pos;
        if (h.ID != 0) writes.emplace_back(h.ID, pos);
      }
    }
  }
  if (writes.empty()) return;
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard dbLock(db);
  TSQLiteTransaction transaction(db);
  {
    db.Prepare("UPDATE HOST SET SORT_ORDER = :SORT_ORDER WHERE ID = :ID");
    TSQLiteQueryGuard query(db);
    for (const auto& [id, pos] : writes) {
      db.BindInt("SORT_ORDER", pos);
      db.BindInt("ID", id);
      db.Execute();
    }
  }
  transaction.Commit();
}

void THostManager::SetTagFilter(const std::vector<int32_t>* TagIDs) {
  TLockGuard g(Lock_);
  TagFilter_ = TagIDs ? *TagIDs : std::vector<int32_t>{};
}

std::vector<int32_t> THostManager::GetTagFilter() {
  TLockGuard g(Lock_);
  return TagFilter_;
}

bool THostManager::HasTagFilter() {
  TLockGuard g(Lock_);
  return !TagFilter_.empty();
}

void THostManager::CountByGroup(TStatusGroupCounts& Counts) {
  Counts.fill(0);
  TLockGuard g(Lock_);
  for (const auto& h : Hosts_) {
    if (!MatchesTagFilter(*h)) continue;
    ++Counts[sgAll];
    const TStatusGroup group = StatusGroupOf(*h);
    if (group != sgAll) ++Counts[group];
  }
}

void THostManager::StartHostThread(THost& Host) {
  TLockGuard g(Lock_);
  const auto it = Threads_.find(Host.ID);
  if (it != Threads_.end()) {
    if (!it->second->Finished()) return;
    // Its loop ended by itself (the host was paused or disabled meanwhile): reap it and start afresh.
    std::unique_ptr<THostPingThread> old = std::move(it->second);
    Threads_.erase(it);
    old->WaitFor();  // finished: returns at once
  }
  auto t = std::make_unique<THostPingThread>(*this, Host.ID, Host.Address,
                                             ProviderFactory ? ProviderFactory() : nullptr);
  if (!t->Start()) {
    // The system refused another thread: say so rather than leave the host silently unmonitored.
    Host.LastError = "The ping thread could not be started";
    LogError("host manager", Format("host %d: the ping thread could not be started", {Host.ID}));
    return;
  }
  Threads_.emplace(Host.ID, std::move(t));
}

void THostManager::ReapThread(std::unique_ptr<THostPingThread> Thread) {
  // Whatever the caller's depth, the lock is released completely while waiting: the thread may be waiting
  // for it.
  const int depth = Lock_.LeaveAll();
  Thread->WaitFor();
  Thread.reset();
  Lock_.Reenter(depth);
}

void THostManager::StopHostThread(int32_t HostID) {
  TLockGuard g(Lock_);
  const auto it = Threads_.find(HostID);
  if (it == Threads_.end()) return;
  std::unique_ptr<THostPingThread> t = std::move(it->second);
  Threads_.erase(it);
  t->Stop();
  ReapThread(std::move(t));
}

void THostManager::Start() {
  TLockGuard g(Lock_);
  if (Running_) return;
  Running_ = true;
  // Every host's thread waits on events of its own; the ICMP sockets are shared, but probes and the database
  // want descriptors too.
  RaiseOpenFileLimit();
  SizeFutexHash(Hosts_.size() + 64);
  for (const auto& h : Hosts_)
    if (h->Enabled && !h->Paused) StartHostThread(*h);
  if (!Scheduler_) {
    Scheduler_ = std::make_unique<TCheckSchedulerThread>(*this);
    if (!Scheduler_->Start()) {
      LogError("host manager", "the probe scheduler thread could not be started");
      Scheduler_.reset();
    }
  }
}

void THostManager::Stop() {
  std::unordered_map<int32_t, std::unique_ptr<THostPingThread>> old;
  TLockGuard g(Lock_);
  if (!Running_) return;
  Running_ = false;
  // Every thread is asked to stop before any is waited for; each blocked echo is cancelled.
  for (auto& [id, t] : Threads_) t->Stop();
  old.swap(Threads_);
  std::unique_ptr<TCheckSchedulerThread> scheduler = std::move(Scheduler_);
  if (scheduler) scheduler->Terminate();
  const int depth = Lock_.LeaveAll();
  // The scheduler may be waiting for the lock inside a hand-over; it is waited for without it.
  scheduler.reset();
  for (auto& [id, t] : old) t->WaitFor();
  old.clear();
  Lock_.Reenter(depth);
}

bool THostManager::Running() {
  TLockGuard g(Lock_);
  return Running_;
}

void THostManager::AddResult(int32_t HostID, const TPingResult& R) {
  TLockGuard g(Lock_);
  if (THost* h = FindByID(HostID)) h->AddResult(R);
}

namespace {
std::unique_ptr<THostManager>& ManagerSlot() {
  EnsureSettingsFinalizers();  // so that at program end the manager stops its threads before the stores go
  static std::unique_ptr<THostManager> slot;
  return slot;
}
}  // namespace

THostManager& GetHostManager() {
  auto& slot = ManagerSlot();
  if (!slot) slot = std::make_unique<THostManager>();
  return *slot;
}

void FreeHostManager() { ManagerSlot().reset(); }
