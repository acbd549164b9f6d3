#include "Platform/Modules/ModuleLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

#include <mutex>

namespace Modules {

LoadError::LoadError(const QString& module, const QString& reason)
    : std::runtime_error(QStringLiteral("The component %1 could not be loaded: %2").arg(module, reason).toStdString())
    , m_module(module)
    , m_reason(reason)
{
}

namespace {

/// The folder an installed program keeps its components in, relative to the folder of the program itself.
QString installedFolder()
{
    return QStringLiteral("../" VANTORELLE_MODULE_INSTALL_DIR);
}

QString programFolder()
{
    // Also before a QCoreApplication exists (tests, benches).
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

/// Where lib<module>.so is looked for, in order: beside an installed program first, so an installed copy never
/// picks up a build folder that happens to be on the same machine.
QStringList candidates(const QString& file)
{
    return { QDir(programFolder()).filePath(installedFolder() + "/" + file),
        QStringLiteral(VANTORELLE_MODULE_BUILD_DIR "/") + file };
}

} // namespace

void* entry(const char* module, const char* symbol)
{
    static std::mutex lock;
    static QHash<QString, void*> handles;
    const std::lock_guard guard(lock);
    const QString name = QString::fromUtf8(module);
    void* handle = handles.value(name);
    if (!handle) {
        const QString file = QStringLiteral("lib%1.so").arg(name);
        QString reason = QStringLiteral("%1 was not found").arg(file);
        for (const QString& path : candidates(file)) {
            if (!QFileInfo::exists(path))
                continue;
            // Local: the component's symbols stay its own and never stand in for the program's.
            handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            reason = QString::fromLocal8Bit(::dlerror());
        }
        if (!handle)
            throw LoadError(name, reason);
        handles.insert(name, handle);
    }
    ::dlerror();
    void* function = ::dlsym(handle, symbol);
    if (!function)
        throw LoadError(name, QStringLiteral("it has no %1").arg(QString::fromUtf8(symbol)));
    return function;
}

} // namespace Modules
