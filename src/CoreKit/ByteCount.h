#pragma once

#include <QString>

/// A byte count as log lines and views show it: decimal units (1 KB = 1,000 bytes), "Zero KB" for nothing, whole
/// bytes and kilobytes, one decimal of megabytes and two of larger units, trailing zeros dropped ("1 byte",
/// "999 bytes", "2 KB", "1.5 MB", "1.23 GB").
QString formatByteCount(qint64 bytes);
