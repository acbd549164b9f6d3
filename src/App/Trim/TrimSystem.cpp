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

QCoro::Task<TrimCoordinator::VideoInfo> loadVideo(QUrl url)
{
    auto loading = Async::onWorker([path = Files::localPath(url)]() {
        Media::MovieReader reader(path);
        if (!reader.hasVideo())
            throw RecordingError::noFrames();
        return TrimCoordinator::VideoInfo { double(reader.width()), double(reader.height()), reader.duration() };
    });
    co_return co_await loading;
}

QCoro::Task<TrimCoordinator::CardFrame> loadCardFrame(QUrl url, PreviewVideo::Kind kind)
{
    auto reading = Async::onWorker([path = Files::localPath(url), kind]() {
        TrimCoordinator::CardFrame frame;
        if (kind == PreviewVideo::Kind::gif) {
            QImageReader reader(path);
            frame.image = reader.read();
            return frame;
        }
        try {
            const Media::BGRAPicture picture = Media::pictureAt(path, Media::MediaTime::zero(), 480, 480);
            frame.image = imageOf(picture);
            frame.duration = Media::MovieReader(path).duration();
        } catch (const std::exception&) {
        }
        return frame;
    });
    co_return co_await reading;
}

void showSaveQuestion(TrimWindowController& window, std::function<void(TrimCoordinator::SaveAnswer)> answer)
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
    box->setDefaultButton(newVideo);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    window.setSheet(box);
    QObject::connect(box, &QMessageBox::finished, box, [box, newVideo, replace, answer = std::move(answer)](int) {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == newVideo   ? TrimCoordinator::SaveAnswer::newVideo
                : clicked == replace ? TrimCoordinator::SaveAnswer::replace
                                     : TrimCoordinator::SaveAnswer::cancel);
    });
    box->open();
}

std::optional<TrimCoordinator::Screen> screenOf(std::optional<quint32> displayID)
{
    QScreen* screen = displayID ? ::Screen::ScreenCoordinates::screen(*displayID) : QGuiApplication::primaryScreen();
    if (!screen && !displayID && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return std::nullopt;
    return TrimCoordinator::Screen { ::Screen::ScreenCoordinates::displayID(screen), QRectF(screen->availableGeometry()),
        ::Screen::ScreenCoordinates::pointPixelScale() };
}

} // namespace

TrimCoordinator::Environment TrimCoordinator::Environment::system(Defaults::UserDefaults& defaults)
{
    Environment env;
    env.load = loadVideo;
    env.makePlayer = [](QUrl url) -> TrimPlayer* { return new MoviePlayerView(Files::localPath(url)); };
    env.exportRange = VideoTrim::exportRange;
    env.replace = VideoTrim::replace;
    env.trash = VideoTrim::moveToTrash;
    env.exportGIF = GIFExport::exportGIF;
    env.cardFrame = loadCardFrame;
    env.askSaveQuestion = showSaveQuestion;
    env.screen = screenOf;
    env.displayOf = [](QWidget* window) -> std::optional<quint32> {
        return window->screen() ? ::Screen::ScreenCoordinates::displayID(window->screen()) : std::nullopt;
    };
    env.defaults = &defaults;
    return env;
}
