#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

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
inline const QString plainTextType = QStringLiteral("public.utf8-plain-text");
inline const QString ownWriteMarkerType = QStringLiteral("org.nspasteboard.source");

/// The MIME types under which a representation of `type` is offered on the X11 clipboard: "public.png" as
/// image/png, "public.file-url" as text/uri-list, "public.utf8-plain-text" as text/plain (UTF-8), and any other
/// type as the private MIME type "application/x-" + type (so the own-write marker never looks like text).
QStringList mimeTypes(const QString& type);

/// The general pasteboard (the X11 CLIPBOARD selection in the real one).
/// Lives on the GUI thread. `changeCount` grows by one for every change, ours or another program's.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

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
    /// The bytes of one representation of the current item, by uniform type (none when absent).
    virtual std::optional<QByteArray> readData(const QString& type) const;
};

/// The X11 clipboard through Qt.
class SystemPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit SystemPasteboard(QObject* parent = nullptr);

    void clearContents() override;
    bool writeString(const QString& text) override;
    std::optional<QString> readString() const override;
    qint64 changeCount() const override { return m_changeCount; }
    bool writeItem(const QList<Representation>& representations) override;
    std::optional<QByteArray> readData(const QString& type) const override;

private:
    qint64 m_changeCount = 0;
};

/// An in-memory pasteboard for tests.
class FakePasteboard final : public Pasteboard {
public:
    void clearContents() override;
    bool writeString(const QString& text) override;
    std::optional<QString> readString() const override { return m_text; }
    qint64 changeCount() const override { return m_changeCount; }
    bool writeItem(const QList<Representation>& representations) override;
    std::optional<QByteArray> readData(const QString& type) const override;

    /// The representations of the last item written with writeItem (empty after a clear or a plain string).
    const QList<Representation>& item() const { return m_item; }
    int writeCount() const { return m_writeCount; }

    /// Makes the next writes fail, as a clipboard owner that cannot take ownership would.
    void setFailsWrites(bool fails) { m_failsWrites = fails; }
    int clearCount() const { return m_clearCount; }

private:
    std::optional<QString> m_text;
    QList<Representation> m_item;
    int m_writeCount = 0;
    qint64 m_changeCount = 0;
    int m_clearCount = 0;
    bool m_failsWrites = false;
};

} // namespace Pasteboard
