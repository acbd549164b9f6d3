#include "Platform/Media/MediaBackend.h"

#include "Platform/Media/TrimExport.h"
#include "Platform/Modules/ModuleLoader.h"

#include <cerrno>

// Weak: a program that compiles the component's sources in has it linked; any other finds it null and loads the
// component on first use.
extern "C" __attribute__((weak)) Media::Backend* vantorelle_media_backend();

namespace Media {

Backend& loadBackend(const char* module, const char* entry)
{
    try {
        return *Modules::call<Backend>(module, entry);
    } catch (const Modules::LoadError& error) {
        // Callers already tell the user what a MediaError says; a broken or partial installation is one more.
        throw MediaError(MediaError::posixDomain, ELIBACC, QString::fromStdString(error.what()));
    }
}

Backend& backend()
{
    // A failed load leaves the static unset, so the next use tries again (after a package is installed, say).
    static Backend& loaded
        = vantorelle_media_backend ? *vantorelle_media_backend() : loadBackend("vantorelle-media", "vantorelle_media_backend");
    return loaded;
}

namespace {

/// Makes its writers with the backend's factory, got at the first attempt: the factory is made when a recorder is
/// set up, which must neither load the component early nor fail; an attempt already reports failures.
class LoadingAssetWriterFactory final : public AssetWriterFactory {
public:
    explicit LoadingAssetWriterFactory(int encoderThreads)
        : m_encoderThreads(encoderThreads)
    {
    }

    std::unique_ptr<AssetWriter> startWriting(const AssetWriterSettings& settings, bool checkSettings) override
    {
        return backend().assetWriterFactory(m_encoderThreads)->startWriting(settings, checkSettings);
    }

private:
    int m_encoderThreads;
};

} // namespace

std::shared_ptr<AssetWriterFactory> makeFFmpegAssetWriterFactory(int encoderThreads)
{
    return std::make_shared<LoadingAssetWriterFactory>(encoderThreads);
}

void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination)
{
    backend().exportTrimmedCopy(source, range, destination);
}

} // namespace Media
