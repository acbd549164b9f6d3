#include "ZevizuZur/EditorDefaults.h"

#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/JsonReader.h"
#include "ZevizuZur/JsonText.h"
#include "ZevizuZur/TolerantDecoding.h"

QJsonObject EditorDefaults::toJson() const
{
    return {
        { QStringLiteral("color"), color.toJson() },
        { QStringLiteral("highlightColor"), highlightColor.toJson() },
        { QStringLiteral("highlightWidth"), highlightWidth.rawValue() },
        { QStringLiteral("lineWidth"), lineWidth.rawValue() },
        { QStringLiteral("textSize"), textSize.rawValue() },
        { QStringLiteral("textStyle"), textStyle.rawValue() },
        { QStringLiteral("background"), background.toJson() },
    };
}

EditorDefaults EditorDefaults::fromJson(const JsonReader& json)
{
    const EditorDefaults builtIn;
    EditorDefaults result;
    const auto color = [](const JsonReader& value) { return std::optional(AnnotationColor::fromJson(value)); };
    const auto width = [](const JsonReader& value) { return LineWidth::fromRawValue(value.integer()); };
    result.color = TolerantDecoding::member(json, QStringLiteral("color"), builtIn.color, color);
    result.highlightColor = TolerantDecoding::member(json, QStringLiteral("highlightColor"), builtIn.highlightColor, color);
    result.highlightWidth = TolerantDecoding::member(json, QStringLiteral("highlightWidth"), builtIn.highlightWidth, width);
    result.lineWidth = TolerantDecoding::member(json, QStringLiteral("lineWidth"), builtIn.lineWidth, width);
    result.textSize = TolerantDecoding::member(json, QStringLiteral("textSize"), builtIn.textSize,
        [](const JsonReader& value) { return TextSize::fromRawValue(value.integer()); });
    result.textStyle = TolerantDecoding::member(json, QStringLiteral("textStyle"), builtIn.textStyle,
        [](const JsonReader& value) { return TextStyle::fromRawValue(value.string()); });
    result.background = TolerantDecoding::member(json, QStringLiteral("background"), builtIn.background,
        [](const JsonReader& value) { return std::optional(BackgroundDefaults::fromJson(value)); });
    return result;
}

QByteArray EditorDefaults::encoded() const
{
    return JsonText::write(toJson(), QJsonDocument::Compact);
}

std::optional<EditorDefaults> EditorDefaults::decoded(const QByteArray& bytes)
{
    try {
        const JsonReader json(JsonText::parse(bytes), QString());
        if (!json.value().isObject())
            return std::nullopt;
        return fromJson(json);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
