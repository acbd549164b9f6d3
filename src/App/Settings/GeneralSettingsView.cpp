/*
 * Builds a settings page whose controls act as soon as they are used, and keeps its relaunch row
 * in step with the rest of the app. Picking a language applies it to the defaults and then calls
 * refresh(), which compares the localization it resolves to with the one the process started in.
 * State changes of either coordinator also lead to refresh(), so relaunching is offered only while
 * both are idle. The coordinators, the defaults and the update controller are borrowed, and have
 * to outlive the page.
 */
#include "App/Settings/GeneralSettingsView.h"

#include "App/Common/AppStyle.h"
#include "App/Help/HelpActions.h"
#include "App/Help/KofiImageButton.h"
#include "App/Help/UpdateController.h"
#include "App/Recording/RecordingCoordinator.h"
#include "App/Scrolling/ScrollingCoordinator.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/LoginItem.h"
#include "Platform/Defaults/UserDefaults.h"
#include "translations/Translations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The first call fills the static and later calls return the same value, so that first call has to
// come before anything changes Translations::current(). An empty name becomes nullopt.
std::optional<QString> GeneralSettingsView::launchedLocalization()
{
    static const std::optional<QString> launched = []() -> std::optional<QString> {
        const QString current = Translations::current();
        return current.isEmpty() ? std::nullopt : std::optional<QString>(current);
    }();
    return launched;
}

bool GeneralSettingsView::needsRelaunch(AppLanguage language, const std::optional<QString>& launched)
{
    // Compares what the choices resolve to, not the choices themselves: if the app started in "de"
    // by following the system, picking German outright also resolves to "de" and needs no
    // relaunch. Two empty optionals count as equal.
    const std::optional<QString> resolved = AppLanguage::resolvedLocalization(
        language, AppLanguage::systemPreferredLanguages(), Translations::availableLocalizations());
    return resolved != launched;
}

GeneralSettingsView::GeneralSettingsView(RecordingCoordinator& recording, ScrollingCoordinator& scrolling,
    UpdateController& updates, Defaults::UserDefaults& defaults, std::function<QuitAnswer()> requestQuit,
    QWidget* parent)
    : ZelvixSettingsForm(parent)
    , m_launched(launchedLocalization())
    , m_recording(recording)
    , m_scrolling(scrolling)
    , m_defaults(defaults)
    , m_requestQuit(std::move(requestQuit))
    , m_language(AppLanguage::current(defaults, defaults.domain()))
{
    setObjectName(QStringLiteral("generalPage"));

    Section& language = addSection(tr("Language"));
    m_languagePicker = new QComboBox;
    // Rows follow the order of allCases(), so a row number doubles as an index into it here, in
    // the handler below and in setLanguage(). The choice without a native name gets the translated
    // text.
    for (AppLanguage choice : AppLanguage::allCases())
        m_languagePicker->addItem(choice.nativeName().value_or(tr("Same as macOS")));
    m_languagePicker->setCurrentIndex(int(AppLanguage::allCases().indexOf(m_language)));
    language.addRow(tr("Language"), m_languagePicker);
    // activated comes only from the user's own choice, so the setCurrentIndex() in setLanguage()
    // does not call back into this handler.
    connect(m_languagePicker, &QComboBox::activated, this,
        [this](int index) { setLanguage(AppLanguage::allCases().at(index)); });
    m_relaunchRow = new QWidget;
    auto* relaunchLayout = new QHBoxLayout(m_relaunchRow);
    relaunchLayout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QWidget;
    auto* textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    auto* changes = new QLabel(tr("Vantorelle changes language when it relaunches."));
    changes->setWordWrap(true);
    textsLayout->addWidget(changes);
    m_relaunchNote = makeNote(tr("Finish the recording or the scrolling capture first."));
    textsLayout->addWidget(m_relaunchNote);
    relaunchLayout->addWidget(texts, 1);
    m_relaunch = new QPushButton(tr("Relaunch Now"));
    relaunchLayout->addWidget(m_relaunch);
    language.addWidget(m_relaunchRow);
    language.setFooter(tr("The same choice is in System Settings › General › Language & Region › Applications."));
    connect(m_relaunch, &QPushButton::clicked, this, &GeneralSettingsView::relaunchNow);

    Section& startup = addSection(tr("Startup"));
    m_openAtLogin = new QCheckBox(tr("Open at login"));
    m_openAtLogin->setChecked(LoginItem::isEnabled());
    startup.addWidget(m_openAtLogin);
    m_loginItemError = new QLabel;
    m_loginItemError->setTextFormat(Qt::PlainText);
    m_loginItemError->setWordWrap(true);
    AppStyle::setTextTone(m_loginItemError, QColor(0xd0, 0x34, 0x2c));
    m_loginItemError->hide();
    startup.addWidget(m_loginItemError);
    // clicked is not emitted by setChecked(), and by the time it arrives the box already shows the
    // new value, which is passed on as the argument.
    connect(m_openAtLogin, &QCheckBox::clicked, this, &GeneralSettingsView::setOpenAtLogin);

    // Whether updating is configured is fixed at launch: without it the page has no Updates section at all.
    if (updates.isConfigured()) {
        Section& updating = addSection(tr("Updates"));
        auto* automatic = new QCheckBox(tr("Check for updates automatically"));
        automatic->setObjectName(QStringLiteral("automaticUpdates"));
        automatic->setChecked(updates.automaticallyChecks());
        updating.addWidget(automatic);
        auto* check = new QPushButton(tr("Check for Updates…"));
        updating.addWidget(check);
        updating.setFooter(tr("Once a day, Vantorelle downloads the list of its versions from its maker. The request "
                              "carries the versions of Vantorelle and of its updater and the language of its interface."));
        UpdateController* controller = &updates;
        connect(automatic, &QCheckBox::toggled, this, [controller](bool on) { controller->setAutomaticallyChecks(on); });
        // The setting can also change outside this page, and the box then follows it. With the box
        // as context object, the connection ends when the box is destroyed.
        connect(controller, &UpdateController::automaticallyChecksChanged, automatic, [automatic, controller]() {
            // setChecked() would otherwise emit toggled, and the handler above would write the
            // value straight back to the controller.
            const QSignalBlocker blocker(automatic);
            automatic->setChecked(controller->automaticallyChecks());
        });
        connect(check, &QPushButton::clicked, this, [controller]() { controller->checkForUpdates(); });
    }

    Section& application = addSection(tr("Application"));
    auto* version = new QLabel(AppInfo::versionText());
    version->setTextFormat(Qt::PlainText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    application.addRow(tr("Version"), version);
    auto* tip = new QWidget;
    auto* tipLayout = new QVBoxLayout(tip);
    tipLayout->setContentsMargins(0, 4, 0, 4);
    tipLayout->setSpacing(10);
    tipLayout->addWidget(makeNote(tr("Vantorelle is free. If you'd like to support the project and help us keep it "
                                     "maintained, you can buy us a coffee.")));
    auto* coffee = new KofiImageButton(32);
    tipLayout->addWidget(coffee, 0, Qt::AlignLeft);
    application.addWidget(tip);
    auto* about = new QPushButton(tr("About Vantorelle"));
    about->setFlat(true);
    application.addWidget(about);
    connect(coffee, &QAbstractButton::clicked, this, []() { HelpActions::openTipPage(); });
    connect(about, &QPushButton::clicked, this, []() { HelpActions::showAboutPanel(); });

    connect(&m_recording, &RecordingCoordinator::stateChanged, this, &GeneralSettingsView::refresh);
    connect(&m_scrolling, &ScrollingCoordinator::stateChanged, this, &GeneralSettingsView::refresh);
    // Sets the row, note and button for the first time, since the signals above report only later
    // changes.
    refresh();
}

// Every state other than idle counts as busy, and one busy coordinator is enough.
bool GeneralSettingsView::isBusy() const
{
    return m_recording.state() != RecordingCoordinator::State::idle
        || m_scrolling.state() != ScrollingCoordinator::State::idle;
}

// m_language has to be set before refresh(), which reads it to decide whether the relaunch row
// shows. Setting the picker as well keeps it right when the call does not come from the picker.
void GeneralSettingsView::setLanguage(AppLanguage language)
{
    m_language = language;
    m_languagePicker->setCurrentIndex(int(AppLanguage::allCases().indexOf(language)));
    AppLanguage::apply(language, m_defaults);
    refresh();
}

void GeneralSettingsView::setOpenAtLogin(bool on)
{
    try {
        LoginItem::setEnabled(on);
        m_loginItemError->hide();
    } catch (const std::exception& error) {
        // The message goes into a plain-text label, so markup characters in the system's error
        // text show as they are.
        m_loginItemError->setText(tr("Couldn't change the login item: %1").arg(QString::fromLocal8Bit(error.what())));
        m_loginItemError->show();
    }
    // Show the system's actual state; setting it is no change of the user's, so nothing runs again.
    const QSignalBlocker blocker(m_openAtLogin);
    m_openAtLogin->setChecked(LoginItem::isEnabled());
}

void GeneralSettingsView::relaunchNow()
{
    // The button is disabled while busy, but this method is public and can be called without it.
    if (isBusy())
        return;
    // Set before asking, so the flag already stands if quitting goes ahead within the call. With
    // no quit function the answer counts as cancelled and the flag is cleared again.
    HelpActions::relaunchRequested = true;
    const QuitAnswer answer = m_requestQuit ? m_requestQuit() : QuitAnswer::cancelled;
    // A deferred quit is still deciding and relaunches when it goes through.
    if (answer == QuitAnswer::cancelled)
        HelpActions::relaunchRequested = false;
}

void GeneralSettingsView::refresh()
{
    const bool busy = isBusy();
    // The note and the button sit inside this row, so their own state matters only while a
    // relaunch is needed.
    m_relaunchRow->setHidden(!needsRelaunch());
    m_relaunchNote->setHidden(!busy);
    m_relaunch->setEnabled(!busy);
}
