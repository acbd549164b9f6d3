#include "Platform/Memory/FreedMemory.h"

#include <malloc.h>

namespace Memory {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace Memory
