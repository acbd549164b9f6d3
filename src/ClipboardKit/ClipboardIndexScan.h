#pragma once

#include "ClipboardKit/ClipboardEntry.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

/// Reads the entries of an index's JSON straight from its text, without building a JSON document first.
///
/// Opening a history of ten thousand entries is dominated by parsing: a document tree of every member, then the
/// entries made from it, then the tree freed. This reader walks the text once and makes the entries as it goes. It
/// takes only what the index writer makes and the plain variations of it (members in any order, unknown members,
/// escapes, nulls for absent optional members) and answers none for everything else (an error, a duplicate member,
/// a surrogate escape, a number it would have to round, a newer version…). The caller then reads the text through
/// the JSON document, which decides, with its exact error, so what this reader accepts always reads the same both
/// ways.
namespace ClipboardIndexScan {

/// The entries of the index `json` whose version is at most `newestVersion`; none when the document reader must
/// decide.
std::optional<QList<ClipboardEntry>> entries(QByteArrayView json, qint64 newestVersion);

} // namespace ClipboardIndexScan
