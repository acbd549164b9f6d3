#pragma once

#include <QString>

#include <exception>
#include <string>

/// The error of the clipboard archive and its files.
class ClipboardArchiveError : public std::exception {
public:
    enum class Case {
        /// The index or journal was written by a newer format than this one reads.
        newerVersion,
        /// The index opened but its JSON did not decode.
        undecodable,
        /// A sealed record, or a file that should hold one, cannot be read or opened.
        unreadable,
    };

    static ClipboardArchiveError newerVersion(qint64 version);
    static ClipboardArchiveError undecodable(QString decodingError);
    static ClipboardArchiveError unreadable();

    Case kind() const { return m_case; }
    /// The version found (newerVersion).
    qint64 version() const { return m_version; }
    /// The description of the decoding error (undecodable).
    const QString& decodingError() const { return m_decodingError; }

    /// The default textual form of the error, used wherever it is shown or logged: "newerVersion(2)",
    /// "undecodable(\"…\")", "unreadable".
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const ClipboardArchiveError& a, const ClipboardArchiveError& b)
    {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_decodingError == b.m_decodingError;
    }

private:
    ClipboardArchiveError(Case c, qint64 version, QString decodingError);

    Case m_case;
    qint64 m_version;
    QString m_decodingError;
    std::string m_what;
};
