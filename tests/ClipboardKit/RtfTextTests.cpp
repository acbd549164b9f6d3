#include "ClipboardKit/ClipboardIngest.h"
#include "ClipboardKit/RtfText.h"

#include <gtest/gtest.h>

TEST(RtfText, PlainTextOfRtf)
{
    const struct {
        const char* name;
        QByteArray rtf;
        std::optional<QString> text;
    } cases[] = {
        { "what a word processor writes",
            R"({\rtf1\ansi\ansicpg1252\cocoartf2709
{\fonttbl\f0\fswiss\fcharset0 Helvetica;}
{\colortbl;\red255\green255\blue255;}
{\*\expandedcolortbl;;}
\paperw11900\paperh16840\margl1440\margr1440\vieww11520\viewh8400\viewkind0
\pard\tx566\pardirnatural\partightenfactor0

\f0\fs24 \cf0 First line\
Second \b bold\b0  line}
)",
            QStringLiteral("First line\nSecond bold line") },
        { "code page escapes", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'93quoted\'94 \'80})",
            QStringLiteral("café “quoted” €") },
        { "Unicode with fallbacks", R"({\rtf1\uc1 \u8364? and \uc2\u-10179\'3f\'3f\u-8704??!})",
            QStringLiteral("€ and \U0001F600!") },
        { "UTF-8 code page", "{\\rtf1\\ansicpg65001 \\'c3\\'a9t\\'c3\\'a9}", QStringLiteral("été") },
        { "escaped braces and backslashes", R"({\rtf1 a\{b\}c\\d\~e\tab f\line g})",
            QStringLiteral("a{b}c\\d\u00a0e\tf\u2028g") },
        { "ignorable and skipped destinations",
            R"({\rtf1{\*\unknown {nested {deeper}} text}{\info{\title T}}{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}} end})",
            QStringLiteral("link end") },
        { "a picture with binary data holding braces",
            "{\\rtf1 a{\\pict\\bin6 }}{{{ }b}", QStringLiteral("ab") },
        { "a group never closed", R"({\rtf1 open {\b bold)", QStringLiteral("open bold") },
        { "text after the document", R"({\rtf1 in} out)", QStringLiteral("in") },
        { "huge parameters", R"({\rtf1 x\u99999999999999999999 yz\bin99999999999999 lost})", QStringLiteral("x\ufffdz") },
        { "leading white space", " \r\n{\\rtf1 ok}", QStringLiteral("ok") },
        { "empty", R"({\rtf1})", QString() },
        { "not RTF", "plain text", std::nullopt },
        { "RTF's start not at the start", "x{\\rtf1 a}", std::nullopt },
        { "nothing", "", std::nullopt },
        { "too deep", QByteArray("{\\rtf1 ") + QByteArray(RtfText::maximumDepth, '{') + "x", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RtfText::plainText(c.rtf), c.text);
    }

    // Deep but allowed nesting, and a long document, read in one pass.
    const QByteArray deep = QByteArray("{\\rtf1 ") + QByteArray(RtfText::maximumDepth - 2, '{') + "x"
        + QByteArray(RtfText::maximumDepth - 2, '}') + "}";
    EXPECT_EQ(RtfText::plainText(deep), QStringLiteral("x"));
    EXPECT_EQ(RtfText::plainText("{\\rtf1 " + QByteArray("ab\\par ").repeated(100000) + "}")->size(), 300000);
}

TEST(RtfText, HtmlTagsBecomeSpaces)
{
    using ClipboardIngestRules::htmlWithoutTags;
    EXPECT_EQ(htmlWithoutTags(QStringLiteral("<b>bold</b> second")), QStringLiteral(" bold  second"));
    EXPECT_EQ(htmlWithoutTags(QStringLiteral("a<b\n class='x'>c")), QStringLiteral("a c"));
    EXPECT_EQ(htmlWithoutTags(QStringLiteral("1 < 2 and 3 > 2")), QStringLiteral("1   2"));
    EXPECT_EQ(htmlWithoutTags(QStringLiteral("<<>>")), QStringLiteral(" >"));
    // Many '<' without a '>': one linear pass, not a backtracking search from each of them.
    const QString hostile = QString(200000, QLatin1Char('<'));
    EXPECT_EQ(htmlWithoutTags(hostile), hostile);
}
