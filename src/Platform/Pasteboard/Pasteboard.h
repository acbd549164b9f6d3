#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QMimeData;

namespace Pasteboard {

/// One representation of a pasteboard item, named by its uniform type ("public.png", "public.file-url",
/// "public.utf8-plain-text", or a private type such as the own-write marker "org.nspasteboard.source").
struct Representation {
    QString type;
    QByteArray data;

    friend bool operator==(const Representation&, const Representation&) = default;
};

/// The uniform types the app writes and what X11 clients see them as.
inline const QString pngType = QStringLiteral("public.png");
inline const QString fileURLType = QStringLiteral("public.file-url");
inline const QString urlType = QStringLiteral("public.url");
inline const QString plainTextType = QStringLiteral("public.utf8-plain-text");
inline const QString ownWriteMarkerType = QStringLiteral("org.nspasteboard.source");
/// The marker of a copy that clipboard managers are asked to leave alone.
inline const QString concealedType = QStringLiteral("org.nspasteboard.ConcealedType");

/// The MIME types under which a representation of `type` is offered on the X11 clipboard, from the one table of
/// types (TargetTable.h): plain text as "text/plain;charset=utf-8", rtf as "text/rtf", html as "text/html", the five
/// images as "image/…", "public.file-url" as "text/uri-list", and any other type as the private MIME type
/// "application/x-" + type (so the own-write marker never looks like text).
QStringList mimeTypes(const QString& type);

/// The owner of the copy did not answer a request in time, or the whole read took too long.
class ReadTimedOut : public std::exception {
public:
    const char* what() const noexcept override { return "timed out"; }
};

/// The copy being read went away (its owner quit or another program took the clipboard) before it was read whole.
class ContentsChanged : public std::exception {
public:
    const char* what() const noexcept override { return "changed"; }
};

/// The bytes of one representation as read. Reading stops once more than the caller's limit has arrived, so
/// `bytes` may be cut short; `byteCount` is the size as far as it is known (never less than `bytes.size()`).
struct Fetched {
    QByteArray bytes;
    qint64 byteCount = 0;

    bool isCut() const { return byteCount > bytes.size(); }
};

/// One copy on the pasteboard, opened for one read on the thread that opened it. Each call may wait for the copy's
/// owner; a real one throws ReadTimedOut when the owner does not answer in time and ContentsChanged when the copy
/// goes away meanwhile.
class Contents {
public:
    virtual ~Contents() = default;

    /// The uniform types of each item, in the owner's order (several items only for several files or links).
    virtual QList<QStringList> itemTypes() = 0;
    /// Types that mark the copy as a whole beside its items (a password manager's concealed hint).
    virtual QStringList types() = 0;
    /// The bytes of `type` in item `item`; none when the owner gives none. Stops reading past `limit` bytes.
    virtual std::optional<Fetched> data(qsizetype item, const QString& type, qint64 limit) = 0;
    /// The application that owns the copy, by desktop-entry id (else its window class or executable name); none
    /// when nothing tells.
    virtual std::optional<QString> ownerApplication() = 0;
};

/// The general pasteboard (the X11 CLIPBOARD selection in the real one).
/// Writes happen on the GUI thread. `changeCount` and `openContents` may be called from any thread.
/// `changeCount` grows by one for every change: each own write at once, each other program's copy when the
/// clipboard's new owner is announced.
/// Contents made of fixed items, read without waiting for anyone. `onData` runs before each representation is
/// handed out; `record` is told each type read.
std::unique_ptr<Contents> fixedContents(QList<QList<Representation>> items, QStringList types,
    std::optional<QString> owner, std::function<void(const QString&)> onData = {},
    std::function<void(const QString&)> record = {});

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    /// The selection this pasteboard stands for ("CLIPBOARD").
    virtual QString name() const { return QStringLiteral("CLIPBOARD"); }

    /// Empties the pasteboard; the next write starts a new set of contents.
    virtual void clearContents() = 0;
    /// Writes plain UTF-8 text. False when the write was not accepted.
    virtual bool writeString(const QString& text) = 0;
    /// The plain text on the pasteboard, if any.
    virtual std::optional<QString> readString() const = 0;
    virtual qint64 changeCount() const = 0;

    /// Writes one item holding every representation under its type, replacing the contents.
    /// False when the write was not accepted. The default offers only a plain-text representation.
    virtual bool writeItem(const QList<Representation>& representations);
    /// Writes several items at once (several files travel as one list of URIs). The default writes the first item.
    virtual bool writeItems(const QList<QList<Representation>>& items);
    /// The bytes of one representation of the current item, by uniform type (none when absent).
    virtual std::optional<QByteArray> readData(const QString& type) const;

    /// Opens the copy now on the pasteboard for one read. Any thread. Throws ReadTimedOut when the owner does not
    /// list its types in time. The default offers the plain text of readString as one item.
    virtual std::unique_ptr<Contents> openContents() const;
};

/// The X11 clipboard: Qt writes it and serves our copies; changes are counted from XFixes owner notifications on
/// a connection of our own, and each copy is read on a connection of its own with timeouts on slow owners.
class SystemPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit SystemPasteboard(QObject* parent = nullptr);
    ~SystemPasteboard() override;

    void clearContents() override;
    bool writeString(const QString& text) override;
    std::optional<QString> readString() const override;
    qint64 changeCount() const override;
    bool writeItem(const QList<Representation>& representations) override;
    bool writeItems(const QList<QList<Representation>>& items) override;
    std::optional<QByteArray> readData(const QString& type) const override;
    std::unique_ptr<Contents> openContents() const override;

    /// Whether other programs' copies are being counted (false without a display or the XFixes extension).
    bool watchesChanges() const;

private:
    struct Watcher;
    bool setOwnMimeData(QMimeData* mime);

    std::unique_ptr<Watcher> m_watcher;
    std::atomic<qint64> m_ownChanges { 0 };
};

} // namespace Pasteboard
