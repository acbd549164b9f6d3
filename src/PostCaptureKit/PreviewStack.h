#pragma once

#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewContent.h"
#include "PostCaptureKit/PreviewItem.h"
#include "PostCaptureKit/PreviewLayout.h"
#include "PostCaptureKit/PreviewNotice.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "PostCaptureKit/PreviewScreens.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PreviewPanelFactory;

/// The floating preview cards after a capture, newest in the bottom-right corner of its display and older ones
/// above it, each closing by itself after its delay; and the one notice panel beside them.
class PreviewStack final : public QObject, public PreviewPresenting {
    Q_OBJECT
public:
    PreviewStack(PreviewStrings strings, PreviewActions actions, PreviewLayout layout, PreviewScreens& screens,
        PreviewPanelFactory& panels, Async::Clock& clock, QObject* parent = nullptr);
    ~PreviewStack() override;

    void setActions(PreviewActions actions) override { m_actions = std::move(actions); }
    /// Adds a card; with no `closeAfter` it stays until the user closes it.
    void show(PreviewContent content, std::optional<Async::Duration> closeAfter) override;
    /// Closes every card, then the notice.
    void closeAll();

    struct CardFrame {
        QRectF frame;
        std::optional<quint32> displayID;
    };
    /// The newest card's panel frame and display, while that panel is visible.
    std::optional<CardFrame> newestCardFrame() const;

    /// Shows the notice, or updates the one on screen in place. A working notice never closes by itself.
    void showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
        std::optional<Async::Duration> closeAfter, std::function<void()> action = {}) override;
    void hideNotice();
    QRectF noticeFrame(const QSizeF& size, std::optional<quint32> displayID) const;

    const PreviewStrings& strings() const { return m_strings; }
    const PreviewLayout& layout() const { return m_layout; }
    const std::vector<std::shared_ptr<PreviewItem>>& items() const { return m_items; }
    const std::shared_ptr<NoticeItem>& notice() const { return m_notice; }

private:
    void layoutCards(const std::shared_ptr<PreviewItem>& newCard);
    void close(const std::shared_ptr<PreviewItem>& item, bool relayout);
    void dismiss(PreviewItem& item, bool animated);
    void perform(const std::shared_ptr<PreviewItem>& item, PreviewItem::Action action);
    void scheduleClose(const std::shared_ptr<PreviewItem>& item);
    void flash(const std::shared_ptr<PreviewItem>& item, const QString& text);
    std::optional<PreviewScreen> screen(std::optional<quint32> displayID) const;
    void observeScreens();

    static QCoro::Task<> copyTask(QPointer<PreviewStack> stack, std::shared_ptr<PreviewItem> item,
        std::function<QCoro::Task<bool>(PreviewContent)> copy, QString copied);
    static QCoro::Task<> saveTask(QPointer<PreviewStack> stack, std::shared_ptr<PreviewItem> item,
        std::function<QCoro::Task<std::optional<QUrl>>(PreviewContent)> save, QString saved);

    const PreviewStrings m_strings;
    PreviewActions m_actions;
    const PreviewLayout m_layout;
    PreviewScreens& m_screens;
    PreviewPanelFactory& m_panels;
    Async::Clock& m_clock;
    std::vector<std::shared_ptr<PreviewItem>> m_items;
    std::shared_ptr<NoticeItem> m_notice;
    bool m_observing = false;
};
