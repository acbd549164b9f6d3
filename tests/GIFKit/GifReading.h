#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace GifReading {

/// What one decoder made of a file: every frame composited onto the screen, and each frame's delay in
/// hundredths of a second.
struct Decoded {
    std::vector<QImage> frames;
    std::vector<int> delays;
    /// Qt only: QImageReader::loopCount().
    int loopCount = 0;
    QString error;
};

Decoded decodeWithQt(const QString& path);
Decoded decodeWithFFmpeg(const QString& path);

/// Checks that both decoders give exactly `frames` (compared as RGB) and `delays` (hundredths of a second).
void expectDecodes(const QString& path, const std::vector<QImage>& frames, const std::vector<int>& delays);

/// The blocks of a file as written, for checks on the bytes themselves.
struct Frame {
    QByteArray control; // the 8 bytes of the graphic control extension
    int left = 0, top = 0, width = 0, height = 0;
    std::uint8_t fields = 0;
    QByteArray table; // the local colour table as written, padding included
    int minimumCodeSize = 0;
    QByteArray codes; // the sub-blocks' contents joined
    std::vector<int> subBlocks; // their lengths
    QByteArray data; // minimum code size, sub-blocks and terminator exactly as written
    int delay() const;
    bool hasTransparency() const { return (std::uint8_t(control[3]) & 1) != 0; }
    int transparentIndex() const { return std::uint8_t(control[6]); }
};

struct File {
    QByteArray header; // the first 32 bytes, leaving out the global colour table
    QByteArray globalTable; // as written, padding included; empty without one
    std::vector<Frame> frames;
    bool trailer = false;
    /// Empty when the file parsed to its last byte.
    QString error;
};

File parse(const QByteArray& bytes);

/// One code of a code stream as a decoder reads it.
struct Code {
    int value = 0;
    int width = 0;
    /// The code the decoder's next string would get when this code is read.
    int nextCode = 0;
};

/// Reads the codes of an image's code stream, tracking the code width as a decoder does, up to the end code.
std::vector<Code> readCodes(const QByteArray& codes, int minimumCodeSize);

/// A picture in the encoder's layout (blue, green, red, alpha) from an image, and back.
std::vector<std::uint8_t> pictureOf(const QImage& image);
QImage imageOf(const std::vector<std::uint8_t>& indices, int width, int height, const QByteArray& table);

QByteArray readFile(const QString& path);

} // namespace GifReading
