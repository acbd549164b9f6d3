/*
 * Builds the settings window and keeps three things in step: the stored section, the sidebar row
 * and the page on show. A click on a row goes through setSelection, which writes the section's raw
 * value to the window-state store, and then showSelectedSection, which reads that store back and
 * rebuilds the header and page. The store therefore has to be written before the page is rebuilt.
 * Pages come from makePage, which hands each one the services it needs.
 */
#include "App/Settings/SettingsView.h"

#include "App/Common/AppStyle.h"
#include "App/Common/OutOfSight.h"
#include "App/Settings/CaptureSettingsView.h"
#include "App/Settings/ClipboardSettingsView.h"
#include "App/Settings/PermissionsList.h"
#include "App/Settings/RecordingSettingsView.h"
#include "App/Settings/ShortcutsSettingsView.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Session/SystemSettings.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// The view lives on the stack, so it and its page are destroyed on return. Its constructor already
// builds the page of the stored section, so that is the one page drawn here.
void SettingsView::warmUp(const Services& services, Defaults::UserDefaults& windowState)
{
    SettingsView view(services, windowState);
    view.setWindowFlag(Qt::Window);
    view.resize(view.sizeHint());
    drawOutOfSight(view);
}

SettingsView::SettingsView(Services services, Defaults::UserDefaults& windowState, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_windowState(windowState)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Settings"));
    setFixedSize(860, 640);
    // Set before the child widgets exist, which inherit it: the sidebar's selected row then takes
    // the accent colour as its fill.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, ZelvixTheme::accent().resolved(tinted));
    setPalette(tinted);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebarColumn = new QWidget;
    sidebarColumn->setFixedWidth(190);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(8, 10, 8, 0);
    m_sidebar = new QListWidget;
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows as roomy as a desktop's own settings sidebar, each with its section's symbol in the accent colour.
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setSpacing(2);
    const QColor tint = ZelvixTheme::accent().resolved(tinted);
    // Row n must stand for allCases().at(n): the row handler and showSelectedSection convert
    // between row and section by position, not by the raw value kept in the item.
    for (SettingsSection section : SettingsSection::allCases()) {
        QIcon symbol = SymbolImages::icon(section.symbolName(), tint, QColor(), 18);
        // On the selected row's accent fill, the symbol takes the selected text's colour.
        const QColor selected = tinted.color(QPalette::Active, QPalette::HighlightedText);
        for (const qreal ratio : { 1.0, 2.0 })
            symbol.addPixmap(SymbolImages::pixmap(section.symbolName(), selected, 18, ratio), QIcon::Selected);
        auto* item = new QListWidgetItem(symbol, section.title(), m_sidebar);
        item->setData(Qt::UserRole, section.rawValue());
        item->setSizeHint(QSize(0, 34));
    }
    sidebarLayout->addWidget(m_sidebar, 1);
    auto* footer = new QWidget;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    auto* icon = new QLabel;
    icon->setPixmap(AppStyle::appIcon().pixmap(18, 18));
    footerLayout->addWidget(icon);
    footerLayout->addWidget(ZelvixSettingsForm::makeNote(QStringLiteral("Vantorelle")), 1);
    sidebarLayout->addWidget(footer);
    row->addWidget(sidebarColumn);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detail"));
    // Without this a plain QWidget would not paint its Window colour, and the surface colour set
    // below would not show.
    detail->setAutoFillBackground(true);
    QPalette surface = detail->palette();
    surface.setColor(QPalette::Window, ZelvixTheme::surface().resolved(surface));
    detail->setPalette(surface);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(24, 20, 24, 8);
    headerLayout->setSpacing(6);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    headerLayout->addWidget(m_title);
    m_subtitle = ZelvixSettingsForm::makeNote(QString());
    headerLayout->addWidget(m_subtitle);
    detailLayout->addWidget(header);
    row->addWidget(detail, 1);

    // Connected after the rows are added, so filling the list cannot store a section.
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int index) {
        if (index < 0 || index >= SettingsSection::allCases().size())
            return; // an empty selection keeps the stored section
        setSelection(SettingsSection::allCases().at(index));
    });
    // Has to come last: it uses the sidebar rows, both header labels and the detail layout.
    showSelectedSection();
}

QString SettingsView::selectedID() const
{
    return m_windowState.string(QString::fromLatin1(selectedSectionKey)).value_or(QStringLiteral("general"));
}

// Falls back twice: with nothing stored, selectedID gives "general"; with a stored value that
// names no section, selectedID returns it unchanged and General is chosen here.
SettingsSection SettingsView::selectedSection() const
{
    return SettingsSection::fromRawValue(selectedID()).value_or(SettingsSection::general);
}

void SettingsView::setSelection(std::optional<SettingsSection> section)
{
    if (!section)
        return;
    // Compares with the effective ID, so choosing General while nothing is stored writes nothing.
    if (section->rawValue() != selectedID())
        m_windowState.set(QString::fromLatin1(selectedSectionKey), section->rawValue());
    // Choosing the section already on show keeps its page, along with any state its widgets hold.
    if (!m_page || m_page->property("section").toString() != section->rawValue())
        showSelectedSection();
}

void SettingsView::showSelectedSection()
{
    const SettingsSection section = selectedSection();
    {
        // Otherwise setCurrentRow would re-enter setSelection while the old page is still up,
        // building the page twice and overwriting a stored value that names no section.
        const QSignalBlocker blocker(m_sidebar);
        m_sidebar->setCurrentRow(int(SettingsSection::allCases().indexOf(section)));
    }
    m_title->setText(section.title());
    m_subtitle->setText(section.subtitle());
    // Deleting the old page also takes it out of the layout, so two pages never stand there
    // together.
    delete m_page;
    m_page = makePage(section);
    // setSelection reads this tag to tell which section the page belongs to.
    m_page->setProperty("section", section.rawValue());
    // The title's parent is the header and the header's parent is the detail pane, so this reaches
    // the pane's layout. Changing that nesting breaks the lookup. Adding the page also gives it
    // its parent.
    m_title->parentWidget()->parentWidget()->layout()->addWidget(m_page);
}

// Returns a page without a parent; the caller must put it in a layout, which then makes it owned.
QWidget* SettingsView::makePage(SettingsSection section)
{
    const Services& s = m_services;
    switch (SettingsSection::Value(section)) {
    case SettingsSection::general:
        // requestQuit is looked up when the page asks, so it may be assigned after the window is
        // built. While it is empty, the answer is cancelled.
        return new GeneralSettingsView(s.recording, s.scrolling, s.updates, s.defaults, [this]() {
            return requestQuit ? requestQuit() : GeneralSettingsView::QuitAnswer::cancelled;
        });
    case SettingsSection::capture:
        return new CaptureSettingsView(s.capturePreferences, s.editors, s.fileManager);
    case SettingsSection::recording:
        return new RecordingSettingsView(s.recordingPreferences, s.capturePreferences, s.recording);
    case SettingsSection::clipboard: {
        // The lambda holds its own shared pointer, so the provider lives as long as the page may
        // ask. A null provider counts as not granted.
        const std::shared_ptr<PermissionProviding> provider = s.permissions.provider();
        return new ClipboardSettingsView(s.clipboard,
            { [provider]() { return provider && provider->status(Permission::accessibility) == PermissionStatus::granted; },
                [](Permission permission) { Session::openSystemSettings(permission.settingsURL()); }, {} });
    }
    case SettingsSection::shortcuts:
        return new ShortcutsSettingsView(
            { s.hotkeys, s.clock, [](const QUrl& link) { Session::openSystemSettings(link); } });
    case SettingsSection::permissions: {
        auto* form = new ZelvixSettingsForm;
        ZelvixSettingsForm::Section& only = form->addSection();
        only.addWidget(new PermissionsList(s.permissions, true));
        only.setFooter(tr("Only Screen Recording is required. Other permissions can be enabled when you need the "
                          "related features."));
        return form;
    }
    }
    // Reached only for a value outside the cases above; an empty form keeps the result non-null,
    // which showSelectedSection relies on.
    return new ZelvixSettingsForm;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_services.activate)
        m_services.activate();
}
