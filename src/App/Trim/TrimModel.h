#pragma once

#include "Platform/Media/TimeRange.h"
#include "RecordingKit/GIFExport.h"

#include <QObject>
#include <QUrl>

#include <optional>

namespace Defaults {
class UserDefaults;
}

/// The state of one trim window, shared by its window, its view and the coordinator's running tasks. Setting a
/// field to the value it holds changes nothing and signals nothing.
class TrimModel : public QObject {
    Q_OBJECT
public:
    /// The defaults key of the GIF size last used.
    static inline const QString gifSizeKey = QStringLiteral("gifSize");

    TrimModel(QUrl url, Media::MediaTime duration, int videoWidth, GIFExport::Size gifSize, QObject* parent = nullptr);

    /// The GIF size the defaults remember: "small" and "large" as they say, anything else medium.
    static GIFExport::Size storedGIFSize(const Defaults::UserDefaults& defaults);

    const QUrl url;
    const Media::MediaTime duration;
    const int videoWidth;

    bool isTrimming() const { return m_isTrimming; }
    bool canTrim() const { return m_canTrim; }
    const std::optional<Media::TimeRange>& range() const { return m_range; }
    GIFExport::Size gifSize() const { return m_gifSize; }
    const std::optional<double>& gifProgress() const { return m_gifProgress; }
    bool isSaving() const { return m_isSaving; }

    void setTrimming(bool value);
    void setCanTrim(bool value);
    void setRange(const std::optional<Media::TimeRange>& value);
    void setGIFSize(GIFExport::Size value);
    void setGIFProgress(const std::optional<double>& value);
    void setSaving(bool value);

Q_SIGNALS:
    void isTrimmingChanged();
    void canTrimChanged();
    void rangeChanged();
    void gifSizeChanged();
    void gifProgressChanged();
    void isSavingChanged();

private:
    bool m_isTrimming = false;
    bool m_canTrim = false;
    std::optional<Media::TimeRange> m_range;
    GIFExport::Size m_gifSize;
    std::optional<double> m_gifProgress;
    bool m_isSaving = false;
};
