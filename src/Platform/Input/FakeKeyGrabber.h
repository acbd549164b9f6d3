#pragma once

#include "Platform/Input/KeyGrabber.h"

#include <QHash>
#include <QSet>

namespace Input {

/// A key grabber without a display, for tests: `heldElsewhere` plays the other programs' grabs and `press`
/// plays the user pressing a combination. Part of PlatformFakes, which only tests link.
class FakeKeyGrabber final : public KeyGrabber {
    Q_OBJECT
public:
    using KeyGrabber::KeyGrabber;

    QSet<Shortcut> heldElsewhere;
    /// How many times the other programs' grabs were asked about.
    int probes = 0;

    GrabResult grab(const Shortcut& shortcut) override;
    void ungrab(const Shortcut& shortcut) override;
    bool isHeldByOtherClient(const Shortcut& shortcut) override
    {
        ++probes;
        return heldElsewhere.contains(shortcut);
    }

    bool isGrabbed(const Shortcut& shortcut) const { return m_counts.value(shortcut) > 0; }
    QList<Shortcut> grabbed() const { return m_counts.keys(); }
    /// Delivers a press as the X server would: only grabbed combinations arrive.
    void press(const Shortcut& shortcut);

private:
    QHash<Shortcut, int> m_counts;
};

} // namespace Input
