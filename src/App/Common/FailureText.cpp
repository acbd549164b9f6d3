#include "App/Common/FailureText.h"

#include "CaptureKit/CaptureError.h"
#include "CaptureKit/ImageExportError.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Files/FileOperations.h"
#include "RecordingKit/RecordingError.h"
#include "ScrollingKit/ScrollingCapture.h"
#include "ZevizuZur/CocoaError.h"
#include "ZevizuZur/DocumentLibraryError.h"

#include <QCoreApplication>

namespace {

QString text(const char* source)
{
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

} // namespace

namespace FailureText {

QString systemErrorMessage(const QString& domain, qint64 code)
{
    return text("macOS reported an error (%1 %2).").arg(Async::systemCause(domain, code)).arg(code);
}

QString userMessage(const std::exception_ptr& error)
{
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
    } catch (const DocumentLibraryError&) {
        return text("The image couldn't be linked to its document.");
    } catch (const Files::FileError& e) {
        return e.description();
    } catch (const CocoaError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("?");
}

QString recordingFailureText(const std::exception_ptr& error)
{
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
        case ScrollingCaptureError::Kind::system:
            return systemErrorMessage(e.domain(), e.code());
        }
    } catch (...) {
    }
    return userMessage(error);
}

} // namespace FailureText
