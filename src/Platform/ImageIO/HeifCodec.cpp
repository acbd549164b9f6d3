#include "Platform/ImageIO/HeifCodec.h"

#include "Platform/ImageIO/HeifComponent.h"
#include "Platform/ImageIO/HeifStructure.h"
#include "Platform/Modules/ModuleLoader.h"

#include <QtEndian>

#include <atomic>
#include <cmath>

namespace ImageIO {

namespace {

constexpr quint16 tagXResolution = 0x011A;
constexpr quint16 tagYResolution = 0x011B;
constexpr quint16 tagResolutionUnit = 0x0128;
constexpr quint16 typeShort = 3;
constexpr quint16 typeRational = 5;

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

const HeifComponent* load()
{
    try {
        return Modules::call<const HeifComponent>("vantorelle-heif", VANTORELLE_HEIF_COMPONENT_ENTRY);
    } catch (const Modules::LoadError& error) {
        // Nothing is written or read then; the reason is all the log can tell.
        qWarning("%s", error.what());
        return nullptr;
    }
}

const HeifComponent* heifComponent()
{
    // Only a loaded component is kept: after a failure the next HEIF file tries again (once a package is installed).
    static std::atomic<const HeifComponent*> loaded { nullptr };
    const HeifComponent* component = loaded.load();
    if (!component) {
        component = load();
        loaded.store(component);
    }
    return component;
}

} // namespace

QByteArray exifWithResolution(double dotsPerInch)
{
    // A little-endian TIFF header and one IFD with three entries; the two rationals follow the IFD.
    const quint32 denominator = std::fabs(dotsPerInch - std::round(dotsPerInch)) < 1e-9 ? 1 : 1000;
    const quint32 numerator = static_cast<quint32>(std::llround(dotsPerInch * denominator));
    const quint32 ifdOffset = 8;
    const quint16 entries = 3;
    const quint32 dataOffset = ifdOffset + 2 + entries * 12 + 4;
    QByteArray out;
    out.append("II", 2);
    put16(out, 42);
    put32(out, ifdOffset);
    put16(out, entries);
    put16(out, tagXResolution);
    put16(out, typeRational);
    put32(out, 1);
    put32(out, dataOffset);
    put16(out, tagYResolution);
    put16(out, typeRational);
    put32(out, 1);
    put32(out, dataOffset + 8);
    put16(out, tagResolutionUnit);
    put16(out, typeShort);
    put32(out, 1);
    put16(out, 2); // inches
    put16(out, 0);
    put32(out, 0); // no next IFD
    for (int i = 0; i < 2; ++i) {
        put32(out, numerator);
        put32(out, denominator);
    }
    return out;
}

std::optional<double> resolutionFromExif(const QByteArray& exif)
{
    // libheif hands the block back behind a 4-byte offset to the TIFF header; find the header itself.
    qsizetype start = exif.indexOf(QByteArrayLiteral("II*\0"));
    const qsizetype bigEndianStart = exif.indexOf(QByteArray("MM\0*", 4));
    if (start < 0 || (bigEndianStart >= 0 && bigEndianStart < start))
        start = bigEndianStart;
    if (start < 0)
        return std::nullopt;
    const QByteArray tiff = exif.mid(start);
    const bool little = tiff.startsWith("II");
    const auto u16 = [&](qsizetype at) -> std::optional<quint32> {
        if (at < 0 || at + 2 > tiff.size())
            return std::nullopt;
        return little ? qFromLittleEndian<quint16>(tiff.constData() + at)
                      : qFromBigEndian<quint16>(tiff.constData() + at);
    };
    const auto u32 = [&](qsizetype at) -> std::optional<quint32> {
        if (at < 0 || at + 4 > tiff.size())
            return std::nullopt;
        return little ? qFromLittleEndian<quint32>(tiff.constData() + at)
                      : qFromBigEndian<quint32>(tiff.constData() + at);
    };
    const auto ifd = u32(4);
    if (!ifd)
        return std::nullopt;
    const auto count = u16(*ifd);
    if (!count)
        return std::nullopt;
    std::optional<double> xResolution;
    quint32 unit = 2;
    for (quint32 i = 0; i < *count; ++i) {
        const qsizetype entry = *ifd + 2 + qsizetype(i) * 12;
        const auto tag = u16(entry);
        const auto type = u16(entry + 2);
        if (!tag || !type)
            return std::nullopt;
        if (*tag == tagXResolution && *type == typeRational) {
            const auto offset = u32(entry + 8);
            const auto num = offset ? u32(*offset) : std::nullopt;
            const auto den = offset ? u32(*offset + 4) : std::nullopt;
            if (num && den && *den != 0)
                xResolution = double(*num) / double(*den);
        } else if (*tag == tagResolutionUnit && *type == typeShort) {
            unit = u16(entry + 8).value_or(2);
        }
    }
    if (!xResolution)
        return std::nullopt;
    // Unit 3 is centimetres.
    return unit == 3 ? *xResolution * 2.54 : *xResolution;
}

bool looksLikeHeif(const QByteArray& bytes)
{
    // Every HEIF file starts with an ISO media 'ftyp' box: anything else is answered without loading libheif.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    const HeifComponent* heif = heifComponent();
    return heif && heif->isSupported(bytes);
}

std::optional<QByteArray> writeHeic(const QImage& image, const ImageProperties& properties)
{
    if (image.isNull())
        return std::nullopt;
    const HeifComponent* heif = heifComponent();
    if (!heif)
        return std::nullopt;
    const double quality = properties.lossyCompressionQuality.value_or(0.9);
    return heif->write(
        image, int(std::lround(qBound(0.0, quality, 1.0) * 100)), exifWithResolution(properties.dotsPerInch));
}

std::optional<QImage> readHeic(const QByteArray& bytes, qint64 maximumPixels)
{
    // libheif builds every picture the file declares at the size it declares (a tile's coded picture, a grid's
    // canvas), whatever the primary image's own size: all of them are held to the limit before it reads a thing.
    const auto largest = heifLargestImagePixels(bytes);
    if (!largest || *largest > maximumPixels)
        return std::nullopt;
    const HeifComponent* heif = heifComponent();
    if (!heif)
        return std::nullopt;
    auto read = heif->read(bytes, maximumPixels);
    if (!read)
        return std::nullopt;
    QImage image = std::move(read->first);
    if (const auto dpi = resolutionFromExif(read->second)) {
        const int dotsPerMeter = int(std::lround(*dpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    return image;
}

std::optional<QSize> heifStatedSize(const QByteArray& bytes)
{
    const HeifComponent* heif = heifComponent();
    return heif ? heif->statedSize(bytes) : std::nullopt;
}

} // namespace ImageIO
