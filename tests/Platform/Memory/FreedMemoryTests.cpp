#include "Platform/Memory/FreedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/mman.h>

namespace {

/// Whether a part of the heap carries the advice to use 2 MB pages ("hg" among its flags in /proc/self/smaps).
bool heapAdvisesHugePages()
{
    std::ifstream smaps("/proc/self/smaps");
    bool inHeap = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find(" [heap]") != std::string::npos)
            inHeap = true;
        else if (line.rfind("VmFlags:", 0) == 0) {
            if (inHeap && (line + ' ').find(" hg ") != std::string::npos)
                return true;
            inHeap = false;
        }
    }
    return false;
}

// As the H.264 encoder does for its picture-sized buffers: a block of the heap advised to use 2 MB pages, then
// freed. The advice stays on the heap's pages until it is taken back, and with it the kernel's filling in of
// whole 2 MB pages around what the program touches there later.
TEST(FreedMemory, HugePageAdviceLeftOnTheHeapIsTakenBack)
{
    // Served from the heap rather than from a mapping of its own, as blocks of that size are once larger ones were
    // freed; a block after it (too large for any free piece before it) keeps the heap from shrinking back over it.
    // A sanitizer's allocator stands in for the C library's and has no such heap.
    if (::mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1)
        GTEST_SKIP() << "the allocator is not the C library's";
    constexpr std::size_t size = std::size_t(8) << 20;
    void* block = std::malloc(size);
    void* after = std::malloc(std::size_t(1) << 20);
    ASSERT_NE(block, nullptr);
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    ASSERT_EQ(::madvise(reinterpret_cast<void*>(from), hugePage, MADV_HUGEPAGE), 0);
    std::free(block);
    if (!heapAdvisesHugePages()) {
        std::free(after);
        GTEST_SKIP() << "this kernel takes no huge-page advice";
    }

    Memory::returnFreedMemory();
    EXPECT_FALSE(heapAdvisesHugePages());
    std::free(after);
}

} // namespace
