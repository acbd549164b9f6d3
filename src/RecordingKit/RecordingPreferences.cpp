#include "RecordingKit/RecordingPreferences.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

const QString kCountdown = QStringLiteral("countdown");
const QString kFrameRate = QStringLiteral("frameRate");
const QString kResolution = QStringLiteral("resolution");
const QString kShowsPointer = QStringLiteral("showsPointer");
const QString kShowsClicks = QStringLiteral("showsClicks");
const QString kRecordsSystemAudio = QStringLiteral("recordsSystemAudio");
const QString kMicrophone = QStringLiteral("microphone");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");

/// A JSON number that is a whole number; text, a fraction or anything else is no integer.
std::optional<qint64> recordingWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) >= 1e15)
        return std::nullopt;
    return qint64(number);
}

void readRecordingBool(const QJsonObject& object, const QString& key, bool& member)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        member = value.toBool();
}

std::optional<MicrophoneChoice> microphoneChoice(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(kId);
    const QJsonValue name = object.value(kName);
    if (!id.isString() || !name.isString())
        return std::nullopt;
    return MicrophoneChoice { id.toString(), name.toString() };
}

} // namespace

std::optional<RecordingCountdown> RecordingCountdown::fromRawValue(qint64 raw)
{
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
        return displayScale > 4.0 / 3.0 ? 4.0 / 3.0 : displayScale;
    case light:
        return displayScale > 1.0 ? 1.0 : displayScale;
    }
    return displayScale;
}

QJsonObject RecordingPreferences::toJson() const
{
    QJsonObject object;
    object[kCountdown] = countdown.rawValue();
    object[kFrameRate] = frameRate.rawValue();
    object[kResolution] = resolution.rawValue();
    object[kShowsPointer] = showsPointer;
    object[kShowsClicks] = showsClicks;
    object[kRecordsSystemAudio] = recordsSystemAudio;
    if (microphone)
        object[kMicrophone] = QJsonObject { { kId, microphone->id }, { kName, microphone->name } };
    return object;
}

RecordingPreferences RecordingPreferences::fromJson(const QJsonObject& object)
{
    RecordingPreferences result;
    if (const auto raw = recordingWholeNumber(object.value(kCountdown)))
        result.countdown = RecordingCountdown::fromRawValue(*raw).value_or(result.countdown);
    if (const auto raw = recordingWholeNumber(object.value(kFrameRate)))
        result.frameRate = RecordingFrameRate::fromRawValue(*raw).value_or(result.frameRate);
    if (const QJsonValue value = object.value(kResolution); value.isString())
        result.resolution = RecordingResolution::fromRawValue(value.toString()).value_or(result.resolution);
    readRecordingBool(object, kShowsPointer, result.showsPointer);
    readRecordingBool(object, kShowsClicks, result.showsClicks);
    readRecordingBool(object, kRecordsSystemAudio, result.recordsSystemAudio);
    result.microphone = microphoneChoice(object.value(kMicrophone));
    return result;
}

QByteArray RecordingPreferences::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<RecordingPreferences> RecordingPreferences::decoded(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
