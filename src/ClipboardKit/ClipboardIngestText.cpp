#include "ClipboardKit/ClipboardIngest.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

namespace ClipboardIngestRules {

namespace {

/// How much of a long text the cut looks at first: enough for `count` characters of one code unit or byte each.
qsizetype firstWindow(qsizetype count)
{
    return count + count / 8 + 16;
}

/// Where the first `count` user-perceived characters of `text` end. Whether a boundary falls between two
/// characters depends only on what comes before it and on the character right after it, so the boundaries of a
/// leading part of whole characters are those of the whole text but for the part's own end. When `text` is not
/// `whole`, an end found at its last position, or fewer than `count` characters, need more of the text (none).
std::optional<qsizetype> characterEnd(QStringView text, qsizetype count, bool whole)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    qsizetype end = 0;
    while (seen < count && (end = finder.toNextBoundary()) >= 0)
        ++seen;
    if (seen < count)
        return whole ? std::optional<qsizetype>(text.size()) : std::nullopt;
    if (whole || end < text.size())
        return end;
    return std::nullopt;
}

/// prefixCharacters' cut as seen through a window of `window` code units of `text`, which is the whole text when
/// `all`, else a leading part of whole characters at least `window` code units long; none when the window is too
/// short to tell. Both cuts look through the same windows: Qt tailors the boundaries of a few scripts (Myanmar, Khmer,
/// Thai…) over the whole run of that script, so a window can move a boundary, and the same text must be cut alike
/// whether it came as bytes or as text.
std::optional<QString> cutInWindow(const QString& text, bool all, qsizetype window, qsizetype count)
{
    const bool whole = all && window >= text.size();
    qsizetype length = std::min(window, text.size());
    // The window holds whole characters: a boundary depends on the whole character after it.
    if (!whole && QChar::isHighSurrogate(text.at(length - 1).unicode()))
        --length;
    if (const auto end = characterEnd(QStringView(text).first(length), count, whole))
        return *end >= text.size() ? text : text.left(*end);
    return std::nullopt;
}

} // namespace

std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString htmlWithoutTags(const QString& html)
{
    QString result;
    result.reserve(html.size());
    qsizetype position = 0;
    while (position < html.size()) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), position);
        if (open < 0)
            break;
        const qsizetype close = html.indexOf(QLatin1Char('>'), open + 1);
        // Without a '>' after this '<' there is none after any later '<' either: no tag is left.
        if (close < 0)
            break;
        result.append(QStringView(html).sliced(position, open - position));
        result.append(QLatin1Char(' '));
        position = close + 1;
    }
    result.append(QStringView(html).sliced(position));
    return result;
}

QString prefixCharacters(const QString& text, qsizetype count)
{
    // A text of no more code units than the count has no more characters either.
    if (text.size() <= count)
        return text;
    // Long texts are cut after looking at little more than what is kept.
    for (qsizetype window = firstWindow(count);; window *= 2) {
        if (auto cut = cutInWindow(text, true, window, count))
            return *std::move(cut);
    }
}

bool isValidUtf8(QByteArrayView bytes, bool* hasNonSpace)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    bool nonSpace = false;
    qsizetype i = 0;
    while (i < size) {
        // Runs of ASCII go eight bytes at a time once a character that is not white space was seen.
        if (nonSpace) {
            while (size - i >= 8) {
                quint64 word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                i += 8;
            }
            if (i >= size)
                break;
        }
        const uchar lead = p[i];
        if (lead < 0x80) {
            if (!nonSpace && !QChar::isSpace(lead))
                nonSpace = true;
            ++i;
            continue;
        }
        int length;
        char32_t code;
        char32_t least;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (size - i < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        if (!nonSpace && !QChar::isSpace(code))
            nonSpace = true;
        i += length;
    }
    if (hasNonSpace)
        *hasNonSpace = nonSpace;
    return true;
}

QString utf8PrefixCharacters(QByteArrayView valid, qsizetype count)
{
    // Every character takes at least one byte.
    if (valid.size() <= count)
        return QString::fromUtf8(valid);
    for (qsizetype window = firstWindow(count);; window *= 2) {
        // A code unit takes at most three bytes: these hold more than `window` code units unless they are all.
        qsizetype take = std::min(valid.size(), 3 * (window + 1));
        const bool all = take >= valid.size();
        // The part ends where a character starts.
        while (!all && take > 0 && (uchar(valid[take]) & 0xC0) == 0x80)
            --take;
        if (auto cut = cutInWindow(QString::fromUtf8(valid.first(take)), all, window, count))
            return *std::move(cut);
    }
}

} // namespace ClipboardIngestRules
