/*
 * Turns the remembered editor choices into JSON bytes and back through one table of fields. Both
 * directions walk the same table, so a key or a value's form is set in a single place. Writing
 * takes each member's JSON or raw value; reading goes through a wrapper that turns a bad member
 * into none, while bytes that fail to parse reject the whole result.
 */
#include "ZevizuZur/EditorDefaults.h"

#include "CoreKit/JsonFields.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/JsonReader.h"
#include "ZevizuZur/JsonText.h"

namespace {

/// A member read as the editor's values read themselves: null, a missing key and whatever fails to read (a
/// `DecodingError`) give none, so the member keeps its built-in value and the others are still read.
template <typename Write, typename Read> auto tolerant(Write write, Read read)
{
    return JsonFields::custom(std::move(write), [read = std::move(read)](const QJsonValue& value) {
        using Result = decltype(read(std::declval<const JsonReader&>()));
        // Result has to be an optional-like type, since its default value stands for "none" here
        // and in the handler below.
        if (value.isUndefined() || value.isNull())
            return Result();
        try {
            return read(JsonReader(value, QString()));
        } catch (const DecodingError&) {
            return Result();
        }
    });
}

const auto& editorFields()
{
    using JsonFields::field;
    using D = EditorDefaults;
    // fromJson returns a plain color, so it is wrapped in an optional to give the reader an empty
    // state to fall back on.
    const auto color = tolerant([](const AnnotationColor& c) { return c.toJson(); },
        [](const JsonReader& value) { return std::optional(AnnotationColor::fromJson(value)); });
    const auto width = tolerant([](LineWidth w) { return w.rawValue(); },
        [](const JsonReader& value) { return LineWidth::fromRawValue(value.integer()); });
    // Built on the first call and shared afterwards, which is why a reference to it can be
    // returned.
    static const auto table
        = std::make_tuple(field("color", &D::color, color), field("highlightColor", &D::highlightColor, color),
            field("highlightWidth", &D::highlightWidth, width), field("lineWidth", &D::lineWidth, width),
            field("textSize", &D::textSize,
                tolerant([](TextSize s) { return s.rawValue(); },
                    [](const JsonReader& value) { return TextSize::fromRawValue(value.integer()); })),
            field("textStyle", &D::textStyle,
                tolerant([](TextStyle s) { return s.rawValue(); },
                    [](const JsonReader& value) { return TextStyle::fromRawValue(value.string()); })),
            field("background", &D::background,
                tolerant([](const BackgroundDefaults& b) { return b.toJson(); },
                    [](const JsonReader& value) { return std::optional(BackgroundDefaults::fromJson(value)); })));
    return table;
}

} // namespace

QByteArray EditorDefaults::encoded() const
{
    return JsonText::write(JsonFields::write(*this, editorFields()), QJsonDocument::Compact);
}

std::optional<EditorDefaults> EditorDefaults::decoded(const QByteArray& bytes)
{
    // Member failures are already absorbed by the table, so this handler serves the parse. For
    // example `[1]` parses but is no object and gives none, while `{}` gives all the built-in
    // values.
    try {
        const QJsonValue json = JsonText::parse(bytes);
        if (!json.isObject())
            return std::nullopt;
        return JsonFields::read<EditorDefaults>(json.toObject(), editorFields());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
