/*
 * Gives each test a working clipboard history with a panel controller on top, kept apart from the
 * real desktop. SetUp builds the settings, history, diagnostics and controller in that order,
 * since the later ones refer to the earlier ones, and then waits for the history to be ready.
 * Tests put entries in with the copy helper, open the panel and read the rows, the selection and
 * the diagnostics log. The controller's callbacks only change or read plain members, so a test can
 * count pastes and beeps or move the pointer by assigning a value.
 */
#pragma once

// A real clipboard history over a fake pasteboard, an in-memory key and a temporary store, with a panel controller
// whose paste, permission, beep and pointer are recorded by the test.
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryView.h"
#include "App/Common/DiagnosticsModel.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardKey.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the config, store and support paths below are all built from the
        // root read right after it.
        TestEnvironment::isolate();
        const QString root = TestEnvironment::root();
        defaults = std::make_unique<Defaults::UserDefaults>(root + "/config", QStringLiteral("com.zelvix.vantorelle"));
        ClipboardSettings initial;
        // Read once here, so a fixture that wants a disabled history has to change the flag before
        // SetUp runs, for example in its constructor.
        initial.isEnabled = enabledAtStart;
        settings = std::make_unique<ClipboardSettingsStore>(initial);
        history = std::make_unique<ClipboardHistory>(*settings, ClipboardStore { root + "/store/Clipboard" },
            std::make_shared<EphemeralClipboardKey>(Crypto::SymmetricKey::random()), pasteboard,
            []() { return true; }, []() -> std::optional<QString> { return std::nullopt; },
            QStringLiteral("com.zelvix.vantorelle"));
        diagnostics = std::make_unique<DiagnosticsModel>(pasteboard, [root]() { return root + "/support"; });
        controller = std::make_unique<HistoryPanelController>(
            *history, *diagnostics, QStringLiteral("ClipboardHistoryPanel"), *defaults);
        // Reports success without sending a keystroke; the count is the only trace of a paste.
        controller->paste = [this]() {
            ++pastes;
            return true;
        };
        // Reads the member at each call, so a test can withdraw the permission halfway through.
        controller->pasteAllowed = [this]() { return allowed; };
        controller->askForPermission = [this]() { ++permissionRequests; };
        controller->beep = [this]() { ++beeps; };
        controller->pointerLocation = [this]() -> std::optional<QPointF> { return pointer; };
        HistoryView::install(*controller);
        if (enabledAtStart) {
            history->start();
            // Starting is not finished when start returns; copies made by a test rely on the ready
            // state.
            ASSERT_TRUE(TestEnvironment::waitUntil(
                [&]() { return history->status().kind() == ClipboardHistory::Status::Case::ready; }));
        }
    }

    void TearDown() override
    {
        // The controller holds a reference to the history, so it has to go first.
        controller.reset();
        history.reset();
    }

    QString logText() const
    {
        // Reads the file afresh on each call, which lets a test poll it. A log that does not exist
        // yet counts as empty, not as an error.
        QFile file(diagnostics->logDirectory() + QStringLiteral("/diagnostics.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    /// Copies a text as the app's own write and waits until the history holds it.
    void copy(const QString& text)
    {
        // The wait is for a growing count, so a copy that adds no entry ends in a failed
        // assertion. A failed assertion leaves only this helper; the test itself goes on.
        const qsizetype before = history->entries().size();
        ASSERT_TRUE(history->writeToPasteboard({ PasteboardData { Pasteboard::plainTextType, text.toUtf8() } }));
        ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return history->entries().size() > before; })) << text.toStdString();
    }

    /// Opens the panel and waits for its first search.
    void open()
    {
        controller->show();
        ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !controller->isBusy(); }));
    }

    // Waits for the controller to have no work left, which makes results and selection stable
    // enough to compare.
    void settle() { ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !controller->isBusy(); })); }

    QStringList titles() const
    {
        QStringList out;
        for (const ClipboardSearchResult& result : controller->results())
            out.append(result.entry.text);
        return out;
    }

    std::optional<QString> selectedText() const
    {
        const auto selected = controller->selectedResult();
        if (!selected)
            return std::nullopt;
        return selected->entry.text;
    }

    bool logged(const QString& part) const { return logText().contains(part); }
    int loggedCount(const QString& part) const { return int(logText().count(part)); }

    bool enabledAtStart = true;
    // Declared before the objects that are given it, so it is destroyed after them.
    Pasteboard::FakePasteboard pasteboard;
    std::unique_ptr<Defaults::UserDefaults> defaults;
    std::unique_ptr<ClipboardSettingsStore> settings;
    std::unique_ptr<ClipboardHistory> history;
    std::unique_ptr<DiagnosticsModel> diagnostics;
    std::unique_ptr<HistoryPanelController> controller;
    int pastes = 0;
    int permissionRequests = 0;
    int beeps = 0;
    bool allowed = true;
    // Stays at one place until a test assigns another, so the controller sees a resting mouse.
    std::optional<QPointF> pointer = QPointF(10, 10);
};
