/*
 * Creates an accessible element with no QObject behind it, registers it with Qt and reports it as
 * shown. The element keeps the id of the one it speaks for and derives its parent, window and
 * rectangle from that on demand. A static id remembers the last registered element, which is
 * deleted when the next announcement arrives.
 */
#include "Platform/Panels/Announcement.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QRect>

namespace Panels {

namespace {

/// A passing alert: a name and a role, inside the element it speaks for, with nothing under it.
class AnnouncementElement final : public QAccessibleInterface {
public:
    AnnouncementElement(const QString& text, QAccessible::Id within)
        : m_text(text)
        , m_within(within)
    {
    }

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QAccessibleInterface* within = parent();
        return within ? within->window() : nullptr;
    }
    // Looked up each time: the element it speaks for may be gone while a reader still holds the alert.
    QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(m_within); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override
    {
        // Name and description both give the text; other kinds, such as value or help, come back
        // empty.
        return type == QAccessible::Name || type == QAccessible::Description ? m_text : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        QAccessibleInterface* within = parent();
        return within ? within->rect() : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::AlertMessage; }
    QAccessible::State state() const override { return {}; }

private:
    QString m_text;
    QAccessible::Id m_within;
};

} // namespace

void announce(QAccessibleInterface* within, const QString& text, const AccessibilityPost& post)
{
    // Returns before the previous alert is deleted, so an empty text leaves that one answerable.
    if (!within || text.isEmpty())
        return;
    static QAccessible::Id last = 0;
    // The id is looked up first because the element may already have left Qt's cache.
    if (last && QAccessible::accessibleInterface(last))
        QAccessible::deleteAccessibleInterface(last);
    auto* element = new AnnouncementElement(text, QAccessible::uniqueId(within));
    // From here on Qt's cache manages the element's lifetime, which is why nothing here deletes
    // the pointer directly.
    last = QAccessible::registerAccessibleInterface(element);
    // The event lives on the stack: `post` must copy what it wants to keep before it returns.
    QAccessibleEvent event(element, QAccessible::ObjectShow);
    if (post)
        post(&event);
    else
        QAccessible::updateAccessibility(&event);
}

} // namespace Panels
