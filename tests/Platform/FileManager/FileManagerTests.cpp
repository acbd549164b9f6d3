#include "Platform/FileManager/FileManager.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace {

/// A file manager on the session bus that answers only when the test lets it.
class HeldFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit HeldFileManager(QDBusConnection bus)
        : m_bus(bus)
    {
    }
    QStringList shown;

    void answerAll()
    {
        for (const QDBusMessage& call : m_held)
            m_bus.send(call.createReply());
        m_held.clear();
    }

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&)
    {
        shown += uris;
        setDelayedReply(true);
        m_held.append(message());
    }

private:
    QDBusConnection m_bus;
    QList<QDBusMessage> m_held;
};

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

TEST(SystemFileManager, ShowInFilesWaitsForNoAnswerAndOpensTheFolderOnlyWhenNobodyShowsTheFile)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs inside the test session";
    const QUrl file = QUrl::fromLocalFile(TestEnvironment::root() + QStringLiteral("/Captures/shot 1.png"));
    const QUrl folder = QUrl::fromLocalFile(TestEnvironment::root() + QStringLiteral("/Captures"));
    QList<QUrl> opened;
    FileManager::SystemFileManager files([&](const QUrl& url) { opened.append(url); }, 10000);

    // A second connection of this process plays the file manager: it can only take the call while this thread's
    // event loop turns, so a reveal that waited for the answer would never let it in and would fall back.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("held-fm"));
    HeldFileManager manager(bus);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(serviceName));

    files.revealInFileManager(file);
    EXPECT_TRUE(manager.shown.isEmpty()) << "the call was answered before the reveal returned";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return manager.shown.size() == 1; }));
    EXPECT_EQ(manager.shown.first(), file.toString(QUrl::FullyEncoded));
    manager.answerAll();
    TestEnvironment::processEvents(200);
    EXPECT_TRUE(opened.isEmpty()) << "the folder opened although the file manager showed the file";

    // With nobody on the bus to show it, the folder opens instead.
    bus.unregisterService(serviceName);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName).value(); }));
    files.revealInFileManager(file);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return opened == QList<QUrl> { folder }; }));
    QDBusConnection::disconnectFromBus(QStringLiteral("held-fm"));
}

#include "FileManagerTests.moc"
