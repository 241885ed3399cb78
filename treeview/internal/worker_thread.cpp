// The position-cache worker thread.
#include "treeview/internal/worker_thread.h"

#include "base/log.h"
#include "treeview/base_tree.h"

#include <algorithm>
#include <memory>

namespace {

// Runs one shared thread that builds position caches for the trees that queue up. gThreadLock
// guards the thread pointer and the reference count, while the thread's own ListLock_ guards
// WaiterList_ and CurrentTree_; where both are held, gThreadLock is taken first. AddTree queues a
// tree and signals WorkEvent_, Execute takes trees from the front and posts their state changes to
// the host, and RemoveTree waits on Left_ until Execute has let go of the tree.
std::mutex gThreadLock;
std::unique_ptr<TWorkerThread> gWorkerThread;
int32_t gRefCount = 0;

}  // namespace

TWorkerThread::TWorkerThread() : TThread(kWorkerStackSize, "arborix-worker"), WorkEvent_(false, false) {}

// The wait must happen here: once this body ends, the event, lock and list that Execute uses are
// destroyed.
TWorkerThread::~TWorkerThread() { TerminateAndWait(); }

void TWorkerThread::AddThreadReference() {
  std::lock_guard<std::mutex> lock(gThreadLock);
  if (!gWorkerThread) {
    gWorkerThread.reset(new TWorkerThread());
    if (!gWorkerThread->Start()) {
      // A failed start leaves no thread object and no counted reference, so a later call can try
      // again.
      gWorkerThread.reset();
      throw EArborixTreeError("Could not create the tree worker thread.");
    }
  }
  ++gRefCount;
}

void TWorkerThread::ReleaseThreadReference(TArborixBaseTree* Tree) {
  std::unique_ptr<TWorkerThread> ending;
  {
    std::lock_guard<std::mutex> lock(gThreadLock);
    if (!gWorkerThread) return;
  }
  // Called with gThreadLock free, because that mutex is not recursive and RemoveTree takes it as
  // well.
  Tree->InterruptValidation();
  {
    std::lock_guard<std::mutex> lock(gThreadLock);
    if (--gRefCount <= 0) {
      gRefCount = 0;
      // Moved out under the lock but destroyed after it, so other callers are not held up while
      // the thread ends.
      ending = std::move(gWorkerThread);
    }
  }
  // Destroying the thread terminates it, wakes it and waits for its end.
  ending.reset();
}

bool TWorkerThread::Exists() {
  std::lock_guard<std::mutex> lock(gThreadLock);
  return gWorkerThread != nullptr;
}

size_t TWorkerThread::QueuedCount() {
  std::lock_guard<std::mutex> lock(gThreadLock);
  if (!gWorkerThread) return 0;
  std::lock_guard<std::mutex> list(gWorkerThread->ListLock_);
  return gWorkerThread->WaiterList_.size();
}

void TWorkerThread::AddTree(TArborixBaseTree* Tree) {
  std::lock_guard<std::mutex> lock(gThreadLock);
  if (!gWorkerThread) return;
  Tree->DoStateChange({}, {tsStopValidation});
  {
    std::lock_guard<std::mutex> list(gWorkerThread->ListLock_);
    auto& w = gWorkerThread->WaiterList_;
    // A tree already waiting keeps its place and is not queued twice.
    if (std::find(w.begin(), w.end(), Tree) == w.end()) w.push_back(Tree);
  }
  gWorkerThread->WorkEvent_.SetEvent();
}

bool TWorkerThread::RemoveTree(TArborixBaseTree* Tree) {
  TWorkerThread* t;
  {
    std::lock_guard<std::mutex> lock(gThreadLock);
    t = gWorkerThread.get();
  }
  if (!t) return false;
  std::unique_lock<std::mutex> list(t->ListLock_);
  auto& w = t->WaiterList_;
  // Leaves the queue before the wait; otherwise the worker could pick the same tree up again.
  w.erase(std::remove(w.begin(), w.end(), Tree), w.end());
  // Read before the wait, which ends only once CurrentTree_ is another value.
  const bool wasValidating = t->CurrentTree_ == Tree;
  // The worker checks the tree's stop flag between nodes and signals when it leaves a tree.
  t->Left_.wait(list, [&] { return t->CurrentTree_ != Tree; });
  return wasValidating;
}

// Wakes Execute from its wait so that it sees Terminated().
void TWorkerThread::TerminateRequested() { WorkEvent_.SetEvent(); }

void TWorkerThread::Post(TArborixBaseTree* Tree, TArborixTreeStates Enter, TArborixTreeStates Leave,
                         uint64_t Generation) {
  if (TArborixHost* host = Tree->Host(); host && host->HandleAllocated())
    host->PostStateChange(Enter, Leave, Generation);
}

void TWorkerThread::Execute() {
  while (!Terminated()) {
    WorkEvent_.WaitFor();
    if (Terminated()) break;
    TArborixBaseTree* tree = nullptr;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> list(ListLock_);
      if (!WaiterList_.empty()) {
        tree = WaiterList_.front();
        WaiterList_.pop_front();
        // One signal may stand for several AddTree calls, so the worker signals itself while trees
        // remain.
        if (!WaiterList_.empty()) WorkEvent_.SetEvent();
        generation = tree->ValidationGeneration();
      }
      // Set under the same lock as the removal from the list, so RemoveTree finds the tree either
      // queued or current, with no gap between.
      CurrentTree_ = tree;
    }
    // The queue can be empty on waking, for instance when RemoveTree took the tree out first.
    if (!tree) continue;
    TArborixTreeStates enter;
    try {
      Post(tree, {tsValidating}, {tsUseCache, tsValidationNeeded}, generation);
      bool stop;
      {
        std::lock_guard<TReentrantLock> lock(tree->StateLock_);
        stop = tree->States_.Contains(tsStopValidation);
      }
      if (!stop && tree->DoValidateCache()) enter = {tsUseCache};
    } catch (const std::exception& e) {
      LogError("tree cache validation", e.what());
    }
    // Outside the try block, so a stopped or failed build also leaves tsValidating, just without
    // entering tsUseCache.
    Post(tree, enter, {tsStopValidation, tsValidating}, generation);
    {
      std::lock_guard<std::mutex> list(ListLock_);
      // Cleared only after the last Post, since from then on RemoveTree may return and the tree
      // may go away.
      CurrentTree_ = nullptr;
    }
    Left_.notify_all();
  }
}
