#pragma once

// PNG files made byte by byte, for the tests of what a damaged or oversized image does: a header can claim any size
// without the pixels being there.

#include <QByteArray>
#include <QtEndian>

namespace PngBytes {

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// One chunk: its length, type, data and CRC.
inline QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return out + type + data + crc;
}

/// The signature and a header chunk claiming `width` × `height` pixels, 8 bits per sample, of `colourType`
/// (2 RGB, 6 RGBA).
inline QByteArray signatureAndHeader(quint32 width, quint32 height, char colourType = 6)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;
    header[9] = colourType;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
}

} // namespace PngBytes
