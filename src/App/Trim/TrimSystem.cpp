/*
 * Connects the trim flow to real files, screens and message boxes. Opening a video and reading a
 * card's first frame run on a worker, which gets its own copy of the path and returns plain
 * values, so no widget is touched there. Exporting, replacing and making GIFs are handed straight
 * to VideoTrim and GIFExport. The Save question returns at once and answers later through a
 * callback. One factory bundles these parts into the environment the coordinator runs on.
 */
#include "App/Trim/MoviePlayerView.h"
#include "App/Trim/PictureImage.h"
#include "App/Trim/TrimCoordinator.h"

#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Media/MovieReader.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "RecordingKit/RecordingError.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

QCoro::Task<TrimMedia::VideoInfo> loadVideo(QUrl url)
{
    auto loading = Async::onWorker([path = Files::localPath(url)]() {
        Media::MovieReader reader(path);
        // Checked before the size is read: a file with sound but no picture has no width or height
        // to give a window.
        if (!reader.hasVideo())
            throw RecordingError::noFrames();
        return TrimMedia::VideoInfo { double(reader.width()), double(reader.height()), reader.duration() };
    });
    co_return co_await loading;
}

QCoro::Task<TrimMedia::CardFrame> loadCardFrame(QUrl url, PreviewVideo::Kind kind)
{
    auto reading = Async::onWorker([path = Files::localPath(url), kind]() {
        TrimMedia::CardFrame frame;
        if (kind == PreviewVideo::Kind::gif) {
            // Only the first frame is read, and the duration stays zero. A GIF that can't be read
            // gives a null image here, without an exception.
            QImageReader reader(path);
            frame.image = reader.read();
            return frame;
        }
        try {
            const Media::BGRAPicture picture = Media::pictureAt(path, Media::MediaTime::zero(), 480, 480);
            frame.image = imageOf(picture);
            // The image is stored first, so if reading the duration throws, the card still has its
            // picture, with a duration of zero.
            frame.duration = Media::MovieReader(path).duration();
        } catch (const std::exception&) {
        }
        return frame;
    });
    co_return co_await reading;
}

} // namespace

void SystemTrimDesktop::askSaveQuestion(TrimWindowController& window, std::function<void(SaveAnswer)> answer)
{
    auto* box = new QMessageBox(window.window());
    box->setIcon(QMessageBox::Warning);
    box->setText(TrimCoordinator::tr("Save the trimmed part?"));
    box->setInformativeText(TrimCoordinator::tr(
        "You can save it as a new video beside this one, or replace this one with it: the whole video goes to the "
        "Trash."));
    QPushButton* newVideo = box->addButton(TrimCoordinator::tr("New Video"), QMessageBox::AcceptRole);
    QPushButton* replace = box->addButton(TrimCoordinator::tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(TrimCoordinator::tr("Cancel"), QMessageBox::RejectRole);
    // Return picks the choice that keeps the original video, and Escape picks Cancel.
    box->setDefaultButton(newVideo);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // open() returns while the box is still up, so the box has to free itself once it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    window.setSheet(box);
    // The number passed to finished is ignored, and the clicked button decides. Whatever isn't New
    // Video or Replace, no button included, counts as cancel, so a replacement needs an explicit
    // click.
    QObject::connect(box, &QMessageBox::finished, box, [box, newVideo, replace, answer = std::move(answer)](int) {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == newVideo   ? SaveAnswer::newVideo
                : clicked == replace ? SaveAnswer::replace
                                     : SaveAnswer::cancel);
    });
    box->open();
}

std::optional<TrimDesktop::Screen> SystemTrimDesktop::screen(std::optional<quint32> displayID)
{
    QScreen* screen = displayID ? ::Screen::ScreenCoordinates::screen(*displayID) : QGuiApplication::primaryScreen();
    // Only a call without a display number falls back to another screen. A number that matches no
    // screen gives none, and the caller has to handle that.
    if (!screen && !displayID && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return std::nullopt;
    return Screen { ::Screen::ScreenCoordinates::displayID(screen), QRectF(screen->availableGeometry()),
        ::Screen::ScreenCoordinates::pointPixelScale() };
}

std::optional<quint32> SystemTrimDesktop::displayOf(QWidget* window)
{
    return window->screen() ? ::Screen::ScreenCoordinates::displayID(window->screen()) : std::nullopt;
}

QCoro::Task<TrimMedia::VideoInfo> SystemTrimMedia::load(QUrl video) { return loadVideo(std::move(video)); }

// Created without a parent: the caller owns the player until a window takes it as its central
// widget.
TrimPlayer* SystemTrimMedia::makePlayer(QUrl video) { return new MoviePlayerView(Files::localPath(video)); }

QCoro::Task<> SystemTrimMedia::exportRange(QUrl source, Media::TimeRange range, QUrl destination)
{
    return VideoTrim::exportRange(std::move(source), range, std::move(destination));
}

QCoro::Task<VideoTrim::Replaced> SystemTrimMedia::replace(QUrl video, Media::TimeRange range, QUrl keptURL)
{
    return VideoTrim::replace(std::move(video), range, std::move(keptURL), VideoTrim::moveToTrash);
}

QCoro::Task<GIFExport::Summary> SystemTrimMedia::exportGIF(QUrl video, std::optional<Media::TimeRange> range,
    int maxWidth, QUrl output, GIFExport::Progress progress, Async::CancellationToken cancel)
{
    return GIFExport::exportGIF(
        std::move(video), range, maxWidth, std::move(output), std::move(progress), std::move(cancel));
}

QCoro::Task<TrimMedia::CardFrame> SystemTrimMedia::cardFrame(QUrl file, PreviewVideo::Kind kind)
{
    return loadCardFrame(std::move(file), kind);
}

TrimCoordinator::Environment TrimCoordinator::Environment::system(Defaults::UserDefaults& defaults)
{
    Environment env;
    env.media = std::make_shared<SystemTrimMedia>();
    env.desktop = std::make_shared<SystemTrimDesktop>();
    // Only the address is kept, so the defaults must outlive every copy of this environment.
    env.defaults = &defaults;
    return env;
}
