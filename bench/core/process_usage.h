// What the benchmark process itself has used so far: CPU time and resident memory.
#pragma once

// User plus system CPU time of this process, in seconds.
double CpuSeconds();
// Voluntary and involuntary context switches of every thread of the process so far.
long ContextSwitches();
// Resident memory of this process, in KiB.
long RssKiB();
