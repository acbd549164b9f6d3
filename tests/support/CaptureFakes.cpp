// Gives moc a translation unit for the fakes' QObjects.
#include "support/CaptureFakes.h"
