#pragma once

#include "CoreKit/ZelvixTheme.h"
#include "Platform/Async/Clock.h"

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QAction;

/// A second tray icon while a recording or a scrolling capture runs: a stop symbol (a pause symbol while paused)
/// in the accent colour, navy on light panels and gold on dark ones. A click calls the owner's Stop action. Its
/// context menu begins with the elapsed time ("m:ss", which the tray cannot show otherwise) and then holds what
/// the owner adds, so that the icon never appears without a menu. Never reused. GUI thread.
class RecordingStatusItem : public QObject {
    Q_OBJECT
public:
    /// Puts the icon into the tray at once; `label` is its tool tip while not paused.
    RecordingStatusItem(QString label, std::function<void()> onStop, QObject* parent = nullptr);
    ~RecordingStatusItem() override;

    /// The elapsed time (pauses excluded) and the paused state. Only a change of the paused state redraws.
    void update(Async::Duration elapsed, bool paused);
    /// The button's action: calls the owner's Stop action.
    void stop();
    /// Takes the icon out of the tray.
    void remove();

    bool isPaused() const { return m_isPaused; }
    /// The elapsed time as the menu shows it ("0:00", "62:05").
    QString accessibilityValue() const { return m_value; }
    QString toolTip() const;
    /// The menu the owner fills below the elapsed time.
    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* item() const { return m_item; }

    /// Minutes (not padded, counting past 59) and two-digit seconds: "m:ss".
    static QString minuteSecondText(Async::Duration duration);
    /// The stop or pause symbol in a filled circle, `size` pixels square, tinted for the appearance.
    static QImage symbolImage(bool paused, ZelvixTheme::Appearance appearance, int size = 22);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshImage();

    QPointer<QSystemTrayIcon> m_item;
    QPointer<QMenu> m_menu;
    QAction* m_elapsed = nullptr;
    std::function<void()> m_onStop;
    QString m_label;
    QString m_value;
    bool m_isPaused = false;
    bool m_hasImage = false;
};
