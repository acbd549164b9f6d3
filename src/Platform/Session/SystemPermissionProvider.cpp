/*
 * Finds out what the session permits by trying it: reading a pixel, querying XTEST, connecting to
 * PulseAudio. Both status and request turn a check into an Answer, a state with the reason for a
 * failure, and pass it to report, which remembers the last reason per permission to keep the log
 * short. status runs its check on the calling thread; request moves only the microphone check to a
 * worker. Connections are made for one check and not kept, so each answer reflects the servers as
 * they are now.
 */
#include "Platform/Session/SystemPermissionProvider.h"

#include "Platform/Async/Run.h"
#include "Platform/Session/DisplayConnection.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/X11/X11Connection.h"

#include <QScopeGuard>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace {

const SystemLog::Logger& logger()
{
    // Created on first use, which C++ makes thread-safe.
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("permissions"));
    return logger;
}

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

/// An X connection for one check; empty (with the reason) when no display can be opened.
struct XConnection {
    X11::Connection connection;
    // Must stay declared after `connection`: members are initialized in that order, and this one
    // reads it.
    xcb_screen_t* screen = connection.screen();

    explicit XConnection(QString* reason)
    {
        if (!connection.isOpen())
            setReason(reason, connection.failure());
        else if (!screen)
            setReason(reason, QStringLiteral("display %1 has no screen").arg(qEnvironmentVariable("DISPLAY")));
    }

    bool usable() const { return screen != nullptr; }
};

} // namespace

SystemPermissionProvider::SystemPermissionProvider(std::chrono::milliseconds pulseTimeout)
    : m_pulseTimeout(pulseTimeout)
{
}

bool SystemPermissionProvider::canReadScreen(QString* reason)
{
    if (Session::isWaylandSession()) {
        setReason(reason, QStringLiteral("this is a Wayland session, and screen capture needs an X11 session"));
        return false;
    }
    XConnection x(reason);
    if (!x.usable())
        return false;
    X11::Error error;
    // One pixel at the root window's corner is enough to learn whether reading is permitted; ~0u
    // asks for all colour planes. An error from the server and a missing reply are told apart
    // below, so the log shows which happened.
    const auto image = X11::reply(x.connection,
        xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, 0, 0, 1, 1, ~0u), xcb_get_image_reply,
        &error);
    if (error) {
        setReason(reason, QStringLiteral("the X server refused to read the screen (error %1)").arg(error->error_code));
        return false;
    }
    if (!image) {
        setReason(reason, QStringLiteral("the X server did not answer a screen read"));
        return false;
    }
    return true;
}

bool SystemPermissionProvider::hasXTest(QString* reason)
{
    XConnection x(reason);
    if (!x.usable())
        return false;
    // The returned data belongs to the connection's cache and must not be freed. It is filled in
    // even for an absent extension, hence the separate look at `present`.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x.connection, &xcb_test_id);
    if (!extension || !extension->present) {
        setReason(reason, QStringLiteral("the X server has no XTEST extension"));
        return false;
    }
    // Any version passes; the round trip only proves that the extension replies, beyond being
    // listed.
    if (!X11::reply(x.connection, xcb_test_get_version(x.connection, 2, 2), xcb_test_get_version_reply)) {
        setReason(reason, QStringLiteral("the XTEST extension did not answer"));
        return false;
    }
    return true;
}

bool SystemPermissionProvider::pulseAudioAnswers(std::chrono::milliseconds timeout, QString* reason)
{
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), &pa_mainloop_free);
    if (!loop) {
        setReason(reason, QStringLiteral("cannot create a PulseAudio main loop"));
        return false;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop.get()), VANTORELLE_BUNDLE_ID);
    if (!context) {
        setReason(reason, QStringLiteral("cannot create a PulseAudio context"));
        return false;
    }
    // Declared after `loop`, so it runs first on return: the context is disconnected and released
    // while the main loop it uses still exists.
    auto release = qScopeGuard([context] {
        pa_context_disconnect(context);
        pa_context_unref(context);
    });

    // Never start a sound server just to answer a question: only one that already runs counts.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        setReason(
            reason, QStringLiteral("PulseAudio: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
        return false;
    }
    // Our own bounded loop instead of pa_mainloop_run: a server that accepts the socket but never finishes the
    // handshake must not hang the caller.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        // Neither ready nor on the way there: the connection failed or was terminated, and waiting
        // longer cannot help.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            setReason(reason,
                QStringLiteral("PulseAudio: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context)))));
            return false;
        }
        // pa_mainloop_prepare takes microseconds in an int: 2000 ms becomes 2000000. An int holds
        // about 2147 seconds, which bounds the usable timeout.
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            setReason(reason, QStringLiteral("PulseAudio did not answer in %1 ms").arg(timeout.count()));
            return false;
        }
        // One pass of the loop: it wakes for an event or when the remaining time is up, and the
        // state and deadline are then looked at again. Dispatch is what lets the context change
        // its state.
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(remaining.count())) < 0 || pa_mainloop_poll(loop.get()) < 0
            || pa_mainloop_dispatch(loop.get()) < 0) {
            setReason(reason, QStringLiteral("PulseAudio: the connection loop failed"));
            return false;
        }
    }
}

SystemPermissionProvider::Answer SystemPermissionProvider::probe(Permission permission) const
{
    // Starts as granted with no reason, and a failed check lowers the status and fills in the
    // reason. The pasteboard has no check and keeps the initial answer.
    Answer answer { PermissionStatus::granted, {} };
    switch (permission) {
    case Permission::screenRecording:
        if (!canReadScreen(&answer.reason))
            answer.status = PermissionStatus::notGranted;
        break;
    case Permission::microphone:
        // A server that cannot be reached, refuses us or never answers: the voice track cannot be recorded, which
        // is what a refusal means to the app.
        if (!pulseAudioAnswers(m_pulseTimeout, &answer.reason))
            answer.status = PermissionStatus::denied;
        break;
    case Permission::accessibility:
        if (!hasXTest(&answer.reason))
            answer.status = PermissionStatus::notGranted;
        break;
    case Permission::pasteboard:
        break;
    }
    return answer;
}

void SystemPermissionProvider::report(Permission permission, const Answer& answer, bool always)
{
    // A granted answer has an empty reason, which is also what an unreported permission reads as.
    // So a first granted status logs nothing, a failure logs once, the same failure again is
    // silent, and a return to granted logs an info line.
    if (!always && m_reported.value(permission) == answer.reason)
        return;
    m_reported.insert(permission, answer.reason);
    if (answer.status.isGranted()) {
        // With `always` set, a granted answer writes no line here but is still remembered above,
        // so a later failure is seen as a change.
        if (!always)
            logger().info(QStringLiteral("%1: granted").arg(permission.rawValue()));
        return;
    }
    logger().notice(QStringLiteral("%1: %2 (%3)").arg(permission.rawValue(), answer.status.name(), answer.reason));
}

PermissionStatus SystemPermissionProvider::status(Permission permission)
{
    // Blocks the caller while it checks; for the microphone this can last up to the PulseAudio
    // timeout.
    const Answer answer = probe(permission);
    report(permission, answer, false);
    return answer.status;
}

QCoro::Task<PermissionStatus> SystemPermissionProvider::request(Permission permission)
{
    logger().info(QStringLiteral("Requesting %1").arg(permission.rawValue()));
    Answer answer;
    if (permission == Permission::microphone) {
        // The one request that waits: the server may be slow, so the GUI thread stays free meanwhile.
        const auto timeout = m_pulseTimeout;
        auto probing = Async::onWorker([timeout] {
            Answer result { PermissionStatus::granted, {} };
            if (!pulseAudioAnswers(timeout, &result.reason))
                result.status = PermissionStatus::denied;
            return result;
        });
        answer = co_await probing;
    } else {
        answer = probe(permission);
    }
    // Logs a failure even if it is the one last reported, so each request that ends without the
    // permission leaves its reason in the log.
    report(permission, answer, true);
    co_return answer.status;
}
