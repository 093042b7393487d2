#pragma once
// Address space the engine's threads reserve under a limit on it.
//
// Every thread that allocates is handed one of glibc's malloc arenas; each
// arena but the main one maps its heaps 64 MiB at a time, and glibc makes up
// to eight arenas per core. Every OpenMP thread maps its stack when it
// starts. Under an address-space limit (RLIMIT_AS) each of these mappings
// counts in full against the limit although little of it is used, and the
// threads make them when they first run or allocate: room measured before
// that would be promised to a compute and then taken by its threads (six
// threads took about 380 MB of a 1.3 GB limit that way).
//
// Without an address-space limit nothing here does anything.

namespace zvp {

// How many malloc arenas a process under an address-space limit keeps: one,
// the main arena, which grows by what is allocated rather than 64 MiB at a
// time. Threads share it (each keeps its own cache of small blocks).
inline constexpr int kArenasUnderAddressSpaceLimit = 1;

// Under an address-space limit, caps malloc at kArenasUnderAddressSpaceLimit
// arenas (once per process; arenas made before stay and are shared from then
// on). The engine calls it when it is loaded, before its threads allocate.
void limitArenasUnderAddressSpaceLimit();

// Under an address-space limit and outside any parallel region: caps the
// arenas as above, then runs the OpenMP team once with every thread
// allocating, so that the stacks of the threads a compute runs on and the
// arenas they take are mapped, and room measured afterwards counts them.
// Called before the room is measured for a budget (usableMemoryBytes).
void settleThreadReservations();

} // namespace zvp
