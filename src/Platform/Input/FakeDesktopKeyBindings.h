#pragma once

#include "Platform/Input/DesktopKeyBindings.h"

#include <QHash>

namespace Input {

/// The desktop's settings for tests: `titles` plays what they call the function on each shortcut. Part of
/// PlatformFakes, which only tests link.
class FakeDesktopKeyBindings final : public DesktopKeyBindings {
public:
    QHash<Shortcut, QString> titles;

    std::optional<QString> screenshotTitle(const Shortcut& shortcut) override
    {
        const auto it = titles.constFind(shortcut);
        return it == titles.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
};

} // namespace Input
