#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>

/// The parts of H.264 parameter sets a trim needs to code pictures that join a recording's stream: which sets an
/// MP4 track's header carries, and what they say of the coding.
namespace Media::H264 {

enum UnitType : uint8_t { sequenceSet = 7, pictureSet = 8 };

/// The type of a NAL unit (its header byte first); 0 for an empty one.
inline uint8_t unitType(const QByteArray& unit) { return unit.isEmpty() ? 0 : uint8_t(unit[0]) & 31; }

/// The NAL units of a byte stream with start codes, each without its start code.
QList<QByteArray> unitsOfByteStream(const uint8_t* data, size_t size);

struct SequenceParameters {
    int id = 0;
    int profile = 0;
    int level = 0;
    /// Whole pictures a second, when the timing the set gives is one.
    std::optional<int> frameRate;
};
std::optional<SequenceParameters> readSequenceParameters(const QByteArray& unit);

struct PictureParameters {
    int id = 0;
    int sequenceID = 0;
    /// The quantiser slices start from (pic_init_qp).
    int initialQP = 26;
};
std::optional<PictureParameters> readPictureParameters(const QByteArray& unit);

/// An MP4 H.264 track's configuration record ("avcC").
struct DecoderConfiguration {
    /// Version, profile, compatibility, level and the length size.
    QByteArray head;
    QList<QByteArray> sequenceSets;
    QList<QByteArray> pictureSets;
    /// What follows the sets (the chroma and bit depth of the High profiles).
    QByteArray tail;

    /// None unless the record is whole and its lengths take four bytes.
    static std::optional<DecoderConfiguration> read(const uint8_t* data, size_t size);
    QByteArray bytes() const;
};

} // namespace Media::H264
