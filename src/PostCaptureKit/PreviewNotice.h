#pragma once

#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewWindow.h" // the notice item owns its panel

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QAbstractButton;

/// A message about work that runs without a window.
struct PreviewNotice {
    QString title;
    std::optional<QString> detail;
    std::optional<QString> actionTitle;
    bool isWorking = false;

    friend bool operator==(const PreviewNotice&, const PreviewNotice&) = default;
};

/// What the notice view shows.
class NoticeModel final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const PreviewNotice& notice() const { return m_notice; }
    bool isHovered() const { return m_isHovered; }
    void setNotice(const PreviewNotice& notice)
    {
        if (notice == m_notice)
            return;
        m_notice = notice;
        Q_EMIT changed();
    }
    void setHovered(bool value)
    {
        if (value == m_isHovered)
            return;
        m_isHovered = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    PreviewNotice m_notice;
    bool m_isHovered = false;
};

/// The notice's view: title, detail, optional action and spinner on a rounded card, and a close button on its
/// top-left corner while the pointer is over it. It also reports the pointer entering and leaving.
class NoticeView final : public QWidget {
    Q_OBJECT
public:
    enum class Action { perform, close };

    NoticeView(NoticeModel* model, const QString& closeTitle, std::function<void(Action)> act);

    /// Called with true when the pointer enters, false when it leaves.
    std::function<void(bool)> onHover;

    /// The size the view needs for the current notice, in whole points (the card is 280 wide, plus 6 around).
    QSize fittingSize();
    /// The detail as it is shown: at most three lines, the last one cut with an ellipsis.
    QString shownDetail() const;
    void refresh();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class Card;
    class Spinner;
    friend class NoticeAccessible;

    QPointer<NoticeModel> m_model;
    std::function<void(Action)> m_act;
    Card* m_card;
    Spinner* m_spinner;
    QLabel* m_title;
    QLabel* m_detail;
    QWidget* m_actionGap;
    QPushButton* m_action;
    QAbstractButton* m_close;
};

/// The one notice panel of a preview stack.
class NoticeItem : public std::enable_shared_from_this<NoticeItem> {
public:
    static std::shared_ptr<NoticeItem> make(const QString& closeTitle, PreviewPanelFactory& panels,
        Async::Clock& clock);
    ~NoticeItem();

    /// Takes the panel off the screen, fading it when `animated`; the item is spent afterwards.
    void close(bool animated);
    /// Restarts the close timer for the whole delay, unless there is no delay or the pointer is inside.
    void scheduleClose();

    std::unique_ptr<NoticeModel> model;
    std::unique_ptr<PreviewWindow> panel;
    QPointer<NoticeView> host;
    std::optional<Async::Duration> closeAfter;
    std::optional<Async::CancellationToken> closeTask;
    std::function<void()> onClose;
    std::function<void()> onAction;

private:
    explicit NoticeItem(Async::Clock& clock)
        : m_clock(clock)
    {
    }
    Async::Clock& m_clock;
};
