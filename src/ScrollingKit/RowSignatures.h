#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class GrayFrame;

/// One 16-lane vector of a signature row: the values of 16 neighbouring bins, or their weights.
using SignatureLanes = std::array<float, 16>;

/// A half-open range of pixel columns, lower..<upper.
struct ColumnRange {
    int lower = 0;
    int upper = 0;

    friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

/// Every pixel row of a frame reduced to the mean luminances of 16, 32, 48 or 64 vertical strips (bins), so that
/// two frames can be slid over each other at every offset in one pass. Values are grey levels 0…255.
class RowSignatures {
public:
    static constexpr int lanes = 16;

    /// Builds the signatures of a frame of `height` rows of `width` pixels (`bytes` holds them tightly packed,
    /// 4 bytes a pixel as blue, green, red, ignored, or 1 grey byte). The rightmost `ignoredTrailingColumns`
    /// columns are left out of the bins, yet every bin keeps at least one column. With 4 bytes a pixel and a
    /// `luma` of width × height bytes, every pixel's grey level ((29 × blue + 150 × green + 77 × red) >> 8) is
    /// written there in the same pass.
    RowSignatures(int width, int height, int bytesPerPixel, std::span<const unsigned char> bytes, int chunks,
        int ignoredTrailingColumns, std::span<uint8_t> luma = {});

    /// The signatures of a grey frame with no column left out.
    static RowSignatures fromGray(const GrayFrame& frame, int chunks);
    /// The chunk count for a frame width: width ÷ 768 rounded half away from zero, within 1…4.
    static int chunks(int width);
    /// The columns that each of `bins` bins averages over in a frame `width` pixels wide.
    static std::vector<ColumnRange> binColumns(int width, int bins, int ignoredTrailingColumns);

    int rowCount() const { return m_rowCount; }
    int chunks() const { return m_chunks; }
    int bins() const { return lanes * m_chunks; }
    /// rowCount × bins values, row-major: bin b of row r is at r × bins + b (chunk b ÷ 16, lane b mod 16).
    const std::vector<float>& values() const { return m_values; }
    /// The bins of one row.
    std::span<const float> row(int r) const { return { m_values.data() + size_t(r) * bins(), size_t(bins()) }; }
    /// Per row: all its bins lie within 1.0 of each other.
    const std::vector<bool>& isFlat() const { return m_isFlat; }

    /// Called on the reference: the share of values of `current` that differ from this by more than `tolerance`;
    /// 1.0 when the two cannot be compared.
    double changedFraction(const RowSignatures& current, float tolerance) const;
    /// The flatness flags over the bins whose weight is not 0.0 (one weight vector per chunk).
    std::vector<bool> flatRows(const std::vector<SignatureLanes>& weights) const;

private:
    int m_rowCount = 0;
    int m_chunks = 1;
    std::vector<float> m_values;
    std::vector<bool> m_isFlat;
};
