#pragma once

#include "ClipboardKit/PasteboardSnapshot.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <QImage>

#include <functional>
#include <memory>

/// The clipboard history service: the app's one way of writing the general pasteboard, so that every write the
/// app makes carries the own-write marker and is known by its change count.
/// Stand-in: it neither watches the pasteboard nor keeps entries yet.
/// GUI thread only.
/// Reads the text in a copied image, so the history can be searched by it.
class ClipboardImageReading {
public:
    virtual ~ClipboardImageReading() = default;
    virtual QCoro::Task<QString> text(QImage image) = 0;
};

class ClipboardHistory {
public:
    ClipboardHistory(Pasteboard::Pasteboard& pasteboard, QString ownBundleID);

    /// Receives the history's diagnostics lines; the composition root points it at the diagnostics log.
    std::function<void(const QString&)> log;
    /// Recognizes text in copied images; set when the services start.
    std::shared_ptr<ClipboardImageReading> imageReader;

    /// Does nothing after its first call.
    void start();
    bool isStarted() const { return m_started; }

    /// Clears the pasteboard and writes one item holding every representation plus the app's bundle identifier
    /// under the marker type "org.nspasteboard.source"; then remembers the new change count so that the watcher
    /// takes the write as the app's own. True when the pasteboard accepted the item.
    bool writeToPasteboard(const QList<PasteboardData>& representations);

    /// The change count of the last accepted own write (-1 before the first).
    qint64 lastOwnChangeCount() const { return m_lastOwnChangeCount; }
    /// True when the pasteboard still holds the app's last own write.
    bool isOwnWrite(qint64 changeCount) const { return changeCount == m_lastOwnChangeCount; }

    static inline const QString markerType = Pasteboard::ownWriteMarkerType;

private:
    Pasteboard::Pasteboard& m_pasteboard;
    QString m_ownBundleID;
    qint64 m_lastOwnChangeCount = -1;
    bool m_started = false;
};
