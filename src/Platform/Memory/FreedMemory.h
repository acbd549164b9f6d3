#pragma once

namespace Memory {

/// Hands the memory the allocator holds free (in every thread's arena) back to the system. After a burst of
/// short-lived allocations on several threads, such as a launch, the allocator otherwise keeps megabytes of it
/// mapped for the life of the process.
void returnFreedMemory();

} // namespace Memory
