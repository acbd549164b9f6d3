#pragma once

#include "ClipboardKit/ClipboardEntry.h"
#include "Platform/Async/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class ClipboardHistory;

/// Reads the text in a copied image, so the history can be searched by it.
class ClipboardImageReading {
public:
    virtual ~ClipboardImageReading() = default;
    /// The text in an image given as its stored bytes (PNG, HEIC, JPEG, GIF or TIFF); none when the bytes are no
    /// image or the reading fails. Called from the GUI thread: the work itself must run elsewhere, and calls of a
    /// cancelled pass may still run when the next one starts.
    virtual QCoro::Task<std::optional<QString>> recognizeText(QByteArray bytes) = 0;
};

/// The history's pass over its image entries: reads the text in every image not read yet, newest first, so that
/// the search finds images by their words, and stores each text as a job of the history's queue.
///
/// GUI thread only; the reading itself runs wherever the reader puts it. Owned by the ClipboardHistory it was made
/// for and destroyed with it; a pass still running then ends at its next step. Throws nothing: an image that cannot
/// be read, or is too large to read, keeps an empty text and gets a log line.
class ClipboardImageTextPass : public QObject {
public:
    explicit ClipboardImageTextPass(ClipboardHistory& history);

    const std::shared_ptr<ClipboardImageReading>& reader() const { return m_reader; }
    /// Takes the reader for the passes that start from now on.
    void setReader(std::shared_ptr<ClipboardImageReading> reader) { m_reader = std::move(reader); }

    /// Starts a pass unless one runs, there is no reader or the history isn't ready.
    void start();
    /// Ends the running pass at its next check.
    void cancel();
    bool isRunning() const { return m_running.has_value(); }
    /// Raised each time a pass starts.
    quint64 generation() const { return m_generation; }

private:
    static QCoro::Task<> run(QPointer<ClipboardImageTextPass> self, std::shared_ptr<ClipboardImageReading> reader,
        quint64 generation, Async::CancellationToken token);
    static QCoro::Task<> readImageText(QPointer<ClipboardImageTextPass> self,
        std::shared_ptr<ClipboardImageReading> reader, ClipboardEntry entry, Async::CancellationToken token);
    static QCoro::Task<> storeRecognizedText(
        QPointer<ClipboardImageTextPass> self, QUuid id, QString text, QString logLine);
    static QCoro::Task<> storeRecognizedTextJob(
        QPointer<ClipboardImageTextPass> self, QUuid id, QString text, QString logLine);

    ClipboardHistory& m_history;
    std::shared_ptr<ClipboardImageReading> m_reader;
    /// The running pass: cancelling the token ends it at its next check.
    std::optional<Async::CancellationToken> m_running;
    quint64 m_generation = 0;
};
