#pragma once

#include "ClipboardKit/ClipboardHistory.h"
#include "Platform/Vision/VisionEngine.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

/// Turns a clipboard image into searchable text: its recognized lines, then the payloads of its barcodes and QR
/// codes, one per line. Holds no state of its own; calls are independent and may overlap.
class ClipboardImageReader final : public ClipboardImageReading {
public:
    explicit ClipboardImageReader(std::shared_ptr<Vision::Engine> engine = Vision::systemEngine());

    /// None when the bytes are no image (or claim more pixels than an outside image may have) or the text
    /// recognition fails; otherwise the text, possibly empty. Only the first frame of an animation is read; the
    /// bytes are decoded on a worker thread.
    QCoro::Task<std::optional<QString>> recognizeText(QByteArray bytes) override;
    /// The same for an image already decoded.
    QCoro::Task<std::optional<QString>> recognizeImage(QImage image) const;

    /// The first frame of image-file bytes, its header's pixel size checked before anything is decoded.
    static std::optional<QImage> firstFrame(const QByteArray& bytes);

private:
    std::shared_ptr<Vision::Engine> m_engine;
};
