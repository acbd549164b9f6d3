#pragma once

#include "ClipboardKit/ClipboardDate.h"

#include <QByteArray>
#include <QCborValue>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>
#include <string>

/// What sort of content a history entry is.
class ClipboardKind {
public:
    enum Value {
        /// Plain text or a web address.
        text,
        /// Formatted text (RTF or HTML).
        richText,
        image,
        /// References to files.
        files,
    };

    constexpr ClipboardKind(Value value = text)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<ClipboardKind> allCases() { return { text, richText, image, files }; }
    QString rawValue() const;
    /// Exactly one of the four raw values, case and all; none for any other text.
    static std::optional<ClipboardKind> fromRawValue(const QString& raw);

private:
    Value m_value;
};

/// Why archive JSON could not be read: the first problem met, with where it was ("entries[3].items[0].size").
class ClipboardDecodingError : public std::exception {
public:
    ClipboardDecodingError(QString codingPath, QString problem);

    const QString& codingPath() const { return m_codingPath; }
    /// "entries[3].isSaved: the required member is missing"
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_codingPath;
    QString m_description;
    std::string m_what;
};

namespace ClipboardJson {
struct Path;
}

/// One stored flavour of a pasteboard item: its data inline, or the id of the sealed blob file that holds it.
struct ClipboardRepresentation {
    /// The pasteboard type, such as "public.utf8-plain-text" or "public.png".
    QString type;
    std::optional<QByteArray> inlineData;
    std::optional<QUuid> blob;
    /// The data's length as copied, before sealing or compression; the same inline or in a blob.
    qint64 size = 0;

    QJsonObject encode() const;
    /// Throws ClipboardDecodingError.
    static ClipboardRepresentation decode(const QJsonObject& json);
    static ClipboardRepresentation decode(const QCborValue& json, const ClipboardJson::Path& path);

    /// Inline empty bytes and no inline data differ.
    friend bool operator==(const ClipboardRepresentation&, const ClipboardRepresentation&) = default;
};

/// The file behind a file item.
struct ClipboardFile {
    /// A file reference made at copy time; resolved to find the file again.
    QByteArray bookmark;
    /// The file's path at copy time.
    QString path;
    std::optional<qint64> size;
    /// The file's MIME type, when known.
    std::optional<QString> contentType;

    /// The last path component: trailing slashes ignored, "/" for a path of slashes only, empty for an empty path.
    QString name() const;

    QJsonObject encode() const;
    static ClipboardFile decode(const QJsonObject& json);
    static ClipboardFile decode(const QCborValue& json, const ClipboardJson::Path& path);

    friend bool operator==(const ClipboardFile&, const ClipboardFile&) = default;
};

/// One item of a copy: its kept flavours (never "public.file-url", which `file` stands for) and its file.
struct ClipboardItem {
    QList<ClipboardRepresentation> representations;
    std::optional<ClipboardFile> file;

    QJsonObject encode() const;
    static ClipboardItem decode(const QJsonObject& json);
    static ClipboardItem decode(const QCborValue& json, const ClipboardJson::Path& path);

    friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

/// One history entry. A plain value; its identity is `id` alone.
struct ClipboardEntry {
    QUuid id;
    ClipboardKind kind;
    QList<ClipboardItem> items;
    ClipboardDate firstCopied;
    ClipboardDate lastCopied;
    /// The plain text of the copy (the file names of a files entry), at most 10,000 characters.
    QString text;
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    /// The blob holding a PNG of at most 256 pixels on its longer side.
    std::optional<QUuid> thumbnail;
    /// 64 lower-case hexadecimal digits of the SHA-256 of the content.
    QString contentHash;
    /// The bytes the entry's data takes in the archive.
    qint64 storedSize = 0;
    std::optional<QString> sourceBundleID;
    bool isFromVantorelle = false;
    /// Exempt from every automatic deletion.
    bool isSaved = false;
    std::optional<QString> recognizedText;

    /// True when any representation of any item has one of the image pasteboard types.
    bool hasImageData() const;
    /// The entry's blob files: each representation's blob, item after item, then the thumbnail.
    QList<QUuid> blobIDs() const;

    QJsonObject encode() const;
    static ClipboardEntry decode(const QJsonObject& json);
    static ClipboardEntry decode(const QCborValue& json, const ClipboardJson::Path& path);

    /// Every field equal, `lastCopied` and `recognizedText` included.
    friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};
