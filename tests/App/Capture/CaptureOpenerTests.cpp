// Files handed to the app from outside: images go to the editors as they are (the editors read them and report
// their failures), videos are checked here: FIFOs, folders, missing files, names that hold line feeds.
#include "App/Capture/CaptureOpener.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Shell/SingleInstance.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMap>
#include <QTimer>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Holds an opener whose two callbacks only collect URLs, so a test sees where each file was sent.
// The diagnostics log is a real file in a directory of its own, apart from the files being opened,
// and the tests read it back to learn what was refused and why.
class CaptureOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(files.path()); }

    QString path(const QString& name) const { return files.path() + "/" + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // A failed assertion in here returns from this helper only. The test is marked as failed but
    // goes on running.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives empty bytes when the image can't be encoded for the type.
    QByteArray encoded(const QString& type, QSize size) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return ImageIO::writeImage(image, type, {}).value_or(QByteArray());
    }
    // Gives an empty list as long as no log has been written. Empty entries are dropped, since the
    // line feed after the last line would otherwise add one.
    QStringList logLines() const
    {
        QFile file(support.path() + "/Diagnostics/diagnostics.log");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        lines.removeAll(QString());
        return lines;
    }
    // Counts lines that contain the text anywhere, with case respected. A short text such as
    // "Couldn't open" therefore totals all lines that hold it, whatever follows.
    int linesContaining(const QString& text) const { return logLines().filter(text).size(); }
    // True before anything was opened too, so it means something only after a call to open().
    bool settled() const { return opener.pendingFiles() == 0; }

    QTemporaryDir support;
    QTemporaryDir files;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard, [this]() { return support.path(); } };
    QList<QUrl> images;
    QList<QUrl> videos;
    // The opener gets this through a function, so a test can change the folder before it shows the
    // panel.
    QString panelFolder = files.path();
    // Stays below the members it uses: the callbacks fill the lists above, and the diagnostics are
    // passed by reference.
    CaptureOpener opener { [this](const QUrl& url) { images.append(url); },
        [this](const QUrl& url) { videos.append(url); }, [this]() { return panelFolder; }, diagnostics };

    /// Runs the Open… panel; `step` is called with it until it answers true. A panel still up after 30 s is
    /// cancelled and the test fails.
    void runPanel(const std::function<bool(QFileDialog&)>& step)
    {
        QDeadlineTimer deadline(30000);
        QTimer poll;
        // Showing the panel doesn't return until it is closed, so the test can act on it only from
        // a timer that fires in the panel's own event loop. Until the dialog is the active modal
        // widget, a tick does nothing.
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the panel's step did not finish";
                poll.stop();
                // Closing the panel is what lets showOpenPanel() return. Without it a step that
                // never succeeds would hang the test run.
                dialog->reject();
            } else if (step(*dialog)) {
                // The step has done its work and must not run again while the panel is closing.
                poll.stop();
            }
        });
        // Has to be started before the panel is shown, because the next call blocks.
        poll.start(20);
        opener.showOpenPanel();
    }
    /// The file names the panel lists in its folder.
    static QStringList listed(QFileDialog& dialog)
    {
        QStringList names;
        // The file system model loads its rows in the background, so an early call may list too
        // few names or none. Callers have to try again until the expected number is there.
        auto* model = dialog.findChild<QFileSystemModel*>();
        if (!model)
            return names;
        const QModelIndex folder = model->index(dialog.directory().absolutePath());
        for (int row = 0; row < model->rowCount(folder); ++row)
            names.append(model->index(row, 0, folder).data().toString());
        names.sort();
        return names;
    }
};

} // namespace

// Opening a FIFO for reading normally blocks until something writes to it, and nothing does here.
// If the opener waited on it, the running instance could not answer the second hand-over, so that
// answer is the real check.
TEST_F(CaptureOpenerTest, AFifoHandedOverIsRefusedWhileASecondHandOverIsStillAnswered)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("x.mp4")).constData(), 0600), 0);
    write("shot.png", encoded(ImageIO::pngType, QSize(32, 24)));
    SingleInstance running(TestEnvironment::root() + "/runtime/opener-test/instance");
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::filesReceived, &opener, [this](const QStringList& urls) {
        QList<QUrl> list;
        for (const QString& u : urls)
            list.append(QUrl(u));
        opener.open(list);
    });
    // The hand-over waits for a reply that the running instance gives from this thread's event
    // loop. It is therefore made on a worker thread while this one keeps processing events;
    // calling it directly would leave nobody to answer.
    auto handOver = [&](const QString& name) {
        // Socket path and URL are copied into the task, so the worker doesn't touch the fixture.
        auto later = QtConcurrent::run([socket = running.socketPath(), file = url(name).toString()]() {
            return SingleInstance(socket).handOverToRunningInstance({ file });
        });
        while (!later.isFinished())
            TestEnvironment::processEvents(5);
        return later.result();
    };
    EXPECT_EQ(handOver("x.mp4"), SingleInstance::HandOver::handedOver);
    EXPECT_EQ(handOver("shot.png"), SingleInstance::HandOver::handedOver);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return images.size() == 1; }));
    EXPECT_EQ(images.first(), url("shot.png"));
    // The check of the FIFO may finish later than the image arrives, so its log line is read only
    // after all files are settled.
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    EXPECT_EQ(linesContaining("Couldn't open x.mp4: not a regular file"), 1);
    EXPECT_TRUE(videos.isEmpty());
}

// Of the ten URLs, three go to the editors, four are treated as videos and three are ignored, one
// of them because it isn't a local file. Only one video is a regular file that exists.
TEST_F(CaptureOpenerTest, EachFileIsRoutedByItsExtensionAndOnlyRegularVideosOpen)
{
    QMap<QString, QString> alerts;
    // The map keeps its keys sorted, so the comparison below doesn't depend on the order in which
    // the checks finish.
    opener.videoFailed = [&](const QUrl& video, const QString& detail) { alerts.insert(video.fileName(), detail); };
    write("clip.mp4", "not decoded here");
    QDir().mkpath(path("folder.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.mp4")).constData(), 0600), 0);

    // Images are not looked at here: a missing one still goes to the editors, which report it.
    opener.open({ url("shot.PNG"), url("missing.jpeg"), url("photo.heic"), url("folder.mp4"), url("pipe.mp4"),
        url("clip.mp4"), url("missing.mp4"), url("noextension"), url("notes.txt"), QUrl("https://example.com/a.png") });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    // None of these images was written to disk, yet all arrive, in the order they were given.
    EXPECT_EQ(images, (QList<QUrl> { url("shot.PNG"), url("missing.jpeg"), url("photo.heic") }));
    EXPECT_EQ(videos, QList<QUrl> { url("clip.mp4") });
    // Counts go by substring, so the bare "Couldn't open" row is the total of the three failures
    // above it and shows that there was no fourth. The four video requests are the folder, the
    // pipe, the clip and the missing file.
    const struct {
        const char* line;
        int count;
    } expected[] = {
        { "Asked to open an image (.png)", 1 }, // the upper-case extension in lower case
        { "Asked to open an image (.jpeg)", 1 },
        { "Asked to open an image (.heic)", 1 },
        { "Asked to open something that isn't a PNG, JPEG, HEIC or MP4 (.png), ignored", 1 }, // not a file
        { "Asked to open a video (.mp4)", 4 },
        { "Couldn't open folder.mp4: Is a directory", 1 },
        { "Couldn't open pipe.mp4: not a regular file", 1 },
        { "Couldn't open missing.mp4: No such file or directory", 1 },
        { "Couldn't open", 3 },
        { "Asked to open something that isn't a PNG, JPEG, HEIC or MP4 (.), ignored", 1 },
        { "Asked to open something that isn't a PNG, JPEG, HEIC or MP4 (.txt), ignored", 1 },
    };
    for (const auto& [line, count] : expected)
        EXPECT_EQ(linesContaining(QString::fromUtf8(line)), count) << line;
    // Each video that can't be opened is told to the user, as an image is, and a missing one says it is missing.
    EXPECT_EQ(alerts.keys(), (QStringList { "folder.mp4", "missing.mp4", "pipe.mp4" }));
    EXPECT_EQ(alerts.value("missing.mp4"),
        QString::fromUtf8("The file “missing.mp4” couldn’t be opened because there is no such file."));
    // The user reads a general message about the format, while the log says that it isn't a
    // regular file.
    EXPECT_EQ(alerts.value("pipe.mp4"),
        QString::fromUtf8("The file “pipe.mp4” couldn’t be opened because it isn’t in the correct format."));
}

// A line feed in a file name could otherwise begin a new line in the log that looks like a real
// entry. For the video the name is logged with the line feed written as a backslash and an n; for
// the image only the extension is logged.
TEST_F(CaptureOpenerTest, ANameWithALineFeedGivesOneEscapedLogLine)
{
    opener.open({ url("a\nforged line.mp4"), QUrl::fromLocalFile(path("b.png\nASKED.png")) });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter("Couldn't open a\\nforged line.mp4: No such file or directory").size(), 1);
    EXPECT_EQ(lines.filter("Asked to open an image (.png)").size(), 1);
    // Each real entry begins with a time, so the tail of a broken line would fail here.
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QRegularExpression("^\\d{1,2}:\\d{2}:\\d{2}"))) << line.toStdString();
}

TEST_F(CaptureOpenerTest, ThePanelOffersTheOpenableTypesInEitherCaseAndOpensTheTwoFilesChosen)
{
    for (const char* name : { "a.PNG", "b.jpeg", "clip.mp4", "notes.txt" })
        write(QString::fromUtf8(name), "x");
    const QStringList filters = CaptureOpener::openPanelFilters();
    ASSERT_EQ(filters.size(), 5);
    // Takes the text after the opening parenthesis, cuts off the closing one and splits at spaces:
    // "Images (*.png *.PNG)" would give "*.png" and "*.PNG".
    const QStringList offered = filters.first().section(u'(', 1).chopped(1).split(u' ');
    for (const char* pattern : { "*.png", "*.PNG", "*.jpg", "*.JPG", "*.jpeg", "*.heic", "*.HEIC", "*.mp4", "*.MP4" })
        EXPECT_TRUE(offered.contains(QString::fromUtf8(pattern))) << pattern;
    EXPECT_TRUE(filters.first().startsWith("Images and videos (*.png *.PNG "));
    // The MIME database also names "jpe", "heif" and "hif" for these types, which the editors don't open.
    QStringList inAnyFilter;
    for (const QString& filter : filters)
        inAnyFilter += filter.section(u'(', 1).chopped(1).split(u' ');
    for (const char* pattern : { "*.jpe", "*.JPE", "*.heif", "*.hif" })
        EXPECT_FALSE(inAnyFilter.contains(QString::fromUtf8(pattern))) << pattern;
    // Whatever the panel offers is opened, by an editor or a trim window.
    QList<QUrl> everyOffered;
    // Drops the star, so "*.png" becomes "offered.png". The files don't exist, which doesn't
    // matter, since the request is logged for each one before that could count.
    for (const QString& pattern : offered)
        everyOffered.append(url(QStringLiteral("offered") + pattern.mid(1)));
    opener.open(everyOffered);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    EXPECT_EQ(linesContaining("isn't a PNG, JPEG, HEIC or MP4"), 0) << logLines().join('\n').toStdString();
    EXPECT_EQ(linesContaining("Asked to open"), offered.size());
    // Clears what the made-up names left behind, so that the checks after the panel see only the
    // files chosen there.
    images.clear();
    videos.clear();

    QStringList shown;
    runPanel([&](QFileDialog& dialog) {
        shown = listed(dialog);
        // Three of the four files match the filter, as notes.txt is hidden. Answering false makes
        // the timer call this step again until the list is complete.
        if (shown.size() < 3)
            return false;
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        // Qt's file dialog reads several names from its edit field when each is in double quotes,
        // separated by spaces.
        name->setText(QStringLiteral("\"a.PNG\" \"clip.mp4\""));
        // Queued, so the panel is accepted only after this step has returned and the timer has
        // been stopped.
        QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
        return true;
    });
    EXPECT_EQ(shown, (QStringList { "a.PNG", "b.jpeg", "clip.mp4" }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settled() && videos.size() == 1; }));
    EXPECT_EQ(images, QList<QUrl> { url("a.PNG") });
    EXPECT_EQ(videos, QList<QUrl> { url("clip.mp4") });
    const QStringList lines = logLines();
    const QStringList expected { "Open…: panel shown", "Open…: 2 file(s) chosen", "Asked to open an image (.png)",
        "Asked to open a video (.mp4)" };
    qsizetype at = 0;
    for (const QString& line : expected) {
        // Each search starts at the line found before, which proves the order and skips the image
        // requests logged before the panel. The leading ".*" makes room for the time. A missing
        // line gives -1, which fails the check below, and the max() keeps the next search from
        // starting there.
        const qsizetype found = lines.indexOf(QRegularExpression(".*" + QRegularExpression::escape(line) + "$"), at);
        EXPECT_GE(found, at) << line.toStdString() << " not after the line before it";
        at = std::max(found, at);
    }
}

TEST_F(CaptureOpenerTest, ACancelledPanelOpensNothingEvenWithoutItsCaptureFolder)
{
    write("a.png", "x");
    panelFolder = path("gone"); // the capture folder does not exist: the panel starts elsewhere
    // Cancels on the first tick that finds the panel, without waiting for its file list.
    runPanel([](QFileDialog& dialog) {
        dialog.reject();
        return true;
    });
    EXPECT_EQ(linesContaining("Open…: panel shown"), 1);
    EXPECT_EQ(linesContaining("Open…: cancelled"), 1);
    EXPECT_EQ(linesContaining("chosen"), 0);
    EXPECT_EQ(linesContaining("Asked to open"), 0);
    EXPECT_TRUE(images.isEmpty());
    EXPECT_TRUE(videos.isEmpty());
}
