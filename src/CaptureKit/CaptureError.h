#pragma once

#include <QString>

#include <exception>
#include <string>

/// The one error type the capture service lets out.
class CaptureError : public std::exception {
public:
    enum class Case {
        /// Any other failure reported by the system, with its domain and code.
        system,
        /// The screen may not be read (no X display can be opened, or a Wayland session).
        permissionDenied,
        /// No display to capture.
        noDisplays,
        /// The window is not on screen any more, or its capture produced no image.
        windowUnavailable,
    };

    explicit CaptureError(Case c);
    static CaptureError system(QString domain, qint64 code);
    static CaptureError permissionDenied() { return CaptureError(Case::permissionDenied); }
    static CaptureError noDisplays() { return CaptureError(Case::noDisplays); }
    static CaptureError windowUnavailable() { return CaptureError(Case::windowUnavailable); }

    /// The conversion every operation applies: a CaptureError stays as it is; the screen layer's
    /// "user declined" error becomes permissionDenied; every other error becomes system with its domain and code.
    static CaptureError from(std::exception_ptr error);

    Case kind() const { return m_case; }
    /// Only meaningful for `system`.
    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }

    /// The error's default description, for log lines ("The operation couldn't be completed. (X11ErrorDomain error 8.)").
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const CaptureError& a, const CaptureError& b)
    {
        if (a.m_case != b.m_case)
            return false;
        return a.m_case != Case::system || (a.m_domain == b.m_domain && a.m_code == b.m_code);
    }

private:
    CaptureError(Case c, QString domain, qint64 code);

    Case m_case;
    QString m_domain;
    qint64 m_code = 0;
    std::string m_what;
};
