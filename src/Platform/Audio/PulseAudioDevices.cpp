/*
 * Keeps a list of PulseAudio's microphones current and answers one-off questions about a single
 * one. A Connection talks to the server on a library thread: once ready it subscribes to source
 * events and lists the sources, and each source event asks for a new listing. A finished list is
 * posted to the GUI thread, where publish() stores it and signals a real change. A lost connection
 * posts an empty list and sets a timer that starts over with a new context. isConnected() does not
 * touch that connection; it opens its own and blocks until the answer or the deadline.
 */
#include "Platform/Audio/PulseAudioDevices.h"

#include <QMetaObject>
#include <QScopeGuard>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <chrono>

namespace Audio {

namespace {

constexpr pa_usec_t retryInterval = 1'000'000;

bool isMicrophone(const pa_source_info& info)
{
    return info.monitor_of_sink == PA_INVALID_INDEX;
}

bool isConnectedSource(const pa_source_info& info)
{
    // A source without ports (a virtual one, most USB microphones) is always there; one with ports is there
    // while its active port is not known to be unplugged.
    if (info.n_ports == 0)
        return true;
    return info.active_port && info.active_port->available != PA_PORT_AVAILABLE_NO;
}

QByteArray serverAddress(const QString& server)
{
    return server.toUtf8();
}

// The pointer refers into `server`, which has to stay alive while it is used.
const char* serverOrDefault(const QByteArray& server)
{
    return server.isEmpty() ? nullptr : server.constData();
}

} // namespace

/// The long-lived connection. Everything in it runs on the PulseAudio thread with the loop's lock held (library
/// callbacks hold it; the constructor and destructor take it).
struct PulseAudioDevices::Connection {
    // Owns this connection and so outlives it; the thread may post to it until the destructor has
    // stopped the loop.
    PulseAudioDevices* owner;
    QByteArray server;
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    QList<CaptureDevice> listing;
    bool listingRuns = false;
    bool listAgain = false;
    bool stopping = false;

    Connection(PulseAudioDevices* owner, QByteArray server)
        : owner(owner)
        , server(std::move(server))
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return;
        api = pa_threaded_mainloop_get_api(loop);
        pa_threaded_mainloop_lock(loop);
        connect();
        pa_threaded_mainloop_unlock(loop);
        // The thread is not running here, so cleaning up needs no lock. Without a loop there are
        // no retries and the list stays empty.
        if (pa_threaded_mainloop_start(loop) < 0) {
            dropContext();
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    ~Connection()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        stopping = true;
        if (retry) {
            api->time_free(retry);
            retry = nullptr;
        }
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the thread to end, and the thread needs the lock to get there, so the
        // lock is released first.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void dropContext()
    {
        if (!context)
            return;
        // Disconnecting changes the context's state. With the callback still set, onState would
        // take that for a lost server and schedule a retry.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        // A listing under way ends with its context and never reports back. Left set, this flag
        // would make every later refresh() wait for it.
        listingRuns = false;
        listAgain = false;
    }

    void connect()
    {
        context = pa_context_new(api, VANTORELLE_BUNDLE_ID);
        if (!context) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(context, &Connection::onState, this);
        if (pa_context_connect(context, serverOrDefault(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    // The failed context stays until onRetry drops it, since this may be running inside that
    // context's own state callback.
    void lost()
    {
        post({});
        scheduleRetry();
    }

    void scheduleRetry()
    {
        // One failure can arrive twice, through onState and through the result of
        // pa_context_connect; the timer already set serves both.
        if (retry || stopping)
            return;
        // The timer takes an absolute wall-clock time, not a delay: set at 10.2 s, it fires at
        // 11.2 s.
        struct timeval when {};
        pa_timeval_add(pa_gettimeofday(&when), retryInterval);
        retry = api->time_new(api, &when, &Connection::onRetry, this);
    }

    void refresh()
    {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        if (listingRuns) {
            // Events come in bursts: one more listing after the running one sees them all.
            listAgain = true;
            return;
        }
        listing.clear();
        pa_operation* operation = pa_context_get_source_info_list(context, &Connection::onSource, this);
        if (!operation)
            return;
        // Set only once the request is out, so a refused one does not block the next event's
        // listing. The sources arrive later, from the loop.
        listingRuns = true;
        pa_operation_unref(operation);
    }

    void post(QList<CaptureDevice> microphones)
    {
        if (stopping)
            return;
        PulseAudioDevices* target = owner;
        // Queued to the owner: dropped by Qt if the owner is gone by then.
        QMetaObject::invokeMethod(
            owner, [target, microphones = std::move(microphones)]() { target->publish(microphones); },
            Qt::QueuedConnection);
    }

    static void onState(pa_context* context, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            // Subscribing comes before listing, so a change that falls between the two still
            // brings an event.
            pa_context_set_subscribe_callback(context, &Connection::onEvent, self);
            if (pa_operation* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
                pa_operation_unref(operation);
            self->refresh();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->lost();
            break;
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data)
    {
        // The masked bits tell what kind of object changed. The rest, whether it is new, changed
        // or removed, makes no difference: the whole list is read again.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE)
            static_cast<Connection*>(data)->refresh();
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        // The library calls this once per source with `eol` 0, then a last time with a non-zero
        // `eol` and no source.
        if (eol == 0 && info) {
            if (isMicrophone(*info) && isConnectedSource(*info))
                self->listing.append(deviceFrom(info->name, info->description));
            return;
        }
        self->listingRuns = false;
        // A failed listing (eol < 0) leaves the last list standing; the next event or reconnection lists again.
        if (eol > 0)
            self->post(self->listing);
        // Three events during one listing set this flag to the same value and cost a single
        // further listing.
        if (self->listAgain) {
            self->listAgain = false;
            self->refresh();
        }
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data)
    {
        auto* self = static_cast<Connection*>(data);
        api->time_free(event);
        // Cleared before connect(), which may fail at once and must then be able to set a new
        // timer.
        self->retry = nullptr;
        self->dropContext();
        self->connect();
    }
};

PulseAudioDevices::PulseAudioDevices(QString server, std::chrono::milliseconds queryTimeout, QObject* parent)
    : CaptureDevices(parent)
    , m_server(std::move(server))
    , m_queryTimeout(queryTimeout)
{
    m_connection = std::make_unique<Connection>(this, serverAddress(m_server));
}

// Defined here because destroying the unique_ptr needs the complete Connection type.
PulseAudioDevices::~PulseAudioDevices() = default;

void PulseAudioDevices::publish(const QList<CaptureDevice>& microphones)
{
    // Many events leave the list as it was, a volume change for one, and each failed retry posts
    // an empty list again; neither is reported.
    if (microphones == m_microphones)
        return;
    m_microphones = microphones;
    Q_EMIT devicesChanged();
}

CaptureDevice PulseAudioDevices::deviceFrom(const char* name, const char* description)
{
    const QString id = QString::fromUtf8(name ? name : "");
    const QString shown = description ? QString::fromUtf8(description) : QString();
    // A source "mic0" with a null or empty description is shown as "mic0".
    return CaptureDevice { id, shown.isEmpty() ? id : shown };
}

bool PulseAudioDevices::isConnected(const QString& uniqueID) const
{
    if (uniqueID.isEmpty())
        return false;
    using Clock = std::chrono::steady_clock;
    // One deadline covers connecting and asking together.
    const auto deadline = Clock::now() + m_queryTimeout;

    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    auto freeLoop = qScopeGuard([loop] { pa_mainloop_free(loop); });
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), VANTORELLE_BUNDLE_ID);
    if (!context)
        return false;
    auto release = qScopeGuard([context] {
        pa_context_disconnect(context);
        pa_context_unref(context);
    });
    const QByteArray server = serverAddress(m_server);
    if (pa_context_connect(context, serverOrDefault(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;

    struct Answer {
        bool done = false;
        bool connected = false;
    } answer;
    pa_operation* operation = nullptr;
    // Guards run in reverse order: the operation is cancelled first, while `answer`, which its
    // callback writes to, and the context still exist; then the context goes, then the loop.
    auto cancel = qScopeGuard([&operation] {
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
    });
    const QByteArray name = uniqueID.toUtf8();
    // Our own bounded loop: a server that accepts the socket and then says nothing must not hold the caller.
    while (!answer.done) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state))
            return false;
        // The question is sent once, on the first pass that finds the context ready.
        if (state == PA_CONTEXT_READY && !operation) {
            operation = pa_context_get_source_info_by_name(
                context, name.constData(),
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    // A known name brings one call with its source and then the end call. An
                    // unknown one brings just the end call, with an error, so `connected` stays
                    // false.
                    auto* answer = static_cast<Answer*>(data);
                    if (eol == 0 && info)
                        answer->connected = isMicrophone(*info) && isConnectedSource(*info);
                    else
                        answer->done = true;
                },
                &answer);
            if (!operation)
                return false;
        }
        // Worked out anew on each pass, so a stream of small events cannot stretch the wait: with
        // a 1000 ms limit and 300 ms gone, the poll may sleep 700,000 microseconds.
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return false;
        if (pa_mainloop_prepare(loop, static_cast<int>(remaining.count())) < 0 || pa_mainloop_poll(loop) < 0
            || pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return answer.connected;
}

} // namespace Audio
