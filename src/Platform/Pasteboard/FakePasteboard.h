#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

namespace Pasteboard {

/// One copy of another program, as a test puts it on a FakePasteboard.
struct FakeCopy {
    FakeCopy(QList<QList<Representation>> items = {}, QStringList types = {}, std::optional<QString> owner = {},
        bool timesOut = false)
        : items(std::move(items))
        , types(std::move(types))
        , owner(std::move(owner))
        , timesOut(timesOut)
    {
    }

    QList<QList<Representation>> items;
    /// The pasteboard's own types beside its items.
    QStringList types;
    std::optional<QString> owner;
    /// Every read of this copy times out.
    bool timesOut = false;
};

/// An in-memory pasteboard for tests. Reads may run on a worker thread while the test thread writes.
class FakePasteboard final : public Pasteboard {
public:
    void clearContents() override;
    bool writeString(const QString& text) override;
    std::optional<QString> readString() const override;
    qint64 changeCount() const override { return m_changeCount.load(); }
    bool writeItem(const QList<Representation>& representations) override;
    bool writeItems(const QList<QList<Representation>>& items) override;
    std::optional<QByteArray> readData(const QString& type) const override;
    std::unique_ptr<Contents> openContents() const override;

    /// The representations of the first item of the last write (empty after a clear or a plain string).
    QList<Representation> item() const;
    /// Every item of the last write.
    QList<QList<Representation>> items() const;
    int writeCount() const { return m_writeCount; }

    /// Makes the next writes fail, as a clipboard owner that cannot take ownership would.
    void setFailsWrites(bool fails) { m_failsWrites = fails; }
    int clearCount() const { return m_clearCount; }

    /// Another program copies: the contents are replaced and the change is counted.
    void copy(FakeCopy copy);
    /// Called on the reading thread before each representation is handed out (a test changes the pasteboard
    /// in the middle of a read with it).
    std::function<void(const QString& type)> onData;
    /// The types asked for by reads, in order.
    QStringList requestedTypes() const;

private:
    mutable std::mutex m_mutex;
    FakeCopy m_copy;
    std::optional<QString> m_text;
    mutable QStringList m_requested;
    int m_writeCount = 0;
    std::atomic<qint64> m_changeCount { 0 };
    int m_clearCount = 0;
    bool m_failsWrites = false;
};

} // namespace Pasteboard
