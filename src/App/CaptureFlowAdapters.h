/*
 * Declares the classes that put the real overlay, preview stack and recognizer behind the
 * interfaces of the capture flow, which therefore depends on none of them directly.
 */
#pragma once

#include "App/CaptureFlowPorts.h"

#include "PostCaptureKit/PreviewStack.h"
#include "RecognitionKit/TextRecognizer.h"

#include <QPointer>

/// The real selection overlay behind the flow's seam.
class SystemAreaSelecting final : public AreaSelecting {
public:
    std::unique_ptr<SelectionOverlay> makeOverlay(SelectionOverlay::Mode mode, const QString& accessibilityLabel,
        const std::optional<QString>& accessibilityHelp, QPointF pointer) override;
    void prewarmPanels() override;
};

/// The app's preview stack behind the flow's seam.
class PreviewStackPresenter final : public PreviewPresenting {
public:
    // Takes a reference because a stack must exist at the start, then keeps a guarded pointer
    // because it may go away later.
    explicit PreviewStackPresenter(PreviewStack& stack)
        : m_stack(&stack)
    {
    }
    void show(const PreviewContent& content, std::optional<Async::Duration> closeAfter) override;
    void showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
        std::optional<Async::Duration> closeAfter, std::function<void()> action) override;

private:
    // Not owned; turns null when the stack is destroyed, which both show methods check before each
    // call.
    QPointer<PreviewStack> m_stack;
};

/// The recognizer behind the flow's seam.
class TextRecognizerAdapter final : public TextRecognizing {
public:
    // Explicit, so a recognizer doesn't turn into an adapter unnoticed; without an argument the
    // adapter makes its own.
    explicit TextRecognizerAdapter(TextRecognizer recognizer = TextRecognizer())
        : m_recognizer(std::move(recognizer))
    {
    }
    QCoro::Task<Recognition> recognize(QImage image, double scale, bool joinsLines) override;
    QCoro::Task<> prewarm() override;

private:
    TextRecognizer m_recognizer;
};
