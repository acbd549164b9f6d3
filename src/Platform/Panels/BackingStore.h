#pragma once

class QBackingStore;
class QSize;

namespace Panels {

/// Makes the buffer a window's frames are drawn into (memory shared with the X server, new for each window) at
/// `size` now and makes its pages ready for writing (`Memory::populate`): the first frame, which would otherwise take
/// a page fault for every 4 KB of it, is drawn into memory that is there. On virtual machines those faults cost more
/// than the drawing. For the time a window manager takes to map a window that was just shown; a store already made
/// at that size stays as it is, its pixels untouched.
void prepareBackingStore(QBackingStore* store, const QSize& size);

} // namespace Panels
