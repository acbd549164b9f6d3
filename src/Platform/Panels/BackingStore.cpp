#include "Platform/Panels/BackingStore.h"

#include "Platform/Memory/ZeroedPages.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>

namespace Panels {

void prepareBackingStore(QBackingStore* store, const QSize& size)
{
    if (!store)
        return;
    store->resize(size);
    const QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(device);
    // Not bits(): that could copy the image. Its pixels are not changed.
    Memory::populate(const_cast<uchar*>(image->constBits()), std::size_t(image->sizeInBytes()));
}

} // namespace Panels
