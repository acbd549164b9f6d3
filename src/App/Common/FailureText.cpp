/*
 * Turns a caught exception into one translated sentence for an alert. The recording and scrolling
 * functions word their own error type and pass the rest to userMessage(), which rethrows the
 * exception to sort it by type. File errors go on to fileFailureMessage(), which works out what
 * was being done and which file or folder to name. Sentences are looked up at each call, so they
 * follow the translators installed at that moment.
 */
#include "App/Common/FailureText.h"

#include "App/Common/PathText.h"
#include "CaptureKit/CaptureError.h"
#include "CaptureKit/ImageExportError.h"
#include "CoreKit/AppInfo.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Files/FileOperations.h"
#include "RecordingKit/RecordingError.h"
#include "ScrollingKit/ScrollingCapture.h"
#include "ZevizuZur/CocoaError.h"
#include "ZevizuZur/DocumentLibraryError.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace {

QString text(const char* source)
{
    // The first argument is the context the string tables file these sentences under. A sentence
    // without an entry there comes back in English.
    return QCoreApplication::translate("FailureText", source);
}

// The recording's and the scrolling capture's own refusals stay in their flows' string tables, beside the other
// texts of those flows: the same English sentence is worded apart in Italian for each.
QString recordingText(const char* source)
{
    return QCoreApplication::translate("RecordingCoordinator", source);
}

QString scrollingText(const char* source)
{
    return QCoreApplication::translate("ScrollingCoordinator", source);
}

/// What a failed file operation was doing, as the user sees it.
enum class Act { createFolder, read, remove, write };

// Sorts an operation name into the act the alert talks about. A name not listed here counts as
// writing, so a new reading operation has to be added to the list or its failure is reported as a
// failed save.
Act actOf(const QString& operation)
{
    static const QStringList reading { QStringLiteral("open"), QStringLiteral("read"), QStringLiteral("stat"),
        QStringLiteral("lstat"), QStringLiteral("realpath"), QStringLiteral("seek"), QStringLiteral("check folder"),
        QStringLiteral("check owner") };
    if (operation == QLatin1String("mkdir"))
        return Act::createFolder;
    if (operation == QLatin1String("remove"))
        return Act::remove;
    return reading.contains(operation) ? Act::read : Act::write;
}

bool isInside(const QString& path, const QString& folder)
{
    // The added slash keeps siblings apart: "/data/app" holds "/data/app/x" but not "/data/apple".
    // An empty folder holds nothing. Both paths must be cleaned beforehand, as the comparison is
    // plain text.
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

/// The file or folder a path stands for once the app's hidden working names are taken out of it: a file written
/// beside its target (".<name>.<UUID>.tmp") stands for <name>; any other hidden name holding a UUID (a staging
/// folder, a trimmed video on its way) for the folder it is in.
struct Place {
    QString path;
    bool isFolder = false;
    /// The path named one of the app's working names, which this place stands for.
    bool standsIn = false;
};

// Walks the path from the root, and the first hidden name holding a UUID decides. With U for a
// UUID, "/home/u/Pics/.shot.png.U.tmp" gives the file "/home/u/Pics/shot.png", and
// "/home/u/Pics/.work-U/a.png" gives the folder "/home/u/Pics". A path without such a name keeps
// the caller's `isFolder`.
Place placeOf(const QString& path, bool isFolder)
{
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    static const QRegularExpression besideItsTarget(QStringLiteral("^\\.(.+)\\.%1\\.tmp$").arg(uuid.pattern()));
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& name = parts.at(i);
        // Both signs are needed: a hidden name without a UUID, such as ".config", is taken as the
        // user's own.
        if (!name.startsWith(QLatin1Char('.')) || !uuid.match(name).hasMatch())
            continue;
        const QString folder = parts.first(i).join(QLatin1Char('/'));
        const QRegularExpressionMatch target = besideItsTarget.match(name);
        // The pattern means a file only as the last part; further up the path the name must be a
        // folder, so the folder holding it is named instead.
        if (target.hasMatch() && i == parts.size() - 1)
            return { folder + QLatin1Char('/') + target.captured(1), false, true };
        // Directly below the root the joined parts are empty, hence the explicit "/".
        return { folder.isEmpty() ? QStringLiteral("/") : folder, true, true };
    }
    return { QDir::cleanPath(path), isFolder, false };
}

} // namespace

namespace FailureText {

QString fileFailureMessage(const Files::FileError& error)
{
    const QString reason = error.reason();
    Act act = actOf(error.operation());
    const QString path = QDir::cleanPath(error.path());
    const bool reading = act == Act::read;
    // The app's own folders are named as such, with where they are: the user may have to make room there.
    const QString data = QDir::cleanPath(AppInfo::applicationSupportPath());
    // The app's own folders are tested before placeOf(), so working files inside them are reported
    // under the data or temporary folder. Any act but reading counts as writing here.
    if (isInside(path, data)) {
        // Both values go in through a single arg() call. Chained calls would search the inserted
        // path again, and a folder named "50%2" would swallow the reason.
        return (reading ? text("Vantorelle couldn't read its data folder (%1): %2.")
                        : text("Vantorelle couldn't write to its data folder (%1): %2."))
            .arg(PathText::shown(data), reason);
    }
    const QString temporary = QDir::cleanPath(AppInfo::runtimeDirectory());
    if (isInside(path, temporary)) {
        return (reading ? text("Vantorelle couldn't read its temporary folder (%1): %2.")
                        : text("Vantorelle couldn't write to its temporary folder (%1): %2."))
            .arg(PathText::shown(temporary), reason);
    }
    // Without a path there is no file or folder to name, so the reason stands alone.
    if (path.isEmpty() || path == QLatin1String("."))
        return reason;
    const Place place = placeOf(path, act == Act::createFolder);
    // What could not be made was the app's working folder inside the user's: to the user, that folder refused it.
    if (place.standsIn && act == Act::createFolder)
        act = Act::write;
    if (place.isFolder) {
        switch (act) {
        case Act::createFolder:
            return text("The folder “%1” couldn't be created: %2.").arg(PathText::shown(place.path), reason);
        case Act::read:
            return text("The folder “%1” couldn't be read: %2.").arg(PathText::shown(place.path), reason);
        case Act::remove:
        case Act::write:
            break;
        }
        // Also the sentence for a working folder that couldn't be made: creating
        // "/home/u/Pics/.work-U" is reported as failing to write to "/home/u/Pics".
        return text("Vantorelle couldn't write to the folder “%1”: %2.").arg(PathText::shown(place.path), reason);
    }
    const int slash = int(place.path.lastIndexOf(QLatin1Char('/')));
    const QString name = PathText::shown(place.path.mid(slash + 1));
    // For a file directly in the root, such as "/a.png", the slash is at 0 and the part left of it
    // would be empty.
    const QString folder = PathText::shown(slash > 0 ? place.path.left(slash) : QStringLiteral("/"));
    switch (act) {
    case Act::read:
        return text("“%1” in “%2” couldn't be read: %3.").arg(name, folder, reason);
    case Act::remove:
        return text("“%1” in “%2” couldn't be removed: %3.").arg(name, folder, reason);
    // Creation doesn't get this far: its place is a folder unless a working name stood in, and
    // that has already turned the act into writing. The case keeps the switch complete.
    case Act::createFolder:
    case Act::write:
        break;
    }
    return text("“%1” couldn't be saved in “%2”: %3.").arg(name, folder, reason);
}

QString systemErrorMessage(const QString& domain, qint64 code)
{
    return text("macOS reported an error (%1 %2).").arg(Async::systemCause(domain, code)).arg(code);
}

QString userMessage(const std::exception_ptr& error)
{
    // Rethrowing is the way to get at the type behind the pointer, which must not be null. The
    // specific handlers have to stay above the one for std::exception, which would otherwise catch
    // those derived from it and show their raw text.
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& e) {
        switch (e.kind()) {
        case CaptureError::Case::noDisplays:
            return text("No display is available to capture.");
        case CaptureError::Case::windowUnavailable:
            return text("The window closed before it could be captured.");
        case CaptureError::Case::system:
            return systemErrorMessage(e.domain(), e.code());
        case CaptureError::Case::permissionDenied:
            return QString::fromUtf8(e.what());
        }
    } catch (const ImageExportError& e) {
        return text("The capture couldn't be converted to %1.").arg(e.format().rawValue().toUpper());
    } catch (const DocumentLibraryError& e) {
        return text("The image couldn't be linked to its document: %1.")
            .arg(Async::systemCause(Async::ErrorDomain::posix, e.code()));
    } catch (const Files::FileError& e) {
        return fileFailureMessage(e);
    } catch (const CocoaError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached by a thrown value that isn't a std::exception, or by a capture error whose kind has
    // no case above.
    return QStringLiteral("?");
}

QString recordingFailureText(const std::exception_ptr& error)
{
    // Any other error type is swallowed by the empty handler and goes to userMessage(), which can
    // rethrow the same pointer again.
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError& e) {
        switch (e.kind()) {
        case RecordingError::Case::permissionDenied:
            return recordingText("Vantorelle can't record the screen without the Screen Recording permission.");
        case RecordingError::Case::displayUnavailable:
            return recordingText("The display isn't available any more.");
        case RecordingError::Case::noFrames:
            return recordingText("The recording stopped before anything was recorded.");
        case RecordingError::Case::system:
            return systemErrorMessage(e.domain(), e.code());
        }
    } catch (...) {
    }
    return userMessage(error);
}

QString scrollingFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScrollingCaptureError& e) {
        switch (e.kind()) {
        case ScrollingCaptureError::Kind::displayUnavailable:
            return scrollingText("The display isn't available any more.");
        case ScrollingCaptureError::Kind::permissionDenied:
            return scrollingText("Vantorelle can't capture the screen without the Screen Recording permission.");
        case ScrollingCaptureError::Kind::noFrames:
            return scrollingText("Nothing came from the screen.");
        // System errors share one wording across captures, recordings and scrolling captures, so
        // the same cause reads the same in each.
        case ScrollingCaptureError::Kind::system:
            return systemErrorMessage(e.domain(), e.code());
        }
    } catch (...) {
    }
    return userMessage(error);
}

} // namespace FailureText
