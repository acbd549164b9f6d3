/*
 * Turns recording settings into JSON bytes and back, and sets the limits of the resolution
 * classes. One field table drives both directions, so writing and reading use the same keys. The
 * raw-value lookups return none for a value outside their lists instead of picking a neighbour.
 */
#include "RecordingKit/RecordingPreferences.h"

#include "CoreKit/JsonFields.h"

namespace {

// An absent key yields an undefined value, which is not a string, so it fails the same test as a
// wrong type. Empty strings pass.
std::optional<MicrophoneChoice> microphoneChoice(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1StringView("id"));
    const QJsonValue name = object.value(QLatin1StringView("name"));
    if (!id.isString() || !name.isString())
        return std::nullopt;
    return MicrophoneChoice { id.toString(), name.toString() };
}

// Writes the same two keys that microphoneChoice() reads; change them together.
QJsonObject microphoneObject(const MicrophoneChoice& choice)
{
    return { { QStringLiteral("id"), choice.id }, { QStringLiteral("name"), choice.name } };
}

const auto& recordingFields()
{
    using namespace JsonFields;
    using P = RecordingPreferences;
    // Static, so the table is built once and the returned reference stays valid. Renaming a key
    // here makes values stored under the old one read as missing.
    static const auto table = std::make_tuple(field("countdown", &P::countdown, RawCase<RecordingCountdown> {}),
        field("frameRate", &P::frameRate, RawCase<RecordingFrameRate> {}),
        field("resolution", &P::resolution, RawCase<RecordingResolution> {}),
        field("showsPointer", &P::showsPointer, Boolean {}), field("showsClicks", &P::showsClicks, Boolean {}),
        field("recordsSystemAudio", &P::recordsSystemAudio, Boolean {}),
        field("microphone", &P::microphone, optional(custom(microphoneObject, microphoneChoice))));
    return table;
}

} // namespace

std::optional<RecordingCountdown> RecordingCountdown::fromRawValue(qint64 raw)
{
    // The comparison is made in 64 bits, so 4294967299 (2^32 + 3) is refused rather than cut down
    // to 3.
    for (RecordingCountdown countdown : allCases())
        if (countdown.rawValue() == raw)
            return countdown;
    return std::nullopt;
}

std::optional<RecordingFrameRate> RecordingFrameRate::fromRawValue(qint64 raw)
{
    for (RecordingFrameRate rate : allCases())
        if (rate.rawValue() == raw)
            return rate;
    return std::nullopt;
}

QString RecordingResolution::rawValue() const
{
    switch (m_value) {
    case sharp:
        return QStringLiteral("sharp");
    case balanced:
        return QStringLiteral("balanced");
    case light:
        return QStringLiteral("light");
    }
    return QStringLiteral("balanced");
}

std::optional<RecordingResolution> RecordingResolution::fromRawValue(const QString& raw)
{
    // The match is exact and case-sensitive: "Sharp" gives none.
    for (RecordingResolution resolution : allCases())
        if (resolution.rawValue() == raw)
            return resolution;
    return std::nullopt;
}

double RecordingResolution::cappedScale(double displayScale) const
{
    switch (m_value) {
    case sharp:
        return displayScale;
    case balanced:
        // A display at scale 2 is held to 4/3, while one at 1.25 keeps 1.25.
        return displayScale > 4.0 / 3.0 ? 4.0 / 3.0 : displayScale;
    case light:
        return displayScale > 1.0 ? 1.0 : displayScale;
    }
    return displayScale;
}

QByteArray RecordingPreferences::encoded() const
{
    return JsonFields::encoded(*this, recordingFields());
}

std::optional<RecordingPreferences> RecordingPreferences::decoded(const QByteArray& bytes)
{
    return JsonFields::decoded<RecordingPreferences>(bytes, recordingFields());
}
