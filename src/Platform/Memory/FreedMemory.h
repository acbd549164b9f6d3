#pragma once

namespace Memory {

/// Makes every thread allocate from the one heap that `returnFreedMemory` hands back whole. Call first in `main`,
/// before any thread is started: a thread that has allocated keeps the heap it was given.
void shareOneHeap();

/// Hands the memory the allocator holds free back to the system. After a burst of short-lived allocations on
/// several threads, such as a launch or a GIF export, the allocator otherwise keeps megabytes of it mapped for the
/// life of the process.
void returnFreedMemory();

} // namespace Memory
