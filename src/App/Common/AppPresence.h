#pragma once

#include <functional>

/// The app's presence on the desktop as the editor and trim windows see it: raising it, whether it holds the
/// focus, and whether it shows as an application of its own or only lives in the tray. GUI thread only; the one
/// the app uses lives as long as the app, shared by the coordinators whose windows it concerns. Nothing here fails.
class AppPresence {
public:
    virtual ~AppPresence() = default;

    /// Raises the app; the window manager decides whether it takes the focus.
    virtual void activate() = 0;
    /// Whether the app holds the focus.
    virtual bool isActive() const = 0;
    /// True: the app shows as a regular application with windows; false: a tray app only.
    virtual void setRegularActivation(bool regular) = 0;
};

/// The app as Qt knows it. X11 has no Dock icon to show or hide, so the activation asked for changes nothing.
class SystemAppPresence final : public AppPresence {
public:
    /// `raise` brings the app's front window up; none: raising does nothing.
    explicit SystemAppPresence(std::function<void()> raise = {});

    void activate() override;
    bool isActive() const override;
    void setRegularActivation(bool) override { }

private:
    std::function<void()> m_raise;
};
