#pragma once

#include "App/Settings/ScreenshotKeysState.h"

#include <QDialog>
#include <QLabel>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

/// A shortcut drawn as a small key cap; a highlighted one is what an action gets from the takeover.
class KeyCap : public QLabel {
    Q_OBJECT
public:
    KeyCap(const QString& keys, bool highlighted, QWidget* parent = nullptr);

    QString keys() const { return text(); }
    bool isHighlighted() const { return m_highlighted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_highlighted;
};

/// The sheet in which the user hands Super+Shift+3/4/5 to the app: first a live list of the three keys that
/// another program still holds, with the way to the desktop's keyboard settings; then what the takeover changes
/// among the app's shortcuts. "Use These Keys" (Return) turns on once no other program holds any of them.
class ScreenshotKeysPanel : public QDialog {
    Q_OBJECT
public:
    /// `place` ("Settings" or "welcome") only goes into log lines.
    ScreenshotKeysPanel(const ScreenshotKeysServices& services, QString place, QWidget* parent = nullptr);

    const ScreenshotKeysState& state() const { return m_state; }
    const QString& place() const { return m_place; }

    QPushButton* useButton() const { return m_use; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* keyboardSettingsButton() const { return m_openSettings; }
    QString statusNote() const;
    /// What assistive technologies read for each row of the key list and of the change list.
    QStringList keyRowLabels() const;
    QStringList changeRowLabels() const;
    /// The key caps of the change list, row by row.
    QList<QList<KeyCap*>> changeRowCaps() const;

    /// The status note for the number of keys another program still holds.
    static QString statusNote(qsizetype keysInUse);
    /// The spoken label of a change row.
    static QString changeLabel(const ScreenshotKeysChange& change);
    /// What a key row calls the key's function: the desktop's own words for it, else whether another program
    /// holds the key.
    static QString keyName(const ScreenshotKeysState& state, ScreenshotKey key);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setState(const ScreenshotKeysState& state);
    void refresh();
    void useKeys();
    /// Takes the height the content needs, within the available height of the screen it opens on; `placed`: it
    /// is placed already, and is moved up or down as far as it takes to keep it inside that screen.
    void fitToScreen(bool placed);

    ScreenshotKeysServices m_services;
    QString m_place;
    ScreenshotKeysState m_state;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_footer = nullptr;
    QWidget* m_keyList = nullptr;
    QWidget* m_changeList = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_openSettings = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_use = nullptr;
    bool m_openingLogged = false;
};
