#pragma once

#include "OverlayKit/LoupeLayout.h"
#include "OverlayKit/OverlayPanel.h"

#include <QMetaObject>

#include <map>

/// One overlay panel and view per display, made ahead of the first capture and kept for reuse, following display
/// changes, so that showing the overlay never has to build windows. GUI thread only.
class OverlayPanelPool {
public:
    static OverlayPanelPool& shared();

    /// A panel for display `displayID` at `frame` (global points): the pooled one when it is idle, else a new one
    /// (stored only when the display has none yet).
    OverlayPanel* panel(quint32 displayID, const LoupeLayout& loupe, bool live, const QRectF& frame);
    void prewarm(const LoupeLayout& loupe);
    void startObserving();

    /// Deletes the pooled panels not shown; done when the application is about to quit, while widgets may still go.
    void clear();

    bool contains(quint32 displayID) const { return m_entries.count(displayID) != 0; }
    OverlayPanel* pooled(quint32 displayID) const;

private:
    OverlayPanel* make(quint32 displayID, const LoupeLayout& loupe, const QRectF& frame);
    void screensChanged();

    std::map<quint32, OverlayPanel*> m_entries;
    bool m_observing = false;
};
