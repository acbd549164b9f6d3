/*
 * Turns errors into text along two separate paths. For an exception, errorText() joins the type
 * name and the what() text, each found by rethrowing the pointer and catching the result. For a
 * domain and a code, systemCause() tries its cases from top to bottom and leaves errno, FFmpeg and
 * X protocol codes to helpers. A pair that no case takes still gives a text, made of the domain
 * and the number.
 */
#include "Platform/Async/ErrorText.h"

#include <QCoreApplication>

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace Async {

QString errorTypeName(const std::exception_ptr& error)
{
    // `error` must hold an exception, since rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        // The demangler allocates its result with malloc, hence `std::free` as the deleter.
        // `typeid` on the caught reference gives the thrown type, not std::exception.
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : typeid(e).name());
        // Keeps what follows the last "::", so "Async::CancellationError" becomes
        // "CancellationError"; a name without "::" stays whole.
        return name.section(QStringLiteral("::"), -1);
    } catch (...) {
    }
    return QStringLiteral("Error");
}

QString errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString errorText(const std::exception_ptr& error)
{
    return errorTypeName(error) + QStringLiteral(": ") + errorDescription(error);
}

namespace {

// The codes as the media and screen layers define them; kept here so that this layer needs neither.
constexpr qint64 mediaUnknown = -11800;
constexpr qint64 screenUserDeclined = -3801;
constexpr qint64 screenNoDisplay = -3814;
constexpr qint64 screenStreamStopped = -3809;
// The largest number taken for an errno, in the posix case and, negated, in the FFmpeg one.
constexpr qint64 lastErrno = 4095;

QString translated(const char* text)
{
    return QCoreApplication::translate("SystemCause", text);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

/// FFmpeg's codes that are no errno: four characters, negated, with the words FFmpeg gives them.
QString ffmpegText(qint64 code)
{
    // The first character lands in the lowest byte: 'E', 'O', 'F', ' ' make 0x20464F45, negated to
    // -541478725. The casts through quint8 keep char(0xF8), negative where char is signed, from
    // filling the higher bytes with ones.
    const auto tag = [](char a, char b, char c, unsigned char d) {
        return -qint64(quint32(quint8(a)) | quint32(quint8(b)) << 8 | quint32(quint8(c)) << 16 | quint32(d) << 24);
    };
    const std::array<std::pair<qint64, const char*>, 10> known { {
        { tag('I', 'N', 'D', 'A'), "Invalid data found when processing input" },
        { tag('E', 'O', 'F', ' '), "End of file" },
        { tag(char(0xF8), 'D', 'E', 'C'), "Decoder not found" },
        { tag(char(0xF8), 'E', 'N', 'C'), "Encoder not found" },
        { tag(char(0xF8), 'D', 'E', 'M'), "Demuxer not found" },
        { tag(char(0xF8), 'M', 'U', 'X'), "Muxer not found" },
        { tag(char(0xF8), 'S', 'T', 'R'), "Stream not found" },
        { tag(char(0xF8), 'P', 'R', 'O'), "Protocol not found" },
        { tag('B', 'U', 'G', '!'), "Internal bug, should not have happened" },
        { tag('U', 'N', 'K', 'N'), "Unknown error occurred" },
    } };
    for (const auto& [value, text] : known) {
        if (value == code)
            return QString::fromLatin1(text);
    }
    // FFmpeg passes an errno on negated, so -28 is looked up as errno 28. The tags above lie far
    // below -4095 and can't be mistaken for one.
    if (code < 0 && -code <= lastErrno)
        return errnoText(int(-code));
    return QStringLiteral("FFmpeg error %1").arg(code);
}

/// The X protocol's names of its errors.
QString x11Text(qint64 code)
{
    static const std::array<const char*, 18> names { "", "BadRequest", "BadValue", "BadWindow", "BadPixmap", "BadAtom",
        "BadCursor", "BadFont", "BadMatch", "BadDrawable", "BadAccess", "BadAlloc", "BadColor", "BadGC",
        "BadIDChoice", "BadName", "BadLength", "BadImplementation" };
    // The empty entry at index 0 lets a code index the table directly: 3 gives "BadWindow", while
    // 0 or 18 falls outside the range and gives "error 0" or "error 18".
    const QString name = code > 0 && code < qint64(names.size()) ? QString::fromLatin1(names[size_t(code)])
                                                                   : QStringLiteral("error %1").arg(code);
    return translated("The X server refused a request (%1)").arg(name);
}

} // namespace

QString systemCause(const QString& domain, qint64 code)
{
    // A posix code of 0, below 0 or above the limit passes every case and ends in the generic
    // text.
    if (domain == ErrorDomain::posix && code > 0 && code <= lastErrno)
        return errnoText(int(code));
    if (domain == ErrorDomain::ffmpeg)
        return ffmpegText(code);
    if (domain == ErrorDomain::media && code == mediaUnknown)
        return translated("The video writer stopped without giving a reason");
    if (domain == ErrorDomain::screen && code == screenUserDeclined)
        return translated("The screen can't be read in this session");
    if (domain == ErrorDomain::screen && code == screenNoDisplay)
        return translated("The display is no longer connected");
    if (domain == ErrorDomain::screen && code == screenStreamStopped)
        return translated("The screen stopped sending pictures");
    if (domain == ErrorDomain::x11)
        return x11Text(code);
    if (domain == ErrorDomain::xcbConnection)
        return translated("The connection to the X server was lost");
    return QStringLiteral("%1 error %2").arg(domain).arg(code);
}

} // namespace Async
