#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

/// The wait before a recording starts. The raw value is the number of seconds.
class RecordingCountdown {
public:
    enum Value { none = 0, threeSeconds = 3, fiveSeconds = 5, tenSeconds = 10 };

    constexpr RecordingCountdown(Value value = threeSeconds)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<RecordingCountdown> allCases() { return { none, threeSeconds, fiveSeconds, tenSeconds }; }
    int rawValue() const { return int(m_value); }
    int id() const { return rawValue(); }
    /// Succeeds only for 0, 3, 5 and 10.
    static std::optional<RecordingCountdown> fromRawValue(qint64 raw);

private:
    Value m_value;
};

/// Frames per second of the screen stream and the video.
class RecordingFrameRate {
public:
    enum Value { thirty = 30, sixty = 60 };

    constexpr RecordingFrameRate(Value value = sixty)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<RecordingFrameRate> allCases() { return { thirty, sixty }; }
    int rawValue() const { return int(m_value); }
    int id() const { return rawValue(); }
    /// Succeeds only for 30 and 60.
    static std::optional<RecordingFrameRate> fromRawValue(qint64 raw);

private:
    Value m_value;
};

/// The resolution class of the video: how many pixels per point a recording keeps at most.
class RecordingResolution {
public:
    enum Value { sharp, balanced, light };

    constexpr RecordingResolution(Value value = balanced)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<RecordingResolution> allCases() { return { sharp, balanced, light }; }
    /// "sharp", "balanced", "light".
    QString rawValue() const;
    QString id() const { return rawValue(); }
    static std::optional<RecordingResolution> fromRawValue(const QString& raw);

    /// The scale to record at on a display of `displayScale`: the class's cap when the display's scale is above
    /// it (balanced 4/3, light 1; sharp has none), else the display's own scale.
    double cappedScale(double displayScale) const;

private:
    Value m_value;
};

/// The microphone the user picked: its device identifier, and its name at the time, so that a microphone that is
/// gone can still be named.
struct MicrophoneChoice {
    QString id;
    QString name;

    friend bool operator==(const MicrophoneChoice&, const MicrophoneChoice&) = default;
};

/// The recording settings. A plain value: copy it freely, also to other threads.
/// Stored as JSON whose keys are the member names; reading keeps the default for every member that is missing or
/// unreadable.
struct RecordingPreferences {
    RecordingCountdown countdown = RecordingCountdown::threeSeconds;
    RecordingFrameRate frameRate = RecordingFrameRate::sixty;
    RecordingResolution resolution = RecordingResolution::balanced;
    bool showsPointer = true;
    bool showsClicks = true;
    /// Record the computer's own sound.
    bool recordsSystemAudio = false;
    /// None: no voice track.
    std::optional<MicrophoneChoice> microphone;

    /// The stored form: UTF-8 JSON of one object, compact; "microphone" only when one is chosen.
    QByteArray encoded() const;
    /// None when the bytes are not JSON or the top-level value is not an object; otherwise member by member,
    /// keeping the default for each key that is absent, null, of the wrong type or not one of the allowed values.
    /// A microphone object lacking a text "id" or "name" gives no microphone.
    static std::optional<RecordingPreferences> decoded(const QByteArray& bytes);

    friend bool operator==(const RecordingPreferences&, const RecordingPreferences&) = default;
};
