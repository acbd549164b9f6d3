#pragma once

#include "ClipboardKit/ClipboardEntry.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

/// The pasteboard type identifiers the clipboard history knows, and the sets of them it decides by.
namespace PasteboardType {

inline const QString plainText = QStringLiteral("public.utf8-plain-text");
inline const QString rtf = QStringLiteral("public.rtf");
inline const QString html = QStringLiteral("public.html");
inline const QString url = QStringLiteral("public.url");
inline const QString urlName = QStringLiteral("public.url-name");
inline const QString fileURL = QStringLiteral("public.file-url");
inline const QString png = QStringLiteral("public.png");
inline const QString tiff = QStringLiteral("public.tiff");
inline const QString jpeg = QStringLiteral("public.jpeg");
inline const QString heic = QStringLiteral("public.heic");
inline const QString gif = QStringLiteral("com.compuserve.gif");
/// The writer of a copy names itself under this type; the app writes it on its own copies.
inline const QString source = QStringLiteral("org.nspasteboard.source");

/// The seven types that ask clipboard managers to leave a copy alone.
const QSet<QString>& markerTypes();
/// plainText, rtf, html, url and urlName.
const QSet<QString>& textTypes();
/// The text types, the image types and fileURL: what the history keeps of every kind but files.
const QSet<QString>& keptTypes();
/// png, tiff, jpeg, heic and gif. Built once on first use, from any thread, and only read afterwards.
const QSet<QString>& imageTypes();
/// The image types whose data is compressed already: png, jpeg, heic and gif.
const QSet<QString>& compressedImageTypes();

} // namespace PasteboardType

/// One representation of a pasteboard item: its type identifier and its bytes.
struct PasteboardData {
    QString type;
    QByteArray data;

    friend bool operator==(const PasteboardData&, const PasteboardData&) = default;
};

/// One read of the general pasteboard, as the clipboard history keeps it.
struct PasteboardSnapshot {
    ClipboardKind kind;
    /// One list of representations per pasteboard item, in pasteboard order.
    QList<QList<PasteboardData>> items;
    /// The writer the copy names under "org.nspasteboard.source".
    std::optional<QString> sourceBundleID;

    friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};
