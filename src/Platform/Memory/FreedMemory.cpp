#include "Platform/Memory/FreedMemory.h"

#include <malloc.h>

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

void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace Memory
