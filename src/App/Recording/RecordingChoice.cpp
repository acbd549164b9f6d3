#include "App/Recording/RecordingChoice.h"

#include "Platform/Screen/ScreenCoordinates.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace Coordinates = Screen::ScreenCoordinates;

namespace RecordingChoice {

QString choiceDescription(const SelectionOverlay::Choice& choice)
{
    switch (choice.kind) {
    case SelectionOverlay::Choice::Kind::area:
        return QStringLiteral("an area");
    case SelectionOverlay::Choice::Kind::window:
        return QStringLiteral("the zone of window %1").arg(choice.window.id);
    case SelectionOverlay::Choice::Kind::display:
        return QStringLiteral("a whole display");
    }
    return {};
}

std::optional<quint32> displayID(const QScreen* screen)
{
    return screen ? Coordinates::displayID(screen) : std::nullopt;
}

QList<RecordingTarget::Display> displays()
{
    QList<RecordingTarget::Display> result;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    // X11 has one scale for the whole desktop.
    const double scale = Coordinates::pointPixelScale();
    for (QScreen* screen : QGuiApplication::screens())
        if (const std::optional<quint32> id = displayID(screen))
            result.append(RecordingTarget::Display { *id, Coordinates::displayFrame(screen), scale });
    return result;
}

} // namespace RecordingChoice
