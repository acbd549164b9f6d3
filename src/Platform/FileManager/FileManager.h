#pragma once

#include <QList>
#include <QUrl>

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
    void revealInFileManager(const QUrl& file) override;
    void openURL(const QUrl& url) override;

    /// Asks the session bus's file manager to select `file`; false when no file manager answered.
    static bool showItemsOverDBus(const QUrl& file, int timeoutMs = 2000);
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
