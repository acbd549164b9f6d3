#pragma once

#include "PostCaptureKit/PreviewScreens.h"

class QScreen;

/// The desktop's displays through Qt, converted to screen space by the one coordinate adapter.
class SystemPreviewScreens final : public PreviewScreens {
    Q_OBJECT
public:
    explicit SystemPreviewScreens(QObject* parent = nullptr);

    QList<PreviewScreen> screens() const override;
    std::optional<quint32> pointerDisplayID() const override;
    bool reduceMotion() const override;
    bool canFade() const override;
    QRect toDesktop(const QRectF& screenRect) const override;
    QRectF fromDesktop(const QRect& desktopRect) const override;

private:
    void watch(QScreen* screen);
};
