/*
 * Builds the two rows that offer the screenshot keys, one for the settings page and one for the
 * welcome window. Their shared base takes a snapshot of the key state on construction and creates
 * a poll; when a later snapshot differs, it is stored in `m_state` and the subclass's `refresh`
 * brings the widgets in line with it. A button leads to the shared panel or, while the settings
 * row shows its warning, to the desktop's keyboard settings. `refresh` uses the widgets without
 * null checks, so a subclass constructor has to create them before calling it.
 */
#include "App/Settings/ScreenshotKeysRows.h"

#include "App/Settings/ScreenshotKeysPanel.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"
#include "translations/Translations.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* plainLabel(const QString& text = {})
{
    // Fixed to plain text because QLabel's default format is a guess, and a string that looks like
    // HTML would be rendered as markup.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// A theme icon, or the style's own when the theme has none.
QPixmap icon(const QWidget* widget, const QString& themeName, QStyle::StandardPixmap fallback, int size)
{
    const QIcon themed = QIcon::fromTheme(themeName);
    return (themed.isNull() ? widget->style()->standardIcon(fallback) : themed).pixmap(size, size);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Works on a copy of the palette and sets it back. WindowText is the role QLabel draws its
    // text with, and it is set for all colour groups, so the colour also holds in an inactive
    // window.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

ScreenshotKeysRow::ScreenshotKeysRow(const ScreenshotKeysServices& services, QString place, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_place(std::move(place))
    , m_state(ScreenshotKeysState::current(services.hotkeys))
{
    // A child of the row, so it is deleted with the row. A widget under construction is not
    // visible, so the poll waits for the show event and cannot reach the pure virtual `refresh`
    // before the subclass exists. The last argument is an empty lambda, not an empty function,
    // because the poll calls it without a check.
    new ScreenshotKeysPoll(this, m_services,
        { [this]() { return m_state; },
            [this](const ScreenshotKeysState& state) {
                // Stored first, since `refresh` takes no argument and reads `m_state`.
                m_state = state;
                refresh();
            } },
        [](const ScreenshotKeysState&, const ScreenshotKeysState&) {});
}

void ScreenshotKeysRow::showPanel()
{
    // The QPointer turns null by itself once the panel is deleted, so a second panel cannot be
    // created while the first one exists.
    if (m_panel) {
        m_panel->raise();
        m_panel->activateWindow();
        return;
    }
    // Parented to the top-level window, not the row: `open` makes the dialog modal to its parent
    // window and returns at once, so the event loop goes on running.
    m_panel = new ScreenshotKeysPanel(m_services, m_place, window());
    m_panel->open();
}

ScreenshotKeysSettingsRow::ScreenshotKeysSettingsRow(const ScreenshotKeysServices& services, QWidget* parent)
    : ScreenshotKeysRow(services, QStringLiteral("Settings"), parent)
{
    setObjectName(QStringLiteral("screenshotKeysRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel;
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel();
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_subtitle = ZelvixSettingsForm::makeNote(tr("Instead of macOS screenshots: full screen, area and recording."));
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_button = new QPushButton;
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // One connection serves all states. `m_shown` is read at click time, so the button does what
    // `refresh` last displayed; in the assigned state it is hidden, which leaves the panel for the
    // offer.
    connect(m_button, &QPushButton::clicked, this, [this]() {
        if (m_shown == Shown::warning)
            openKeyboardSettings(m_services, m_place);
        else
            showPanel();
    });
    // The poll reports only differences from the snapshot `m_state` starts with, so without this
    // call an unchanged state would never be displayed.
    refresh();
}

QString ScreenshotKeysSettingsRow::header()
{
    return tr("macOS Screenshot Keys");
}

QString ScreenshotKeysSettingsRow::text() const
{
    return m_title->text();
}

void ScreenshotKeysSettingsRow::refresh()
{
    // `hasKeys` decides first: before the takeover, keys held elsewhere are the normal case and
    // still give the offer. With `hasKeys` false and three held keys the row shows the offer; with
    // it true, one held key gives the warning and none gives assigned.
    m_shown = !m_state.hasKeys ? Shown::offer : m_state.usedByMacOS.isEmpty() ? Shown::assigned : Shown::warning;
    // The states can follow each other in any order, so each case has to set or hide every widget
    // that another case changes.
    switch (m_shown) {
    case Shown::offer:
        m_icon->hide();
        m_title->setText(tr("⇧⌘3, ⇧⌘4 and ⇧⌘5 for Vantorelle"));
        // Undoes the colour a warning may have left. It comes from the row's own palette, as the
        // title's palette is the one that was changed.
        setTextColor(m_title, palette().color(QPalette::WindowText));
        m_subtitle->show();
        m_button->setText(tr("Use the macOS Keys…"));
        m_button->show();
        break;
    case Shown::assigned:
        m_icon->setPixmap(icon(this, QStringLiteral("emblem-ok-symbolic"), QStyle::SP_DialogApplyButton, 16));
        m_icon->show();
        m_title->setText(tr("⇧⌘3 full screen, ⇧⌘4 area and ⇧⌘5 recording go to Vantorelle."));
        setTextColor(m_title, palette().color(QPalette::WindowText));
        m_subtitle->hide();
        m_button->hide();
        break;
    case Shown::warning: {
        QStringList keys;
        for (ScreenshotKey key : m_state.usedByMacOS)
            keys.append(key.shortcutDescription());
        m_icon->setPixmap(icon(this, QStringLiteral("dialog-warning-symbolic"), QStyle::SP_MessageBoxWarning, 16));
        m_icon->show();
        // Joins the keys the way the interface language does, not the session's: in English, two
        // keys A and B read “A and B”, and a single key stands alone.
        m_title->setText(tr("macOS uses %1 again for its screenshots.").arg(QLocale(Translations::current()).createSeparatedList(keys)));
        setTextColor(m_title, QColor(0xc9, 0x6a, 0x00));
        m_subtitle->hide();
        m_button->setText(tr("Open Keyboard Settings"));
        m_button->show();
        break;
    }
    }
}

ScreenshotKeysWelcomeRow::ScreenshotKeysWelcomeRow(const ScreenshotKeysServices& services, QWidget* parent)
    : ScreenshotKeysRow(services, QStringLiteral("welcome"), parent)
{
    setObjectName(QStringLiteral("screenshotKeysWelcomeRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* keyboard = new QLabel;
    keyboard->setObjectName(QStringLiteral("symbol"));
    keyboard->setFixedWidth(30);
    // Drawn like the permission rows' symbols above it: monochrome, in the tint colour.
    keyboard->setPixmap(SymbolImages::pixmap(
        QStringLiteral("keyboard"), ZelvixTheme::accent().resolved(palette()), 24, devicePixelRatioF()));
    row->addWidget(keyboard, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = plainLabel(tr("Screenshot Keys"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    texts->addWidget(title);
    texts->addWidget(ZelvixSettingsForm::makeNote(tr("Optional. Use ⇧⌘3, ⇧⌘4 and ⇧⌘5 for Vantorelle instead of "
                                                     "macOS screenshots: full screen, area and recording.")));
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* status = new QWidget;
    // Keeps the texts beside it from shifting when the button gives way to the icon and label, as
    // long as both fit into this width. The stretch before them holds either one at the right
    // edge.
    status->setMinimumWidth(150);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addStretch(1);
    m_assignedIcon = new QLabel;
    m_assignedIcon->setPixmap(icon(this, QStringLiteral("emblem-ok-symbolic"), QStyle::SP_DialogApplyButton, 16));
    statusLayout->addWidget(m_assignedIcon);
    m_assigned = plainLabel(tr("Keys Assigned"));
    setTextColor(m_assigned, QColor(0x28, 0xa7, 0x45));
    statusLayout->addWidget(m_assigned);
    m_button = new QPushButton(tr("Set Up…"));
    statusLayout->addWidget(m_button);
    row->addWidget(status, 0, Qt::AlignTop);
    connect(m_button, &QPushButton::clicked, this, &ScreenshotKeysRow::showPanel);
    refresh();
}

QString ScreenshotKeysWelcomeRow::statusText() const
{
    // `isHidden` looks at the label's own flag, so the answer is right even before the window is
    // shown, when `isVisible` would be false.
    return m_assigned->isHidden() ? QString() : m_assigned->text();
}

void ScreenshotKeysWelcomeRow::refresh()
{
    // Only the settings row warns when another program takes a key back; here assigned stays assigned.
    m_assignedIcon->setVisible(m_state.hasKeys);
    m_assigned->setVisible(m_state.hasKeys);
    m_button->setVisible(!m_state.hasKeys);
}
