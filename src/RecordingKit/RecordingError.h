#pragma once

#include <QString>

#include <exception>
#include <string>

/// The recording engine's one error type: what setting up, streaming, writing and finishing a recording report.
class RecordingError : public std::exception {
public:
    enum class Case {
        /// An underlying failure, with its error domain and code.
        system,
        /// The screen may not be recorded.
        permissionDenied,
        /// The display to record is not there (any more).
        displayUnavailable,
        /// Nothing to keep when the recording was finished.
        noFrames,
    };

    explicit RecordingError(Case c);
    static RecordingError system(QString domain, qint64 code);
    static RecordingError permissionDenied() { return RecordingError(Case::permissionDenied); }
    static RecordingError displayUnavailable() { return RecordingError(Case::displayUnavailable); }
    static RecordingError noFrames() { return RecordingError(Case::noFrames); }
    /// What the engine reports where the media layer refuses something without a reason of its own.
    static const RecordingError& avFoundationUnknownError();

    /// The one rule that turns any error into a RecordingError: a RecordingError passes as it is; every other
    /// error becomes `system` with its domain and code.
    static RecordingError from(std::exception_ptr error);

    Case kind() const { return m_case; }
    /// Only meaningful for `system`.
    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }

    /// "The operation couldn't be completed. (File too large.)", for log lines: a system error names its cause.
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const RecordingError& a, const RecordingError& b)
    {
        if (a.m_case != b.m_case)
            return false;
        return a.m_case != Case::system || (a.m_domain == b.m_domain && a.m_code == b.m_code);
    }

private:
    RecordingError(Case c, QString domain, qint64 code);

    Case m_case;
    QString m_domain;
    qint64 m_code = 0;
    std::string m_what;
};
