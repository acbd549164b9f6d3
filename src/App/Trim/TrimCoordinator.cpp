/*
 * Opens videos in trim windows, saves the chosen part as a new video or over the old one, makes
 * GIFs, and shows a preview card for the result. A window's toolbar actions come back here, and
 * each long job runs as a coroutine that holds a guarded pointer to the coordinator and checks it
 * again after a wait before using it. Jobs share the window's model, so they can reset its saving
 * or progress state even when the window or the coordinator is gone. `windows` decides when the
 * app takes and gives up regular activation, `m_gifTasks` holds the token that cancels a window's
 * GIF, and `m_running` lets quitting wait for unfinished files.
 */
#include "App/Trim/TrimCoordinator.h"

#include "App/Common/AlertPresenter.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/Log.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Memory/FreedMemory.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecordingKit/RecordingError.h"
#include "RecordingKit/VideoTrim.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

// Cuts at the last dot: "clip.final.mp4" gives "clip.final". A dot in first place doesn't count,
// so ".clip" stays whole, as does a name without a dot.
QString baseName(const QUrl& url)
{
    const QString name = QFileInfo(Files::localPath(url)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Uses the same dot rule as `baseName`, without the dot itself: "clip.mp4" gives "mp4", while
// ".clip" and "clip" give an empty string.
QString extension(const QUrl& url)
{
    const QString name = QFileInfo(Files::localPath(url)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString twoDecimals(double value) { return QString::asprintf("%.2f", value); }

double secondsSince(Async::Clock* clock, Async::Instant start)
{
    return std::chrono::duration<double>(clock->now() - start).count();
}

/// The key two paths of one file share: the path cleaned of dot parts with its symbolic links resolved.
QString fileKey(const QUrl& url)
{
    const QFileInfo info(Files::localPath(url));
    // An empty canonical path falls back to the cleaned absolute path, so the key still compares
    // by location.
    const QString canonical = Files::canonicalPath(info.filePath());
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void bringForward(QWidget* window)
{
    // Raising and activating alone don't restore a minimized window, so it is brought back to
    // normal first.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long long roundedHalfAway(double value) { return std::llround(value); }

} // namespace

// The environment's presence, media and desktop are used later without a null check, so the caller
// has to supply them. Only the clock gets a default here, and `defaults` may stay null.
TrimCoordinator::TrimCoordinator(PreviewPresenting& preview, CapturePreferencesStore& capturePreferences,
    AlertPresenter& alerts, Environment environment, QObject* parent)
    : QObject(parent)
    , m_preview(preview)
    , m_capturePreferences(capturePreferences)
    , m_alerts(alerts)
    , m_env(std::move(environment))
{
    if (!m_env.clock)
        m_env.clock = &Async::ContinuousClock::shared();
}

TrimCoordinator::~TrimCoordinator()
{
    // A running GIF task outlives the coordinator, so its export is asked to stop here. The task
    // then finds its guarded pointer null and only tidies up its file and model.
    for (auto it = m_gifTasks.begin(); it != m_gifTasks.end(); ++it)
        it->cancel.cancel();
    // The loop runs over a copy because the member list is emptied first. `onClose` is dropped
    // before each delete: guarded pointers to this object are not null yet during its destructor,
    // so a callback would still reach `close` and schedule a second deletion.
    const QList<TrimWindowController*> open = windows;
    windows.clear();
    for (TrimWindowController* window : open) {
        window->onClose = nullptr;
        delete window;
    }
}

// A part from 1.5 s to 4 s of a 10 s video reads "1.50–4.00 s of 10.00 s"; without a range the
// text is "the whole video, 10.00 s".
QString TrimCoordinator::timingText(const std::optional<Media::TimeRange>& range, const Media::MediaTime& duration)
{
    if (!range)
        return QStringLiteral("the whole video, %1 s").arg(twoDecimals(duration.seconds()));
    return QStringLiteral("%1–%2 s of %3 s")
        .arg(twoDecimals(range->start.seconds()), twoDecimals(range->end().seconds()), twoDecimals(duration.seconds()));
}

// Rethrows the stored exception to sort it by type; the first matching handler wins, so the
// specific types stand before `std::exception`. System, file and media errors become a general
// sentence with the system's cause, other recording errors and standard exceptions give their own
// text, and a null or unknown error gives an empty string.
QString TrimCoordinator::errorDescription(const std::exception_ptr& error)
{
    if (!error)
        return QString();
    QString cause;
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError& e) {
        if (e.kind() != RecordingError::Case::system)
            return e.description();
        cause = Async::systemCause(e.domain(), e.code());
    } catch (const Files::FileError& e) {
        cause = Async::systemCause(Async::ErrorDomain::posix, e.code());
    } catch (const Media::MediaError& e) {
        cause = Async::systemCause(e.domain(), e.code());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
    return tr("The operation couldn't be completed. %1").arg(cause);
}

// Turns the video's pixels into window units and fits them to 80% of the visible frame, keeping
// the window centred. A 3840×2160 video at scale 2 on a 1920×1080 frame wants 1920×1132; the
// factors are 0.8 and about 0.763, so the smaller one gives about 1465×864. A scale of zero or
// less counts as 1.
QRectF TrimCoordinator::windowFrame(const QRectF& visibleFrame, double scale, const QSizeF& videoSize)
{
    const double s = scale > 0 ? scale : 1;
    const double w = videoSize.width() / s;
    const double h = videoSize.height() / s + 52;
    const double fw = visibleFrame.width() * 0.8 / w;
    const double fh = visibleFrame.height() * 0.8 / h;
    double width = 0;
    double height = 0;
    if (fw < 1 || fh < 1) {
        const double f = std::min(fw, fh);
        // The minimum size is applied after shrinking, so it wins over the 80% limit and the
        // proportions: on a 900 wide frame the window is still 800 wide.
        width = std::max(w * f, 800.0);
        height = std::max(h * f, 360.0);
    } else {
        width = std::max(w, 800.0);
        height = std::max(h, 360.0);
    }
    return QRectF(visibleFrame.center().x() - width / 2, visibleFrame.center().y() - height / 2, width, height);
}

// Compares resolved file keys and not the URLs, so a video reached through a symbolic link finds
// the window already open on it.
TrimWindowController* TrimCoordinator::existingWindow(const QUrl& url) const
{
    const QString key = fileKey(url);
    for (TrimWindowController* window : windows)
        if (fileKey(window->model->url) == key)
            return window;
    return nullptr;
}

QCoro::Task<> TrimCoordinator::open(QUrl video, std::optional<quint32> displayID)
{
    auto opening = openFile(QPointer<TrimCoordinator>(this), std::move(video), displayID);
    co_await opening;
}

QCoro::Task<> TrimCoordinator::alertOpenFailure(QUrl video, QString detail)
{
    m_env.presence->activate();
    auto alert = m_alerts.showWarning(tr("Couldn't open “%1”").arg(baseName(video)), detail);
    co_await alert;
}

// Loads the video, builds its window, then waits for the player and opens the trim bar. `self`
// must be valid on entry; after each wait it is checked again, since the coordinator may be
// destroyed meanwhile.
QCoro::Task<> TrimCoordinator::openFile(QPointer<TrimCoordinator> self, QUrl video, std::optional<quint32> displayID)
{
    if (TrimWindowController* window = self->existingWindow(video)) {
        self->m_env.presence->activate();
        bringForward(window->window());
        self->m_env.log(QStringLiteral("Trim window already open on that video, brought to the front"));
        co_return;
    }

    std::optional<TrimMedia::VideoInfo> info;
    std::exception_ptr failure;
    // A file that doesn't exist leaves both `info` and `failure` empty. It gets the same alert as
    // a failed load, but no error detail in the log.
    if (Files::exists(Files::localPath(video))) {
        try {
            auto loading = self->m_env.media->load(video);
            info = co_await loading;
        } catch (...) {
            // The exception is kept for later because `co_await` isn't allowed inside a catch
            // handler, and the alert has to be awaited.
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (!info) {
        self->m_env.log(QStringLiteral("Trim: couldn't open the video"));
        if (failure)
            Log::capture().error(QStringLiteral("Trim: %1").arg(Async::errorText(failure)));
        auto alert = self->alertOpenFailure(video, QString());
        co_await alert;
        co_return;
    }
    // Looked up a second time: another request for the same file may have opened its window while
    // this one was loading.
    if (TrimWindowController* window = self->existingWindow(video)) {
        bringForward(window->window());
        co_return;
    }

    const GIFExport::Size gifSize = self->m_env.defaults ? TrimModel::storedGIFSize(*self->m_env.defaults)
                                                         : GIFExport::Size::medium;
    auto model = std::make_shared<TrimModel>(video, info->duration, int(roundedHalfAway(info->naturalWidth)), gifSize);
    // The toolbar actions are built before the window exists, so they share a pointer that is
    // filled in right after construction. An action run while that pointer is null does nothing.
    auto weakWindow = std::make_shared<QPointer<TrimWindowController>>();
    auto* window = new TrimWindowController(model, self->actionsFor(weakWindow), self->m_env.media->makePlayer(video));
    *weakWindow = window;
    window->onClose = [self](TrimWindowController* closed) {
        if (self)
            self->close(closed);
    };
    self->windows.append(window);
    // Only going from no window to one turns regular activation on; `close` turns it off again
    // after the last one.
    if (self->windows.size() == 1)
        self->m_env.presence->setRegularActivation(true);
    self->m_env.presence->activate();
    const std::optional<TrimDesktop::Screen> screen = displayID ? self->m_env.desktop->screen(displayID) : std::nullopt;
    self->placeWindow(screen, QSizeF(info->naturalWidth, info->naturalHeight), window);
    self->m_env.log(QStringLiteral("Trim window opened: %1×%2 px, %3 s, %4 open")
                        .arg(qint64(info->naturalWidth))
                        .arg(qint64(info->naturalHeight))
                        .arg(twoDecimals(info->duration.seconds()))
                        .arg(self->windows.size()));

    QPointer<TrimWindowController> watched(window);
    auto waiting = self->waitUntilTrimmable(watched);
    const bool trimmable = co_await waiting;
    if (!self)
        co_return;
    if (!trimmable) {
        self->m_env.log(QStringLiteral("Trim: the video can't be trimmed"));
        // A player that gets ready later still lets the user trim with the Trim button; the bar is not opened
        // by itself that late.
        if (watched && watched->playerView()->status() != TrimPlayer::Status::failed) {
            TrimWindowController* late = watched.data();
            // The window is the connection's context, so the connection ends with it and the raw
            // pointer captured here can't outlive the window.
            connect(late->playerView(), &TrimPlayer::readinessChanged, late, [late] {
                TrimPlayer* player = late->playerView();
                if (player->status() == TrimPlayer::Status::readyToPlay && player->canBeginTrimming()
                    && !late->model->isTrimming())
                    late->model->setCanTrim(true);
            });
        }
        co_return;
    }
    // Both checks are needed: `close` takes the window off the list at once but deletes it later,
    // so the guarded pointer can still be set for a window that is already closed.
    if (!watched || !self->windows.contains(watched.data()))
        co_return;
    watched->model->setCanTrim(true);
    TrimWindowController* target = watched.data();
    target->beginTrimming([self, watched](bool ok) {
        if (self && watched)
            self->trimBarEnded(ok, watched.data());
    });
}

// Each command is wrapped so that it runs only while both the coordinator and the window exist,
// and it receives the window as its argument.
TrimActions TrimCoordinator::actionsFor(std::shared_ptr<QPointer<TrimWindowController>> window)
{
    QPointer<TrimCoordinator> self(this);
    const auto run = [self, window](void (TrimCoordinator::*action)(TrimWindowController*)) {
        return [self, window, action]() {
            if (self && *window)
                (self->*action)(window->data());
        };
    };
    return TrimActions { run(&TrimCoordinator::trim), run(&TrimCoordinator::askToSave),
        run(&TrimCoordinator::saveGIF), run(&TrimCoordinator::cancelGIF) };
}

void TrimCoordinator::placeWindow(const std::optional<TrimDesktop::Screen>& chosen, const QSizeF& videoSize,
    TrimWindowController* controller)
{
    QWidget* window = controller->window();
    if (!window)
        return;
    // Without a chosen screen the desktop is asked for its default. If that gives none either, the
    // window is shown with the geometry it already has.
    const std::optional<TrimDesktop::Screen> screen = chosen ? chosen : m_env.desktop->screen(std::nullopt);
    if (screen) {
        const QRectF frame = windowFrame(screen->visibleFrame, screen->scale, videoSize);
        window->setGeometry(frame.toRect());
    }
    window->show();
    bringForward(window);
}

// Polls up to 150 times with 20 ms sleeps, about 3 s in all. A failed player ends the wait early,
// while one that is ready to play but can't begin trimming yet is polled again. The clock is read
// once at the start, so the loop doesn't touch the coordinator after its first sleep.
QCoro::Task<bool> TrimCoordinator::waitUntilTrimmable(QPointer<TrimWindowController> window)
{
    Async::Clock* clock = m_env.clock;
    for (int poll = 0; poll < 150; ++poll) {
        if (window) {
            TrimPlayer* player = window->playerView();
            if (player->status() == TrimPlayer::Status::readyToPlay && player->canBeginTrimming())
                co_return true;
            if (player->status() == TrimPlayer::Status::failed)
                co_return false;
        }
        try {
            auto sleeping = clock->sleep(std::chrono::milliseconds(20));
            // A cancelled sleep only shortens this round; the count of polls still ends the loop.
            co_await sleeping;
        } catch (const Async::CancellationError&) {
        }
    }
    co_return false;
}

// Cancels the window's GIF before forgetting its token, since afterwards `cancelGIF` could no
// longer reach it. Regular activation stays on while an editor is open.
void TrimCoordinator::close(TrimWindowController* window)
{
    const auto task = m_gifTasks.constFind(window);
    if (task != m_gifTasks.constEnd()) {
        task->cancel.cancel();
        m_gifTasks.remove(window);
    }
    windows.removeAll(window);
    m_env.log(QStringLiteral("Trim window closed, %1 open").arg(windows.size()));
    if (windows.isEmpty() && !m_env.editorsOpen())
        m_env.presence->setRegularActivation(false);
    // The window itself calls this through `onClose`, so it may still be running its own code;
    // deletion waits for the event loop.
    window->deleteLater();
}

void TrimCoordinator::trim(TrimWindowController* window)
{
    QPointer<TrimCoordinator> self(this);
    QPointer<TrimWindowController> watched(window);
    window->beginTrimming([self, watched](bool ok) {
        if (self && watched)
            self->trimBarEnded(ok, watched.data());
    });
}

void TrimCoordinator::trimBarEnded(bool ok, TrimWindowController* window)
{
    if (ok)
        m_env.log(QStringLiteral("Trim: kept ") + timingText(window->model->range(), window->model->duration));
    else
        m_env.log(QStringLiteral("Trim: the trim bar was cancelled"));
}

// Does nothing without a trimmed range, since there would be no part to save, or while the window
// already has a sheet, so questions don't pile up.
void TrimCoordinator::askToSave(TrimWindowController* window)
{
    const std::optional<Media::TimeRange> range = window->model->range();
    if (!range)
        return;
    if (!window->window() || window->hasSheet())
        return;
    QPointer<TrimCoordinator> self(this);
    QPointer<TrimWindowController> watched(window);
    // The range is copied when the question is asked, so the answer saves that part even if the
    // model's range changes in the meantime.
    const Media::TimeRange asked = *range;
    m_env.desktop->askSaveQuestion(*window, [self, watched, asked](TrimDesktop::SaveAnswer answer) {
        if (self && watched)
            self->answerSaveQuestion(answer, watched.data(), asked);
    });
}

void TrimCoordinator::answerSaveQuestion(
    TrimDesktop::SaveAnswer answer, TrimWindowController* window, Media::TimeRange range)
{
    switch (answer) {
    case TrimDesktop::SaveAnswer::newVideo:
        saveTrimmed(window, range, false);
        return;
    case TrimDesktop::SaveAnswer::replace:
        saveTrimmed(window, range, true);
        return;
    case TrimDesktop::SaveAnswer::cancel:
        m_env.log(QStringLiteral("Trim: Save cancelled at the question"));
        return;
    }
}

void TrimCoordinator::saveTrimmed(TrimWindowController* window, Media::TimeRange range, bool replace)
{
    const QUrl& source = window->model->url;
    // The new name is worked out for a replacement too, because the trimmed part goes there if the
    // Trash refuses the whole video.
    const QUrl destination = VideoTrim::uniqueURL(source, tr("trimmed"), extension(source));
    // Set before the task starts; `saveTask` clears it again on each of its ways out.
    window->model->setSaving(true);
    Async::spawn(Log::app(), QStringLiteral("Saving a trim"),
        saveTask(this, window, window->model, range, destination, replace, m_env.clock->now()));
}

// Writes the trimmed part, then reports the result and shows its card. An empty `outcome` after
// success means a new video was asked for; otherwise it tells whether the replacement took place.
// The model is held by shared pointer so its saving state can be cleared after the window is gone.
QCoro::Task<> TrimCoordinator::saveTask(QPointer<TrimCoordinator> self, QPointer<TrimWindowController> window,
    std::shared_ptr<TrimModel> model, Media::TimeRange range, QUrl destination, bool replace, Async::Instant start)
{
    ++self->m_running;
    const QUrl source = model->url;
    std::optional<VideoTrim::Replaced> outcome;
    std::exception_ptr failure;
    try {
        if (replace) {
            auto replacing = self->m_env.media->replace(source, range, destination);
            outcome = co_await replacing;
        } else {
            auto exporting = self->m_env.media->exportRange(source, range, destination);
            co_await exporting;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The pictures coded again were coded and freed on the export's threads: their memory goes back, and the
    // encoder's advice to use huge pages does not stay on it.
    Memory::returnFreedMemory();
    if (!self) {
        model->setSaving(false);
        co_return;
    }
    if (failure) {
        model->setSaving(false);
        self->m_env.log(QStringLiteral("Trim: couldn't save the trimmed video: ") + Async::errorText(failure));
        // Counted as finished before the alert, so `prepareForQuit` doesn't wait for the user to
        // dismiss it.
        --self->m_running;
        auto alert = self->showAlert(tr("Couldn't save the trimmed video"), failure);
        co_await alert;
        co_return;
    }

    QUrl cardFile = destination;
    const QString timing = timingText(range, model->duration);
    if (!outcome) {
        self->m_env.log(QStringLiteral("Trim: saved as a new video, ") + timing);
    } else if (outcome->kind == VideoTrim::Replaced::Case::replaced) {
        self->m_env.log(QStringLiteral("Trim: replaced the video, the whole one is in the Trash, ") + timing);
        // After a replacement the trimmed video stands at the source's path, so the card shows
        // that file and not the unused destination.
        cardFile = source;
    } else {
        cardFile = outcome->url.value_or(destination);
        self->m_env.log(QStringLiteral("Trim: the Trash refused the whole video, saved as a new one instead"));
        self->m_env.presence->activate();
        auto alert = self->m_alerts.showWarning(tr("The video wasn't replaced"),
            tr("This disk has no Trash, so the whole video stays where it is and the trimmed part was saved as a new "
               "video beside it."));
        co_await alert;
        if (!self) {
            model->setSaving(false);
            co_return;
        }
    }
    self->m_env.log(QStringLiteral("Trim: written in %1 s").arg(twoDecimals(secondsSince(self->m_env.clock, start))));
    model->setSaving(false);
    std::optional<quint32> display;
    if (window) {
        // The display is read before the window closes, while there is still a window to ask
        // about; the card then appears on the same display.
        display = self->displayOf(window.data());
        window->window()->close();
    }
    --self->m_running;
    auto card = self->showCard(cardFile, PreviewVideo::Kind::video, display, std::nullopt);
    co_await card;
}

std::optional<quint32> TrimCoordinator::displayOf(TrimWindowController* window) const
{
    if (!window || !window->window())
        return std::nullopt;
    return m_env.desktop->displayOf(window->window());
}

// Shows nothing when previews are switched off or no first frame can be had. The preferences are
// read before the wait, so a change made during it doesn't affect this card.
QCoro::Task<> TrimCoordinator::showCard(QUrl file, PreviewVideo::Kind kind, std::optional<quint32> display,
    std::optional<Media::MediaTime> duration)
{
    const CapturePreferences preferences = m_capturePreferences.preferences();
    if (!preferences.showPreview)
        co_return;
    QPointer<TrimCoordinator> self(this);
    auto framing = m_env.media->cardFrame(file, kind);
    const TrimMedia::CardFrame frame = co_await framing;
    if (!self)
        co_return;
    if (frame.image.isNull()) {
        m_env.log(QStringLiteral("Trim: no first frame for the card"));
        co_return;
    }
    const std::optional<TrimDesktop::Screen> screen = display ? m_env.desktop->screen(display) : std::nullopt;
    PreviewContent content;
    content.image = frame.image;
    // The display's own scale is used only when the desktop returned exactly that display;
    // otherwise the picture counts as scale 2.
    content.scale = screen && screen->displayID == display ? screen->scale : 2;
    content.displayID = display;
    content.transparent = false;
    content.fileURL = file;
    // A GIF's length comes from the caller, which passes the length of the exported range; a
    // video's length comes with its frame. A negative length is shown as 0.
    const Media::MediaTime length = kind == PreviewVideo::Kind::gif ? duration.value_or(Media::MediaTime::zero())
                                                                    : frame.duration;
    content.video = PreviewVideo {
        std::chrono::duration_cast<Async::Duration>(std::chrono::duration<double>(std::max(0.0, length.seconds()))),
        kind
    };
    std::optional<Async::Duration> closeAfter;
    if (const auto delay = preferences.previewCloseDelay.duration())
        closeAfter = std::chrono::duration_cast<Async::Duration>(*delay);
    m_preview.show(content, closeAfter);
}

QCoro::Task<> TrimCoordinator::showAlert(QString title, std::exception_ptr error)
{
    m_env.presence->activate();
    auto alert = m_alerts.showWarning(title, errorDescription(error));
    co_await alert;
}

void TrimCoordinator::saveGIF(TrimWindowController* window)
{
    const std::shared_ptr<TrimModel>& model = window->model;
    // Progress that is set means a GIF is already being made from this window. One at a time keeps
    // a single token per window in `m_gifTasks`.
    if (model->gifProgress())
        return;
    if (m_env.defaults)
        m_env.defaults->set(TrimModel::gifSizeKey, GIFExport::rawValue(model->gifSize()));
    const QUrl folder = m_capturePreferences.preferences().captureFolder();
    // Without a trim the whole video becomes the GIF, from zero to its full duration.
    const Media::TimeRange range = model->range().value_or(Media::TimeRange { Media::MediaTime::zero(), model->duration });
    const int width = GIFExport::maxWidth(model->gifSize(), model->videoWidth);
    model->setGIFProgress(0.0);
    Async::CancellationToken cancel;
    // The token is stored before the task starts, so a task that ends at once finds its entry to
    // remove and leaves no stale one behind.
    m_gifTasks.insert(window, GIFTask { cancel });
    Async::spawn(Log::app(), QStringLiteral("Making a GIF"),
        gifTask(this, window, model, window, folder, baseName(model->url), range, width, model->gifSize(),
            m_env.clock->now(), cancel));
}

// Only asks the export to stop. The task notices the cancellation itself, deletes its temporary
// file and then removes the entry.
void TrimCoordinator::cancelGIF(TrimWindowController* window)
{
    const auto task = m_gifTasks.constFind(window);
    if (task != m_gifTasks.constEnd())
        task->cancel.cancel();
}

// Exports to a temporary file and moves it to its final name only when complete. `key` serves just
// to find the map entry and is never dereferenced, because the window may be gone; `window` tells
// whether it still is there.
QCoro::Task<> TrimCoordinator::gifTask(QPointer<TrimCoordinator> self, QPointer<TrimWindowController> window,
    std::shared_ptr<TrimModel> model, TrimWindowController* key, QUrl folder, QString base, Media::TimeRange range,
    int width, GIFExport::Size size, Async::Instant start, Async::CancellationToken cancel)
{
    ++self->m_running;
    const QString directory = Files::localPath(folder);
    // The temporary file is hidden and lies in the destination folder, for example
    // ".clip-<uuid>.gif", so the later rename stays within one folder and a half-written GIF never
    // has the final name.
    const QString temporary = QDir(directory).filePath(QLatin1Char('.') + base + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".gif"));
    std::weak_ptr<TrimModel> progressModel = model;
    const GIFExport::Progress progress = [progressModel](double fraction) {
        // From the export's thread: the model is told on the GUI thread, and only while its GIF runs.
        std::shared_ptr<TrimModel> target = progressModel.lock();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.get(),
            [progressModel, fraction] {
                // A queued report can arrive after the GIF has ended. Without this check it would
                // set the progress again and the window would seem busy for good.
                if (std::shared_ptr<TrimModel> m = progressModel.lock(); m && m->gifProgress())
                    m->setGIFProgress(fraction);
            },
            Qt::QueuedConnection);
    };

    std::optional<GIFExport::Summary> summary;
    QUrl finalURL;
    std::exception_ptr failure;
    try {
        Files::makeDirectories(directory);
        auto exporting
            = self->m_env.media->exportGIF(model->url, range, width, Files::fileUrl(temporary), progress, cancel);
        summary = co_await exporting;
        // Each round picks a free name again and moves without overwriting. Only "already exists"
        // is retried, and the eleventh such failure, at attempt 10, is passed on like any other
        // error.
        for (int attempt = 0;; ++attempt) {
            finalURL = VideoTrim::uniqueURL(folder, base, std::nullopt, QStringLiteral("gif"));
            try {
                Files::renameNoReplace(temporary, Files::localPath(finalURL));
                break;
            } catch (const Files::FileError& error) {
                // Taken between the look and the move: the next free name.
                if (error.code() != EEXIST || attempt >= 10)
                    throw;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The export's pictures were freed on worker and decoder threads, whose allocator arenas keep them mapped
    // otherwise: tens of megabytes a GIF, for the life of the app.
    Memory::returnFreedMemory();

    if (failure) {
        ::unlink(Files::encodeName(temporary).constData());
        model->setGIFProgress(std::nullopt);
        // Rethrown only to tell a cancellation from a real error: a cancelled GIF is logged, while
        // an error also brings up an alert.
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const Async::CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        if (self) {
            // A closed window's entry was already removed by `close`. Removing by address after
            // the window is deleted could hit a newer window that was given the same address.
            if (window)
                self->m_gifTasks.remove(key);
            --self->m_running;
            if (cancelled) {
                self->m_env.log(QStringLiteral("GIF: cancelled"));
            } else {
                self->m_env.log(QStringLiteral("GIF: couldn't make it: ") + Async::errorText(failure));
                auto alert = self->showAlert(tr("Couldn't make the GIF"), failure);
                co_await alert;
            }
        }
        co_return;
    }

    if (!self) {
        model->setGIFProgress(std::nullopt);
        co_return;
    }
    self->m_env.log(QStringLiteral("GIF: %1, %2×%3 px, %4 frame(s) for %5 instant(s), %6 MB in %7 s, %8")
                        .arg(GIFExport::rawValue(size))
                        .arg(summary->width)
                        .arg(summary->height)
                        .arg(summary->frames)
                        .arg(summary->instants)
                        .arg(twoDecimals(double(summary->bytes) / 1'000'000))
                        .arg(twoDecimals(secondsSince(self->m_env.clock, start)))
                        .arg(timingText(model->range(), model->duration)));
    model->setGIFProgress(std::nullopt);
    // The window may have closed after the export finished but before this point; the card is then
    // shown without a particular display.
    const std::optional<quint32> display = window ? self->displayOf(window.data()) : std::nullopt;
    if (window)
        self->m_gifTasks.remove(key);
    --self->m_running;
    auto card = self->showCard(finalURL, PreviewVideo::Kind::gif, display, range.duration);
    co_await card;
}

// Cancels the GIFs but lets trims run to their end, then checks every 20 ms until no job is
// counted. The clock is kept in a local and `self` is tested each round, because the coordinator
// may be destroyed during a sleep.
QCoro::Task<> TrimCoordinator::prepareForQuit()
{
    for (auto it = m_gifTasks.begin(); it != m_gifTasks.end(); ++it)
        it->cancel.cancel();
    QPointer<TrimCoordinator> self(this);
    Async::Clock* clock = m_env.clock;
    while (self && self->m_running > 0) {
        auto sleeping = clock->sleep(std::chrono::milliseconds(20));
        co_await sleeping;
    }
}
