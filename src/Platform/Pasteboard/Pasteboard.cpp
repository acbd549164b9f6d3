#include "Platform/Pasteboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace Pasteboard {

QStringList mimeTypes(const QString& type)
{
    if (type == pngType)
        return { QStringLiteral("image/png") };
    if (type == fileURLType)
        return { QStringLiteral("text/uri-list") };
    if (type == plainTextType)
        return { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain") };
    return { QStringLiteral("application/x-") + type };
}

bool Pasteboard::writeItem(const QList<Representation>& representations)
{
    for (const auto& representation : representations) {
        if (representation.type == plainTextType) {
            clearContents();
            return writeString(QString::fromUtf8(representation.data));
        }
    }
    return false;
}

std::optional<QByteArray> Pasteboard::readData(const QString& type) const
{
    if (type == plainTextType) {
        if (auto text = readString())
            return text->toUtf8();
    }
    return std::nullopt;
}

SystemPasteboard::SystemPasteboard(QObject* parent)
    : QObject(parent)
{
    if (auto* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, [this]() { ++m_changeCount; });
    }
}

void SystemPasteboard::clearContents()
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

bool SystemPasteboard::writeString(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto* mime = new QMimeData();
    mime->setText(text);
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    return clipboard->ownsClipboard();
}

std::optional<QString> SystemPasteboard::readString() const
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

bool SystemPasteboard::writeItem(const QList<Representation>& representations)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard || representations.isEmpty())
        return false;
    auto* mime = new QMimeData();
    for (const auto& representation : representations) {
        if (representation.type == plainTextType) {
            // setText also makes Qt answer the legacy UTF8_STRING/STRING targets that older clients ask for.
            mime->setText(QString::fromUtf8(representation.data));
        } else if (representation.type == fileURLType) {
            mime->setUrls({ QUrl(QString::fromUtf8(representation.data)) });
        } else {
            for (const auto& mimeType : mimeTypes(representation.type))
                mime->setData(mimeType, representation.data);
        }
    }
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    return clipboard->ownsClipboard();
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
    if (type == fileURLType) {
        const auto urls = mime->urls();
        return urls.isEmpty() ? std::nullopt : std::optional(urls.first().toString(QUrl::FullyEncoded).toUtf8());
    }
    for (const auto& mimeType : mimeTypes(type)) {
        if (mime->hasFormat(mimeType))
            return mime->data(mimeType);
    }
    return std::nullopt;
}

void FakePasteboard::clearContents()
{
    m_text.reset();
    m_item.clear();
    ++m_clearCount;
    ++m_changeCount;
}

bool FakePasteboard::writeString(const QString& text)
{
    if (m_failsWrites)
        return false;
    m_text = text;
    m_item.clear();
    ++m_changeCount;
    ++m_writeCount;
    return true;
}

bool FakePasteboard::writeItem(const QList<Representation>& representations)
{
    if (m_failsWrites || representations.isEmpty())
        return false;
    m_item = representations;
    m_text.reset();
    for (const auto& representation : representations) {
        if (representation.type == plainTextType)
            m_text = QString::fromUtf8(representation.data);
    }
    ++m_changeCount;
    ++m_writeCount;
    return true;
}

std::optional<QByteArray> FakePasteboard::readData(const QString& type) const
{
    for (const auto& representation : m_item) {
        if (representation.type == type)
            return representation.data;
    }
    if (type == plainTextType && m_text)
        return m_text->toUtf8();
    return std::nullopt;
}

} // namespace Pasteboard
