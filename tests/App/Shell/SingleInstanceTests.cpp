// The single-instance socket against a fake instance, a busy one, a stale one and floods of files.
#include "App/Shell/SingleInstance.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Session/InstanceChannel.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/OtherUser.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

/// Runs `work` beside this thread's event loop (the running instance lives on it) and returns its result.
template <typename Work>
auto beside(Work work)
{
    auto future = QtConcurrent::run(work);
    while (!future.isFinished())
        TestEnvironment::processEvents(5);
    return future.result();
}

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(qMin<qsizetype>(native.size(), 100)));
    return address;
}

/// A plain client of the socket, as a stray program would connect.
class RawClient {
public:
    explicit RawClient(const QString& path)
        : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = addressOf(path);
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd); }
    /// Sends while the event loop turns (the instance reads on it), until all went or the other side closed.
    void send(const QByteArray& bytes)
    {
        qsizetype sent = 0;
        QDeadlineTimer deadline(10000);
        while (sent < bytes.size() && !deadline.hasExpired()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN)
                return;
            TestEnvironment::processEvents(1);
        }
    }
    /// What arrived so far without waiting; "<closed>" once the other side has closed.
    QByteArray received()
    {
        pollfd in { fd, POLLIN, 0 };
        if (::poll(&in, 1, 0) <= 0)
            return m_received;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            closed = true;
        else if (n > 0)
            m_received.append(buffer, n);
        return m_received;
    }
    const int fd;
    bool connected = false;
    bool closed = false;

private:
    QByteArray m_received;
};

/// A socket bound and listening, whose owner never takes a connection: an instance whose GUI thread is busy.
class SilentListener {
public:
    explicit SilentListener(const QString& path)
        : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = addressOf(path);
        listening = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
    }
    ~SilentListener() { ::close(fd); }
    const int fd;
    bool listening = false;
};

QString socketIn(const QTemporaryDir& root)
{
    return root.path() + "/runtime/app/instance";
}

QStringList someFiles(int count)
{
    QStringList files;
    for (int i = 0; i < count; ++i)
        files.append(QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/Screenshot %1 with a longish name.png").arg(i))
                         .toString());
    return files;
}

} // namespace

TEST(SingleInstance, ANotherUsersFolderOrInstanceReceivesNothingAndTheAppStarts)
{
    if (!OtherUser::available())
        GTEST_SKIP() << "another user needs root";
    struct Case {
        const char* name;
        bool foldersTheirs; // the runtime folder was made first by the other user, who listens in it
    };
    for (const Case c : { Case { "their runtime folder", true }, Case { "their process on our socket", false } }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        // The other user must reach the runtime folder, as in /tmp.
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
        const QString socket = socketIn(root);
        QDir().mkpath(QFileInfo(socket).absolutePath());
        QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(QFileInfo(socket).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (c.foldersTheirs) {
            ASSERT_TRUE(OtherUser::give(root.path() + "/runtime"));
            ASSERT_TRUE(OtherUser::give(QFileInfo(socket).absolutePath()));
        }
        OtherUser::Listener fake(socket, c.foldersTheirs);
        ASSERT_TRUE(fake.isListening());
        SystemLog::ScopedCapture log;

        SingleInstance instance(socket);
        const auto exitCode = beside([&]() { return instance.start(someFiles(3)); });
        EXPECT_FALSE(exitCode.has_value()); // the app starts
        EXPECT_FALSE(instance.isAvailable());
        EXPECT_FALSE(instance.listen());
        EXPECT_EQ(fake.stop(), 0);
        EXPECT_EQ(log.sink().messages("app").filter("Single instance off for this run").size(), 1);
    }
}

TEST(SingleInstance, AnotherUsersConnectionIsRefusedEvenWhereTheFoldersLetItIn)
{
    if (!OtherUser::available())
        GTEST_SKIP() << "another user needs root";
    QTemporaryDir root;
    const QString socket = socketIn(root);
    SingleInstance instance(socket);
    ASSERT_TRUE(instance.listen());
    // Loosened behind the instance's back, as a careless chmod of the runtime folder would.
    for (const QString& folder : { root.path(), root.path() + "/runtime", QFileInfo(socket).absolutePath() })
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
    QSignalSpy received(&instance, &SingleInstance::filesReceived);
    SystemLog::ScopedCapture log;

    // The other user connects and sends a whole message; 0 is no answer, 1 an answer, 2 no connection at all.
    const sockaddr_un address = addressOf(socket);
    const QByteArray message = Session::InstanceChannel::encode({ QStringLiteral("file:///tmp/theirs.png") }).first();
    const int outcome = beside([&]() {
        return OtherUser::run([&]() {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return 2;
            [[maybe_unused]] auto sent = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
            char reply[16];
            pollfd in { fd, POLLIN, 0 };
            const bool answered = ::poll(&in, 1, 10000) > 0 && ::read(fd, reply, sizeof reply) > 0;
            return answered ? 1 : 0;
        });
    });
    EXPECT_EQ(outcome, 0);
    TestEnvironment::processEvents(50);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(log.sink().messages("app").filter("refused a connection of user 65534").size(), 1);

    // Its own user is still served.
    RawClient own(socket);
    ASSERT_TRUE(own.connected);
    own.send(message);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return received.count() == 1; }));
}

TEST(SingleInstance, ARuntimeFolderPlantedByAnotherUserMovesTheSocketToTheDataFolderAndLaterStartsStillHandOver)
{
    if (!OtherUser::available())
        GTEST_SKIP() << "another user needs root";
    const QByteArray tmpdir = qgetenv("TMPDIR");
    for (const bool link : { false, true }) {
        SCOPED_TRACE(link ? "a link" : "a folder open to all");
        QTemporaryDir root;
        // Without XDG_RUNTIME_DIR the runtime folder is <temp>/runtime-<uid>, which anyone may make first.
        const QString planted = root.path() + "/runtime-" + QString::number(::getuid());
        if (link) {
            ASSERT_TRUE(QDir().mkpath(root.path() + "/theirs"));
            ASSERT_TRUE(OtherUser::give(root.path() + "/theirs"));
            ASSERT_TRUE(QFile::link(root.path() + "/theirs", planted));
        } else {
            ASSERT_TRUE(QDir().mkpath(planted));
            ASSERT_TRUE(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
        }
        ASSERT_TRUE(OtherUser::give(planted));
        qputenv("TMPDIR", QFile::encodeName(root.path()));
        qunsetenv("XDG_RUNTIME_DIR");
        SystemLog::ScopedCapture log;

        SingleInstance first;
        EXPECT_FALSE(first.start({}).has_value());
        EXPECT_TRUE(first.isAvailable());
        EXPECT_TRUE(first.socketPath().startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/")) << first.socketPath().toStdString();
        QSignalSpy received(&first, &SingleInstance::filesReceived);
        const QStringList files = someFiles(2);
        EXPECT_EQ(beside([&]() { return SingleInstance().start(files); }), std::optional<int>(0));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.at(0).at(0).toStringList(), files);
        EXPECT_TRUE(QDir(planted).isEmpty());
        EXPECT_TRUE(log.sink().messages("app").filter("Single instance off").isEmpty());

        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        TestEnvironment::isolate();
    }
}

TEST(SingleInstance, ABusyInstanceKeepsItsSocketAndAStaleOneIsReplaced)
{
    QTemporaryDir root;
    const QString socket = socketIn(root);
    QDir().mkpath(QFileInfo(socket).absolutePath());
    {
        SilentListener busy(socket);
        ASSERT_TRUE(busy.listening);
        SingleInstance later(socket);
        EXPECT_EQ(beside([&]() { return later.handOverToRunningInstance(someFiles(1), 300); }),
            SingleInstance::HandOver::busy);
        EXPECT_FALSE(later.listen());
        // The busy instance still has its socket: a connection still reaches it.
        RawClient client(socket);
        EXPECT_TRUE(client.connected);
    }
    // Its process ended without removing the socket: the next start takes the place.
    ASSERT_TRUE(QFileInfo(socket).exists());
    SingleInstance next(socket);
    EXPECT_FALSE(next.start({}).has_value());
    QSignalSpy received(&next, &SingleInstance::filesReceived);
    EXPECT_EQ(beside([&]() { return SingleInstance(socket).handOverToRunningInstance(someFiles(2)); }),
        SingleInstance::HandOver::handedOver);
    EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstance, ThousandsOfFilesArriveWholeInSeveralLines)
{
    QTemporaryDir root;
    const QString socket = socketIn(root);
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    QStringList arrived;
    QObject::connect(&first, &SingleInstance::filesReceived, &first, [&](const QStringList& urls) { arrived += urls; });
    const QStringList files = someFiles(5000);
    ASSERT_GT(Session::InstanceChannel::encode(files).size(), 1);
    // A generous deadline: the app's few seconds are for a start by hand, and a slow or sanitized build reads and
    // answers thousands of names in more than that.
    EXPECT_EQ(beside([&]() { return SingleInstance(socket).handOverToRunningInstance(files, 60000); }),
        SingleInstance::HandOver::handedOver);
    EXPECT_EQ(arrived, files);

    // Two messages in one write are both read and both answered.
    RawClient client(socket);
    client.send("[\"file:///a.png\"]\n[\"file:///b.png\"]\n");
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return client.received() == "ok\nok\n"; }));
    EXPECT_EQ(arrived.mid(files.size()), (QStringList { "file:///a.png", "file:///b.png" }));
}

TEST(SingleInstance, IdleFullAndOversizedConnectionsAreClosedAndTheInstanceStillAnswers)
{
    QTemporaryDir root;
    const QString socket = socketIn(root);
    SingleInstance first(socket);
    first.maximumConnections = 3;
    ASSERT_TRUE(first.listen());

    // Over the cap: closed at once, while the connections before it stay.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<RawClient>(socket));
    RawClient oneTooMany(socket);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return oneTooMany.received(), oneTooMany.closed; }));
    EXPECT_TRUE(std::none_of(silent.begin(), silent.end(), [](auto& client) { return client->received(), client->closed; }));

    // Silent for its idle time, or sending a line past the bound: closed too.
    first.maximumConnections = 8;
    first.idleTimeoutMs = 300;
    RawClient idle(socket);
    RawClient oversized(socket);
    oversized.send(QByteArray(Session::InstanceChannel::maximumLine + 10, 'x'));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return oversized.received(), oversized.closed; }));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return idle.received(), idle.closed; }));
    EXPECT_EQ(beside([&]() { return SingleInstance(socket).handOverToRunningInstance(someFiles(1)); }),
        SingleInstance::HandOver::handedOver);
}

namespace {

/// An instance listening in a folder of its own.
class RunningInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(first.listen()); }

    QTemporaryDir root;
    const QString socket = socketIn(root);
    SingleInstance first { socket };
};

} // namespace

TEST_F(RunningInstance, FileNamesThatAreNotUtf8ArriveByteForByte)
{
    QStringList arrived;
    QObject::connect(&first, &SingleInstance::filesReceived, &first, [&](const QStringList& urls) { arrived += urls; });
    // As the command line gives them: one absolute, one relative to a working folder whose name is not UTF-8 either.
    const QStringList arguments { Files::decodeName("/home/u/caf\xe9.png"), Files::decodeName("shot \xff.png") };
    const QStringList files = SingleInstance::fileArguments(arguments, Files::decodeName("/home/u/\xfe"));
    EXPECT_EQ(beside([&]() { return SingleInstance(socket).handOverToRunningInstance(files, 60000); }),
        SingleInstance::HandOver::handedOver);
    ASSERT_EQ(arrived.size(), 2);
    EXPECT_EQ(Files::encodeName(Files::localPath(QUrl(arrived[0]))), "/home/u/caf\xe9.png");
    EXPECT_EQ(Files::encodeName(Files::localPath(QUrl(arrived[1]))), "/home/u/\xfe/shot \xff.png");
}

TEST_F(RunningInstance, AMessageInPiecesArrivesWholeAndOneCutShortIsDroppedAndFreesItsPlace)
{
    first.maximumConnections = 1;
    QSignalSpy received(&first, &SingleInstance::filesReceived);
    const QStringList files = someFiles(3);
    const QByteArray message = Session::InstanceChannel::encode(files).first();

    // Half a message, then the peer stops sending: nothing is opened, and its connection goes.
    RawClient cut(socket);
    cut.send(message.left(message.size() / 2));
    ASSERT_EQ(::shutdown(cut.fd, SHUT_WR), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return cut.received(), cut.closed; }));
    EXPECT_EQ(cut.received(), QByteArray());

    // The only place is free again; a message in small pieces, each sent while the event loop turns, is one message.
    RawClient pieces(socket);
    for (qsizetype at = 0; at < message.size(); at += 7)
        pieces.send(message.mid(at, 7));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return pieces.received() == "ok\n"; }));
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), files);
}

TEST_F(RunningInstance, EveryLineOfAFloodIsAnsweredToAPeerThatReadsOnlyWhenItMust)
{
    // Far more answers than a socket buffer holds: the instance's writes come short and wait for the peer to read.
    const qsizetype lines = 400000;
    const QByteArray flood(lines, '\n');
    RawClient peer(socket);
    qsizetype sent = 0;
    QByteArray answers;
    const bool answered = TestEnvironment::waitUntil([&]() {
        const ssize_t n = sent < flood.size()
            ? ::send(peer.fd, flood.constData() + sent, size_t(flood.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT)
            : -1;
        if (n > 0) {
            sent += n;
            return false;
        }
        char buffer[64 * 1024];
        ssize_t got;
        while ((got = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            answers.append(buffer, got);
        return answers.size() >= 3 * lines || got == 0;
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(sent, flood.size());
    EXPECT_TRUE(answers == QByteArray("ok\n").repeated(lines));
}

TEST(SingleInstance, TheSocketFileGoesWithTheInstanceUnlessAnotherHasTakenItsPlace)
{
    QTemporaryDir root;
    const QString socket = socketIn(root);
    {
        SingleInstance first(socket);
        ASSERT_TRUE(first.listen());
        ASSERT_TRUE(QFileInfo::exists(socket));
    }
    EXPECT_FALSE(QFileInfo::exists(socket));

    auto first = std::make_unique<SingleInstance>(socket);
    ASSERT_TRUE(first->listen());
    ASSERT_EQ(::unlink(QFile::encodeName(socket).constData()), 0);
    SilentListener other(socket);
    ASSERT_TRUE(other.listening);
    first.reset();
    EXPECT_TRUE(QFileInfo::exists(socket));
}
