#include "Platform/Memory/FreedMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

namespace Memory {

void shareOneHeap()
{
#if defined(__GLIBC__)
    // glibc gives threads heaps of their own, and soon serves picture-sized blocks from them (its threshold for a
    // block of its own mapping rises to the largest block freed). A thread's heap keeps its free top mapped, up to
    // twice that threshold, and malloc_trim trims only the main heap's top: each decoder thread of a GIF export or a
    // player kept about 6 MB for the life of the app. In one heap, what is freed goes back at the next trim.
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

void forgetHugePageAdvice()
{
    // The heap is the mappings the kernel names so; with one heap (`shareOneHeap`) that is all of it.
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        if (std::sscanf(line, "%llx-%llx", &from, &to) == 2 && to > from && std::strstr(line, "[heap]"))
            (void)::madvise(reinterpret_cast<void*>(std::uintptr_t(from)), std::size_t(to - from), MADV_NOHUGEPAGE);
    }
    std::fclose(maps);
}

void returnFreedMemory()
{
    forgetHugePageAdvice();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace Memory
