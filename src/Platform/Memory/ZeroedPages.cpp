#include "Platform/Memory/ZeroedPages.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace Memory {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

/// The whole pages of [data, data + bytes) as [from, to), and the page size; empty when there are none. A partial
/// page at either end may be shared with memory that is none of the caller's business.
struct WholePages {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    std::uintptr_t page = 0;
};

WholePages wholePages(const void* data, std::size_t bytes)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!data || pageSize <= 0)
        return {};
    const std::uintptr_t page = std::uintptr_t(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + page - 1) & ~(page - 1);
    const std::uintptr_t to = (start + bytes) & ~(page - 1);
    return to > from ? WholePages { from, to, page } : WholePages {};
}

/// Gives `advice` for the whole pages of [data, data + bytes).
void adviseWholePages(const void* data, std::size_t bytes, int advice)
{
    const WholePages pages = wholePages(data, bytes);
    if (pages.to > pages.from)
        (void)::madvise(reinterpret_cast<void*>(pages.from), pages.to - pages.from, advice);
}

} // namespace

ZeroedPages::ZeroedPages(std::size_t bytes)
    : m_size(bytes)
{
    if (bytes == 0)
        return;
    // Room for aligning the start to a huge page; the slack at both ends goes back at once.
    const std::size_t reserved = bytes + hugePage;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + hugePage - 1) & ~(hugePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    const std::uintptr_t reservedEnd = start + reserved;
    if (reservedEnd > end)
        ::munmap(reinterpret_cast<void*>(end), reservedEnd - end);
    m_data = reinterpret_cast<void*>(aligned);
    // Only a hint: without transparent huge pages the memory works the same in small pages.
    ::madvise(m_data, bytes, MADV_HUGEPAGE);
}

ZeroedPages::~ZeroedPages()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void adviseLargePages(void* data, std::size_t bytes)
{
    adviseWholePages(data, bytes, MADV_HUGEPAGE);
}

void populate(void* data, std::size_t bytes)
{
    adviseWholePages(data, bytes, MADV_POPULATE_WRITE);
    // Volatile, so that writing back what was read is not left out; whole pages only, as for the advice.
    const WholePages pages = wholePages(data, bytes);
    for (std::uintptr_t at = pages.from; at < pages.to; at += pages.page)
        *reinterpret_cast<volatile unsigned char*>(at) = *reinterpret_cast<volatile unsigned char*>(at);
}

void ZeroedPages::clear()
{
    if (m_data)
        std::memset(m_data, 0, m_size);
}

} // namespace Memory
