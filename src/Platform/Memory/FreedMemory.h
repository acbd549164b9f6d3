#pragma once

namespace Memory {

/// Makes every thread allocate from the one heap that `returnFreedMemory` hands back whole. Call first in `main`,
/// before any thread is started: a thread that has allocated keeps the heap it was given.
void shareOneHeap();

/// Hands the memory the allocator holds free back to the system. After a burst of short-lived allocations on
/// several threads, such as a launch or a GIF export, the allocator otherwise keeps megabytes of it mapped for the
/// life of the process. Forgets the heap's huge-page advice first (`forgetHugePageAdvice`).
void returnFreedMemory();

/// Takes back the advice to use 2 MB pages from every part of the heap. A library that asks for them for its
/// buffers (the H.264 encoder does, for each picture-sized one) leaves the advice on the heap's pages after it
/// freed them, and the kernel then goes on, in a thread of its own, filling in whole 2 MB pages around any page
/// of them the program still touches: an idle app that had recorded 4K grew by 2 MB steps to tens of megabytes
/// while the screen changed, allocating nothing. A library that wants them again asks again.
void forgetHugePageAdvice();

} // namespace Memory
