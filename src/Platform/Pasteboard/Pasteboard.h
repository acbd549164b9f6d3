#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace Pasteboard {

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

    /// Makes the next writes fail, as a clipboard owner that cannot take ownership would.
    void setFailsWrites(bool fails) { m_failsWrites = fails; }
    int clearCount() const { return m_clearCount; }

private:
    std::optional<QString> m_text;
    qint64 m_changeCount = 0;
    int m_clearCount = 0;
    bool m_failsWrites = false;
};

} // namespace Pasteboard
