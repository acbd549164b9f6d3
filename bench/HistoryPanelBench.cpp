// Opening the clipboard history panel on 10,000 entries, from `show` to the first painted frame with its rows,
// against its floor: a plain scan of the same entries' texts and a plain QListView of their 10,000 titles shown
// and painted once. Later openings are the measure; the first one, which starts folding every entry for the search,
// is measured beside it.
#include "FirstFrame.h"
#include "App/Clipboard/HistoryList.h"
#include "App/Clipboard/HistoryPanel.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryView.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Menu/ClipboardMenu.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardKey.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int entryCount = 10'000;

using BenchFirstFrame::waitUntil;

QList<ClipboardEntry> benchEntries()
{
    static const char* words[] = { "invoice", "meeting", "address", "link", "note", "draft", "reply", "copy" };
    QList<ClipboardEntry> entries;
    entries.reserve(entryCount);
    for (int i = 0; i < entryCount; ++i) {
        ClipboardEntry entry;
        entry.id = QUuid::createUuid();
        entry.kind = ClipboardKind::text;
        entry.firstCopied = entry.lastCopied = ClipboardDate { 790'000'000.0 - i * 60.0 };
        QString text;
        for (int w = 0; w < 12; ++w)
            text += QLatin1String(words[(i * 7 + w * 3) % 8]) + u' ';
        text += QString::number(i);
        entry.text = text;
        const QByteArray bytes = text.toUtf8();
        entry.items = { ClipboardItem {
            { ClipboardRepresentation { QStringLiteral("public.utf8-plain-text"), bytes, std::nullopt, bytes.size() } },
            std::nullopt } };
        entry.contentHash = QString::fromLatin1(Crypto::Sha256::hash(bytes).toHex());
        entry.storedSize = bytes.size();
        entries.append(std::move(entry));
    }
    return entries;
}

/// A history of 10,000 stored texts, open, with the panel's controller and its views.
struct Panel {
    QTemporaryDir dir;
    Pasteboard::FakePasteboard pasteboard;
    Defaults::UserDefaults defaults { dir.path() + QStringLiteral("/config"), QStringLiteral("bench") };
    std::unique_ptr<ClipboardSettingsStore> settings;
    std::unique_ptr<ClipboardHistory> history;
    DiagnosticsModel diagnostics { pasteboard, [this]() { return dir.path() + QStringLiteral("/support"); } };
    std::unique_ptr<HistoryPanelController> controller;

    Panel()
    {
        const Crypto::SymmetricKey key(QByteArray(32, '\x21'));
        const ClipboardStore store { dir.path() + QStringLiteral("/Clipboard") };
        store.writeIndex(benchEntries(), key);
        ClipboardSettings initial;
        initial.isEnabled = true;
        initial.maximumEntries = entryCount;
        settings = std::make_unique<ClipboardSettingsStore>(initial);
        history = std::make_unique<ClipboardHistory>(*settings, store, std::make_shared<EphemeralClipboardKey>(key),
            pasteboard, []() { return true; }, []() -> std::optional<QString> { return std::nullopt; },
            QStringLiteral("bench"));
        history->start();
        if (!waitUntil([&]() { return history->entries().size() == entryCount; }))
            std::abort();
        controller = std::make_unique<HistoryPanelController>(
            *history, diagnostics, QStringLiteral("ClipboardHistoryPanel"), defaults);
        controller->pasteAllowed = []() { return true; };
        HistoryView::install(*controller);
    }

    /// `show`, the search, and one painted frame of the panel with its rows.
    void open()
    {
        controller->show();
        if (!waitUntil([&]() { return !controller->isBusy() && controller->results().size() == entryCount; }))
            std::abort();
        benchmark::DoNotOptimize(controller->panel()->grab());
    }
};

void BM_OpenHistoryPanel(benchmark::State& state)
{
    Panel panel;
    panel.open(); // the first opening starts folding every entry
    panel.controller->close(QStringLiteral("bench"));
    for (auto _ : state) {
        panel.open();
        state.PauseTiming();
        panel.controller->close(QStringLiteral("bench"));
        state.ResumeTiming();
    }
}

void BM_OpenHistoryPanelFirst(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Panel panel;
        state.ResumeTiming();
        panel.open();
        state.PauseTiming();
        panel.controller->close(QStringLiteral("bench"));
        state.ResumeTiming();
    }
}

void BM_HistoryRowsFloor(benchmark::State& state)
{
    const QList<ClipboardEntry> entries = benchEntries();
    for (auto _ : state) {
        // The plain scan: every entry's text looked at once, as an empty search passes them all.
        QStringList titles;
        titles.reserve(entries.size());
        for (const ClipboardEntry& entry : entries)
            if (!entry.text.contains(u'\x01'))
                titles.append(entry.text.left(300));
        QStringListModel model(titles);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(420, 480);
        view.show();
        benchmark::DoNotOptimize(view.grab());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}

// From the shortcut's request to the panel's first frame on screen, every opening of a freshly started history
// (once the panel is warmed up as the app does when it has settled), against an empty window of the panel's size
// shown and painted. The first opening after launch on its own: one opening in each of several fresh processes of
// this executable, against an empty window shown first in fresh processes as well (a client's first window costs
// the window manager and the X server more than its later ones, whoever shows it).
QSize historyPanelOnScreenSize { 420, 480 };

void BM_OpenHistoryPanelOnScreen(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs the X server and window manager of the test session");
        return;
    }
    BenchFirstFrame::letWindowManagerFrameAWindow();
    Panel panel;
    // Warmed up as the app does once it has settled after launch.
    panel.controller->prewarm();
    waitUntil([&]() { return panel.controller->isPrewarmed(); });
    for (auto _ : state) {
        const auto shown = BenchFirstFrame::measure([&] { panel.controller->show(); });
        if (!shown) {
            state.SkipWithError("the panel never painted");
            return;
        }
        state.SetIterationTime(shown->first);
        historyPanelOnScreenSize = shown->second->size();
        waitUntil([&]() { return !panel.controller->isBusy(); });
        panel.controller->close(QStringLiteral("bench"));
        waitUntil([&]() { return !shown->second->isVisible(); });
    }
}

void BM_OpenHistoryPanelOnScreenFloor(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs the X server and window manager of the test session");
        return;
    }
    BenchFirstFrame::floor(state, historyPanelOnScreenSize);
}

// Run only in the fresh processes of BM_OpenHistoryPanelAfterLaunch.
void BM_OpenHistoryPanelOnScreenOnce(benchmark::State& state)
{
    if (!BenchFirstFrame::isFreshProcess()) {
        state.SkipWithError("runs only inside BM_OpenHistoryPanelAfterLaunch");
        return;
    }
    BM_OpenHistoryPanelOnScreen(state);
    BenchFirstFrame::countWindowSize(state, historyPanelOnScreenSize);
}

void BM_OpenHistoryPanelAfterLaunch(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs the X server and window manager of the test session");
        return;
    }
    BenchFirstFrame::inFreshProcesses(
        state, QStringLiteral("BM_OpenHistoryPanelOnScreenOnce"), {}, &historyPanelOnScreenSize);
}

void BM_OpenHistoryPanelAfterLaunchFloor(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs the X server and window manager of the test session");
        return;
    }
    BenchFirstFrame::emptyWindowsInFreshProcesses(state, historyPanelOnScreenSize);
}

} // namespace

BENCHMARK(BM_OpenHistoryPanelOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenHistoryPanelOnScreenFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenHistoryPanelOnScreenOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenHistoryPanelAfterLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenHistoryPanelAfterLaunchFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenHistoryPanel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenHistoryPanelFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HistoryRowsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
