// Every window the app shows, laid out in each language it speaks: no label, button or list row is cut short,
// clipped by its box or drawn over another.
#include "App/Settings/SettingsFixture.h"

#include "App/Clipboard/HistoryPanel.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Help/HelpActions.h"
#include "App/Onboarding/OnboardingView.h"
#include "App/Settings/ScreenshotKeysPanel.h"
#include "App/Settings/ScreenshotKeysRows.h"
#include "App/Settings/SettingsSection.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/TermsView.h"
#include "LayoutCheck.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "ZevizuZur/EditorWindow/EditorWindow.h"
#include "ZevizuZur/EditorWindow/EditorWindowController.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class LayoutTest : public SettingsTest, public ::testing::WithParamInterface<AppLanguage::Value> {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        Translations::install(GetParam());
    }

    void TearDown() override
    {
        SettingsTest::TearDown();
        Translations::install(AppLanguage::english);
    }

    /// Shows a window and lets every layout in it settle.
    static QStringList faultsOf(QWidget* window)
    {
        window->show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        TestEnvironment::processEvents(50);
        return layoutFaults(window);
    }

    void setAll(PermissionStatus status)
    {
        for (Permission permission : Permission::allCases())
            permissions->setStatus(permission, status);
        environment().permissions().refresh();
    }
};

std::string joined(const QStringList& faults)
{
    return faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST_P(LayoutTest, OnboardingFitsEveryRowAndGrowsInsteadOfCutting)
{
    // Granted shows the green marks; the other states show the buttons, and the relaunch row below.
    for (PermissionStatus status : { PermissionStatus::granted, PermissionStatus::notDetermined, PermissionStatus::denied }) {
        setAll(status);
        OnboardingView::Environment parts;
        parts.clock = &clock;
        parts.openSettings = [](Permission) { };
        parts.screenshotKeysRow = new ScreenshotKeysWelcomeRow(services());
        OnboardingView view(environment().permissions(), *defaults, parts);
        const QStringList faults = faultsOf(&view);
        EXPECT_TRUE(faults.isEmpty()) << status.name().toStdString() << ":\n" << joined(faults);
        EXPECT_GE(view.width(), OnboardingView::contentWidth);
        // A window that takes its content's size offers neither minimise nor maximise.
        EXPECT_FALSE(view.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
}

TEST_P(LayoutTest, EverySettingsPageFits)
{
    setAll(PermissionStatus::notDetermined);
    for (SettingsSection section : SettingsSection::allCases()) {
        SettingsView view(AreaServices::settings(environment()), *windowState);
        view.setSelection(section);
        const QStringList faults = faultsOf(&view);
        EXPECT_TRUE(faults.isEmpty()) << section.rawValue().toStdString() << ":\n" << joined(faults);
    }
}

TEST_P(LayoutTest, TermsAndAboutFit)
{
    TermsView terms(environment().terms(), *defaults);
    QStringList faults = faultsOf(&terms);
    EXPECT_TRUE(faults.isEmpty()) << "terms:\n" << joined(faults);

    HelpActions::showAboutPanel();
    QWidget* about = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("aboutPanel") && window->isVisible())
            about = window;
    ASSERT_TRUE(about);
    faults = faultsOf(about);
    about->close();
    EXPECT_TRUE(faults.isEmpty()) << "About:\n" << joined(faults);
}

TEST_P(LayoutTest, HistoryPanelAndEditorFit)
{
    HistoryPanelController& history = environment().historyPanel();
    history.show();
    ASSERT_TRUE(history.panel());
    QStringList faults = faultsOf(history.panel());
    history.close(QStringLiteral("test"));
    EXPECT_TRUE(faults.isEmpty()) << "history panel:\n" << joined(faults);

    EditorInput input;
    QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    input.image = image;
    input.scale = 1;
    EditorWindowController* editor = environment().editors().openEditor(input);
    ASSERT_TRUE(editor && editor->window());
    faults = faultsOf(editor->window());
    EXPECT_TRUE(faults.isEmpty()) << "editor:\n" << joined(faults);
    editor->window()->close();
}

TEST_P(LayoutTest, ScreenshotKeysPanelFitsEveryScreen)
{
    // Its longest state: every key held by another program, one named in the desktop's words, and a fourth action
    // that loses a key. AppLayoutSmallScreenTests runs this on a 1366×768 and a 1920×1080 screen.
    for (ScreenshotKey key : ScreenshotKey::allCases())
        grabber->heldElsewhere.insert(key.shortcut());
    desktopKeys->titles.insert(ScreenshotKey(ScreenshotKey::area).shortcut(),
        QStringLiteral("Copia una schermata di un’area negli appunti e mostrala nella cartella delle immagini"));
    environment().hotkeys().shortcuts().setShortcut(
        HotkeyAction(HotkeyAction::clipboardHistory).shortcutName(), ScreenshotKey(ScreenshotKey::recording).shortcut());
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        QWidget window;
        window.setGeometry(QRect(available.topLeft() + QPoint(40, 40), QSize(700, 500)));
        window.show();
        auto* panel = new ScreenshotKeysPanel(services(), QStringLiteral("Settings"), &window);
        const QStringList faults = faultsOf(panel);
        const QString where = QStringLiteral("%1×%2").arg(available.width()).arg(available.height());
        EXPECT_TRUE(faults.isEmpty()) << where.toStdString() << ":\n" << joined(faults);
        EXPECT_TRUE(available.contains(panel->frameGeometry())) << where.toStdString();
        // Both screens have room for the whole panel: it shows it without scrolling.
        EXPECT_EQ(panel->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0) << where.toStdString();
        panel->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, ::testing::Values(AppLanguage::english, AppLanguage::italian),
    [](const ::testing::TestParamInfo<AppLanguage::Value>& info) {
        return AppLanguage(info.param).rawValue().toStdString();
    });
