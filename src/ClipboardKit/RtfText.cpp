/*
 * Pulls the plain text out of an RTF document in one forward pass, without building a tree.
 * plainText runs a Reader once; its read loop splits the input into braces, control words, symbols
 * and plain bytes, while a stack of Group values carries what each brace level inherits.
 * Characters reach m_text in two ways: bytes wait in m_pendingBytes until flushBytes decodes them
 * by code page, and ready-made characters go through emitText, which flushes the waiting bytes
 * first so that the order holds.
 */
#include "ClipboardKit/RtfText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace RtfText {

namespace {

/// Windows-1252's characters for 0x80-0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> cp1252High {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD,
    0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0xFFFD, 0x017E, 0x0178,
};

/// Control words that open a destination whose text is not part of the document's text.
const QSet<QByteArray>& skippedDestinations()
{
    static const QSet<QByteArray> words {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "listtable", "listoverridetable",
        "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore",
        "revtbl", "filetbl", "pgdsctbl", "expandedcolortbl", "nonshppict", "shpinst", "private", "objdata",
        "bkmkstart", "bkmkend", "comment", "annotation", "atnauthor", "atnid", "template", "docvar",
    };
    return words;
}

/// Control words that stand for characters.
const QHash<QByteArray, QString>& characterWords()
{
    // Cells end in a tab and rows in a newline, so "a\cell b\cell\row" comes out as a, tab, b,
    // tab, newline.
    static const QHash<QByteArray, QString> words {
        { "par", QStringLiteral("\n") },
        { "sect", QStringLiteral("\n") },
        { "page", QStringLiteral("\n") },
        { "row", QStringLiteral("\n") },
        { "line", QString(QChar(0x2028)) },
        { "tab", QStringLiteral("\t") },
        { "cell", QStringLiteral("\t") },
        { "emdash", QString(QChar(0x2014)) },
        { "endash", QString(QChar(0x2013)) },
        { "emspace", QString(QChar(0x2003)) },
        { "enspace", QString(QChar(0x2002)) },
        { "qmspace", QString(QChar(0x2005)) },
        { "bullet", QString(QChar(0x2022)) },
        { "lquote", QString(QChar(0x2018)) },
        { "rquote", QString(QChar(0x2019)) },
        { "ldblquote", QString(QChar(0x201C)) },
        { "rdblquote", QString(QChar(0x201D)) },
        { "zwj", QString(QChar(0x200D)) },
        { "zwnj", QString(QChar(0x200C)) },
    };
    return words;
}

// The state of one brace level. An opening brace copies the enclosing level and a closing one
// drops the copy, so a change made inside a group ends with it.
struct Group {
    /// Inside a destination whose text is left out.
    bool skipped = false;
    /// How many characters stand in for each \u character (\ucN).
    int unicodeSkip = 1;
};

// Answers -1 for anything but a hex digit, by which read tells a broken \'hh escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Good for one read, which adds to m_text and m_groups without clearing them. The emit methods and
// controlWord use m_groups.back(), so they may run only while a group is open.
class Reader {
public:
    explicit Reader(QByteArrayView rtf)
        : m_in(rtf)
    {
    }

    std::optional<QString> read();

private:
    void flushBytes();
    void emitText(const QString& text);
    void emitByte(char byte);
    /// Skips what stands in for one \u character: a character, a \'hh escape or a control word or symbol.
    void skipFallback();
    void controlWord(const QByteArray& word, std::optional<qint64> parameter);

    // A view, not a copy: the caller's bytes must outlive the reader.
    QByteArrayView m_in;
    qsizetype m_pos = 0;
    std::vector<Group> m_groups;
    QString m_text;
    // Bytes not decoded yet. They are held together because one UTF-8 character may be spread over
    // several \'hh escapes.
    QByteArray m_pendingBytes;
    int m_codePage = 1252;
    int m_pendingFallback = 0;
    // Set by \* and used up by the next control word, whose group is then left out.
    bool m_nextIsIgnorable = false;
};

void Reader::flushBytes()
{
    if (m_pendingBytes.isEmpty())
        return;
    // Under code page 65001, \'c3\'a9 has to be decoded as one run to give a single é; byte by
    // byte it would be two broken characters.
    if (m_codePage == 65001) {
        m_text += QString::fromUtf8(m_pendingBytes);
    } else {
        // With code page 1252 the byte 0x93 takes entry 0x13 of the table, the opening double
        // quote U+201C; 0xE9 lies outside the table and is U+00E9 as it stands.
        for (char byte : std::as_const(m_pendingBytes)) {
            const auto b = quint8(byte);
            m_text += QChar(m_codePage == 1252 && b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b));
        }
    }
    m_pendingBytes.clear();
}

void Reader::emitText(const QString& text)
{
    if (m_groups.back().skipped)
        return;
    flushBytes();
    m_text += text;
}

void Reader::emitByte(char byte)
{
    if (!m_groups.back().skipped)
        m_pendingBytes.append(byte);
}

void Reader::skipFallback()
{
    if (m_pos >= m_in.size())
        return;
    const char c = m_in[m_pos];
    // A brace is left for read to handle, as swallowing it would unbalance the group stack.
    if (c == '{' || c == '}')
        return;
    if (c != '\\') {
        ++m_pos;
        return;
    }
    if (m_pos + 1 >= m_in.size()) {
        ++m_pos;
        return;
    }
    const char next = m_in[m_pos + 1];
    if (next == '\'') {
        m_pos = std::min(m_pos + 4, m_in.size());
        return;
    }
    if (!isLetter(next)) {
        m_pos += 2;
        return;
    }
    // A control word goes as a whole, with its sign, digits and the one space that ends it, so
    // that no piece of it turns up as text.
    m_pos += 1;
    while (m_pos < m_in.size() && isLetter(m_in[m_pos]))
        ++m_pos;
    if (m_pos < m_in.size() && m_in[m_pos] == '-')
        ++m_pos;
    while (m_pos < m_in.size() && isDigit(m_in[m_pos]))
        ++m_pos;
    if (m_pos < m_in.size() && m_in[m_pos] == ' ')
        ++m_pos;
}

void Reader::controlWord(const QByteArray& word, std::optional<qint64> parameter)
{
    Group& group = m_groups.back();
    // This comes before the word is looked up: after \* the group is left out whatever the word
    // is, known or not.
    if (m_nextIsIgnorable) {
        m_nextIsIgnorable = false;
        group.skipped = true;
        return;
    }
    if (skippedDestinations().contains(word)) {
        group.skipped = true;
        return;
    }
    if (word == "u" && parameter) {
        // A signed 16-bit value (some writers use 0-65535); a pair of them spells a character beyond the basic
        // plane. Anything else is no character.
        const qint64 value = *parameter;
        // Negative values wrap by 65536: -10179 becomes 0xD83D and -8704 becomes 0xDE00, which
        // together spell U+1F600.
        const auto unit = value >= -32768 && value <= 65535 ? char16_t(quint16(value)) : char16_t(0xFFFD);
        emitText(QString(QChar(unit)));
        m_pendingFallback = group.unicodeSkip;
        return;
    }
    if (word == "uc" && parameter) {
        group.unicodeSkip = int(std::clamp<qint64>(*parameter, 0, 10));
        return;
    }
    if (word == "ansicpg" && parameter) {
        // Bytes already waiting belong to the old code page and must be decoded before it changes.
        flushBytes();
        m_codePage = int(std::clamp<qint64>(*parameter, 0, 65535));
        return;
    }
    if (word == "bin") {
        // Raw binary data: never text, and it may hold any byte, braces included.
        const qint64 length = std::max<qint64>(parameter.value_or(0), 0);
        // m_pos is already past the word and its space. The length is compared with what is left
        // rather than added first, so an oversized one moves to the end of the input.
        m_pos = length >= m_in.size() - m_pos ? m_in.size() : m_pos + qsizetype(length);
        return;
    }
    if (const auto it = characterWords().constFind(word); it != characterWords().constEnd())
        emitText(*it);
}

std::optional<QString> Reader::read()
{
    qsizetype start = 0;
    while (start < m_in.size() && (m_in[start] == ' ' || m_in[start] == '\r' || m_in[start] == '\n'
               || m_in[start] == '\t'))
        ++start;
    // Only leading white space may come before the header. Past this check the first character
    // read is a brace, so a group is open before other input is handled.
    if (!m_in.sliced(start).startsWith(QByteArrayView("{\\rtf")))
        return std::nullopt;
    m_pos = start;
    m_groups.reserve(64);

    while (m_pos < m_in.size()) {
        if (m_pendingFallback > 0 && m_in[m_pos] != '{' && m_in[m_pos] != '}') {
            --m_pendingFallback;
            skipFallback();
            continue;
        }
        const char c = m_in[m_pos];
        if (c == '{') {
            ++m_pos;
            // Refuses the whole document rather than returning part of its text, and bounds the
            // stack on deeply nested input.
            if (int(m_groups.size()) >= maximumDepth)
                return std::nullopt;
            m_groups.push_back(m_groups.empty() ? Group {} : m_groups.back());
            m_pendingFallback = 0;
            continue;
        }
        if (c == '}') {
            ++m_pos;
            m_pendingFallback = 0;
            m_nextIsIgnorable = false;
            if (m_groups.empty())
                break;
            m_groups.pop_back();
            if (m_groups.empty())
                break;
            continue;
        }
        if (m_groups.empty()) {
            // Text before the first group was ruled out above; anything after the last one is not the document.
            break;
        }
        // Bare line breaks only wrap the RTF source; those of the text are written as control
        // words or escaped.
        if (c == '\r' || c == '\n') {
            ++m_pos;
            continue;
        }
        if (c != '\\') {
            emitByte(c);
            ++m_pos;
            continue;
        }
        if (m_pos + 1 >= m_in.size()) {
            ++m_pos;
            continue;
        }
        const char next = m_in[m_pos + 1];
        if (isLetter(next)) {
            qsizetype end = m_pos + 1;
            // Takes at most 32 letters; letters beyond that are read as text.
            while (end < m_in.size() && isLetter(m_in[end]) && end - m_pos <= 32)
                ++end;
            const QByteArray word = m_in.sliced(m_pos + 1, end - m_pos - 1).toByteArray();
            std::optional<qint64> parameter;
            bool negative = false;
            // A minus belongs to the word only when a digit follows; otherwise it stays in the
            // input as text.
            if (end < m_in.size() && m_in[end] == '-' && end + 1 < m_in.size() && isDigit(m_in[end + 1])) {
                negative = true;
                ++end;
            }
            if (end < m_in.size() && isDigit(m_in[end])) {
                qint64 value = 0;
                int digits = 0;
                while (end < m_in.size() && isDigit(m_in[end])) {
                    // Only the first ten digits count, which keeps the value well inside qint64;
                    // the rest are still consumed so that they don't end up in the text.
                    if (digits < 10)
                        value = value * 10 + (m_in[end] - '0');
                    ++digits;
                    ++end;
                }
                parameter = negative ? -value : value;
            }
            // One space ends the word and is dropped; a second one is text.
            if (end < m_in.size() && m_in[end] == ' ')
                ++end;
            m_pos = end;
            controlWord(word, parameter);
            continue;
        }
        m_pos += 2;
        switch (next) {
        case '\'': {
            // Without two hex digits only the backslash and quote are dropped, and what follows is
            // read as usual.
            const int high = m_pos < m_in.size() ? hexValue(m_in[m_pos]) : -1;
            const int low = m_pos + 1 < m_in.size() ? hexValue(m_in[m_pos + 1]) : -1;
            if (high >= 0 && low >= 0) {
                m_pos += 2;
                emitByte(char(high * 16 + low));
            }
            break;
        }
        case '\\':
        case '{':
        case '}':
            emitByte(next);
            break;
        case '~':
            emitText(QString(QChar(0x00A0)));
            break;
        case '_':
            emitText(QString(QChar(0x2011)));
            break;
        case '*':
            m_nextIsIgnorable = true;
            break;
        case '\r':
        case '\n':
            emitText(QStringLiteral("\n"));
            break;
        case '\t':
            emitText(QStringLiteral("\t"));
            break;
        default:
            // \- (optional hyphen), \: (index entry) and unknown symbols carry no text.
            break;
        }
    }
    // Decodes the bytes left since the last flush. Input that ends with groups still open also
    // gets here and gives the text found so far.
    flushBytes();
    return m_text;
}

} // namespace

std::optional<QString> plainText(QByteArrayView rtf)
{
    Reader reader(rtf);
    return reader.read();
}

} // namespace RtfText
