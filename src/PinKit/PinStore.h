#pragma once

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

/// The stored description of one open pin.
struct PinRecord {
    QUuid id;
    /// Screen space: points, origin at the bottom-left of the main display, y up.
    QRectF frame;
    double zoom = 1;
    double opacity = 1;
    bool isLocked = false;
    double scale = 1;
    bool isTransparent = false;
    std::optional<QUrl> fileURL;

    bool operator==(const PinRecord&) const = default;
};

/// A failure the pin store raises itself; file-system failures come as `Files::FileError`.
class PinStoreError : public std::exception {
public:
    enum class Kind { encodingFailed };
    explicit PinStoreError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return "the pin image cannot be encoded as PNG"; }

private:
    Kind m_kind;
};

/// Keeps the open pins across launches: "pins.json" and one UUID.png per pin, all in `folder`.
/// A plain value without state: copy it to any thread.
struct PinStore {
    QString folder;

    /// The content of the list file.
    struct List {
        int version = 1;
        std::vector<PinRecord> pins;
    };

    /// What `load` found.
    struct Loaded {
        std::vector<std::pair<PinRecord, QImage>> pins;
        /// The folder that an unreadable list or damaged records, with the images no record names, were moved to.
        std::optional<QString> setAsideFolder;
        /// The list could not be read or parsed as a whole.
        bool listUnreadable = false;
        /// Records of the list that could not be decoded.
        int damagedRecords = 0;
        /// Pins whose image is there but could not be decoded, with the reason: each image was moved with (a list
        /// of) its record to `setAsideFolder`.
        std::vector<std::pair<QUuid, QString>> unreadableImages;
        /// The records past the most that may be opened, in the list's order: not opened, their images not read,
        /// and nothing of theirs touched.
        std::vector<PinRecord> heldBack;
    };

    /// The most pixels a pin's image may have: the editor's limit for the files it is handed. Read from the PNG's
    /// header before any pixel memory is taken.
    static constexpr qint64 maximumPixels = qint64(1) << 28;
    /// Stored values beyond these are read as the nearest one inside: a pin's zoom range, and the most pixels per
    /// point a display has.
    static constexpr double minimumZoom = 0.25;
    static constexpr double maximumZoom = 4;
    static constexpr double maximumScale = 8;

    /// Writes the list for `records`, in their order, replacing the old one atomically. Throws `Files::FileError`.
    void write(const std::vector<PinRecord>& records) const;
    /// The pins that can be read back, in the list's order. Never fails. Images no record names are deleted when
    /// the list read cleanly; when it did not (or a record is damaged), the list and those images are moved to
    /// "Unreadable-<now>" inside the folder instead, so nothing is lost. So is an image that is there but does not
    /// decode (damaged, or larger than `maximumPixels`), with a list of its record. A list of a later version touches nothing.
    /// Images of the pins `inUse` names (pins open now, whose images may be newer than the list) are left alone.
    /// The hidden files of image writes that never ended (a crash mid-write) are removed, but for those pins'.
    /// Only the first `maximumOpened` records are read with their images; the others come back as `heldBack`.
    /// Once `stopped` answers true (the app quits), no more images are read and what was read so far is given.
    Loaded load(const QDateTime& now = QDateTime::currentDateTimeUtc(),
        const std::function<bool(const QUuid&)>& inUse = {}, size_t maximumOpened = SIZE_MAX,
        const std::function<bool()>& stopped = {}) const;
    /// Writes one pin's image as PNG at 72 × `scale` dots per inch. Throws `PinStoreError` or `Files::FileError`.
    void writeImage(const QImage& image, const QUuid& id, double scale) const;
    /// The first half of `writeImage`: the PNG written and flushed under a hidden name beside the image's, which
    /// is returned. Nothing is at the image's own name yet.
    QString stageImage(const QImage& image, const QUuid& id, double scale) const;
    /// The second half: the staged file takes the image's name, replacing any earlier one. A failure removes it.
    void commitImage(const QString& staged, const QUuid& id) const;
    /// Flushes the folder's entries, so that committed images survive a power cut; a failure is ignored.
    void syncFolder() const;
    /// Deletes one pin's image; a failure is ignored.
    void deleteImage(const QUuid& id) const;
    /// Deletes the folder with everything in it; a failure is ignored.
    void deleteAll() const;

    QString listPath() const;
    QString imagePath(const QUuid& id) const;

    static QString imageName(const QUuid& id);
    static QByteArray encode(const List& list);
    /// No value when the list as a whole cannot be read; `damaged` counts the records left out.
    static std::optional<List> decode(const QByteArray& bytes, int* damaged = nullptr);
};
