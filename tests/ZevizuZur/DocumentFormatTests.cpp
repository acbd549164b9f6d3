/*
 * Pins down the JSON form of a document in both directions: what the decoder accepts, which error
 * it raises and at which path, and the exact bytes the encoder writes. The reading tests start
 * from one full version-2 document, change a single member through the helpers, and decode the
 * result; each case names its outcome as one of three types, and a visitor compares that with what
 * happened. The writing tests cover round trips, the layout of the text and the refusal of numbers
 * that JSON cannot hold. Array positions in the full document are part of the cases, since both
 * the helpers and the expected error paths refer to them.
 */
#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/DocumentError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <variant>

namespace {

// The cases below spell this id in several ways. The decoder takes the hyphenated form in upper or
// lower case; braces, missing hyphens and digits outside ASCII make it corrupt data.
const QUuid idA = QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));

// A version-2 document with one annotation of every kind and a gradient background, as compact JSON objects
// so that each case can change one member.
QJsonObject style()
{
    return QJsonObject { { "color", QJsonObject { { "red", 0.96 }, { "green", 0.18 }, { "blue", 0.2 }, { "alpha", 1 } } },
        { "lineWidth", 4 } };
}

// Adds the members that every kind has to the ones special to `type`. The id is new on each call,
// so two calls of fullDocument() do not give the same bytes.
QJsonObject annotation(const char* type, QJsonObject keys)
{
    keys["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    keys["type"] = type;
    keys["style"] = style();
    return keys;
}

QJsonObject rect(double x, double y, double w, double h)
{
    return { { "x", x }, { "y", y }, { "width", w }, { "height", h } };
}

QJsonObject point(double x, double y)
{
    return { { "x", x }, { "y", y } };
}

// Keep the order of the annotations: cases address them by index, such as 2 for the line, 4 for
// the text, 5 for the counter and 6 for the highlight. A new kind belongs at the end, and the
// count of 9 checked below must grow with it.
QJsonObject fullDocument()
{
    const QJsonArray annotations {
        annotation("rectangle", { { "rect", rect(1, 2, 3, 4) } }),
        annotation("ellipse", { { "rect", rect(1, 2, 3, 4) } }),
        annotation("line", { { "from", point(0, 0) }, { "to", point(5, 5) } }),
        annotation("arrow", { { "from", point(0, 0) }, { "to", point(5, 5) } }),
        annotation("text", { { "origin", point(3, 3) }, { "string", "Hi\nthere" }, { "fontSize", 40 }, { "textStyle", "background" } }),
        annotation("counter", { { "center", point(9, 9) }, { "number", 3 }, { "fontSize", 40 } }),
        annotation("highlight", { { "points", QJsonArray { point(0, 0), point(1, 1) } } }),
        annotation("pixelate", { { "rect", rect(1, 2, 3, 4) } }),
        annotation("blur", { { "rect", rect(1, 2, 3, 4) } }),
    };
    const QJsonObject stop0 { { "color", style()["color"] }, { "location", 0 } };
    const QJsonObject stop1 { { "color", style()["color"] }, { "location", 1 } };
    const QJsonObject background { { "fill", QJsonObject { { "type", "gradient" }, { "stops", QJsonArray { stop0, stop1 } }, { "angle", 135 } } },
        { "padding", 128 }, { "cornerRadius", 24 },
        { "shadow", QJsonObject { { "blur", 64 }, { "offset", point(0, 24) }, { "opacity", 0.24 } } },
        { "aspectRatio", QJsonObject { { "width", 16 }, { "height", 9 } } } };
    return { { "version", 2 }, { "imageSize", QJsonObject { { "width", 800 }, { "height", 600 } } }, { "scale", 2 },
        { "crop", rect(10, 10, 100, 100) }, { "annotations", annotations }, { "background", background } };
}

// Compact output has no spaces, which the cases that replace text such as "scale":2 rely on. With
// indented output the search would find nothing and the document would stay unchanged.
QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every call builds a new document, so a change made for one case cannot reach another.
QByteArray changed(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject object = fullDocument();
    change(object);
    return bytes(object);
}

/// Changes annotation `index` of the full document.
QByteArray changedAnnotation(int index, const std::function<void(QJsonObject&)>& change)
{
    // toArray() and toObject() return copies, so the changed annotation has to be put back into
    // the array and the array back into the document. Without either step the change would be lost
    // and the case would decode the unchanged document.
    return changed([&](QJsonObject& document) {
        QJsonArray annotations = document["annotations"].toArray();
        QJsonObject a = annotations[index].toObject();
        change(a);
        annotations[index] = a;
        document["annotations"] = annotations;
    });
}

// Like changedAnnotation, writes the changed copy back into the document.
QByteArray changedBackground(const std::function<void(QJsonObject&)>& change)
{
    return changed([&](QJsonObject& document) {
        QJsonObject background = document["background"].toObject();
        change(background);
        document["background"] = background;
    });
}

// The document must decode. The default check accepts whatever was read, for cases where decoding
// at all is the point.
struct Reads {
    std::function<void(const AnnotationDocument&)> check = [](const AnnotationDocument&) {};
};
// The whole error is compared, including what it carries, such as the version number 3 or the
// unknown name "Rectangle".
struct FailsWith {
    DocumentError error;
};
// The path joins member names with dots and puts array positions in brackets, as in
// annotations[5].number. It is empty when the fault lies in the text itself or in the outermost
// value.
struct FailsDecoding {
    DecodingError::Kind kind;
    QString path;
};
using Outcome = std::variant<Reads, FailsWith, FailsDecoding>;

} // namespace

// An annotation's type alone decides which members are read: a line that also has a rect is still
// a line, but one without its "to" member fails. Names are matched exactly, so "Rectangle" is an
// unknown kind.
TEST(DocumentFormat, ReadsDamagedAndOddDocumentsAsTheFormatSays)
{
    // Nesting this deep must end in a decoding error; a parser that recursed without a limit would
    // run out of stack.
    QByteArray deep(100000, '[');
    deep += QByteArray(100000, ']');
    // The version is judged before the rest, so version 3 reports a newer version although its
    // imageSize is junk. Version 1 knows no background, so that key may be present, broken or
    // absent and the result has none. Version 2 needs both the crop and the background key: null
    // means there is none, while a missing key is an error.
    const struct {
        const char* name;
        // Some inputs are edited as text because a QJsonObject cannot produce them: 1e400
        // overflows a double, NaN would be written as null, and 2.0 would come out as 2. An
        // overflowing number is refused even under an unknown key, so the whole text is checked
        // and not just the members the model uses. The counter number 2^62 + 1 must arrive digit
        // for digit; read through a double it would become 2^62.
        QByteArray json;
        // The kinds of decoding error divide up like this: keyNotFound for an absent member,
        // valueNotFound for null where a value is needed, typeMismatch for the wrong JSON type,
        // and dataCorrupted for text that does not parse or a value of the right type that cannot
        // be used, such as 2.5 for a whole number.
        Outcome outcome;
    } cases[] = {
        { "the full document", bytes(fullDocument()), Reads { [](const AnnotationDocument& d) {
              EXPECT_EQ(d.annotations.size(), 9);
              // Guards the dereference on the next line. It leaves only this lambda, so the
              // remaining cases still run.
              ASSERT_TRUE(d.background);
              EXPECT_EQ(d.background->aspectRatio, (AspectRatio { 16, 9 }));
              EXPECT_EQ(d.annotations[4].shape.text()->style, TextStyle::background);
              EXPECT_EQ(d.annotations[5].shape.counter()->number, 3);
          } } },
        { "not JSON", "{\"version\": 2,", FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "empty", "", FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "an array", "[1, 2]", FailsDecoding { DecodingError::Kind::typeMismatch, "" } },
        { "invalid UTF-8", "{\"version\": 2, \"x\": \"\xff\xfe\"}", FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "100,000 nested arrays", deep, FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "version 3 with junk", "{\"version\": 3, \"imageSize\": \"junk\"}", FailsWith { DocumentError::newerVersion(3) } },
        { "version as text", changed([](auto& d) { d["version"] = "2"; }), FailsDecoding { DecodingError::Kind::typeMismatch, "version" } },
        { "version 2.5", changed([](auto& d) { d["version"] = 2.5; }), FailsDecoding { DecodingError::Kind::dataCorrupted, "version" } },
        { "version 2^63", "{\"version\": 9223372036854775808}", FailsDecoding { DecodingError::Kind::dataCorrupted, "version" } },
        { "version 2.0 is 2", QByteArray(bytes(fullDocument())).replace("\"version\":2", "\"version\":2.0"), Reads {} },
        { "version missing", changed([](auto& d) { d.remove("version"); }), FailsDecoding { DecodingError::Kind::keyNotFound, "version" } },
        { "version 1 with a background", changed([](auto& d) { d["version"] = 1; }),
            Reads { [](const AnnotationDocument& d) { EXPECT_FALSE(d.background); } } },
        { "version 1 with a broken background", changed([](auto& d) { d["version"] = 1; d["background"] = "junk"; }), Reads {} },
        { "version 1 without a background key", changed([](auto& d) { d["version"] = 1; d.remove("background"); }), Reads {} },
        { "crop key missing", changed([](auto& d) { d.remove("crop"); }), FailsDecoding { DecodingError::Kind::keyNotFound, "crop" } },
        { "crop null", changed([](auto& d) { d["crop"] = QJsonValue(); }),
            Reads { [](const AnnotationDocument& d) { EXPECT_FALSE(d.crop); } } },
        { "background key missing", changed([](auto& d) { d.remove("background"); }),
            FailsDecoding { DecodingError::Kind::keyNotFound, "background" } },
        { "background null", changed([](auto& d) { d["background"] = QJsonValue(); }),
            Reads { [](const AnnotationDocument& d) { EXPECT_FALSE(d.background); } } },
        { "scale null", changed([](auto& d) { d["scale"] = QJsonValue(); }), FailsDecoding { DecodingError::Kind::valueNotFound, "scale" } },
        { "Rectangle", changedAnnotation(0, [](auto& a) { a["type"] = "Rectangle"; }),
            FailsWith { DocumentError::unknownAnnotation(QStringLiteral("Rectangle")) } },
        { "fill radial", changedBackground([](auto& b) { b["fill"] = QJsonObject { { "type", "radial" } }; }),
            FailsWith { DocumentError::unknownFill(QStringLiteral("radial")) } },
        { "solid fill", changedBackground([](auto& b) { b["fill"] = QJsonObject { { "type", "solid" }, { "color", style()["color"] } }; }),
            Reads { [](const AnnotationDocument& d) { EXPECT_TRUE(d.background->fill.solidColor()); } } },
        { "aspect ratio key missing", changedBackground([](auto& b) { b.remove("aspectRatio"); }),
            FailsDecoding { DecodingError::Kind::keyNotFound, "background.aspectRatio" } },
        { "aspect ratio 1.5 wide", changedBackground([](auto& b) { b["aspectRatio"] = QJsonObject { { "width", 1.5 }, { "height", 1 } }; }),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "background.aspectRatio.width" } },
        { "counter number 2.5", changedAnnotation(5, [](auto& a) { a["number"] = 2.5; }),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "annotations[5].number" } },
        { "counter number 2^62 + 1 exactly", R"({"version":2,"imageSize":{"width":1,"height":1},"scale":1,"crop":null,"background":null,)"
            R"("annotations":[{"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","type":"counter","number":4611686018427387905,)"
            R"("center":{"x":0,"y":0},"fontSize":1,"style":{"color":{"red":0,"green":0,"blue":0,"alpha":1},"lineWidth":1}}]})",
            Reads { [](const AnnotationDocument& d) { EXPECT_EQ(d.annotations[0].shape.counter()->number, 4611686018427387905LL); } } },
        { "1e400", QByteArray(bytes(fullDocument())).replace("\"scale\":2", "\"scale\":1e400"),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "1e400 under an unknown key", QByteArray(bytes(fullDocument())).replace("\"scale\":2", "\"scale\":2,\"extra\":-1e400"),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "NaN", QByteArray(bytes(fullDocument())).replace("\"scale\":2", "\"scale\":NaN"),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "" } },
        { "braced id", changedAnnotation(2, [](auto& a) { a["id"] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"; }),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "annotations[2].id" } },
        { "id without hyphens", changedAnnotation(2, [](auto& a) { a["id"] = "0F1E2D3C4B5A69788796A5B4C3D2E1F0"; }),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "annotations[2].id" } },
        { "id with Arabic-Indic digits", changedAnnotation(2, [](auto& a) { a["id"] = QStringLiteral("\u0660F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"); }),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "annotations[2].id" } },
        { "lower-case id", changedAnnotation(2, [](auto& a) { a["id"] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"; }),
            Reads { [](const AnnotationDocument& d) { EXPECT_EQ(d.annotations[2].id, idA); } } },
        { "a line with a rect", changedAnnotation(2, [](auto& a) { a["rect"] = rect(0, 0, 1, 1); }),
            Reads { [](const AnnotationDocument& d) { EXPECT_EQ(d.annotations[2].shape.kind(), AnnotationShape::Kind::line); } } },
        { "a line without its end", changedAnnotation(2, [](auto& a) { a.remove("to"); }),
            FailsDecoding { DecodingError::Kind::keyNotFound, "annotations[2].to" } },
        { "empty points", changedAnnotation(6, [](auto& a) { a["points"] = QJsonArray(); }),
            Reads { [](const AnnotationDocument& d) { EXPECT_TRUE(d.annotations[6].shape.points()->isEmpty()); } } },
        { "textStyle bold", changedAnnotation(4, [](auto& a) { a["textStyle"] = "bold"; }),
            FailsDecoding { DecodingError::Kind::dataCorrupted, "annotations[4].textStyle" } },
        { "colour without alpha", changedAnnotation(1, [](auto& a) {
              // The colour sits two levels down in copies, so it is written back from the inside
              // out: colour into style, then style into the annotation.
              QJsonObject s = style(); QJsonObject c = s["color"].toObject(); c.remove("alpha"); s["color"] = c; a["style"] = s; }),
            FailsDecoding { DecodingError::Kind::keyNotFound, "annotations[1].style.color.alpha" } },
        { "a stop out of order still reads", changedBackground([](auto& b) {
              // Swapping the stops makes their locations run 1, 0. Decoding checks the form of the
              // data and not its sense, so the document reads and isValid() is what reports the
              // background.
              QJsonObject fill = b["fill"].toObject(); QJsonArray stops = fill["stops"].toArray();
              fill["stops"] = QJsonArray { stops[1], stops[0] }; b["fill"] = fill; }),
            Reads { [](const AnnotationDocument& d) { EXPECT_FALSE(d.background->isValid()); } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda is compiled once for each outcome type. The tests on T must be `if
        // constexpr`, because `check`, `error` and `kind` each exist in just one of the types and
        // a plain `if` would not compile.
        std::visit(
            [&](const auto& expected) {
                using T = std::decay_t<decltype(expected)>;
                // Each way out, a document or one of the two error types, passes only if it is the
                // way the case expects. An exception of another type is not caught here and ends
                // the test, skipping the later cases.
                try {
                    const AnnotationDocument document = AnnotationDocument::decodeJSON(c.json);
                    if constexpr (std::is_same_v<T, Reads>)
                        expected.check(document);
                    else
                        ADD_FAILURE() << "read a document";
                } catch (const DocumentError& e) {
                    if constexpr (std::is_same_v<T, FailsWith>)
                        EXPECT_EQ(e, expected.error) << e.what();
                    else
                        ADD_FAILURE() << e.what();
                } catch (const DecodingError& e) {
                    if constexpr (std::is_same_v<T, FailsDecoding>) {
                        EXPECT_EQ(e.kind(), expected.kind) << e.what();
                        // The path is compared as well as the kind, so a case cannot pass because
                        // some other member failed first.
                        EXPECT_EQ(e.codingPath(), expected.path) << e.what();
                    } else {
                        ADD_FAILURE() << e.what();
                    }
                }
            },
            c.outcome);
    }
}

TEST(DocumentFormat, RoundTripsEqualAndRepeatsItsBytes)
{
    const AnnotationDocument first = AnnotationDocument::decodeJSON(bytes(fullDocument()));
    const QByteArray encoded = first.encodedJSON();
    const AnnotationDocument second = AnnotationDocument::decodeJSON(encoded);
    EXPECT_TRUE(first == second);
    // Encoding what was just decoded must give the same bytes, so the output cannot depend on how
    // the document came about.
    EXPECT_EQ(second.encodedJSON(), encoded);

    // Numbers at the edges of their types: 5e-324 is the smallest positive double,
    // 1.7976931348623157e308 the largest, and 0.1 + 0.2 needs 17 digits to survive as text.
    // Equality is exact, so losing the last bit of one of them fails the test. The green of 2 also
    // shows that colours are not clamped on the way through.
    AnnotationDocument extremes(QSizeF(1, 1), 5e-324, std::nullopt,
        { Annotation { idA, AnnotationShape::counter({ 0.1 + 0.2, -1e300 }, std::numeric_limits<qint64>::min(), 1.7976931348623157e308),
            AnnotationStyle { { -0.0, 2, 1e-310, 1 }, 0 } } });
    EXPECT_TRUE(AnnotationDocument::decodeJSON(extremes.encodedJSON()) == extremes);

    AnnotationDocument empty(QSizeF(4, 3), 1, std::nullopt, {});
    const QJsonObject written = QJsonDocument::fromJson(empty.encodedJSON()).object();
    // A missing key would read as undefined, which is not null, so this also proves that the key
    // is there. Leaving it out would produce a document that the decoder refuses.
    EXPECT_TRUE(written["crop"].isNull());
    EXPECT_TRUE(written["background"].isNull());
    EXPECT_TRUE(written.contains("crop") && written.contains("background"));
}

TEST(DocumentFormat, WritesSortedKeysUpperCaseIdsAndAbsoluteRectangleSizes)
{
    // The rectangle is stored with width -4. The file gets the absolute size 4 with x still 10,
    // the origin as stored and not the left edge at 6.
    const AnnotationDocument document(QSizeF(40, 30), 2, QRectF(1, 2, 3, 4),
        { Annotation { idA, AnnotationShape::rectangle({ 10, 10, -4, 6 }), AnnotationStyle { { 1, 0.5, 0, 1 }, 8 } } });
    // Keys are in alphabetical order at every level, indents are four spaces, whole numbers have
    // no decimal point, and the text ends with a newline. That last newline is part of the
    // expected bytes, so the closing delimiter must stay on a line of its own.
    const QByteArray expected = R"({
    "annotations": [
        {
            "id": "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
            "rect": {
                "height": 6,
                "width": 4,
                "x": 10,
                "y": 10
            },
            "style": {
                "color": {
                    "alpha": 1,
                    "blue": 0,
                    "green": 0.5,
                    "red": 1
                },
                "lineWidth": 8
            },
            "type": "rectangle"
        }
    ],
    "background": null,
    "crop": {
        "height": 4,
        "width": 3,
        "x": 1,
        "y": 2
    },
    "imageSize": {
        "height": 30,
        "width": 40
    },
    "scale": 2,
    "version": 2
}
)";
    EXPECT_EQ(document.encodedJSON(), expected);
}

TEST(DocumentFormat, RefusesToEncodeNaNOrInfinity)
{
    // JSON has no way to write these values, and Qt would turn them into null, so the encoder has
    // to raise an error instead.
    const double inf = std::numeric_limits<double>::infinity();
    // Each case puts one such number at a different depth, and the expected path names the exact
    // member, down to a component of a colour.
    const struct {
        const char* name;
        std::function<void(AnnotationDocument&)> change;
        const char* path;
    } cases[] = {
        { "NaN scale", [](auto& d) { d.scale = std::nan(""); }, "scale" },
        { "infinite crop", [&](auto& d) { d.crop = QRectF(0, 0, inf, 1); }, "crop.width" },
        { "NaN colour", [](auto& d) { d.annotations[0].style.color.red = std::nan(""); }, "annotations[0].style.color.red" },
        { "infinite shadow", [&](auto& d) {
              // The other members of a default background are finite, so the blur is the one that
              // must be reported.
              Background b;
              b.shadow.blur = -inf;
              d.background = b;
          }, "background.shadow.blur" },
    };
    for (const auto& c : cases) {
        // Built anew for each case with finite numbers throughout, so the change is the only
        // reason encoding can fail.
        AnnotationDocument document(QSizeF(1, 1), 1, std::nullopt,
            { Annotation { idA, AnnotationShape::line({ 0, 0 }, { 1, 1 }), AnnotationStyle { {}, 1 } } });
        c.change(document);
        try {
            // The returned bytes are of no interest: getting past this call at all is the failure.
            document.encodedJSON();
            ADD_FAILURE() << c.name << " encoded";
        } catch (const EncodingError& e) {
            EXPECT_EQ(e.codingPath(), QString::fromLatin1(c.path)) << c.name;
        }
    }
}
