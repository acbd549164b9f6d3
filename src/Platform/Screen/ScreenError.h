#pragma once

#include "Platform/Async/ErrorText.h"

#include <QString>

#include <exception>
#include <string>

namespace Screen {

/// A failure of the screen layer, as an error domain and a code (X protocol errors keep their X error code).
class ScreenError : public std::exception {
public:
    /// The domain of the screen layer's own errors; `userDeclined` is its code for a screen that may not be read
    /// (no X display can be opened, or the session is Wayland).
    static inline const QString streamDomain = Async::ErrorDomain::screen;
    static constexpr int userDeclined = -3801;
    /// The display a stream records is not there (any more).
    static constexpr int noDisplay = -3814;
    /// X protocol errors (code = X error code) and broken connections (code = xcb connection error).
    static inline const QString x11Domain = Async::ErrorDomain::x11;
    static inline const QString xcbConnectionDomain = Async::ErrorDomain::xcbConnection;

    ScreenError(QString domain, int code, QString detail = {});

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_detail;
    std::string m_what;
};

} // namespace Screen
