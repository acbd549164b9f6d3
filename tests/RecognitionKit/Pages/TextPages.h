#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace TextPages {

enum class Ground { light, dark };

/// The non-empty lines of a file in tests/fixtures/text.
QStringList fixtureLines(const QString& name);

/// The lines in `family` at `pixelSize`, as an editor draws them: dark gray on white, or light gray on the near
/// black of a dark theme.
QImage page(const QStringList& lines, const QString& family, int pixelSize, Ground ground = Ground::light);

/// One drawn page and the text it shows.
struct Sample {
    QString name;
    QImage image;
    QString expected;
};

/// The monospaced fonts code is read in.
QStringList codeFamilies();

/// The lines of `fixture` in every code font at 11 to 14 px, on both grounds.
std::vector<Sample> codeSamples(const QString& fixture);

/// The text with every run of white space (line breaks and indentation included) made one space, and none at
/// either end: how far apart words are is not what is measured, whether they are apart is.
QString collapsedSpaces(const QString& text);

/// The edit distance between the two texts, by characters.
qsizetype editDistance(const QString& a, const QString& b);

/// Both texts' spaces collapsed, the share of `expected`'s characters that `read` gets right (1 less the edit
/// distance over the expected length).
double characterAccuracy(const QString& read, const QString& expected);

} // namespace TextPages
