#pragma once

#include <QLabel>

/// What assistive technology leaves out: pictures that only decorate (an app's icon beside its name, a status
/// symbol beside its text) and windows that only echo what another one says. Qt has no "hidden" flag for an
/// element, so such a widget is exposed as an element without role, name or children and in the invisible state,
/// which screen readers skip as they skip anything not showing.
namespace Decorative {

/// The dynamic property that marks a widget of one of the app's own classes (one with Q_OBJECT) as decorative.
inline constexpr const char* property = "accessibilityHidden";

/// Marks `widget`, an instance of one of the app's own classes, as decorative.
void hide(QWidget* widget);

} // namespace Decorative

/// A label that shows a picture or a symbol only to the eye.
class DecorativeImage final : public QLabel {
    Q_OBJECT
public:
    explicit DecorativeImage(QWidget* parent = nullptr);
};
