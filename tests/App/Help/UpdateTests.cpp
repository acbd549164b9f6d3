// The update controller over the feed checker: its configuration, flag and delegate on fakes, and real checks
// against a small HTTP server on 127.0.0.1 with a key pair made for the test.
#include "App/Help/UpdateController.h"
#include "CoreKit/AppInfo.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Session/FakeUpdateDownloader.h"
#include "Platform/Session/UpdateFeed.h"
#include "Platform/Session/Updater.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/evp.h>

#include <gtest/gtest.h>

using Session::UpdateItem;
namespace UpdateFeed = Session::UpdateFeed;

namespace {

/// An Ed25519 key pair made for one test.
class TestKey {
public:
    // Ed25519 needs no parameters beyond its name. The unique_ptr owns the key and frees it with
    // EVP_PKEY_free.
    TestKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free)
    {
    }
    // Gives the key in the form the configuration holds: the 32 raw bytes in base64, which makes
    // 44 characters. The size variable passes in the buffer's capacity and comes back as the
    // length written.
    QString publicKey() const
    {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64());
    }
    // Signs the exact bytes given and returns the 64-byte signature in base64, 88 characters
    // without a line break. Changing the data afterwards, even by one space, makes the signature
    // wrong.
    QByteArray sign(const QByteArray& data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument stays null because Ed25519 hashes internally. For the same reason
        // the data is signed in one EVP_DigestSign call, without separate update calls.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(data.constData()),
            size_t(data.size()));
        return QByteArray(reinterpret_cast<const char*>(signature), int(size)).toBase64();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

/// Serves fixed answers by path; a path marked silent is accepted and never answered.
class FeedServer : public QObject {
public:
    struct Answer {
        // The defaults describe a missing page, so a path nobody set is answered with 404. The
        // constructor is implicit, which lets tests write an answer as { 200, body }.
        Answer(int status = 404, QByteArray body = "missing", QByteArray location = {}, bool silent = false)
            : status(status)
            , body(std::move(body))
            , location(std::move(location))
            , silent(silent)
        {
        }
        int status;
        QByteArray body;
        QByteArray location;
        bool silent;
    };

    FeedServer()
    {
        // No port is given, so the system picks a free one. Tests must therefore build addresses
        // with url(), which reads the port from the listening server.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Makes the socket a child of this object, so one that gets no answer still lasts
                // until the FeedServer goes and is deleted with it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { answer(socket); });
            }
        });
    }

    QUrl url(const QString& path) const { return QUrl(QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path)); }
    // Setting a path again replaces its answer, which is how a test publishes a different feed
    // later.
    void set(const QString& path, Answer answer) { m_answers.insert(path, answer); }
    // Counts complete requests, including those answered with 404 and those left silent.
    int requests = 0;

private:
    void answer(QTcpSocket* socket)
    {
        // Only peeks, so a request that arrives in pieces stays in the buffer. The next readyRead
        // looks at it again from the start, and it is consumed once the blank line ending the
        // headers is there.
        const QByteArray request = socket->peek(8192);
        if (!request.contains("\r\n\r\n"))
            return;
        socket->readAll();
        ++requests;
        // The path is the second word of the request line: "GET /f.sig HTTP/1.1" gives "/f.sig".
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        const Answer answer = m_answers.value(path);
        // Returns with the connection still open, so the client sees no reply and no disconnect
        // and has to run into its own timeout.
        if (answer.silent)
            return;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            response += "Location: " + answer.location + "\r\n";
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
        socket->write(response);
        // Closes only after the pending bytes are written, matching the Connection: close header.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
};

// Notes what the updater wants to show and keeps the closed callback instead of calling it. The
// session thus stays open until a test calls close, as if the user had left the window up.
class RecordingDriver final : public Session::UpdaterUserDriver {
public:
    void showUpdateFound(const UpdateItem& item, const QString&, std::function<void()> closed) override
    {
        shown.append("found " + item.version);
        close = std::move(closed);
    }
    void showUpToDate(const QString&, std::function<void()> closed) override
    {
        shown.append("up to date");
        close = std::move(closed);
    }
    void showError(const QString& message, std::function<void()> closed) override
    {
        shown.append("error " + message);
        close = std::move(closed);
    }
    QStringList shown;
    std::function<void()> close;
};

// Puts the values in without escaping, which lets tests make feeds that are well-formed JSON with
// bad contents, such as the version "two".
QByteArray feedJson(const QString& version, const QString& build, const QString& page = "https://example.com/download")
{
    return QString(R"({"version": "%1", "build": "%2", "page": "%3"})").arg(version, build, page).toUtf8();
}

class UpdateTest : public ::testing::Test {
protected:
    // One test calls this again for every case. It replaces the defaults and the driver and
    // restarts the wall time, but keeps the clock, the log and the key, so signatures made earlier
    // still match.
    void SetUp() override
    {
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "com.zelvix.vantorelle");
        start = clock.now();
        driver = std::make_shared<RecordingDriver>();
    }

    // The result points into this fixture: it holds the raw defaults pointer and callbacks that
    // capture this. A controller built from it must be gone before SetUp replaces the defaults.
    UpdateController::Environment environment(std::shared_ptr<Session::UpdateDownloading> downloader)
    {
        UpdateController::Environment e;
        e.defaults = defaults.get();
        e.clock = &clock;
        // Ties the wall time to the fake clock: advancing by 24 hours moves it from 1 December
        // 9:00 to 2 December 9:00 UTC, so dates and timers agree.
        e.now = [this]() { return wallStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count()); };
        e.downloader = std::move(downloader);
        e.userDriver = driver;
        e.log = [this](const QString& line) { logged.append(line); };
        // Read at each call, so changing termsAccepted affects a controller that already exists.
        e.mayCheck = [this]() { return termsAccepted; };
        return e;
    }

    // Both entries are needed for a configured controller. The public key belongs to the fixture's
    // own key, so feeds signed with that key verify.
    QVariantMap info(const QUrl& feed) const
    {
        return { { UpdateController::feedKey, feed.toString() }, { UpdateController::publicKeyKey, key.publicKey() } };
    }

    // Moves the clock by one day and waits for exactly one check to finish, whatever its outcome.
    void nextDay(UpdateController& updates)
    {
        // Created before the clock moves so that a check finishing early is not missed. Each call
        // has a new spy and counts from zero.
        QSignalSpy finished(updates.controller(), &Session::Updater::checkFinished);
        clock.advance(std::chrono::hours(24));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return finished.count() == 1; })) << "no check ran";
    }

    std::unique_ptr<Defaults::UserDefaults> defaults;
    Async::FakeClock clock;
    Async::Instant start;
    const QDateTime wallStart = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    std::shared_ptr<RecordingDriver> driver;
    QStringList logged;
    bool termsAccepted = true;
    TestKey key;
};

} // namespace

TEST(UpdateFeedRules, AddressesSignaturesFeedsAndVersions)
{
    // Plain http is accepted only for this machine: localhost, all of 127.x.x.x, ::1 and the
    // IPv4-mapped form. The host must really be such an address, so 127.0.0.1.example.com, which
    // merely begins like one, is refused. An https address still needs a host.
    for (const auto& [address, allowed] : std::initializer_list<std::pair<const char*, bool>> {
             { "https://example.com/feed.json", true }, { "http://127.0.0.1:8080/f", true },
             { "http://[::1]/f", true }, { "http://localhost/f", true }, { "http://example.com/f", false },
             { "ftp://example.com/f", false }, { "file:///etc/passwd", false }, { "https:///nohost", false },
             { "http://127.9.8.7/f", true }, { "http://[::ffff:127.0.0.1]/f", true }, { "http://128.0.0.1/f", false },
             { "http://[::2]/f", false }, { "http://127.0.0.1.example.com/f", false } })
        EXPECT_EQ(UpdateFeed::isAllowedAddress(QUrl(address)), allowed) << address;
    // The suffix goes on the path, ahead of the query, rather than at the end of the address.
    EXPECT_EQ(UpdateFeed::signatureAddress(QUrl("https://e.com/a/feed.json?x=1")), QUrl("https://e.com/a/feed.json.sig?x=1"));

    TestKey key;
    const QByteArray feed = feedJson("2.0.0", "7");
    const auto publicKey = UpdateFeed::publicKey(key.publicKey());
    ASSERT_TRUE(publicKey);
    // A line break after the signature is tolerated, as a signature saved as a text file would
    // have.
    EXPECT_TRUE(UpdateFeed::verify(feed, key.sign(feed) + "\n", *publicKey));
    EXPECT_FALSE(UpdateFeed::verify(feed + " ", key.sign(feed), *publicKey));
    // Twenty base64 characters decode to 15 bytes, not the 64 of a full signature. Like text that
    // is not base64, this must give false rather than an exception.
    EXPECT_FALSE(UpdateFeed::verify(feed, key.sign(feed).left(20), *publicKey));
    EXPECT_FALSE(UpdateFeed::verify(feed, "not base64 at all!", *publicKey));
    EXPECT_FALSE(UpdateFeed::publicKey("   "));
    // Valid base64, but 31 bytes where a key has 32.
    EXPECT_FALSE(UpdateFeed::publicKey(QByteArray(31, 'a').toBase64()));

    EXPECT_EQ(UpdateFeed::parse(feed), (UpdateItem { "2.0.0", "7", QUrl("https://example.com/download") }));
    // In order: not an object, cut short, a version and a build that are not numbers, two pages
    // that are not https, and a version given as a number instead of a string. Each must throw, so
    // no half-read item gets through.
    for (const QByteArray& bad : { QByteArray("[]"), QByteArray("{"), feedJson("two", "7"), feedJson("2.0", "x"),
             feedJson("2.0", "7", "http://example.com/d"), feedJson("2.0", "7", "javascript:alert(1)"),
             QByteArray(R"({"version": 2, "build": "7", "page": "https://e.com"})") })
        EXPECT_THROW(UpdateFeed::parse(bad), Session::UpdateError) << bad.toStdString();

    // Parts compare as numbers, so 10 beats 9 although "10" sorts before "9" as text. The lower
    // build does not matter once the versions differ.
    EXPECT_GT(UpdateFeed::compare("1.10.0", "1", "1.9.9", "9"), 0);
    // A missing part counts as zero. The build decides only between equal versions, as the next
    // line shows with 4 against 5.
    EXPECT_EQ(UpdateFeed::compare("1.2", "5", "1.2.0", "5"), 0);
    EXPECT_LT(UpdateFeed::compare("1.2.0", "4", "1.2.0", "5"), 0);
}

TEST_F(UpdateTest, ConfiguredOnlyWhenBothEntriesAreNonEmptyStrings)
{
    auto downloader = std::make_shared<Session::FakeUpdateDownloader>();
    const struct {
        QVariantMap info;
        bool configured;
    } cases[] = {
        { {}, false },
        { { { UpdateController::feedKey, 42 }, { UpdateController::publicKeyKey, "key" } }, false },
        { { { UpdateController::feedKey, "" }, { UpdateController::publicKeyKey, "key" } }, false },
        { { { UpdateController::feedKey, "https://e.com/f" }, { UpdateController::publicKeyKey, "" } }, false },
        { { { UpdateController::feedKey, "   " }, { UpdateController::publicKeyKey, "  " } }, true },
    };
    // The number 42 is not accepted in place of a string. Blanks do count as non-empty, so the
    // last case is configured even though its values are no use as an address or a key.
    for (const auto& c : cases) {
        UpdateController updates(c.info, environment(downloader));
        EXPECT_EQ(updates.isConfigured(), c.configured);
        EXPECT_EQ(updates.controller() != nullptr, c.configured);
        // Without an owner the delegate changes nothing.
        updates.delegate().standardUserDriverWillHandleShowingUpdate(false, {}, { false });
        // The same delegate call marks an update as waiting when there is an updater and is
        // ignored when there is none, so the result equals configured.
        EXPECT_EQ(updates.updateWaiting(), c.configured);
        // No result is checked: without a controller the call just has to return.
        updates.checkForUpdates();
    }
    // The build's own entries are empty unless the build was given a feed and a key.
    EXPECT_FALSE(UpdateController(environment(downloader)).isConfigured());
}

TEST_F(UpdateTest, TheAutomaticFlagIsTheUpdatersOwnAndTheDelegateTracksAWaitingUpdate)
{
    auto downloader = std::make_shared<Session::FakeUpdateDownloader>();
    // Stored before the controller exists, to show that it starts from the saved value.
    defaults->set(Session::Updater::automaticKey, false);
    UpdateController updates(info(QUrl("https://e.com/feed")), environment(downloader));
    EXPECT_FALSE(updates.automaticallyChecks());
    QSignalSpy flag(&updates, &UpdateController::automaticallyChecksChanged);
    updates.setAutomaticallyChecks(true);
    // Setting the same value again must not signal a change, hence a count of one after two calls.
    updates.setAutomaticallyChecks(true);
    EXPECT_EQ(flag.count(), 1);
    EXPECT_EQ(defaults->boolean(Session::Updater::automaticKey), true);
    updates.setAutomaticallyChecks(false);
    EXPECT_EQ(defaults->boolean(Session::Updater::automaticKey), false);

    QSignalSpy waiting(&updates, &UpdateController::updateWaitingChanged);
    Session::UpdaterUserDriverDelegate& delegate = updates.delegate();
    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    // The flag in the last argument says that the user started the check. Only a find from a
    // scheduled check is marked as waiting.
    delegate.standardUserDriverWillHandleShowingUpdate(true, {}, { true });
    EXPECT_FALSE(updates.updateWaiting()) << "a check the user started shows its own window";
    delegate.standardUserDriverWillHandleShowingUpdate(true, {}, { false });
    delegate.standardUserDriverWillHandleShowingUpdate(false, {}, { false });
    EXPECT_TRUE(updates.updateWaiting());
    EXPECT_EQ(waiting.count(), 1);
    delegate.standardUserDriverDidReceiveUserAttention({});
    EXPECT_FALSE(updates.updateWaiting());
    delegate.standardUserDriverWillHandleShowingUpdate(false, {}, { false });
    delegate.standardUserDriverWillFinishUpdateSession();
    EXPECT_FALSE(updates.updateWaiting());
    // Four real changes: on by the first scheduled find, off by the user's attention, on again,
    // and off when the session ends. The repeated find in between adds none.
    EXPECT_EQ(waiting.count(), 4);
}

TEST_F(UpdateTest, ScheduledChecksWaitADayAfterTheFirstLaunchAndForTheTerms)
{
    FeedServer server;
    const QByteArray feed = feedJson("99.0", "1");
    server.set("/feed.json", { 200, feed });
    server.set("/feed.json.sig", { 200, key.sign(feed) });
    auto downloader = std::make_shared<Session::NetworkUpdateDownloader>(std::chrono::milliseconds(2000));
    // Set before the controller is built, so the terms are already missing when the first check
    // falls due.
    termsAccepted = false;
    UpdateController updates(info(server.url("/feed.json")), environment(downloader));
    // Nothing is stored in the new defaults, so this is the value used when the user has never
    // chosen.
    EXPECT_TRUE(updates.automaticallyChecks());
    clock.advance(std::chrono::hours(23));
    // The server runs on this same event loop, so a request sent too early needs this time to
    // arrive and be counted.
    TestEnvironment::processEvents(50);
    EXPECT_EQ(server.requests, 0);
    // Completes the 24 hours: the check is due now, and only the missing terms hold it back.
    clock.advance(std::chrono::hours(1));
    TestEnvironment::processEvents(50);
    EXPECT_EQ(server.requests, 0) << "a request left before the terms were accepted";

    termsAccepted = true;
    QSignalSpy finished(updates.controller(), &Session::Updater::checkFinished);
    // One hour is enough: a check held back by the terms is tried again within the hour instead of
    // waiting another day.
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(updates.updateWaiting());
    EXPECT_TRUE(driver->shown.isEmpty()) << "a scheduled find shows no window";
    // The comparison covers the whole log, so the check that was held back must have left no line.
    EXPECT_EQ(logged, QStringList { "Updates: scheduled check found version 99.0 (1)" });

    // "Install Update…": a check of the user's, shown in its window; the item goes with the user's attention.
    updates.checkForUpdates();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !driver->shown.isEmpty(); }));
    EXPECT_EQ(driver->shown, QStringList { "found 99.0" });
    EXPECT_FALSE(updates.updateWaiting());
}

TEST_F(UpdateTest, UntrustworthyFeedsOfferNothingLogOneLineEachAndTheNextDaysCheckRuns)
{
    FeedServer server;
    const QByteArray same = feedJson(AppInfo::bundleInfo().value("CFBundleShortVersionString").toString(),
        AppInfo::bundleInfo().value("CFBundleVersion").toString());
    const QByteArray newer = feedJson("99.0", "1");
    const QByteArray plainPage = feedJson("99.0", "1", "http://example.com/download");
    // Lacks its closing brace but is signed correctly below, so the failure comes from parsing and
    // not from the signature.
    const QByteArray malformed = "{\"version\": \"99.0\"";
    // The padding alone is 70 × 1024 = 71680 bytes, above the limit of 65536. The JSON and its
    // signature are otherwise good, which leaves size as the only reason to refuse it.
    const QByteArray oversized = "{\"version\": \"99.0\", \"build\": \"1\", \"page\": \"https://e.com\", \"pad\": \""
        + QByteArray(70 * 1024, 'x') + "\"}";
    // Each case breaks one thing and names the single log line it must produce. %1 stands for the
    // feed's address, whose port is known only once the case's server is listening.
    const struct {
        const char* name;
        QList<std::pair<QString, FeedServer::Answer>> answers;
        QString logged;
    } cases[] = {
        { "same version", { { "/f", { 200, same } }, { "/f.sig", { 200, key.sign(same) } } },
            "Updates: scheduled check, up to date" },
        { "bad signature", { { "/f", { 200, newer } }, { "/f.sig", { 200, key.sign(same) } } },
            "Updates: scheduled check failed: the feed's signature does not match its public key" },
        { "malformed", { { "/f", { 200, malformed } }, { "/f.sig", { 200, key.sign(malformed) } } },
            "Updates: scheduled check failed: the feed is not a JSON object" },
        { "oversized", { { "/f", { 200, oversized } }, { "/f.sig", { 200, key.sign(oversized) } } },
            "Updates: scheduled check failed: %1 is larger than 65536 bytes" },
        { "plain page", { { "/f", { 200, plainPage } }, { "/f.sig", { 200, key.sign(plainPage) } } },
            "Updates: scheduled check failed: the feed's download page is not an https address" },
        { "redirect to http", { { "/f", { 302, {}, "http://example.com/f" } } },
            "Updates: scheduled check failed: refused a redirect to http://example.com/f: not an https address" },
        { "no answer", { { "/f", { 200, {}, {}, true } } }, "Updates: scheduled check failed: %1: no answer within 0.5 s" },
    };
    for (const auto& c : cases) {
        // Gives the case new defaults, so nothing stored by the previous controller affects when
        // this one checks. The log is not part of SetUp and is cleared by hand.
        SetUp();
        logged.clear();
        FeedServer bad;
        for (const auto& [path, answer] : c.answers)
            bad.set(path, answer);
        // This timeout runs in real time, not on the fake clock. The silent case waits it out, and
        // it appears in that case's message as 0.5 s.
        auto downloader = std::make_shared<Session::NetworkUpdateDownloader>(std::chrono::milliseconds(500));
        UpdateController updates(info(bad.url("/f")), environment(downloader));
        nextDay(updates);
        EXPECT_FALSE(updates.updateWaiting()) << c.name;
        // Joining the lines makes a second log entry show up as a mismatch.
        EXPECT_EQ(logged.join('|').toStdString(), QString(c.logged).replace("%1", bad.url("/f").toString()).toStdString())
            << c.name;
        EXPECT_TRUE(driver->shown.isEmpty()) << c.name;

        // The next day's check runs, and finds what is there by then.
        bad.set("/f", { 200, newer });
        // The signature is replaced along with the feed, since the old one would not match the new
        // bytes.
        bad.set("/f.sig", { 200, key.sign(newer) });
        nextDay(updates);
        EXPECT_TRUE(updates.updateWaiting()) << c.name;
    }
}

TEST_F(UpdateTest, AUserCheckShowsUpToDateOrTheErrorAndEndsTheSession)
{
    auto downloader = std::make_shared<Session::FakeUpdateDownloader>();
    const QUrl address("https://updates.example.com/feed.json");
    UpdateController updates(info(address), environment(downloader));
    // Marks an update as waiting beforehand, so that the end of the session below has something
    // visible to clear.
    updates.delegate().standardUserDriverWillHandleShowingUpdate(false, {}, { false });
    updates.checkForUpdates();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !driver->shown.isEmpty(); }));
    // The fake downloader has been given no answer for this address yet, and it reports that as an
    // unreachable host.
    EXPECT_EQ(driver->shown, QStringList { "error https://updates.example.com/feed.json: host unreachable" });
    EXPECT_TRUE(updates.updateWaiting());
    // Showing the error leaves the waiting mark in place; closing the window ends the session, and
    // that clears it.
    driver->close();
    EXPECT_FALSE(updates.updateWaiting());

    // The running version with build 0, which does not rank above the running build, so the check
    // finds nothing newer.
    const QByteArray same = feedJson(AppInfo::bundleInfo().value("CFBundleShortVersionString").toString(), "0");
    downloader->set(address, same);
    downloader->set(UpdateFeed::signatureAddress(address), key.sign(same));
    // Emptied so that the wait below cannot be satisfied by the earlier error.
    driver->shown.clear();
    updates.checkForUpdates();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !driver->shown.isEmpty(); }));
    EXPECT_EQ(driver->shown, QStringList { "up to date" });
}
