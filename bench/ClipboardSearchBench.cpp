// One word over a history of 10,000 entries (texts of 20 to 2,000 characters, every tenth an image with
// recognized text) through the search index with a warm cache, beside its floor: a plain case-insensitive scan of
// the same strings with QString::contains. The first search, which folds every entry, is measured too.
#include "ClipboardKit/ClipboardSearch.h"
#include "Platform/Async/Run.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

QString randomSearchText(qsizetype size, QRandomGenerator& random)
{
    static const char16_t* const words[] = { u"the", u"Copy", u"history", u"window", u"and", u"of", u"clip",
        u"board", u"NOTE", u"link", u"città", u"perché", u"Straße", u"report", u"meeting", u"2024" };
    QString text;
    while (text.size() < size) {
        text += QString::fromUtf16(words[random.bounded(16)]);
        text += QLatin1Char(' ');
    }
    text.truncate(size);
    return text;
}

const QList<ClipboardEntry>& history()
{
    static const QList<ClipboardEntry> entries = [] {
        QRandomGenerator random(27);
        QList<ClipboardEntry> list;
        for (int i = 0; i < 10000; ++i) {
            ClipboardEntry entry;
            entry.id = QUuid::createUuid();
            entry.contentHash = QString::number(i).rightJustified(64, QLatin1Char('0'));
            if (i % 10 == 0) {
                entry.kind = ClipboardKind::image;
                entry.text = QStringLiteral("Image 1920 × 1080");
                entry.recognizedText = randomSearchText(200 + random.bounded(800), random);
            } else {
                entry.kind = ClipboardKind::text;
                entry.text = randomSearchText(20 + random.bounded(1981), random);
            }
            // A word found in about one entry in a hundred.
            if (i % 97 == 0)
                (entry.recognizedText ? *entry.recognizedText : entry.text) += QStringLiteral(" Invoice");
            list.append(entry);
        }
        return list;
    }();
    return entries;
}

const QString query = QStringLiteral("invoice");

void BM_ClipboardSearch(benchmark::State& state)
{
    ClipboardSearchIndex index;
    const ClipboardSearch search(query);
    Async::waitFor(index.refresh(history())); // the warm cache
    qsizetype found = 0;
    for (auto _ : state)
        found = Async::waitFor(index.search(search, history(), ClipboardFilter::all)).size();
    state.counters["results"] = double(found);
}
BENCHMARK(BM_ClipboardSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardSearchFloor(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        for (const ClipboardEntry& entry : history())
            if (entry.text.contains(query, Qt::CaseInsensitive)
                || (entry.recognizedText && entry.recognizedText->contains(query, Qt::CaseInsensitive)))
                ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["results"] = double(found);
}
BENCHMARK(BM_ClipboardSearchFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardSearchFirst(benchmark::State& state)
{
    const ClipboardSearch search(query);
    for (auto _ : state) {
        ClipboardSearchIndex index;
        benchmark::DoNotOptimize(Async::waitFor(index.search(search, history(), ClipboardFilter::all)).size());
    }
}
BENCHMARK(BM_ClipboardSearchFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
