#pragma once

// Another local user, for the tests of what such a user could prepare against us. Only root can act as another
// user; the tests that need one skip elsewhere. (Tests run as root in CI, so file modes alone prove nothing there.)

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace OtherUser {

constexpr uid_t uid = 65534;
constexpr gid_t gid = 65534;

inline bool available()
{
    return ::geteuid() == 0;
}

/// Gives `path` (the file or folder itself, not a link's target) to the other user.
inline bool give(const QString& path)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

/// Becomes the other user for good; for forked children only.
inline bool become()
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

/// Runs `job` in a child process as the other user and returns its exit code (-1 when it could not run). The
/// child uses plain system calls only: it is a fork of a process with threads.
inline int run(const std::function<int()>& job)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(become() ? job() : 125);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A process of the other user listening on a local socket, as a fake running instance would: it accepts
/// connections and counts the bytes sent to it, answering nothing.
class Listener {
public:
    /// Binds `path` as the other user when `bindAsOther`, else binds it here (in a folder only we may write) and
    /// listens as the other user: the listener's credentials are those of the process that called listen().
    Listener(const QString& path, bool bindAsOther)
    {
        int pipeFds[2];
        int stopFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0 || ::pipe2(stopFds, O_CLOEXEC) != 0)
            return;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), size_t(qMin<qsizetype>(native.size(), 100)));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!bindAsOther && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        m_child = ::fork();
        if (m_child < 0)
            return;
        if (m_child == 0) {
            ::close(pipeFds[0]);
            ::close(stopFds[1]);
            if (!become())
                ::_exit(125);
            if (bindAsOther && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::_exit(126);
            if (::listen(fd, 8) != 0)
                ::_exit(127);
            // Listening: say so, then count what arrives until the parent closes the stop pipe.
            long received = 0;
            [[maybe_unused]] auto ready = ::write(pipeFds[1], "L", 1);
            for (;;) {
                pollfd fds[2] = { { fd, POLLIN, 0 }, { stopFds[0], POLLIN, 0 } };
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                if (fds[1].revents)
                    break;
                if (fds[0].revents & POLLIN) {
                    const int client = ::accept(fd, nullptr, nullptr);
                    if (client < 0)
                        continue;
                    char buffer[4096];
                    pollfd in { client, POLLIN, 0 };
                    while (::poll(&in, 1, 300) > 0) {
                        const ssize_t n = ::read(client, buffer, sizeof buffer);
                        if (n <= 0)
                            break;
                        received += n;
                    }
                    ::close(client);
                }
            }
            [[maybe_unused]] auto reported = ::write(pipeFds[1], &received, sizeof received);
            ::_exit(0);
        }
        ::close(fd);
        ::close(pipeFds[1]);
        ::close(stopFds[0]);
        m_results = pipeFds[0];
        m_stop = stopFds[1];
        char listening = 0;
        m_listening = ::read(m_results, &listening, 1) == 1 && listening == 'L';
    }

    ~Listener() { stop(); }

    bool isListening() const { return m_listening; }

    /// Ends the listener and returns the number of bytes it received (-1 when unknown).
    long stop()
    {
        if (m_child <= 0)
            return m_received;
        ::close(m_stop);
        long received = -1;
        if (::read(m_results, &received, sizeof received) != sizeof received)
            received = -1;
        ::close(m_results);
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = 0;
        m_received = received;
        return received;
    }

private:
    pid_t m_child = 0;
    int m_results = -1;
    int m_stop = -1;
    bool m_listening = false;
    long m_received = -1;
};

} // namespace OtherUser
