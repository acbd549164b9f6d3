#pragma once

#include "Platform/Async/Clock.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// The kind and length of a video or GIF shown on a card.
struct PreviewVideo {
    enum class Kind { video, gif };
    Async::Duration duration { 0 };
    Kind kind = Kind::video;

    friend bool operator==(const PreviewVideo&, const PreviewVideo&) = default;
};

/// What one card shows; the caller builds it complete.
struct PreviewContent {
    QImage image; ///< the captured image; for a video or GIF card a frame of it (a placeholder is drawn when null)
    double scale = 1; ///< pixels per point of the display the image came from
    std::optional<quint32> displayID;
    bool transparent = false;
    std::optional<QUrl> fileURL; ///< the saved file; none while the capture is unsaved
    std::optional<QUrl> temporaryFileURL; ///< backs an unsaved card so that it can be dragged out as a file
    std::optional<QRectF> sourceFrame; ///< global display space
    std::optional<QRectF> windowFrame; ///< global display space
    std::optional<PreviewVideo> video;
};

/// Everything the user reads on a card.
struct PreviewStrings {
    QString preview;
    QString copy;
    QString copied;
    QString save;
    QString saved;
    QString showInFinder;
    QString edit;
    QString pin;
    QString close;

    /// The texts in the interface language, for the app's one stack.
    static PreviewStrings localized();
};

/// Everything a card does to the world outside the stack. Every closure runs on the GUI thread.
struct PreviewActions {
    std::function<QCoro::Task<bool>(PreviewContent)> copy;
    std::function<QCoro::Task<std::optional<QUrl>>(PreviewContent)> save;
    std::function<void(QUrl)> showInFinder;
    std::function<void(PreviewContent)> edit;
    std::function<void(PreviewContent)> pin;
    std::function<void(QUrl)> open;
    std::function<void(PreviewContent)> closed;
};
