#include "Platform/Modules/ModuleLoader.h"
#include "Platform/Files/FileNames.h"

#include <QCoreApplication>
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

/// Where lib<module>.so is: in the components' folder beside the program's own bin/ folder, in an installation and
/// in the build tree alike. Nowhere else: a folder named at build time may be anyone's on the machine that runs it.
QString componentPath(const QString& file)
{
    // Also before a QCoreApplication exists (tests, benches).
    const QString programFolder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return QDir(programFolder).filePath(QStringLiteral("../" VANTORELLE_MODULE_INSTALL_DIR "/") + file);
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
        const QString path = componentPath(file);
        if (!QFileInfo::exists(path))
            throw LoadError(name, QCoreApplication::translate("Modules", "%1 was not found").arg(file));
        // Local: the component's symbols stay its own and never stand in for the program's.
        handle = ::dlopen(Files::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw LoadError(name, QString::fromLocal8Bit(::dlerror()));
        handles.insert(name, handle);
    }
    ::dlerror();
    void* function = ::dlsym(handle, symbol);
    if (!function)
        throw LoadError(name, QCoreApplication::translate("Modules", "it has no %1").arg(QString::fromUtf8(symbol)));
    return function;
}

} // namespace Modules
