// The clipboard key in real keyrings: the test session's gnome-keyring, and buses and keyrings these tests start
// and stop themselves. Each call of the key provider runs in a probe process of its own, under the bus and the
// folders of its scenario, as a new login of the app would.
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The account half of the pair that finds the item. It has to match the one the probe uses, and
// keyFile below spells it out again in its encoded form.
const QString keyringAccount = QStringLiteral("archive key");

// A new name for each call keeps a test away from the app's own item and from leftovers of earlier
// runs in the session's keyring. Id128 writes the UUID as 32 hex digits, without braces or
// hyphens.
QString uniqueService()
{
    return QStringLiteral("com.zelvix.vantorelle.test-%1.clipboard").arg(QUuid::createUuid().toString(QUuid::Id128));
}

// Runs the probe to its end and reads its standard output as one JSON object. A timeout or an
// unreadable answer records a failure and gives an empty object. The caller then goes on with
// default values, such as false for "created" and 0 for "status", so the recorded failure is what
// tells them from a real answer.
QJsonObject runProbe(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(VANTORELLE_KEY_PROBE), arguments);
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        // kill() only asks for the end of the process. Waiting makes sure it is gone before the
        // QProcess is destroyed.
        probe.waitForFinished();
        ADD_FAILURE() << "the probe did not finish";
        return {};
    }
    // Output that isn't JSON gives a null document, whose object() is empty, so it ends in the
    // same failure as no output.
    const QJsonObject answer = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    if (answer.isEmpty())
        ADD_FAILURE() << "the probe answered nothing: " << probe.readAllStandardError().toStdString();
    return answer;
}

// The answer holds the key as hex digits and whether it was "created", or, when the provider
// fails, a "status" or a "malformed" flag.
QJsonObject key(const QString& service, const QProcessEnvironment& environment)
{
    return runProbe({ QStringLiteral("key"), service }, environment);
}

/// What another program sees in the keyring: secret-tool's answer, or no value when it finds nothing.
std::optional<QByteArray> secretToolLookup(const QString& service, const QProcessEnvironment& environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("secret-tool"), { QStringLiteral("lookup"), QStringLiteral("service"), service,
                                                  QStringLiteral("account"), keyringAccount });
    // secret-tool exits with a code other than 0 when nothing matches. A timeout gives no value
    // either.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// Plants an item as another program would. No environment is set, so it goes to the keyring of the
// test session and not to a private one.
bool secretToolStore(const QString& service, const QByteArray& secret)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), { QStringLiteral("store"), QStringLiteral("--label=Other program"),
                                                  QStringLiteral("service"), service, QStringLiteral("account"),
                                                  keyringAccount });
    tool.write(secret);
    tool.waitForBytesWritten();
    // The secret is read from standard input up to its end. Without closing the channel,
    // secret-tool would go on waiting for more.
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

// Builds the path where the provider is expected to keep its key file. Percent-encoding leaves
// letters, digits, dots and hyphens alone, so the service "a.b" gives "a.b.archive%20key.key".
// Several tests check that this file is absent, which would pass with a wrong path too; the tests
// that find the file there show that the path is right.
QString keyFile(const QString& configHome, const QString& service)
{
    return configHome + QStringLiteral("/com.zelvix.vantorelle/") + QString::fromLatin1(QUrl::toPercentEncoding(service))
        + QStringLiteral(".archive%20key.key");
}

/// A session bus of the test's own. It can start nothing on demand, so a Secret Service is there only while a
/// keyring of the test runs on it.
class PrivateBus {
public:
    // Writes the configuration, starts the daemon and returns once its address is known. The
    // socket lies in the folder, which therefore has to exist already and outlive the bus. The
    // configuration names no service folders, which is why nothing can be started on demand, and
    // lets any process own any name, so a keyring can take the one it needs.
    explicit PrivateBus(const QString& folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder)
                       .toUtf8());
        file.close();
        // With --nofork the daemon stays the direct child of this process, so the destructor can
        // stop it. --print-address writes the address to the standard output read below.
        m_daemon.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--config-file=") + config,
                                                          QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                          QStringLiteral("--print-address") });
        m_daemon.waitForStarted();
        // The address may come in pieces, so output is gathered up to the line break. A daemon
        // that exits early ends the wait as well; the address is then empty and the check below
        // fails.
        TestEnvironment::waitUntil([this] {
            m_daemon.waitForReadyRead(20);
            m_printed += m_daemon.readAllStandardOutput();
            return m_printed.contains('\n') || m_daemon.state() == QProcess::NotRunning;
        });
        address = QString::fromUtf8(m_printed).trimmed();
        EXPECT_FALSE(address.isEmpty()) << "dbus-daemon did not start";
    }

    // Asks the daemon to end, forces it after 10 seconds, and returns when it is gone, so that the
    // folder can be removed afterwards.
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

    /// Whether a Secret Service owns its name on this bus.
    bool hasSecretService() const
    {
        // The question goes to the bus itself, not to the Secret Service, so it has an answer even
        // when no keyring runs. A query that fails or takes too long counts as no.
        QProcess query;
        query.start(QStringLiteral("dbus-send"),
            { QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets") });
        return query.waitForFinished(10000) && query.readAllStandardOutput().contains("boolean true");
    }

    /// The environment of a process of this session: the bus, and HOME and XDG_CONFIG_HOME in `home`.
    QProcessEnvironment environment(const QString& home) const
    {
        // Starts from the environment of the tests, so that PATH and the like still hold, and
        // replaces what would lead a process to the real session or the real home folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        // No keyring prompt can open a window: a locked keyring stays locked.
        environment.remove(QStringLiteral("DISPLAY"));
        return environment;
    }

    // Set once by the constructor. Each process that should join this bus gets it through
    // environment().
    QString address;

private:
    QProcess m_daemon;
    QByteArray m_printed;
};

/// gnome-keyring on a private bus, its login keyring kept in `home` and unlocked (or not) with `password`.
class PrivateKeyring {
public:
    /// Without a password, no login keyring is opened or made: the keyring has no default collection.
    PrivateKeyring(const PrivateBus& bus, const QString& home, const QByteArray& password)
    {
        // The daemon keeps its control socket in the runtime folder. A folder of its own keeps it
        // apart from the keyring of the test session, and only the owner may enter it.
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = bus.environment(home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (password.isEmpty())
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        m_daemon.setProcessEnvironment(environment);
        QStringList arguments { QStringLiteral("--foreground"), QStringLiteral("--components=secrets") };
        // With --unlock the daemon reads the password from standard input and opens the login
        // keyring with it, or makes that keyring when there is none yet.
        if (!password.isEmpty())
            arguments.append(QStringLiteral("--unlock"));
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        m_daemon.waitForStarted();
        if (!password.isEmpty()) {
            m_daemon.write(password);
            // Nothing turns an event loop here: hand the password over before closing.
            m_daemon.waitForBytesWritten();
        }
        // The end of the input marks the end of the password; the daemon would wait for it
        // otherwise.
        m_daemon.closeWriteChannel();
        // Before the name is owned, a probe would take the keyring for missing. An owned name
        // doesn't mean an unlocked keyring: with a wrong password the daemon takes the name as
        // well.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return bus.hasSecretService(); }))
            << "gnome-keyring did not start";
    }

    // Returns when the process has ended, and the bus frees its name with the lost connection. A
    // test can then go on without a Secret Service or start the next keyring on the same bus.
    ~PrivateKeyring()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

private:
    QProcess m_daemon;
};

/// A login of the test's own: a private bus, the user's folders, and the key file the provider would use there.
struct Login {
    // The order of the members matters. Each initialiser uses members above it, and destruction
    // runs the other way, so the bus stops before its folder is deleted.
    QTemporaryDir folder;
    QString service = uniqueService();
    QString user = folder.path() + QStringLiteral("/user");
    PrivateBus bus { folder.path() };
    QProcessEnvironment environment = bus.environment(user);
    QString file = keyFile(user + QStringLiteral("/.config"), service);
};

} // namespace

TEST(ClipboardKeyring, TheSessionKeyringKeepsTheKey)
{
    const QString service = uniqueService();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    const QJsonObject first = key(service, environment);
    ASSERT_TRUE(first[QStringLiteral("created")].toBool()) << QJsonDocument(first).toJson().toStdString();
    // The probe answers in hex: 64 digits become the 32 bytes that secret-tool returns as they
    // are.
    const QByteArray firstKey = QByteArray::fromHex(first[QStringLiteral("key")].toString().toLatin1());
    EXPECT_EQ(firstKey.size(), 32);
    EXPECT_EQ(secretToolLookup(service, environment), firstKey);

    const QJsonObject second = key(service, environment);
    EXPECT_FALSE(second[QStringLiteral("created")].toBool());
    EXPECT_EQ(second[QStringLiteral("key")], first[QStringLiteral("key")]);
    // While the keyring holds the key, no copy of it may lie in a file.
    EXPECT_FALSE(QFileInfo::exists(keyFile(qEnvironmentVariable("XDG_CONFIG_HOME"), service)));

    // Checked from outside as well, since the provider's own answer wouldn't show an item left
    // behind. The second delete below clears the keyring again, and the third finds nothing.
    EXPECT_TRUE(runProbe({ QStringLiteral("delete"), service }, environment)[QStringLiteral("deleted")].toBool());
    EXPECT_FALSE(secretToolLookup(service, environment));
    const QJsonObject next = key(service, environment);
    EXPECT_TRUE(next[QStringLiteral("created")].toBool());
    EXPECT_NE(next[QStringLiteral("key")], first[QStringLiteral("key")]);
    EXPECT_TRUE(runProbe({ QStringLiteral("delete"), service }, environment)[QStringLiteral("deleted")].toBool());
    EXPECT_FALSE(runProbe({ QStringLiteral("delete"), service }, environment)[QStringLiteral("deleted")].toBool());
}

TEST(ClipboardKeyring, AnItemOfAnotherSizeIsLeftAsItIs)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const qsizetype size : { 16, 33 }) {
        SCOPED_TRACE(size);
        const QString service = uniqueService();
        const QByteArray secret(size, 's');
        ASSERT_TRUE(secretToolStore(service, secret));
        const QJsonObject answer = key(service, environment);
        EXPECT_TRUE(answer[QStringLiteral("malformed")].toBool()) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_EQ(secretToolLookup(service, environment), secret);
        // Clears the planted item out of the session's keyring, which outlives the test.
        runProbe({ QStringLiteral("delete"), service }, environment);
    }
}

TEST(ClipboardKeyring, AKeyInTheKeyringIsNeverReplacedWhileTheKeyringIsMissingOrLocked)
{
    Login login;
    // The names bind to the members of Login by position, so a member added or moved there needs
    // the same change here and in the tests below.
    const auto& [folder, service, user, bus, environment, file] = login;
    // All three keyrings of this test use this folder, so the later ones meet the login keyring
    // that the first one made. It lies outside the user's folder, where the provider keeps its
    // files.
    const QString keyringHome = folder.path() + QStringLiteral("/keyring");

    QJsonObject stored;
    {
        PrivateKeyring keyring(bus, keyringHome, "right password");
        stored = key(service, environment);
        ASSERT_TRUE(stored[QStringLiteral("created")].toBool()) << QJsonDocument(stored).toJson().toStdString();
    }

    // The block above ended the keyring while the bus runs on. If the name were still owned, the
    // next call would test nothing.
    ASSERT_FALSE(bus.hasSecretService());
    const QJsonObject missing = key(service, environment);
    // The key went to the keyring before, so a missing keyring is an error here. With nothing
    // stored before, the same bus would lead to a key file, as the next test shows.
    EXPECT_EQ(missing[QStringLiteral("status")].toInt(), -25291) << QJsonDocument(missing).toJson().toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));

    {
        PrivateKeyring keyring(bus, keyringHome, "wrong password");
        const QJsonObject locked = key(service, environment);
        // The daemon answers but can't open the login keyring, and no prompt can ask for the right
        // password. The status tells locked from missing: -25308 here, -25291 above.
        EXPECT_EQ(locked[QStringLiteral("status")].toInt(), -25308) << QJsonDocument(locked).toJson().toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }

    PrivateKeyring keyring(bus, keyringHome, "right password");
    const QJsonObject again = key(service, environment);
    EXPECT_FALSE(again[QStringLiteral("created")].toBool());
    // The same key as at the start shows that neither failed call replaced the item.
    EXPECT_EQ(again[QStringLiteral("key")], stored[QStringLiteral("key")]);
}

TEST(ClipboardKeyring, WithoutASecretServiceTheKeyGoesToAFileThatStaysInUse)
{
    Login login;
    const auto& [folder, service, user, bus, environment, file] = login;

    // No keyring was started on this bus, and none has held a key for this login.
    const QJsonObject made = key(service, environment);
    ASSERT_TRUE(made[QStringLiteral("created")].toBool()) << QJsonDocument(made).toJson().toStdString();
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll().toHex(), made[QStringLiteral("key")].toString().toLatin1());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the type of the file and keeps its permissions with the set-id and sticky
    // bits: 0100600 becomes 0600. Nobody but the owner may read or write the key.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QJsonArray log = made[QStringLiteral("log")].toArray();
    // Falling back to a file is reported once, with a warning that this protection is weaker.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().toString().contains(QStringLiteral("weaker"))) << log.first().toString().toStdString();

    // A keyring turns up later, with no item in it. The provider must stay with the file, because
    // a key made in the keyring would differ from the one already in use.
    PrivateKeyring keyring(bus, folder.path() + QStringLiteral("/keyring"), "right password");
    const QJsonObject later = key(service, environment);
    EXPECT_FALSE(later[QStringLiteral("created")].toBool());
    EXPECT_EQ(later[QStringLiteral("key")], made[QStringLiteral("key")]);
}

TEST(ClipboardKeyring, WhileAHistoryIsStoredNoKeyIsMadeWhereTheKeyringMayHoldIt)
{
    Login login;
    const auto& [folder, service, user, bus, environment, file] = login;
    const QString keyringHome = folder.path() + QStringLiteral("/keyring");
    const QString notes = user + QStringLiteral("/.config/com.zelvix.vantorelle/com.zelvix.vantorelle.keyring.json");

    QJsonObject stored;
    {
        PrivateKeyring keyring(bus, keyringHome, "right password");
        stored = key(service, environment);
        ASSERT_TRUE(stored[QStringLiteral("created")].toBool()) << QJsonDocument(stored).toJson().toStdString();
    }
    // The note of where the key went is damaged, and the keyring is gone from the bus.
    ASSERT_TRUE(QFileInfo::exists(notes));
    QFile damaged(notes);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off inside a string, so it can't be parsed, and the provider can't learn
    // from it that the key went to the keyring.
    damaged.write("{\"keyStores\": {\"");
    damaged.close();

    // Asks with "stored-key" in place of "key". With the note unreadable and no keyring to ask,
    // the provider has to refuse: a new key in a file couldn't open what was encrypted with the
    // old one.
    const QJsonObject missing = runProbe({ QStringLiteral("stored-key"), service }, environment);
    EXPECT_EQ(missing[QStringLiteral("status")].toInt(), -25291) << QJsonDocument(missing).toJson().toStdString();
    EXPECT_TRUE(missing[QStringLiteral("description")].toString().contains(QStringLiteral("keyring that may hold")));
    EXPECT_FALSE(QFileInfo::exists(file));

    PrivateKeyring keyring(bus, keyringHome, "right password");
    // The note is still damaged, yet the key is found once the keyring is back.
    const QJsonObject again = runProbe({ QStringLiteral("stored-key"), service }, environment);
    EXPECT_FALSE(again[QStringLiteral("created")].toBool());
    EXPECT_EQ(again[QStringLiteral("key")], stored[QStringLiteral("key")]);
}

TEST(ClipboardKeyring, AKeyringWithoutADefaultCollectionIsTakenForNone)
{
    Login login;
    const auto& [folder, service, user, bus, environment, file] = login;
    // No login keyring, and no prompt can make one.
    PrivateKeyring keyring(bus, folder.path() + QStringLiteral("/keyring"), QByteArray());

    // The Secret Service owns its name here but has no place to put an item, so the key goes to a
    // file as if there were no service.
    const QJsonObject made = key(service, environment);
    ASSERT_TRUE(made[QStringLiteral("created")].toBool()) << QJsonDocument(made).toJson().toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
    // Even "stored-key", which refused in the test above, gets its key, because the file already
    // holds one.
    const QJsonObject later = runProbe({ QStringLiteral("stored-key"), service }, environment);
    EXPECT_FALSE(later[QStringLiteral("created")].toBool()) << QJsonDocument(later).toJson().toStdString();
    EXPECT_EQ(later[QStringLiteral("key")], made[QStringLiteral("key")]);
}
