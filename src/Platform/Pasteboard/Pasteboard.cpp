#include "Platform/Pasteboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Pasteboard {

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

void FakePasteboard::clearContents()
{
    m_text.reset();
    ++m_clearCount;
    ++m_changeCount;
}

bool FakePasteboard::writeString(const QString& text)
{
    if (m_failsWrites)
        return false;
    m_text = text;
    ++m_changeCount;
    return true;
}

} // namespace Pasteboard
