/*
 * Maps uniform types to MIME names and moves pasteboard contents through Qt's clipboard. The
 * Pasteboard defaults need only clearContents, writeString and readString from a subclass, and so
 * carry plain text alone. SystemPasteboard gathers a write into one QMimeData and passes it to
 * setOwnMimeData, which counts the change; its reads ask the clipboard afresh each time.
 * ItemContents serves a fixed list of items, for fixedContents and for the default openContents.
 */
#include "Platform/Pasteboard/Pasteboard.h"

#include "Platform/Pasteboard/TargetTable.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace Pasteboard {

QStringList mimeTypes(const QString& type)
{
    if (type == plainTextType)
        return { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain") };
    if (type == fileURLType)
        return { QString::fromLatin1(TargetTable::uriListTarget) };
    // Paired with mimes by position, so both lists must keep the same order and length:
    // "com.compuserve.gif" has index 5 here and takes index 5 there, "image/gif".
    static const QStringList mimeNamed { QStringLiteral("public.rtf"), QStringLiteral("public.html"),
        QStringLiteral("public.png"), QStringLiteral("public.heic"), QStringLiteral("public.jpeg"),
        QStringLiteral("com.compuserve.gif"), QStringLiteral("public.tiff") };
    if (mimeNamed.contains(type)) {
        static const QStringList mimes { QStringLiteral("text/rtf"), QStringLiteral("text/html"),
            QStringLiteral("image/png"), QStringLiteral("image/heic"), QStringLiteral("image/jpeg"),
            QStringLiteral("image/gif"), QStringLiteral("image/tiff") };
        return { mimes.at(mimeNamed.indexOf(type)) };
    }
    return { QStringLiteral("application/x-") + type };
}

namespace {

class ItemContents final : public Contents {
public:
    ItemContents(QList<QList<Representation>> items, QStringList types, std::optional<QString> owner,
        std::function<void(const QString&)> onData = {}, std::function<void(const QString&)> record = {})
        : m_items(std::move(items))
        , m_types(std::move(types))
        , m_owner(std::move(owner))
        , m_onData(std::move(onData))
        , m_record(std::move(record))
    {
    }

    QList<QStringList> itemTypes() override
    {
        QList<QStringList> types;
        for (const auto& item : m_items) {
            QStringList list;
            for (const auto& representation : item)
                list.append(representation.type);
            types.append(list);
        }
        return types;
    }
    QStringList types() override { return m_types; }
    // Returns the first representation of that type whole, whatever the limit, so byteCount equals
    // the size of the bytes and isCut is false.
    std::optional<Fetched> data(qsizetype item, const QString& type, qint64 limit) override
    {
        Q_UNUSED(limit);
        // Both callbacks run before the lookup, so a request for an absent type or an item index
        // out of range is still recorded. m_onData may change the pasteboard without affecting
        // this read, since m_items belongs to this object.
        if (m_record)
            m_record(type);
        if (m_onData)
            m_onData(type);
        if (item < 0 || item >= m_items.size())
            return std::nullopt;
        for (const auto& representation : m_items[item]) {
            if (representation.type == type)
                return Fetched { representation.data, representation.data.size() };
        }
        return std::nullopt;
    }
    std::optional<QString> ownerApplication() override { return m_owner; }

private:
    QList<QList<Representation>> m_items;
    QStringList m_types;
    std::optional<QString> m_owner;
    std::function<void(const QString&)> m_onData;
    std::function<void(const QString&)> m_record;
};

} // namespace

std::unique_ptr<Contents> fixedContents(QList<QList<Representation>> items, QStringList types,
    std::optional<QString> owner, std::function<void(const QString&)> onData,
    std::function<void(const QString&)> record)
{
    return std::make_unique<ItemContents>(
        std::move(items), std::move(types), std::move(owner), std::move(onData), std::move(record));
}

bool Pasteboard::writeItem(const QList<Representation>& representations)
{
    // Looks for text before clearing, so an item without plain text returns false and leaves the
    // old contents in place.
    for (const auto& representation : representations) {
        if (representation.type == plainTextType) {
            clearContents();
            return writeString(QString::fromUtf8(representation.data));
        }
    }
    return false;
}

bool Pasteboard::writeItems(const QList<QList<Representation>>& items)
{
    return !items.isEmpty() && writeItem(items.first());
}

std::optional<QByteArray> Pasteboard::readData(const QString& type) const
{
    if (type == plainTextType) {
        if (auto text = readString())
            return text->toUtf8();
    }
    return std::nullopt;
}

std::unique_ptr<Contents> Pasteboard::openContents() const
{
    // Without text the list stays empty, and the caller still gets a Contents, one with no items.
    QList<QList<Representation>> items;
    if (const auto text = readString())
        items.append({ { plainTextType, text->toUtf8() } });
    return std::make_unique<ItemContents>(std::move(items), QStringList(), std::nullopt);
}

// MARK: - SystemPasteboard writes and Qt reads

void SystemPasteboard::clearContents()
{
    // m_ownChanges is not raised here; setOwnMimeData alone does that.
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

bool SystemPasteboard::writeString(const QString& text)
{
    // setOwnMimeData uses the clipboard pointer without a check, so it is tested here, before the
    // QMimeData is allocated.
    if (!QGuiApplication::clipboard())
        return false;
    auto* mime = new QMimeData();
    mime->setText(text);
    return setOwnMimeData(mime);
}

std::optional<QString> SystemPasteboard::readString() const
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    // The clipboard owns this object, so it must not be deleted or kept for later.
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

bool SystemPasteboard::writeItem(const QList<Representation>& representations)
{
    return writeItems({ representations });
}

bool SystemPasteboard::writeItems(const QList<QList<Representation>>& items)
{
    if (!QGuiApplication::clipboard() || items.isEmpty() || items.first().isEmpty())
        return false;
    auto* mime = new QMimeData();
    QList<QByteArray> uris;
    bool allFiles = true;
    // Files gather from every item, other types from the first alone: items {file A, text T} and
    // {file B, png P} give the URIs A and B and the text T, and P is dropped.
    for (qsizetype i = 0; i < items.size(); ++i) {
        for (const auto& representation : items[i]) {
            if (representation.type == fileURLType) {
                uris.append(representation.data);
                continue;
            }
            // X11 has one item: what other items hold besides their file travels with the first one only.
            if (i > 0)
                continue;
            if (representation.type == plainTextType) {
                // setText also makes Qt answer the legacy UTF8_STRING/STRING targets that older clients ask for.
                mime->setText(QString::fromUtf8(representation.data));
            } else {
                for (const auto& mimeType : mimeTypes(representation.type))
                    mime->setData(mimeType, representation.data);
            }
        }
    }
    if (!uris.isEmpty()) {
        // One URI that is not a local file clears allFiles, and then the URI list is offered
        // without the file managers' copied-files form.
        for (const QByteArray& uri : uris)
            allFiles = allFiles && QUrl::fromEncoded(uri).isLocalFile();
        mime->setData(QString::fromLatin1(TargetTable::uriListTarget), TargetTable::uriList(uris));
        if (allFiles)
            mime->setData(
                QString::fromLatin1(TargetTable::gnomeCopiedFilesTarget), TargetTable::gnomeCopiedFiles(uris));
    }
    // Comes last because the clipboard takes over the finished mime. The change is counted even
    // when this returns false.
    return setOwnMimeData(mime);
}

std::optional<QByteArray> SystemPasteboard::readData(const QString& type) const
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return std::nullopt;
    if (type == plainTextType)
        return mime->hasText() ? std::optional(mime->text().toUtf8()) : std::nullopt;
    // Gives the first URL only, encoded anew by QUrl, so a list of three files yields one.
    if (type == fileURLType) {
        const auto urls = mime->urls();
        return urls.isEmpty() ? std::nullopt : std::optional(urls.first().toString(QUrl::FullyEncoded).toUtf8());
    }
    // Plain text and file URLs have returned above, so mimeTypes gives a single name here. Asking
    // hasFormat first keeps an absent type, which gives none, apart from one offered with empty
    // data.
    for (const auto& mimeType : mimeTypes(type)) {
        if (mime->hasFormat(mimeType))
            return mime->data(mimeType);
    }
    return std::nullopt;
}

} // namespace Pasteboard
