/*
 * Replaces the screens, the panels and the panel factory of the preview code with versions that a
 * test can set and read. The factory gives each panel a shared record, the panel writes what is
 * done to it into that record, and the test reads it through the factory's list. The screens are
 * plain fields; editing them sends no signal until change() is called.
 */
#pragma once

#include "PostCaptureKit/PreviewScreens.h"
#include "PostCaptureKit/PreviewWindow.h"

#include <QWidget>

#include <memory>
#include <vector>

/// Displays of a made-up desktop, in screen space.
class FakeScreens final : public PreviewScreens {
public:
    QList<PreviewScreen> list;
    bool reduce = false;

    QList<PreviewScreen> screens() const override { return list; }
    std::optional<quint32> pointerDisplayID() const override
    {
        // The pointer counts as being on the first display, so the order of the list matters.
        return list.isEmpty() ? std::nullopt : list.first().displayID;
    }
    bool reduceMotion() const override { return reduce; }
    bool canFade() const override { return true; }
    QRect toDesktop(const QRectF& r) const override { return r.toRect(); }
    QRectF fromDesktop(const QRect& r) const override { return QRectF(r); }
    void change() { Q_EMIT screensChanged(); }
};

/// What happened to one fake panel; it outlives the panel so tests can look after the stack let it go.
struct PanelRecord {
    QRectF frame;
    QRectF animatedTo;
    double alpha = 1;
    bool visible = false;
    bool fading = false;
    bool animated = false;
    bool easeOut = false;
    bool released = false;
    int orderFronts = 0;
    QString label;
    QStringList announcements;
};

/// A panel that records instead of showing. Animations end at once; a fade leaves the panel visible until the
/// test calls finishFade (as a real fade ends later).
class FakePanel final : public PreviewWindow {
public:
    FakePanel(std::shared_ptr<PanelRecord> record, QWidget* content)
        : m_record(std::move(record))
        , m_content(content)
    {
    }
    QRectF frame() const override { return m_record->frame; }
    bool isVisible() const override { return m_record->visible; }
    double alpha() const override { return m_record->alpha; }
    void setFrame(const QRectF& f) override
    {
        m_record->frame = f;
        // Cleared so that the flag tells whether the latest frame came from animate or was set
        // directly.
        m_record->animated = false;
    }
    void setAlpha(double a) override { m_record->alpha = a; }
    void orderFront() override
    {
        m_record->visible = true;
        ++m_record->orderFronts;
    }
    void orderOut() override { m_record->visible = false; }
    void animate(const QRectF& f, double a, Async::Duration, bool easeOut) override
    {
        // Frame and alpha take their end values at once and the duration is dropped, so a test can
        // check the target without moving a clock.
        m_record->animatedTo = f;
        m_record->frame = f;
        m_record->alpha = a;
        m_record->animated = true;
        m_record->easeOut = easeOut;
    }
    void fadeOut(Async::Duration) override { m_record->fading = true; }
    void setAccessibilityLabel(const QString& label) override { m_record->label = label; }
    void announce(const QString& text) override { m_record->announcements.append(text); }
    QWidget* content() const override { return m_content.get(); }
    void deleteWhenHidden() override
    {
        // The record is written first because no member may be touched after the delete. The owner
        // must have released its unique_ptr by now, or the panel would be destroyed twice. The
        // content widget goes with the panel.
        m_record->released = true;
        delete this;
    }

private:
    std::shared_ptr<PanelRecord> m_record;
    std::unique_ptr<QWidget> m_content;
};

class FakePanels final : public PreviewPanelFactory {
public:
    std::vector<std::shared_ptr<PanelRecord>> made;
    // Borrowed pointers: the panel owns the widget, so an entry is valid only as long as its panel
    // lives.
    std::vector<QWidget*> contents;

    std::unique_ptr<PreviewWindow> makePanel(const QSize& size, QWidget* content) override
    {
        auto record = std::make_shared<PanelRecord>();
        record->frame = QRectF(QPointF(0, 0), QSizeF(size));
        // Both lists grow together, so the same index in made and contents means the same panel,
        // in order of creation.
        made.push_back(record);
        contents.push_back(content);
        return std::make_unique<FakePanel>(record, content);
    }
};
