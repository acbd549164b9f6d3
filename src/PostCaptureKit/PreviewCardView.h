#pragma once

#include "PostCaptureKit/PreviewContent.h"
#include "PostCaptureKit/PreviewItemAction.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class PreviewCardModel;
class PreviewDragHost;
class QLabel;
class QPushButton;

/// A labelled button of a card's hover menu.
class CardButton final : public QPushButton {
    Q_OBJECT
public:
    CardButton(const QString& title, const QString& symbol, bool prominent, QWidget* parent);
};

/// A small borderless icon button in a card's corner.
class CardIcon final : public QAbstractButton {
    Q_OBJECT
public:
    CardIcon(const QString& symbol, const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

/// The kind and length of a video or GIF, on a navy capsule.
class VideoBadge final : public QWidget {
    Q_OBJECT
public:
    VideoBadge(const PreviewVideo& video, QWidget* parent);

    /// Minutes and seconds, seconds two digits, minutes not wrapped at 60: 75 s gives "1:15", 65 min "65:00".
    static QString formatDuration(Async::Duration duration);
    /// "GIF" for a GIF, empty for a video (which shows a symbol instead).
    QString kindText() const;
    QString durationText() const { return formatDuration(m_video.duration); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize capsuleSize() const;
    PreviewVideo m_video;
};

/// The card's view: the drag host at the bottom, and over it, as the model says, the hover menu, the corner icons,
/// the confirmation flash and the video badge.
class PreviewCardView final : public QWidget {
    Q_OBJECT
public:
    PreviewCardView(const QSizeF& size, const PreviewStrings& strings, PreviewCardModel* model,
        PreviewDragHost* dragHost, std::optional<PreviewVideo> video, std::function<void(PreviewItemAction)> act);

    PreviewDragHost* dragHost() const { return m_dragHost; }
    /// Brings the children in line with the model.
    void refresh();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Cover;
    class Outline;

    QPointer<PreviewCardModel> m_model;
    PreviewDragHost* m_dragHost;
    std::optional<PreviewVideo> m_video;
    QWidget* m_cover;
    QWidget* m_flash;
    QLabel* m_flashText;
    QWidget* m_menu;
    CardButton* m_copy;
    CardButton* m_save;
    CardButton* m_showInFinder;
    CardButton* m_edit = nullptr;
    VideoBadge* m_badge = nullptr;
    CardIcon* m_closeIcon;
    CardIcon* m_pinIcon = nullptr;
    QWidget* m_outline;
};
