/*
 * Compares the text of byte counts, from zero up to terabytes and below zero, with a table.
 */
#include "CoreKit/ByteCount.h"

#include <QList>

#include <gtest/gtest.h>

TEST(ByteCount, WritesDecimalUnitsWithTheirOwnPrecision)
{
    // Rounding can move a count up a unit: 999'999 would be 1000 KB, so it reads 1 MB.
    const QList<std::pair<qint64, const char*>> cases {
        { 0, "Zero KB" },
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 1499, "1 KB" },
        { 1500, "2 KB" },
        { 999'499, "999 KB" },
        { 999'999, "1 MB" },
        { 1'500'000, "1.5 MB" },
        { 20'000'000, "20 MB" },
        { 268'435'457, "268.4 MB" },
        { 1'234'567'890, "1.23 GB" },
        { 1'000'000'000'000, "1 TB" },
        { -2'000, "-2 KB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes), QString::fromLatin1(text)) << bytes;
}
