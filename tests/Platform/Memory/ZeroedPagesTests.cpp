#include "Platform/Memory/ZeroedPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <unistd.h>

namespace {

// A window's buffer is prepared while it may already hold a frame: every byte stays as it was, the partial pages
// at either end (which may belong to other memory) included.
TEST(ZeroedPages, PopulatingKeepsEveryByte)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    struct Case {
        std::size_t offset;
        std::size_t bytes;
    };
    const Case cases[] = {
        { 0, 0 },
        { 0, 1 },
        { 0, page },
        { 0, 5 * page },
        { 1, 5 * page },
        { page - 3, page + 7 },
        { 17, 3 * page - 40 },
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> memory(8 * page);
        for (std::size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<unsigned char>(i * 31 + 7);
        const std::vector<unsigned char> before = memory;
        Memory::populate(memory.data() + c.offset, c.bytes);
        EXPECT_EQ(memory, before) << "offset " << c.offset << ", " << c.bytes << " bytes";
    }
    Memory::populate(nullptr, page); // nothing to do, and no crash
}

TEST(ZeroedPages, ArraysStartZeroedAndClearAgain)
{
    Memory::ZeroedArray<std::uint32_t> values(300'000);
    for (std::size_t i = 0; i < values.size(); i += 4093)
        EXPECT_EQ(values[i], 0u);
    values[12] = 5;
    values[values.size() - 1] = 9;
    Memory::populate(values.data(), values.size() * sizeof(std::uint32_t));
    EXPECT_EQ(values[12], 5u);
    values.clear();
    EXPECT_EQ(values[12], 0u);
    EXPECT_EQ(values[values.size() - 1], 0u);
}

} // namespace
