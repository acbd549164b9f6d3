/*
 * Turns the index's JSON text into clipboard entries in one forward walk. A Scanner holds the
 * cursor and enforces the grammar; an IndexReader on top of it maps members to fields, and its
 * nested readers all move that one cursor, each consuming exactly its own value. Anything doubtful
 * throws Decline from whatever depth, and the public function at the bottom turns that, or a
 * ClipboardDecodingError, into an empty optional, so no partial list gets out. Strings come from
 * the scanner as short-lived views, so they must be copied or compared before the next string is
 * read.
 */
#include "ClipboardKit/ClipboardIndexScan.h"

#include "ClipboardKit/ClipboardJson.h"

#include <QSet>
#include <QString>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

/// Thrown where the text holds anything this reader leaves to the document reader.
struct Decline { };

// Leaving by exception spares the nested readers and member callbacks a result to check; code
// after a failed check can rely on the check having held.
[[noreturn]] void decline()
{
    throw Decline {};
}

bool isNoncharacter(char32_t code)
{
    // The mask clears the lowest bit and everything above 16 bits, so the last two code points of
    // every plane match: 0x1FFFE and 0x1FFFF both give 0xFFFE.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

/// Strict UTF-8: no overlong forms, surrogates, code points past U+10FFFF or noncharacters.
void checkUtf8(std::string_view text)
{
    // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = byte + text.size();
    while (byte != end) {
        const unsigned char lead = *byte;
        if (lead < 0x80) {
            ++byte;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        // The lead ranges already leave out bytes that can't start a valid sequence: 0x80 to 0xBF
        // are continuation bytes, 0xC0 and 0xC1 only start overlong forms, and 0xF5 and up lie
        // past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            decline();
        }
        // Must come before the loop, which would otherwise read past the end when the text stops
        // inside a sequence.
        if (end - byte < length)
            decline();
        for (int i = 1; i < length; ++i) {
            if ((byte[i] & 0xC0) != 0x80)
                decline();
            // Each continuation byte adds six bits. For E2 82 AC the code goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (byte[i] & 0x3F);
        }
        // `least` catches the overlong forms the lead byte can't show: E0 80 80 decodes to 0,
        // below 0x800. The upper bound is still needed for F4, as F4 90 80 80 gives 0x110000.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || isNoncharacter(code))
            decline();
        byte += length;
    }
}

// Three bytes are enough because the one caller passes a code of four hex digits, at most 0xFFFF,
// with surrogates already declined. 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// `real` is set for every number, `whole` only when `integer` is true. Text with a point or an
// exponent is never an integer here, even when its value is whole.
struct Number {
    bool integer = false;
    qint64 whole = 0;
    double real = 0;
};

/// A cursor over the JSON text. Strict JSON only, which the document reader also takes.
class Scanner {
public:
    // Keeps pointers into the text, which must outlive the scanner.
    explicit Scanner(QByteArrayView text)
        : m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }

    // Skips white space and returns the next character without consuming it. The end of the text
    // declines, so after a return `m_p` may be dereferenced.
    char peek()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
        if (m_p == m_end)
            decline();
        return *m_p;
    }

    void expect(char c)
    {
        if (peek() != c)
            decline();
        ++m_p;
    }

    // False means that another character is there, not that the text ended: peek() declines in
    // that case.
    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }

    /// Whether only white space is left.
    bool atEnd()
    {
        // Has its own loop because peek() would decline at the end of the text, which is the good
        // outcome here.
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
        return m_p == m_end;
    }

    /// Consumes `null` when it comes next.
    bool null()
    {
        // One letter decides, since no other JSON value starts with n. When the answer is false
        // the cursor still stands before the value, so the caller can go on to read it.
        if (peek() != 'n')
            return false;
        literal("null");
        return true;
    }

    bool boolean()
    {
        if (peek() == 't') {
            literal("true");
            return true;
        }
        // Anything that doesn't start with t must spell false, so a null, number or string
        // declines here.
        literal("false");
        return false;
    }

    /// The string's UTF-8 bytes, valid until the next string is read.
    std::string_view string()
    {
        expect('"');
        // As long as no escape turns up, the result is a view straight into the JSON text and
        // nothing is copied.
        const char* const start = m_p;
        bool ascii = true;
        for (;;) {
            if (m_p == m_end)
                decline();
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                const std::string_view text(start, size_t(m_p - start));
                ++m_p;
                if (!ascii)
                    checkUtf8(text);
                return text;
            }
            if (c == '\\')
                break;
            // JSON allows control characters in a string only as escapes.
            if (c < 0x20)
                decline();
            ascii = ascii && c < 0x80;
            ++m_p;
        }
        // The cursor rests on the first backslash: the scratch takes what came before it, and the
        // second loop reads the backslash again. This assignment is also what invalidates an
        // earlier view into the scratch.
        m_scratch.assign(start, m_p);
        for (;;) {
            if (m_p == m_end)
                decline();
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"')
                break;
            if (c < 0x20)
                decline();
            if (c != '\\') {
                ascii = ascii && c < 0x80;
                m_scratch += char(c);
                continue;
            }
            if (m_p == m_end)
                decline();
            switch (*m_p++) {
            case '"':
                m_scratch += '"';
                break;
            case '\\':
                m_scratch += '\\';
                break;
            case '/':
                m_scratch += '/';
                break;
            case 'b':
                m_scratch += '\b';
                break;
            case 'f':
                m_scratch += '\f';
                break;
            case 'n':
                m_scratch += '\n';
                break;
            case 'r':
                m_scratch += '\r';
                break;
            case 't':
                m_scratch += '\t';
                break;
            case 'u': {
                // from_chars is given a fixed end four characters on, so these must exist first.
                if (m_end - m_p < 4)
                    decline();
                unsigned code = 0;
                const auto [next, error] = std::from_chars(m_p, m_p + 4, code, 16);
                // from_chars stops quietly at the first character that is no hex digit, so for
                // 12G4 it reports success after two; comparing `next` catches that.
                if (error != std::errc() || next != m_p + 4)
                    decline();
                m_p += 4;
                // Pairs and lone halves, NUL and noncharacters are the document reader's to judge.
                if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || isNoncharacter(code))
                    decline();
                appendUtf8(m_scratch, code);
                break;
            }
            default:
                decline();
            }
        }
        const std::string_view text(m_scratch);
        if (!ascii)
            checkUtf8(text);
        return text;
    }

    /// A number in JSON's grammar. Integer text of more than 15 digits is declined: whether it stays an integer
    /// or becomes a rounded real is the document reader's choice.
    Number number()
    {
        // Called for its effects: it skips white space and declines at the end of the text.
        peek();
        const char* const start = m_p;
        if (*m_p == '-')
            ++m_p;
        // Starts after the minus sign, so the sign doesn't count towards the 15 digits.
        const char* const digits = m_p;
        if (m_p == m_end)
            decline();
        // Nothing may follow a leading zero but a point or an exponent. Of 012 only the 0 is
        // taken, and the caller then declines at the 1, where it wants a comma or a closing
        // bracket.
        if (*m_p == '0')
            ++m_p;
        else if (*m_p >= '1' && *m_p <= '9')
            skipDigits();
        else
            decline();
        Number number;
        number.integer = true;
        if (m_p != m_end && *m_p == '.') {
            number.integer = false;
            ++m_p;
            if (!skipDigits())
                decline();
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            number.integer = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!skipDigits())
                decline();
        }
        if (number.integer) {
            // Fifteen digits always fit a qint64, so the conversion below needs no error check,
            // and they stay below 2^53, so the double is exact too.
            if (m_p - digits > 15)
                decline();
            std::from_chars(start, m_p, number.whole);
            number.real = double(number.whole);
        } else {
            const auto [next, error] = std::from_chars(start, m_p, number.real);
            // A real out of a double's range, such as 1e999, comes back as an error and declines.
            if (error != std::errc() || next != m_p || !std::isfinite(number.real))
                decline();
        }
        return number;
    }

    /// Skips any value, checking it as strictly as the values read.
    void skipValue(int depth = 0)
    {
        // Bounds the recursion, so deeply nested text can't exhaust the stack. An unknown member's
        // value starts at depth 1.
        if (depth > 64)
            decline();
        switch (peek()) {
        case '"':
            string();
            return;
        case '{':
            ++m_p;
            if (consume('}'))
                return;
            do {
                string();
                expect(':');
                skipValue(depth + 1);
            } while (consume(','));
            expect('}');
            return;
        case '[':
            ++m_p;
            if (consume(']'))
                return;
            do
                skipValue(depth + 1);
            while (consume(','));
            expect(']');
            return;
        case 't':
        case 'f':
            boolean();
            return;
        case 'n':
            literal("null");
            return;
        default:
            // Whatever starts no other value must be a number; number() declines on a stray
            // character.
            number();
        }
    }

    /// Calls `member(i)` for each member of an object, with the member's index in `names` (-1 for another name)
    /// and the cursor on its value; the value must be consumed. A name given twice declines.
    template <size_t N, typename F> void object(const std::array<std::string_view, N>& names, F member)
    {
        // `seen` has 32 bits, one for each name.
        static_assert(N <= 32);
        expect('{');
        if (consume('}'))
            return;
        quint32 seen = 0;
        do {
            const std::string_view name = string();
            int index = -1;
            // The name is matched before anything else is read, because its view may not survive
            // the next string.
            for (size_t i = 0; i < N; ++i) {
                if (names[i] == name) {
                    index = int(i);
                    break;
                }
            }
            expect(':');
            if (index < 0) {
                skipValue(1);
                // In a do-while loop this jumps to the condition, so the comma after the skipped
                // value is still consumed.
                continue;
            }
            // Index 3 owns the bit 0b1000; finding it set means that the name came before. Only
            // names in the list are tracked.
            if (seen & (1u << index))
                decline();
            seen |= 1u << index;
            member(index);
        } while (consume(','));
        expect('}');
    }

    // Calls `element` with the cursor before each element, which it must consume whole. After a
    // comma another element is required, so a trailing comma declines.
    template <typename F> void array(F element)
    {
        expect('[');
        if (consume(']'))
            return;
        do
            element();
        while (consume(','));
        expect(']');
    }

private:
    // Doesn't skip white space, so callers peek first. Letters after the word, as in nullx, fail
    // at the caller's next comma or bracket.
    void literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            decline();
        m_p += word.size();
    }

    // Tells whether there was at least one digit, which JSON demands after a point and in an
    // exponent.
    bool skipDigits()
    {
        const char* const start = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != start;
    }

    const char* m_p;
    const char* const m_end;
    // Holds the last string that had an escape; views returned by string() may point into it.
    std::string m_scratch;
};

// Copies the bytes, so the result outlives the scanner's view.
QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

class IndexReader {
public:
    explicit IndexReader(QByteArrayView json)
        : m_in(json)
    {
    }

    QList<ClipboardEntry> index(qint64 newestVersion)
    {
        static constexpr std::array<std::string_view, 2> names { "entries", "version" };
        QList<ClipboardEntry> entries;
        std::optional<qint64> version;
        bool haveEntries = false;
        m_in.object(names, [&](int member) {
            if (member == 0) {
                // A flag of its own, because an empty array is a valid index and must differ from
                // a missing member.
                haveEntries = true;
                m_in.array([&] { entries.append(entry()); });
            } else {
                version = integer();
            }
        });
        // Members come in any order, so the version can only be judged once the whole object is
        // read. Older versions pass; anything but white space after the object declines.
        if (!haveEntries || !version || *version > newestVersion || !m_in.atEnd())
            decline();
        return entries;
    }

private:
    QString string() { return text(m_in.string()); }

    std::optional<QString> optionalString()
    {
        if (m_in.null())
            return std::nullopt;
        return string();
    }

    /// A text that many entries repeat (a pasteboard type, an app's id), held once for all of them.
    QString sharedString()
    {
        QString read = string();
        // Returns the set's own QString, so equal texts share one buffer through Qt's implicit
        // sharing and the one just read is freed.
        if (const auto found = m_shared.constFind(read); found != m_shared.cend())
            return *found;
        m_shared.insert(read);
        return read;
    }

    std::optional<QString> optionalSharedString()
    {
        if (m_in.null())
            return std::nullopt;
        return sharedString();
    }

    qint64 integer()
    {
        const Number number = m_in.number();
        // Declines 5.0 and 5e0 as well as 5.5, since the form of the text decides, not the value.
        if (!number.integer)
            decline();
        return number.whole;
    }

    std::optional<qint64> optionalInteger()
    {
        if (m_in.null())
            return std::nullopt;
        return integer();
    }

    QUuid uuid()
    {
        // The same rule as the document reader's: it fails on anything but a UUID, and then declines.
        return ClipboardJson::uuidFromText(string(), ClipboardJson::Path {});
    }

    std::optional<QUuid> optionalUUID()
    {
        if (m_in.null())
            return std::nullopt;
        return uuid();
    }

    QByteArray bytes()
    {
        const std::string_view base64 = m_in.string();
        for (const char c : base64) {
            if (static_cast<unsigned char>(c) >= 0x80)
                decline();
        }
        // Demands the padding: YQ== passes, while YQ with its two characters declines.
        if (base64.size() % 4 != 0)
            decline();
        // Wraps the scanner's view without copying it. That holds only because the decoding below
        // finishes before another string is read.
        const QByteArray raw = QByteArray::fromRawData(base64.data(), qsizetype(base64.size()));
        auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            decline();
        return std::move(*decoded);
    }

    ClipboardRepresentation representation()
    {
        static constexpr std::array<std::string_view, 4> names { "type", "inline", "blob", "size" };
        ClipboardRepresentation result;
        bool haveType = false;
        bool haveSize = false;
        m_in.object(names, [&](int member) {
            switch (member) {
            case 0:
                result.type = sharedString();
                haveType = true;
                break;
            case 1:
                // A null is consumed by the test itself and leaves `inlineData` as it was.
                if (!m_in.null())
                    result.inlineData = bytes();
                break;
            case 2:
                result.blob = optionalUUID();
                break;
            default:
                result.size = integer();
                haveSize = true;
            }
        });
        // Only type and size are required; inline and blob may be missing or null.
        if (!haveType || !haveSize)
            decline();
        return result;
    }

    ClipboardFile file()
    {
        static constexpr std::array<std::string_view, 4> names { "bookmark", "path", "size", "contentType" };
        ClipboardFile result;
        bool haveBookmark = false;
        bool havePath = false;
        m_in.object(names, [&](int member) {
            switch (member) {
            case 0:
                result.bookmark = bytes();
                haveBookmark = true;
                break;
            case 1:
                result.path = string();
                havePath = true;
                break;
            case 2:
                result.size = optionalInteger();
                break;
            default:
                result.contentType = optionalSharedString();
            }
        });
        // Size and content type may be missing or null, the bookmark and the path may not.
        if (!haveBookmark || !havePath)
            decline();
        return result;
    }

    ClipboardItem item()
    {
        static constexpr std::array<std::string_view, 2> names { "representations", "file" };
        ClipboardItem result;
        bool haveRepresentations = false;
        m_in.object(names, [&](int member) {
            if (member == 0) {
                haveRepresentations = true;
                // The condition consumes a null, so file() runs only with the cursor on a real
                // value.
                m_in.array([&] { result.representations.append(representation()); });
            } else if (!m_in.null()) {
                result.file = file();
            }
        });
        if (!haveRepresentations)
            decline();
        return result;
    }

    // Takes whole and fractional numbers alike, since `real` is set for both.
    ClipboardDate date() { return ClipboardDate { m_in.number().real }; }

    ClipboardEntry entry()
    {
        // The values are indexes into `names` below, so both lists must keep the same order; a new
        // member goes into both at the same place.
        enum Member : int {
            id,
            kind,
            items,
            firstCopied,
            lastCopied,
            text,
            contentHash,
            storedSize,
            isFromVantorelle,
            isSaved,
            // The optional members come last: the members before them must all be there.
            pixelWidth,
            pixelHeight,
            thumbnail,
            sourceBundleID,
            recognizedText,
        };
        static constexpr std::array<std::string_view, 15> names { "id", "kind", "items", "firstCopied", "lastCopied",
            "text", "contentHash", "storedSize", "isFromVantorelle", "isSaved", "pixelWidth", "pixelHeight",
            "thumbnail", "sourceBundleID", "recognizedText" };
        ClipboardEntry result;
        quint32 required = 0;
        m_in.object(names, [&](int member) {
            // Marks each required member as it comes; `pixelWidth`, the first optional one, is the
            // border at 10. Marking before reading does no harm, as a failed read throws the entry
            // away.
            if (member < pixelWidth)
                required |= 1u << member;
            switch (Member(member)) {
            case id:
                result.id = uuid();
                break;
            case kind: {
                // Compared at once, while the view is valid. An unknown kind declines rather than
                // being given a default.
                const std::string_view raw = m_in.string();
                if (raw == "text")
                    result.kind = ClipboardKind::text;
                else if (raw == "richText")
                    result.kind = ClipboardKind::richText;
                else if (raw == "image")
                    result.kind = ClipboardKind::image;
                else if (raw == "files")
                    result.kind = ClipboardKind::files;
                else
                    decline();
                break;
            }
            case items:
                m_in.array([&] { result.items.append(item()); });
                break;
            case firstCopied:
                result.firstCopied = date();
                break;
            case lastCopied:
                result.lastCopied = date();
                break;
            case text:
                // Here `text` names the enumerator and hides the free function, so the value is
                // read through string().
                result.text = string();
                break;
            case contentHash:
                result.contentHash = string();
                break;
            case storedSize:
                result.storedSize = integer();
                break;
            case isFromVantorelle:
                result.isFromVantorelle = m_in.boolean();
                break;
            case isSaved:
                result.isSaved = m_in.boolean();
                break;
            case pixelWidth:
                result.pixelWidth = optionalInteger();
                break;
            case pixelHeight:
                result.pixelHeight = optionalInteger();
                break;
            case thumbnail:
                result.thumbnail = optionalUUID();
                break;
            case sourceBundleID:
                result.sourceBundleID = optionalSharedString();
                break;
            case recognizedText:
                result.recognizedText = optionalString();
                break;
            }
        });
        // Ten required members make the mask 1023. Without isSaved, bit 9, only 511 is reached and
        // the entry declines.
        if (required != (1u << pixelWidth) - 1)
            decline();
        return result;
    }

    Scanner m_in;
    // Lives as long as the reader; the entries keep the shared buffers alive after that.
    QSet<QString> m_shared;
};

} // namespace

std::optional<QList<ClipboardEntry>> ClipboardIndexScan::entries(QByteArrayView json, qint64 newestVersion)
{
    // The list is built inside index(), so a throw drops all entries read so far. The result holds
    // copies and decoded bytes, so `json` is needed only during the call.
    try {
        return IndexReader(json).index(newestVersion);
    } catch (const Decline&) {
        return std::nullopt;
    } catch (const ClipboardDecodingError&) {
        return std::nullopt;
    }
}
