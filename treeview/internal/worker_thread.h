// The one background thread of the process that builds the trees' position caches.
//
// Trees queue themselves (AddTree) when their cache needs rebuilding; the thread takes one tree at a time,
// builds its cache (TArborixBaseTree::DoValidateCache) and reports the state changes to the tree's host,
// which delivers them on the GUI thread. A tree is queued, being validated (CurrentTree) or idle.
// RemoveTree takes a tree out of the queue and waits, without running any GUI code, until the thread has
// left it; the thread checks the tree's stop flag between nodes, so the wait is short. The thread exists
// while at least one tree holds a reference.
#pragma once

#include "base/threads.h"
#include "treeview/types.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class TArborixBaseTree;

class TWorkerThread : public TThread {
 public:
  // Every tree takes a reference in its constructor and releases it in its destructor.
  static void AddThreadReference();
  static void ReleaseThreadReference(TArborixBaseTree* Tree);
  // Queues a tree (once) and wakes the thread.
  static void AddTree(TArborixBaseTree* Tree);
  // Takes a tree out of the queue and waits until the thread has left it; true when the thread was
  // validating it.
  static bool RemoveTree(TArborixBaseTree* Tree);
  // Whether the thread exists, and how many trees wait (for tests).
  static bool Exists();
  static size_t QueuedCount();

  ~TWorkerThread() override;

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  TWorkerThread();
  void Post(TArborixBaseTree* Tree, TArborixTreeStates Enter, TArborixTreeStates Leave, uint64_t Generation);

  std::mutex ListLock_;
  std::condition_variable Left_;
  std::deque<TArborixBaseTree*> WaiterList_;
  TArborixBaseTree* CurrentTree_ = nullptr;
  TEvent WorkEvent_;
};
