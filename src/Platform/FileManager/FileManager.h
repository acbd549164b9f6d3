#pragma once

#include <QList>
#include <QUrl>

#include <functional>

namespace FileManager {

/// Showing files and opening addresses with the desktop's own programs.
class FileManager {
public:
    virtual ~FileManager() = default;

    /// Shows `file` selected in a file-manager window; opens its folder when no file manager answers.
    virtual void revealInFileManager(const QUrl& file) = 0;
    /// Opens `url` with its default application.
    virtual void openURL(const QUrl& url) = 0;
};

/// org.freedesktop.FileManager1 over the session bus for revealing, the desktop's URL handler for the rest.
class SystemFileManager final : public FileManager {
public:
    /// Opens a URL with the desktop's handler; the fallback of a reveal nobody answered goes through it too.
    using Opener = std::function<void(const QUrl&)>;

    explicit SystemFileManager(Opener opener = {}, int revealTimeoutMs = 2000);

    /// Returns at once: the file manager's answer arrives later, and only a failed or missing one opens the folder.
    void revealInFileManager(const QUrl& file) override;
    void openURL(const QUrl& url) override;

private:
    Opener m_opener;
    int m_revealTimeoutMs;
};

/// Remembers what was asked, for tests.
class FakeFileManager final : public FileManager {
public:
    void revealInFileManager(const QUrl& file) override { revealed.append(file); }
    void openURL(const QUrl& url) override { opened.append(url); }

    QList<QUrl> revealed;
    QList<QUrl> opened;
};

} // namespace FileManager
