#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <string>

/// A file error with the number the rest of the app knows it by, and the file it concerns.
class CocoaError : public std::exception {
public:
    enum Code {
        /// Reading the file was not permitted.
        fileReadNoPermission = 257,
        /// The file could not be read as what it should be: damaged or of another kind.
        fileReadCorruptFile = 259,
        /// Nothing is at the file's path.
        fileReadNoSuchFile = 260,
    };

    /// `reason`: why the file could not be read, in the system's words ("No such file or directory", "too large").
    CocoaError(Code code, QUrl url, QString reason = {});

    Code code() const { return m_code; }
    const QUrl& url() const { return m_url; }
    const QString& reason() const { return m_reason; }
    /// The sentence shown to the user, naming the file.
    QString localizedDescription() const;
    /// "/path/shot.png: too large", the file and why it could not be read.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    QUrl m_url;
    QString m_reason;
    std::string m_what;
};
