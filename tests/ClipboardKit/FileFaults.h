#pragma once

#include <QString>

/// Errors injected into the file calls of our own code (linked with --wrap=read,--wrap=write), for failures a test
/// cannot make real: a disk that fills up, a read that fails with EIO. Only calls on files whose path contains the
/// rule's text are touched; everything else goes straight to the system.
namespace FileFaults {

struct Rule {
    /// A part of the path of the file the call works on ("/Blobs/", "/index").
    QString pathContains;
    int error = 0;
    /// Matching calls let through before the first failure.
    int skip = 0;
    /// A write that fails first writes this many bytes, as a disk that fills up in the middle of it does.
    qsizetype partialBytes = 0;
};

void failWrites(const Rule& rule);
void failReads(const Rule& rule);
/// Ends every injected failure.
void clear();
/// The failures injected since the last clear.
int injectedCount();

/// Clears the rules when the scope ends.
struct Scope {
    ~Scope() { clear(); }
};

} // namespace FileFaults
