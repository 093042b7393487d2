#pragma once
// Capping and restoring the OpenMP thread count of later parallel regions.
// Both act on the calling thread's setting and remember one process-wide
// value: they are meant for a single controlling thread.

// Remembers the current maximum thread count and limits later regions to
// min(n, that maximum) threads (at least 1).
void limitThreads(int n);

// Sets the thread count back to the value remembered by the last
// limitThreads; does nothing when limitThreads was never called.
void restoreThreads();
