#pragma once

#include "PostCaptureKit/PreviewWindow.h"

#include <QPointer>
#include <QWidget>

class PreviewScreens;
class QVariantAnimation;

/// The floating window of a card or a notice: frameless, above other windows on every desktop, never focused,
/// never activating the app. Its frame is kept in screen space and converted through PreviewScreens.
class PreviewPanel final : public QWidget, public PreviewWindow {
    Q_OBJECT
public:
    PreviewPanel(const QSize& contentSize, QWidget* content, PreviewScreens& screens);
    ~PreviewPanel() override;

    QRectF frame() const override;
    bool isVisible() const override;
    double alpha() const override;
    void setFrame(const QRectF& frame) override;
    void setAlpha(double alpha) override;
    void orderFront() override;
    void orderOut() override;
    void animate(const QRectF& frame, double alpha, Async::Duration duration, bool easeOut) override;
    void fadeOut(Async::Duration duration) override;
    void setAccessibilityLabel(const QString& label) override;
    void announce(const QString& text) override;
    QWidget* content() const override;
    void deleteWhenHidden() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void stopAnimation();
    void applyFrame(const QRectF& frame);

    PreviewScreens& m_screens;
    QPointer<QWidget> m_content;
    QRectF m_frame;
    /// The end of a running move, else m_frame.
    QRectF m_destination;
    double m_alpha = 1;
    bool m_deleteWhenHidden = false;
    QPointer<QVariantAnimation> m_animation;
};

/// Makes real PreviewPanels.
class PreviewPanelMaker final : public PreviewPanelFactory {
public:
    explicit PreviewPanelMaker(PreviewScreens& screens)
        : m_screens(screens)
    {
    }
    std::unique_ptr<PreviewWindow> makePanel(const QSize& contentSize, QWidget* content) override;

private:
    PreviewScreens& m_screens;
};
