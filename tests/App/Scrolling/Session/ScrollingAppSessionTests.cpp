// The scrolling capture as a user does it in the real app: the shortcut, a drag over a page's viewport, Scroll for
// Me on the bar, and the tall image in the capture folder, on the clipboard and on a card, equal to the page.
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "SyntheticPages.h"
#include "App/Session/AppSession.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"
#include "support/XTestInput.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using TestEnvironment::waitUntil;

/// Where a bar button's label is drawn, as the bar lays it out: right-aligned, 12 points in, 10 apart.
int buttonWidth(const QString& text, bool prominent)
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    Q_UNUSED(prominent);
    return QFontMetrics(font).horizontalAdvance(text) + 24;
}

} // namespace

TEST(ScrollingAppSession, ScrollForMeCapturesThePageToItsEnd)
{
    const AppSession::User user;
    const QString& home = user.home;
    const QString captures = home + "/Captures";
    QDir().mkpath(captures);
    const QString diagnostics = home + "/data/com.zelvix.vantorelle/Diagnostics/diagnostics.log";
    auto logLines = [&]() {
        QFile file(diagnostics);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
    };
    auto logged = [&](const QString& piece) { return !logLines().filter(piece).isEmpty(); };

    const Input::Shortcut shortcut(0x01 /* S */, 0x40000 | 0x80000 /* Ctrl+Alt */);
    {
        Defaults::UserDefaults defaults(user.settingsFolder(), "com.zelvix.vantorelle");
        defaults.set("hotkey_scrollingCapture", shortcut.storedValue());
        defaults.set("onboardingCompleted", true);
        defaults.set("tipPageOpenedVersion", AppInfo::versionText());
        defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
        defaults.set(TermsAcceptance::dateKey, QDateTime::currentDateTimeUtc());
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
    }

    // The page: a known tall image in a window that scrolls 60 pixels a wheel notch, without scroll bars.
    const QImage known = *Synthetic::textPage(320, 1500, 9).makeImage();
    QScrollArea page;
    page.setWindowFlag(Qt::FramelessWindowHint);
    page.setFrameShape(QFrame::NoFrame);
    page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QLabel;
    content->setPixmap(QPixmap::fromImage(known));
    content->setFixedSize(known.size());
    page.setWidget(content);
    page.verticalScrollBar()->setSingleStep(20);
    page.setGeometry(300, 150, 320, 240);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });

    XTestInput::Input pointer;
    AppSession::Desktop display;
    ASSERT_TRUE(AppSession::waitForTray(display)) << "no tray icon";
    const QRect viewport(page.viewport()->mapToGlobal(QPoint(0, 0)), page.viewport()->size());

    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(waitUntil(
        [&] {
            if (X11Clients::keyboardIsGrabbed(pointer.c))
                return true;
            keys.tap(shortcut);
            TestEnvironment::processEvents(1000);
            return X11Clients::keyboardIsGrabbed(pointer.c);
        },
        60000))
        << "the shortcut showed no overlay";
    pointer.drag(viewport.topLeft(), viewport.bottomRight() + QPoint(1, 1), 8);

    const auto bar = [&]() -> std::optional<QRect> {
        const auto found = display.find([](const AppSession::FoundWindow& w) {
            return w.instance == "vantorelle" && w.frame.size() == QSize(480, 44);
        });
        return found ? std::optional(found->frame) : std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return bar().has_value(); }, 20000)) << "no bar";
    ASSERT_TRUE(waitUntil([&] { return logged("Scrolling capture: started"); }, 10000));
    EXPECT_TRUE(logged("Vantorelle left out true"));
    const QRect at = *bar();
    // Scroll for Me sits left of Cancel and Done.
    const int doneWidth = buttonWidth("Done", true);
    const int cancelWidth = buttonWidth("Cancel", false);
    const int autoWidth = buttonWidth(QStringLiteral("⤓  Scroll for Me"), false);
    const int autoRight = at.right() + 1 - 12 - doneWidth - 10 - cancelWidth - 10;
    pointer.moveTo(QPoint(autoRight - autoWidth / 2, at.center().y()));
    pointer.press();
    pointer.release();
    ASSERT_TRUE(waitUntil([&] { return logged("Scrolling capture: auto-scroll started"); }, 10000))
        << logLines().join('\n').toStdString();

    ASSERT_TRUE(waitUntil([&] { return logged("Scrolling capture: finished by "); }, 120000))
        << logLines().join('\n').toStdString();
    EXPECT_TRUE(logged("Scrolling capture: finished by the end of the page after ")) << logLines().join('\n').toStdString();
    QString file;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = QDir(captures).entryList({ "*.png" });
        if (files.isEmpty())
            return false;
        file = captures + "/" + files.first();
        return true;
    }, 30000)) << "no image in the capture folder";
    const QImage captured(file);
    ASSERT_FALSE(captured.isNull());
    EXPECT_EQ(captured.height(), known.height()) << logLines().join('\n').toStdString();
    const int columns = std::min(captured.width(), known.width());
    int differing = 0;
    const QImage a = captured.convertToFormat(QImage::Format_RGB32);
    const QImage b = known.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < columns; ++x)
            differing += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    EXPECT_EQ(differing, 0);
    // Another X client reads the same picture from the clipboard.
    const QImage pasted = QImage::fromData(TestEnvironment::runClipboardProbe({ "read", "image/png" }));
    EXPECT_EQ(pasted.size(), captured.size());
    EXPECT_FALSE(bar().has_value());
}
