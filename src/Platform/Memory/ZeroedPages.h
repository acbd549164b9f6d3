#pragma once

#include <cstddef>
#include <span>

namespace Memory {

/// Zeroed memory for tables of megabytes, taken straight from the system: pages stay unmapped until first touched,
/// and come in 2 MB pages where the kernel allows it. A table of 8 MB then costs four page faults instead of two
/// thousand, which matters on virtual machines, where each fault is slow.
class ZeroedPages {
public:
    /// Throws std::bad_alloc when the system has no room.
    explicit ZeroedPages(std::size_t bytes);
    ~ZeroedPages();
    ZeroedPages(ZeroedPages&& other) noexcept;
    ZeroedPages& operator=(ZeroedPages&& other) noexcept;
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    /// Makes every byte zero again.
    void clear();

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

/// Asks for 2 MB pages over the whole pages of [data, data + bytes) that memory of our own (a buffer that grows
/// by megabytes) will touch first: only a hint, that changes nothing where the kernel does not take it.
void adviseLargePages(void* data, std::size_t bytes);

/// Makes the whole pages of [data, data + bytes) ready to be written without a fault: maps them in one call, as
/// writing to each would one page fault at a time, then writes one byte of each page back as it was, which a
/// hypervisor that keeps page tables of its own (a fault of its own on each page's first write) needs as well. The
/// bytes stay as they are, so memory another process reads at the same time (a window's buffer) may be given.
void populate(void* data, std::size_t bytes);

/// `count` zeroed values of a trivial type in such pages.
template <typename T> class ZeroedArray {
public:
    explicit ZeroedArray(std::size_t count)
        : m_pages(count * sizeof(T))
        , m_count(count)
    {
    }

    T* data() { return static_cast<T*>(m_pages.data()); }
    const T* data() const { return static_cast<const T*>(m_pages.data()); }
    std::size_t size() const { return m_count; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    operator std::span<T>() { return { data(), m_count }; }
    void clear() { m_pages.clear(); }

private:
    ZeroedPages m_pages;
    std::size_t m_count;
};

} // namespace Memory
