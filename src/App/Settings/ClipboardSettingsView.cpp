/*
 * Shows and edits the settings of the clipboard history, together with the history's own state:
 * errors, pauses, blocked reads, counts and size. Controls write to the settings store, reached
 * through the history, and the signals of both end in refresh(), which rewrites the page from what
 * is stored and not from what was clicked. Turning the history off while it has entries, and
 * clearing it, first go through ask(), whose answer comes later by signal. The permission to paste
 * is read separately, at the start and when the app becomes active.
 */
#include "App/Settings/ClipboardSettingsView.h"

#include "App/Common/AppStyle.h"
#include "App/Common/Decorative.h"
#include "App/Settings/SettingsTexts.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "CoreKit/SymbolImages.h"
#include "Platform/Workspace/ApplicationEntry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// What the page reads of the history, in one place.
qsizetype entryCount(const ClipboardHistory& history)
{
    return history.entries().size();
}

// The reason the history could not be opened, or none in any other state. refresh() uses its
// presence to show or hide the error line.
std::optional<QString> unavailableMessage(const ClipboardHistory& history)
{
    const ClipboardHistory::Status& status = history.status();
    if (status.kind() != ClipboardHistory::Status::Case::unavailable)
        return std::nullopt;
    return status.message();
}

bool isOpening(const ClipboardHistory& history)
{
    return history.status().kind() == ClipboardHistory::Status::Case::opening;
}

// Puts the widgets side by side in a container without margins, which becomes their parent. The
// stretch takes up the spare width: after them, so they sit at the left, or before them with
// `stretchFirst`, so they sit at the right.
QWidget* settingsRow(std::initializer_list<QWidget*> widgets, bool stretchFirst = false)
{
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (stretchFirst)
        layout->addStretch(1);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    if (!stretchFirst)
        layout->addStretch(1);
    return container;
}

QLabel* settingsLabel(const QString& text = {})
{
    // A QLabel guesses by default whether its text is markup. App names, identifiers and error
    // messages come from elsewhere and must appear letter for letter, angle brackets included.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The digits of a fixed-pitch font share one width, so the label keeps its width when a count goes
// from 11 to 88.
QLabel* digitsLabel()
{
    QLabel* label = settingsLabel();
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

QLabel* secondaryLabel(const QString& text)
{
    QLabel* label = settingsLabel(text);
    // The secondary tone, not the disabled one: this text is meant to be read.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The history is held by reference and must outlive the page; the services are moved in and may be
// empty functions. Sections are found by position later, so the order of the addSection() calls
// matters.
ClipboardSettingsView::ClipboardSettingsView(ClipboardHistory& history, Services services, QWidget* parent)
    : ZelvixSettingsForm(parent)
    , m_history(history)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("clipboardPage"));
    // Only a missing chooser gets a default here. The other two services may stay empty and are
    // tested before each call.
    if (!m_services.chooseApps) {
        m_services.chooseApps = [](QWidget* parent, const QString& folder) {
            QFileDialog dialog(parent, tr("Choose the apps whose copies Vantorelle never keeps."), folder,
                tr("Applications (*.desktop)"));
            dialog.setFileMode(QFileDialog::ExistingFiles);
            dialog.setLabelText(QFileDialog::Accept, tr("Add"));
            // Set before exec(), which would otherwise make the dialog block every window of the
            // app.
            dialog.setWindowModality(Qt::WindowModal);
            if (dialog.exec() != QDialog::Accepted)
                return QStringList();
            return dialog.selectedFiles();
        };
    }
    m_canPaste = m_services.canPaste && m_services.canPaste();
    const QLocale locale = SettingsTexts::interfaceLocale();

    Section& keep = addSection();
    m_enabled = new QCheckBox(tr("Keep clipboard history"));
    keep.addWidget(m_enabled);
    // A refused or postponed change may leave the store as it was, and then no signal would
    // correct the box; hence the refresh by hand.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        setHistoryEnabled(on);
        refresh(); // a question keeps the toggle on: show the stored value, not the click
    });
    m_error = settingsLabel();
    m_error->setWordWrap(true);
    AppStyle::setTextTone(m_error, QColor(0xd7, 0x00, 0x15));
    keep.addWidget(m_error);
    auto* openPasteboard = new QPushButton(tr("Open System Settings"));
    QLabel* blockedText = settingsLabel(tr("macOS asks before each read, so nothing is kept."));
    blockedText->setWordWrap(true);
    m_blockedRow = settingsRow({ blockedText, openPasteboard });
    keep.addWidget(m_blockedRow);
    connect(openPasteboard, &QPushButton::clicked, this, [this]() { openSettingsPane(Permission::pasteboard); });
    m_pausedLabel = settingsLabel();
    m_resume = new QPushButton(tr("Resume"));
    m_pausedRow = settingsRow({ m_pausedLabel, m_resume });
    // Index 1 is the gap between the label and the button. The cast holds because settingsRow()
    // builds a QHBoxLayout.
    static_cast<QHBoxLayout*>(m_pausedRow->layout())->insertStretch(1, 1);
    keep.addWidget(m_pausedRow);
    connect(m_resume, &QPushButton::clicked, this, [this]() { m_history.resume(); });
    keep.setFooter(tr("What you copy, text, images and files, is kept so you can copy it again from Vantorelle's "
                      "menu. It stays on this Mac, encrypted, in Vantorelle's own folder. What you copy in password "
                      "managers is never kept."));

    Section& kept = addSection(tr("What is kept"));
    m_maximumEntries = new QSpinBox;
    // Wider than the limits, so a value typed past one is stored clamped rather than refused while typing.
    m_maximumEntries->setRange(-99999, 99999);
    m_maximumEntries->setSingleStep(10);
    m_maximumEntries->setLocale(locale);
    m_maximumEntries->setGroupSeparatorShown(true);
    m_maximumEntries->setAlignment(Qt::AlignRight);
    // The value is reported when the entry is finished, not at each key. Typing 500 would
    // otherwise store 5 and then 50 on the way, brought into the allowed range, and a lowered
    // limit deletes entries at once.
    m_maximumEntries->setKeyboardTracking(false);
    m_maximumEntries->setMinimumWidth(90);
    m_maximumEntries->setAccessibleName(tr("Items to keep"));
    kept.addRow(tr("Items to keep"), settingsRow({ m_maximumEntries }));
    // setMaximumEntries() may store a different number from the one typed. The refresh puts the
    // stored one into the box, even when the store held it already and nothing changed.
    connect(m_maximumEntries, &QSpinBox::valueChanged, this, [this](int value) {
        setMaximumEntries(value);
        refresh();
    });
    m_retention = new QComboBox;
    for (ClipboardRetention retention : ClipboardRetention::allCases())
        m_retention->addItem(SettingsTexts::title(retention));
    kept.addRow(tr("Keep for"), m_retention);
    // Rows follow the order of allCases(), so the index picks the value; an index outside the list
    // keeps the stored one. The settings are copied whole, changed in one field and written back.
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        ClipboardSettings settings = store().settings();
        settings.retention = ClipboardRetention::allCases().value(index, settings.retention);
        setSettings(settings);
    });
    m_limitsSpace = new QCheckBox(tr("Limit the space"));
    kept.addWidget(m_limitsSpace);
    connect(m_limitsSpace, &QCheckBox::clicked, this, [this](bool on) {
        ClipboardSettings settings = store().settings();
        settings.limitsSpace = on;
        setSettings(settings);
    });
    m_quota = new QComboBox;
    for (ClipboardQuota quota : ClipboardQuota::allCases())
        m_quota->addItem(SettingsTexts::byteCount(quota.bytes(), locale));
    kept.addRow(tr("Space"), m_quota);
    connect(m_quota, &QComboBox::activated, this, [this](int index) {
        ClipboardSettings settings = store().settings();
        settings.quota = ClipboardQuota::allCases().value(index, settings.quota);
        setSettings(settings);
    });
    m_itemsKept = digitsLabel();
    kept.addRow(tr("Items kept"), m_itemsKept);
    m_spaceInUse = settingsLabel();
    kept.addRow(tr("Space in use"), m_spaceInUse);
    kept.setFooter(tr("Lowering a limit deletes what goes over it at once. When the space runs out, the oldest images "
                      "go first. A text over 1 MB or an image over 25 MB isn't kept."));

    Section& menu = addSection(tr("Menu and window"));
    m_menuCount = digitsLabel();
    // Both buttons step from the stored count, not from the label's text, so a click works on the
    // current value.
    m_menuDown = new QToolButton;
    m_menuDown->setText(QStringLiteral("−"));
    m_menuDown->setAccessibleName(tr("Items in the menu"));
    m_menuUp = new QToolButton;
    m_menuUp->setText(QStringLiteral("+"));
    m_menuUp->setAccessibleName(tr("Items in the menu"));
    menu.addRow(tr("Items in the menu"), settingsRow({ m_menuCount, m_menuDown, m_menuUp }));
    connect(m_menuDown, &QToolButton::clicked, this,
        [this]() { setMenuEntryCount(store().settings().menuEntryCount - 1); });
    connect(m_menuUp, &QToolButton::clicked, this,
        [this]() { setMenuEntryCount(store().settings().menuEntryCount + 1); });
    m_allowed = secondaryLabel(tr("Allowed"));
    m_allowPaste = new QPushButton(tr("Open System Settings"));
    m_pasteRow = settingsRow({ m_allowed, m_allowPaste });
    menu.addRow(tr("Paste on its own"), m_pasteRow);
    connect(m_allowPaste, &QPushButton::clicked, this, [this]() { openSettingsPane(Permission::accessibility); });
    menu.setFooter(tr("The Vantorelle menu shows the last copies; the clipboard history window shows them all and "
                      "searches them, also the text in images. Open it from the menu or with its shortcut, in "
                      "Shortcuts. Return pastes into the app you were using: for that, macOS asks to allow Vantorelle "
                      "in Accessibility. Without it, Return only copies."));

    Section& excluded = addSection(tr("Never keep copies from"));
    m_excludedList = new QWidget;
    m_excludedLayout = new QVBoxLayout(m_excludedList);
    m_excludedLayout->setContentsMargins(0, 0, 0, 0);
    excluded.addWidget(m_excludedList);
    m_addApp = new QPushButton(tr("Add App…"));
    excluded.addWidget(settingsRow({ m_addApp }, true));
    connect(m_addApp, &QPushButton::clicked, this, &ClipboardSettingsView::chooseExcludedApps);
    excluded.setFooter(tr("Copies made while one of these apps is in front aren't kept. Password managers that mark "
                          "what they copy as confidential are left out anyway."));

    Section& clear = addSection();
    m_clear = new QPushButton(tr("Clear History…"));
    clear.addWidget(settingsRow({ m_clear }, true));
    connect(m_clear, &QPushButton::clicked, this, &ClipboardSettingsView::askToClear);

    // Coming back from the desktop's settings is when the answer may have changed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshPaste();
    });
    // The history can change without this page, through new copies, expiry or a pause, so its
    // signals lead to the same refresh as the store's. They are connected after all widgets exist,
    // because refresh() touches them without null checks.
    connect(&store(), &ClipboardSettingsStore::changed, this, &ClipboardSettingsView::refresh);
    connect(&m_history, &ClipboardHistory::statusChanged, this, &ClipboardSettingsView::refresh);
    connect(&m_history, &ClipboardHistory::entriesChanged, this, &ClipboardSettingsView::refresh);
    connect(&m_history, &ClipboardHistory::isReadingBlockedChanged, this, &ClipboardSettingsView::refresh);
    connect(&m_history, &ClipboardHistory::indexSizeChanged, this, &ClipboardSettingsView::refresh);
    refresh();
    refreshPaste();
}

ClipboardSettingsStore& ClipboardSettingsView::store() const
{
    return m_history.settings();
}

// The section added second in the constructor. refresh() greys it out as a whole while the history
// is off, so a section inserted before it means changing this index and the one in
// menuAndWindow().
QWidget* ClipboardSettingsView::whatIsKept() const
{
    return sections().at(1)->frame();
}

QWidget* ClipboardSettingsView::menuAndWindow() const
{
    return sections().at(2)->frame();
}

// Turning off deletes what is kept, so with entries present this only asks and leaves the setting
// as it is; askToTurnOff() writes it once confirmed. Turning on, or turning off an empty history,
// is stored at once.
void ClipboardSettingsView::setHistoryEnabled(bool on)
{
    if (!on && entryCount(m_history) > 0) {
        askToTurnOff();
        return;
    }
    store().modify([on](ClipboardSettings& s) { s.isEnabled = on; });
}

// Clamps before storing, since the spin box deliberately lets through values beyond the limits: a
// typed -5 becomes the lowest allowed count.
void ClipboardSettingsView::setMaximumEntries(qint64 count)
{
    const qint64 clamped = ClipboardSettings::entryRange.clamped(count);
    store().modify([clamped](ClipboardSettings& s) { s.maximumEntries = clamped; });
}

// The buttons are disabled at the ends of the range, and the clamp holds the same limits for other
// callers: one below the lower bound is stored as the lower bound.
void ClipboardSettingsView::setMenuEntryCount(qint64 count)
{
    const qint64 clamped = ClipboardSettings::menuEntryRange.clamped(count);
    store().modify([clamped](ClipboardSettings& s) { s.menuEntryCount = clamped; });
}

void ClipboardSettingsView::setSettings(const ClipboardSettings& settings)
{
    store().setSettings(settings);
}

// A pause without an end is stored as the distant future and gets no time. Otherwise the local
// time of day is shown without a date: an end at 16:05 UTC reads 18:05 where the clock is two
// hours ahead and the locale counts 24 hours.
QString ClipboardSettingsView::pausedTitle() const
{
    const std::optional<ClipboardDate> until = store().settings().pausedUntil;
    if (!until || *until == ClipboardDate::distantFuture())
        return tr("Paused");
    const QLocale locale = SettingsTexts::interfaceLocale();
    return tr("Paused until %1").arg(locale.toString(until->toDateTime().toLocalTime().time(), QLocale::ShortFormat));
}

// A cancelled dialog gives an empty list, for which addExcludedApps() does nothing.
void ClipboardSettingsView::chooseExcludedApps()
{
    const QStringList chosen = m_services.chooseApps(this, Workspace::ApplicationEntry::applicationsFolder());
    addExcludedApps(chosen);
}

// Turns chosen files into app identifiers, which are what the settings store. A file that cannot
// be read as an app, or that has no identifier, is skipped without a message and the rest are
// still added.
void ClipboardSettingsView::addExcludedApps(const QStringList& paths)
{
    for (const QString& path : paths) {
        const std::optional<Workspace::ApplicationEntry> entry = Workspace::ApplicationEntry::read(path, {});
        if (!entry || entry->id.isEmpty())
            continue;
        // Compared with the stored list each time, so a second copy in the same choice is skipped too.
        if (store().settings().excludedApps.contains(entry->id))
            continue;
        store().modify([&entry](ClipboardSettings& s) { s.excludedApps.append(entry->id); });
    }
}

// Removes every occurrence, so a list that somehow holds an identifier twice is cleared of it in
// one go.
void ClipboardSettingsView::removeExcludedApp(const QString& bundleID)
{
    store().modify([&bundleID](ClipboardSettings& s) { s.excludedApps.removeAll(bundleID); });
}

// Without the service the buttons do nothing.
void ClipboardSettingsView::openSettingsPane(Permission permission)
{
    if (m_services.openSettingsPane)
        m_services.openSettingsPane(permission);
}

// None both when no app has this identifier and when its entry carries no name, so a caller needs
// one test before falling back.
std::optional<QString> ClipboardSettingsView::appName(const QString& bundleID)
{
    const auto entry = Workspace::ApplicationEntry::find(bundleID, SettingsTexts::interfaceLocale().name());
    if (!entry || entry->name.isEmpty())
        return std::nullopt;
    return entry->name;
}

// Rewrites the page from the store and the history. It runs often, for each new entry too, so it
// has to be repeatable and must not set off the handlers that write to the store.
void ClipboardSettingsView::refresh()
{
    const ClipboardSettings s = store().settings();
    const qsizetype count = entryCount(m_history);
    const QLocale locale = SettingsTexts::interfaceLocale();

    m_enabled->setChecked(s.isEnabled);
    // While the stored history is being opened its entries aren't known yet: turning off now would delete them
    // without asking.
    m_enabled->setEnabled(!isOpening(m_history));
    const std::optional<QString> message = unavailableMessage(m_history);
    // The row is cleared as well as hidden, so no old message stays behind once the history opens.
    m_error->setText(message ? tr("Couldn't open the clipboard history: %1").arg(*message) : QString());
    m_error->setHidden(!message);
    m_blockedRow->setHidden(!m_history.isReadingBlocked());
    m_pausedRow->setHidden(!m_history.isPaused());
    m_pausedLabel->setText(pausedTitle());

    // Disabling a section's frame disables what is inside it. The switch itself lies in the first
    // section and stays usable, or the history could not be turned on again.
    whatIsKept()->setEnabled(s.isEnabled);
    menuAndWindow()->setEnabled(s.isEnabled);
    {
        // Unlike clicked and activated, valueChanged also fires for setValue(). Unblocked, showing
        // a value would store it again and call refresh() from within itself.
        const QSignalBlocker blocker(m_maximumEntries);
        m_maximumEntries->setValue(int(s.maximumEntries));
    }
    m_retention->setCurrentIndex(int(ClipboardRetention::allCases().indexOf(s.retention)));
    m_limitsSpace->setChecked(s.limitsSpace);
    m_quota->setCurrentIndex(int(ClipboardQuota::allCases().indexOf(s.quota)));
    // This is the box's own state; it can still be greyed out by its section while the history is
    // off.
    m_quota->setEnabled(s.limitsSpace);
    m_itemsKept->setText(QString::number(count));
    m_spaceInUse->setText(SettingsTexts::byteCount(m_history.diskUsage(), locale));
    m_menuCount->setText(QString::number(s.menuEntryCount));
    m_menuDown->setEnabled(s.menuEntryCount > ClipboardSettings::menuEntryRange.lowerBound);
    m_menuUp->setEnabled(s.menuEntryCount < ClipboardSettings::menuEntryRange.upperBound);
    m_clear->setEnabled(count > 0);
    // New entries and size changes come through here too. Comparing with the list last shown
    // avoids looking up every app and rebuilding its row when the exclusions are the same.
    if (s.excludedApps != m_shownExcluded)
        refreshExcludedApps();
}

// An absent service counts as not allowed. Exactly one of the two widgets shows: the word when
// pasting is allowed, the button to the system's settings when it is not.
void ClipboardSettingsView::refreshPaste()
{
    m_canPaste = m_services.canPaste && m_services.canPaste();
    m_allowed->setVisible(m_canPaste);
    m_allowPaste->setVisible(!m_canPaste);
}

void ClipboardSettingsView::refreshExcludedApps()
{
    // Remembered before the rows are built, so the next refresh() compares with what is on screen.
    m_shownExcluded = store().settings().excludedApps;
    // takeAt() hands over the layout item but leaves its widget a child of m_excludedList, so each
    // has to be deleted; freeing the item alone would leave the old row visible.
    while (QLayoutItem* item = m_excludedLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_shownExcluded.isEmpty()) {
        m_excludedLayout->addWidget(secondaryLabel(tr("No excluded apps")));
        return;
    }
    const QString language = SettingsTexts::interfaceLocale().name();
    // Drawn in the text's colour when the icon theme has none, so it shows on a dark window too.
    const QIcon generic = Workspace::ApplicationEntry::genericIcon(
        SymbolImages::icon(QStringLiteral("app"), palette().color(QPalette::WindowText)));
    for (const QString& bundleID : m_shownExcluded) {
        const auto entry = Workspace::ApplicationEntry::find(bundleID, language);
        // An app that is no longer installed, or has no name, appears under its identifier, so it
        // can still be recognised and removed.
        const QString name = entry && !entry->name.isEmpty() ? entry->name : bundleID;
        // The name beside it says which app it is.
        auto* icon = new DecorativeImage;
        icon->setPixmap(Workspace::ApplicationEntry::iconOf(entry, generic).pixmap(20, 20));
        auto* texts = new QWidget;
        auto* textsLayout = new QVBoxLayout(texts);
        textsLayout->setContentsMargins(0, 0, 0, 0);
        textsLayout->setSpacing(1);
        QLabel* nameLabel = settingsLabel(name);
        textsLayout->addWidget(nameLabel);
        QLabel* idLabel = secondaryLabel(bundleID);
        QFont caption = idLabel->font();
        // A 10-point font gives a caption of 8.5 points.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        idLabel->setFont(caption);
        textsLayout->addWidget(idLabel);
        auto* remove = new QToolButton;
        remove->setIcon(SymbolImages::icon(QStringLiteral("minus.circle"), palette().color(QPalette::WindowText)));
        remove->setAutoRaise(true);
        remove->setToolTip(tr("Remove"));
        remove->setAccessibleName(tr("Remove %1").arg(name));
        // The identifier is captured by value, because the button outlives the loop and its
        // reference.
        connect(remove, &QToolButton::clicked, this, [this, bundleID]() { removeExcludedApp(bundleID); });
        QWidget* appRow = settingsRow({ icon, texts });
        appRow->setObjectName(QStringLiteral("excludedApp"));
        // The rows share one object name; this property tells them apart.
        appRow->setProperty("bundleID", bundleID);
        static_cast<QHBoxLayout*>(appRow->layout())->setSpacing(8);
        // Added after the stretch that settingsRow() left at the end, which pushes the button to
        // the right edge.
        appRow->layout()->addWidget(remove);
        m_excludedLayout->addWidget(appRow);
    }
}

// Opens a warning with a destructive action and Cancel as the default, and returns before it is
// answered. `confirmed` runs only for the action button. `slot` holds the open box, so that
// callers can refuse a second one; it is captured by reference and therefore has to be a member of
// this page, never a local variable.
QMessageBox* ClipboardSettingsView::ask(const QString& title, const QString& detail, const QString& action,
    const std::function<void()>& confirmed, QPointer<QMessageBox>& slot)
{
    auto* question = new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, this);
    question->setText(title);
    question->setInformativeText(detail);
    QPushButton* act = question->addButton(action, QMessageBox::DestructiveRole);
    question->setDefaultButton(question->addButton(QMessageBox::Cancel));
    question->setWindowModality(Qt::WindowModal);
    // The slot is emptied before `confirmed` runs, so the question no longer counts as open during
    // the action. `confirmed` is copied, since the caller's function is gone by then. The closing
    // refresh() also runs after Cancel, when nothing was stored and no signal would come.
    connect(question, &QMessageBox::finished, this, [this, question, act, confirmed, &slot]() {
        slot.clear();
        if (question->clickedButton() == act)
            confirmed();
        question->deleteLater();
        refresh();
    });
    slot = question;
    question->open();
    return question;
}

void ClipboardSettingsView::askToTurnOff()
{
    if (m_turnOffQuestion)
        return;
    // On confirmation the setting is written directly. Going through setHistoryEnabled(false)
    // would find the entries still there and ask again.
    ask(tr("Turn off clipboard history?"),
        tr("The %1 items kept are deleted. This can't be undone.").arg(entryCount(m_history)),
        tr("Turn Off and Delete"), [this]() { store().modify([](ClipboardSettings& s) { s.isEnabled = false; }); },
        m_turnOffQuestion);
}

void ClipboardSettingsView::askToClear()
{
    if (m_clearQuestion)
        return;
    // The count is taken when the question opens and does not follow copies made while it waits;
    // clear() acts on whatever the history holds at the answer.
    ask(tr("Clear clipboard history?"), tr("All %1 items are deleted. This can't be undone.").arg(entryCount(m_history)),
        tr("Clear"), [this]() { m_history.clear(); }, m_clearQuestion);
}
