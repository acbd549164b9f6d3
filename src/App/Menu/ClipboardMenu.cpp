#include "App/Menu/ClipboardMenu.h"

#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryRowText.h"
#include "CoreKit/Log.h"

#include "ClipboardKit/ClipboardEntry.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

/// The first line that holds more than white space, its white-space runs made one space.
QString firstLine(const QString& text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end).unicode()))
            ++end;
        const QString line = text.mid(start, end - start).simplified();
        if (!line.isEmpty())
            return line;
        start = end + 1;
    }
    return {};
}

} // namespace

ClipboardMenu::ClipboardMenu(ClipboardHistory& history, HistoryPanelController& panel, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_panel(panel)
{
}

QString ClipboardMenu::title()
{
    return QCoreApplication::translate("MenuBarContent", "Clipboard History");
}

void ClipboardMenu::attach(QMenu* menu)
{
    m_menu = menu;
    Log::app().info(QStringLiteral("Stand-in: clipboard submenu, only the panel item"));
    fill();
}

void ClipboardMenu::fill()
{
    if (!m_menu)
        return;
    m_menu->clear();
    HistoryPanelController* panel = &m_panel;
    m_menu->addAction(tr("Open Clipboard History…"), this, [panel]() { panel->show(); });
    Q_EMIT filled(m_menu);
}

QString ClipboardMenu::menuTitle(const ClipboardEntry& entry, int maxLength)
{
    switch (entry.kind) {
    case ClipboardKind::text:
    case ClipboardKind::richText: {
        const QString line = firstLine(entry.text);
        if (line.isEmpty())
            return entry.kind == ClipboardKind::richText ? tr("Formatted text") : tr("Text");
        return HistoryRowText::cutToCharacters(line, std::max(0, maxLength));
    }
    case ClipboardKind::image:
        if (!entry.pixelWidth || !entry.pixelHeight)
            return tr("Image");
        return tr("Image %1 × %2").arg(*entry.pixelWidth).arg(*entry.pixelHeight);
    case ClipboardKind::files: {
        QStringList names;
        for (const ClipboardItem& item : entry.items)
            if (item.file)
                names.append(item.file->name());
        if (names.isEmpty())
            return tr("Files");
        if (names.size() == 1)
            return names.first();
        return names.first() + QStringLiteral(" +") + QString::number(names.size() - 1);
    }
    }
    return tr("Text");
}

QRect ClipboardMenu::fittedRect(const QSizeF& size, const QSizeF& box)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return {};
    const double scale = std::min({ box.width() / size.width(), box.height() / size.height(), 1.0 });
    const int width = int(std::lround(size.width() * scale));
    const int height = int(std::lround(size.height() * scale));
    return QRect(int(std::lround((32 - width) / 2.0)), int(std::lround((20 - height) / 2.0)), width, height);
}
