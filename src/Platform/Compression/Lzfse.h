#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <exception>

namespace Compression {

/// Why an LZFSE stream could not be decoded.
class LzfseError : public std::exception {
public:
    enum class Kind {
        /// The input ended before the end-of-stream block.
        truncated,
        /// A header field, frequency table, count, distance or instruction is not what a valid stream holds.
        damaged,
        /// The decoded bytes would pass the caller's output limit.
        tooLarge,
    };

    LzfseError(Kind kind, const char* detail);

    Kind kind() const { return m_kind; }
    /// A short English phrase naming what was wrong, for logs and tests.
    const char* what() const noexcept override { return m_detail; }

private:
    Kind m_kind;
    const char* m_detail;
};

/// Compresses `data` into an LZFSE stream: FSE-coded blocks, each stored uncompressed instead when that is
/// smaller, then the end-of-stream block. Empty data gives the end-of-stream block alone. Never fails.
QByteArray lzfseEncode(QByteArrayView data);

/// Decodes an LZFSE stream of any block kind and returns the bytes it holds. Bytes after the end-of-stream block
/// are not looked at. Throws LzfseError when the stream is truncated or damaged, or when it would produce more than
/// `outputLimit` bytes (nothing that large is ever allocated).
QByteArray lzfseDecode(QByteArrayView stream, qsizetype outputLimit);

} // namespace Compression
