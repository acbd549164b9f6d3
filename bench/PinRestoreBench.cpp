// Reopening the pins of an earlier run, from the stored list to the last pin's first paint, against decoding the
// same images one after another.
#include "PinKit/PinBoard.h"
#include "PinKit/PinStore.h"
#include "PinKit/Views/PinWindows.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Run.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

namespace {

constexpr int pinCount = 20;

/// A screen's worth of windows and text, different for every pin.
QImage screenImage(int index)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, 1920, 1080);
    wallpaper.setColorAt(0, QColor(32, 74 + index * 5, 135));
    wallpaper.setColorAt(1, QColor(196, 120, 64 + index * 5));
    painter.fillRect(image.rect(), wallpaper);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    for (const QRect& window : { QRect(80 + index * 10, 60, 1100, 760), QRect(900, 300 - index * 5, 900, 700) }) {
        painter.fillRect(window, QColor(250, 250, 250));
        painter.fillRect(QRect(window.topLeft(), QSize(window.width(), 36)), QColor(225, 225, 228));
        painter.setPen(QColor(30, 30, 30));
        for (int y = window.top() + 64; y < window.bottom() - 12; y += 22)
            painter.drawText(window.left() + 24, y, QStringLiteral("Pin %1: the quick brown fox jumps over the lazy dog").arg(index));
    }
    return image;
}

/// The stored pins: a list and 20 images, written once; each run restores from a fresh copy.
const QString& storedPins()
{
    static QTemporaryDir folder;
    static const bool written = [] {
        const PinStore store { folder.path() };
        std::vector<PinRecord> records;
        for (int i = 0; i < pinCount; ++i) {
            PinRecord record;
            record.id = QUuid::createUuid();
            // Half size, as a pin of a whole screen is usually shrunk; the view scales its image once.
            record.zoom = 0.5;
            record.frame = QRectF(40 + i * 30, 100 + i * 12, 960, 540);
            store.writeImage(screenImage(i), record.id, 1);
            records.push_back(record);
        }
        store.write(records);
        return true;
    }();
    Q_UNUSED(written);
    static const QString path = folder.path();
    return path;
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

/// Counts the pin windows that have been exposed, and so painted, once.
class FirstPaints final : public QObject {
public:
    int count() const { return int(m_painted.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->title() == QLatin1String("Vantorelle Pin"))
                m_painted.insert(window);
        }
        return false;
    }

private:
    QSet<QWindow*> m_painted;
};

bool onX11(benchmark::State& state)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    state.SkipWithError("needs the X server of scripts/test-session.sh");
    return false;
}

void BM_RestorePins(benchmark::State& state)
{
    if (!onX11(state))
        return;
    const QString source = storedPins();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir scratch;
        copyFolder(source, scratch.path());
        PinDesktop desktop = PinWindows::desktop();
        desktop.clock = &Async::ContinuousClock::shared();
        auto board = std::make_unique<PinBoard>(PinStrings {}, PinActions {}, PinStore { scratch.path() }, true, desktop);
        FirstPaints paints;
        QGuiApplication::instance()->installEventFilter(&paints);
        state.ResumeTiming();

        Async::waitFor(board->restorePins());
        // The paint runs within the expose event the count has just seen.
        while (paints.count() < pinCount)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();

        state.PauseTiming();
        QGuiApplication::instance()->removeEventFilter(&paints);
        board.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["pins"] = pinCount;
}
BENCHMARK(BM_RestorePins)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_DecodePinImages(benchmark::State& state)
{
    QStringList files;
    for (const QString& name : QDir(storedPins()).entryList({ QStringLiteral("*.png") }, QDir::Files))
        files.append(storedPins() + QLatin1Char('/') + name);
    for (auto _ : state) {
        for (const QString& file : files) {
            QImageReader reader(file);
            const QImage image = reader.read();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.counters["pins"] = double(files.size());
}
BENCHMARK(BM_DecodePinImages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
