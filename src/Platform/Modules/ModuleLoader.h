#pragma once

#include <QString>

#include <stdexcept>

namespace Modules {

/// A component that could not be loaded: its file is missing or damaged, or a library it needs is not installed.
/// The reason is in the interface language where it is the app's own words (the loader's message is the system's).
class LoadError : public std::runtime_error {
public:
    LoadError(const QString& module, const QString& reason);
    const QString& module() const { return m_module; }
    const QString& reason() const { return m_reason; }

private:
    QString m_module;
    QString m_reason;
};

/// The entry function `symbol` of the component `module` (the file lib<module>.so), loading the component on the
/// first call and keeping it loaded for the rest of the run. An installed program looks beside itself, in
/// ../lib/vantorelle; a program run from the build folder looks in the build's folder of components. Thread-safe.
/// Throws LoadError.
void* entry(const char* module, const char* symbol);

/// What the entry function `symbol` of `module`, which takes nothing and answers a `Result*`, answers; the component
/// is loaded as by entry(). Throws LoadError.
template <typename Result>
Result* call(const char* module, const char* symbol)
{
    return reinterpret_cast<Result* (*)()>(entry(module, symbol))();
}

} // namespace Modules
