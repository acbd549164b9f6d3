/*
 * Runs ffprobe and ffmpeg as child processes and turns their standard output into values a test
 * can compare. The stream listing is parsed from JSON, while sound and pictures are cut out of raw
 * decoded bytes. Every reading goes through run, whose empty result on failure becomes an empty
 * list in the callers. Nothing is kept between calls.
 */
#include "FFprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstring>

namespace FFprobe {

QByteArray run(const QString& tool, const QStringList& arguments, int timeoutMs)
{
    // Separate channels keep error messages out of the returned bytes, where they would spoil the
    // JSON or shift the raw samples.
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(tool, arguments);
    // This wait also fails when the tool could not be started. Output from a run that timed out,
    // crashed or returned an error is dropped, even if part of it had arrived.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

double Stream::end() const
{
    // Start 0.5 with duration 2 gives 2.5; a packet at 2.4 lasting 0.2 then moves the end to 2.6.
    double last = duration > 0 ? start + duration : 0;
    for (const Packet& packet : packets)
        last = std::max(last, packet.time + packet.duration);
    return last;
}

QList<Stream> streams(const QString& path)
{
    const QByteArray json = run(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_streams", "-show_entries", "packet=stream_index,pts_time,duration_time,size", "-of", "json",
            path });
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QList<Stream> result;
    for (const QJsonValue& value : root.value("streams").toArray()) {
        const QJsonObject s = value.toObject();
        Stream stream;
        stream.codec = s.value("codec_name").toString();
        stream.profile = s.value("profile").toString();
        stream.type = s.value("codec_type").toString();
        stream.width = s.value("width").toInt();
        stream.height = s.value("height").toInt();
        stream.channels = s.value("channels").toInt();
        // ffprobe writes the rate and the times as JSON strings, so they are converted from text;
        // a missing one becomes 0.
        stream.sampleRate = s.value("sample_rate").toString().toInt();
        stream.start = s.value("start_time").toString().toDouble();
        stream.duration = s.value("duration").toString().toDouble();
        result.append(stream);
    }
    for (const QJsonValue& value : root.value("packets").toArray()) {
        const QJsonObject p = value.toObject();
        // The default of -1 makes a packet without an index be skipped instead of counted to
        // stream 0.
        const int index = p.value("stream_index").toInt(-1);
        if (index >= 0 && index < result.size())
            result[index].packets.append(
                Packet { p.value("pts_time").toString().toDouble(), p.value("duration_time").toString().toDouble(),
                    p.value("size").toString().toInt() });
    }
    return result;
}

QList<float> sound(const QString& path, int audioIndex)
{
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
        { "-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(audioIndex), "-ac", "1", "-ar", "48000",
            "-f", "f32le", "-" });
    QList<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * 4);
    return samples;
}

QList<QByteArray> pictures(const QString& path, int width, int height)
{
    // Passthrough stops ffmpeg from repeating or dropping pictures to even out the frame rate.
    const QByteArray raw = run(QStringLiteral("ffmpeg"),
        { "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
            QStringLiteral("scale=%1:%2:flags=neighbor").arg(width).arg(height), "-pix_fmt", "gray", "-f", "rawvideo",
            "-" });
    QList<QByteArray> result;
    const qsizetype size = qsizetype(width) * height;
    // Grey raw video has one byte per pixel and no padding: at 4 × 2, 20 bytes give two pictures
    // and the last 4 are left out.
    for (qsizetype at = 0; at + size <= raw.size(); at += size)
        result.append(raw.mid(at, size));
    return result;
}

} // namespace FFprobe
