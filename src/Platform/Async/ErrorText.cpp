#include "Platform/Async/ErrorText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Async {

QString errorTypeName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : typeid(e).name());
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

} // namespace Async
