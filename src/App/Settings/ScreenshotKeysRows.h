#pragma once

#include "App/Settings/ScreenshotKeysPanel.h"
#include "App/Settings/ScreenshotKeysState.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

/// What both screenshot-keys rows share: their state, taken when the row is made and kept current by a poll
/// while the row is on screen, and the panel they open as a sheet of their window.
class ScreenshotKeysRow : public QWidget {
    Q_OBJECT
public:
    const ScreenshotKeysState& state() const { return m_state; }
    /// True while the panel is shown.
    bool showsPanel() const { return !m_panel.isNull(); }
    ScreenshotKeysPanel* panel() const { return m_panel; }
    /// Opens the panel as a sheet of the row's window; again while it is open, brings it to the front.
    void showPanel();
    QPushButton* button() const { return m_button; }

protected:
    ScreenshotKeysRow(const ScreenshotKeysServices& services, QString place, QWidget* parent);
    /// Shows `m_state`.
    virtual void refresh() = 0;

    ScreenshotKeysServices m_services;
    QString m_place;
    ScreenshotKeysState m_state;
    QPushButton* m_button = nullptr;

private:
    QPointer<ScreenshotKeysPanel> m_panel;
};

/// The row at the top of the Shortcuts page: offers the takeover, confirms it, or warns that another program has
/// taken one of the keys back.
class ScreenshotKeysSettingsRow : public ScreenshotKeysRow {
    Q_OBJECT
public:
    enum class Shown { offer, assigned, warning };

    explicit ScreenshotKeysSettingsRow(const ScreenshotKeysServices& services, QWidget* parent = nullptr);

    Shown shown() const { return m_shown; }
    /// The row's sentence (the title line of the offer).
    QString text() const;

    /// The section header the row sits under.
    static QString header();

protected:
    void refresh() override;

private:
    Shown m_shown = Shown::offer;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

/// The row of the welcome window: offers the takeover, or says the keys are assigned.
class ScreenshotKeysWelcomeRow : public ScreenshotKeysRow {
    Q_OBJECT
public:
    explicit ScreenshotKeysWelcomeRow(const ScreenshotKeysServices& services, QWidget* parent = nullptr);

    /// "Keys Assigned" while the app holds the keys, else empty (the button shows).
    QString statusText() const;

protected:
    void refresh() override;

private:
    QLabel* m_assignedIcon = nullptr;
    QLabel* m_assigned = nullptr;
};
