// Process-wide limits that a monitor of many hosts needs raised: open files and the futex hash.
#pragma once

#include <cstddef>
#include <string>

// Raises the soft limit of open files to the hard limit (once per process; later calls only read it).
// Every monitored host keeps an ICMP socket open, so the common soft limit of 1,024 would end monitoring at
// about a thousand hosts. Returns the soft limit in force afterwards (0 when unknown).
size_t RaiseOpenFileLimit();

// Gives the process's private futex hash room for Threads threads that each wait on a lock or event of
// their own (a kernel that sizes the hash by processor count, not by threads, would chain thousands of
// waiters in a few buckets). Does nothing on kernels without a per-process hash; true when the size was
// set.
bool SizeFutexHash(size_t Threads);
