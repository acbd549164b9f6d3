#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/// What FFmpeg's own command-line tools read from a movie: the independent reading of the files the recorder
/// writes. Each call starts a tool (slow to start on a busy machine): read a movie once and look at the result.
namespace FFprobe {

struct Packet {
    double time = 0;
    /// 0 where the file gives a packet no duration of its own.
    double duration = 0;
    int bytes = 0;
};

struct Stream {
    QString codec;
    /// As ffprobe names it ("High", "Constrained Baseline", …).
    QString profile;
    QString type;
    int width = 0;
    int height = 0;
    int channels = 0;
    int sampleRate = 0;
    /// Seconds, as the file says (0 when it says nothing).
    double start = 0;
    double duration = 0;
    /// Every packet read, in file order.
    QList<Packet> packets;

    /// Where the stream ends, in seconds: its last packet's end, or the duration the file gives, whichever is later.
    double end() const;
};

/// The streams in file order, with their packets; empty when ffprobe cannot read the file.
QList<Stream> streams(const QString& path);

/// The sound of audio stream `audioIndex` (0 = first audio stream) as mono float samples at 48 kHz.
QList<float> sound(const QString& path, int audioIndex);
/// Every picture of the video, one per packet, scaled to `width` × `height` grey bytes.
QList<QByteArray> pictures(const QString& path, int width, int height);

/// Runs a tool with `arguments`; its standard output, empty on failure.
QByteArray run(const QString& tool, const QStringList& arguments, int timeoutMs = 120000);

} // namespace FFprobe
