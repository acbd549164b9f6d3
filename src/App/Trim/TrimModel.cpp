/*
 * Keeps the state a trim window shows and reports each change to it. The setters share one helper
 * that compares, stores and then signals without an argument, so listeners read the new value back
 * from the model. URL, duration and video width are fixed at construction.
 */
#include "App/Trim/TrimModel.h"

#include "Platform/Defaults/UserDefaults.h"

TrimModel::TrimModel(QUrl url, Media::MediaTime duration, int videoWidth, GIFExport::Size gifSize, QObject* parent)
    : QObject(parent)
    , url(std::move(url))
    , duration(duration)
    , videoWidth(videoWidth)
    , m_gifSize(gifSize)
{
}

GIFExport::Size TrimModel::storedGIFSize(const Defaults::UserDefaults& defaults)
{
    const std::optional<QString> raw = defaults.string(gifSizeKey);
    // An unset key gives an empty optional, which equals neither string and so falls through to
    // medium.
    if (raw == QStringLiteral("small"))
        return GIFExport::Size::small;
    if (raw == QStringLiteral("large"))
        return GIFExport::Size::large;
    return GIFExport::Size::medium;
}

namespace {

template <typename T, typename Signal>
void assign(TrimModel* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    // Stored before the signal goes out, because slots run at once on the same thread and read the
    // field.
    field = value;
    Q_EMIT(model->*signal)();
}

} // namespace

void TrimModel::setTrimming(bool value) { assign(this, m_isTrimming, value, &TrimModel::isTrimmingChanged); }
void TrimModel::setCanTrim(bool value) { assign(this, m_canTrim, value, &TrimModel::canTrimChanged); }
void TrimModel::setRange(const std::optional<Media::TimeRange>& value)
{
    assign(this, m_range, value, &TrimModel::rangeChanged);
}
void TrimModel::setGIFSize(GIFExport::Size value) { assign(this, m_gifSize, value, &TrimModel::gifSizeChanged); }
void TrimModel::setGIFProgress(const std::optional<double>& value)
{
    assign(this, m_gifProgress, value, &TrimModel::gifProgressChanged);
}
void TrimModel::setSaving(bool value) { assign(this, m_isSaving, value, &TrimModel::isSavingChanged); }
