#pragma once

#include "Platform/Files/ExtendedAttributes.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FileReference.h"
#include "Platform/Files/StagedFile.h"
#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/DocumentLibraryError.h"
#include "ZevizuZur/DocumentPackage.h"
#include "ZevizuZur/DocumentStoring.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

/// The editable documents of saved images: one package per save in `folder`, and on the saved image file a link
/// (an extended attribute) naming the package and holding the SHA-256 of the file's bytes, so that the document is
/// found again from the file as long as its bytes are unchanged. On a file system that keeps no user attributes
/// (FAT, exFAT, some network mounts) the link is a hidden note beside the package instead, and the image is found
/// through the package's record of its path, inode and birth time. A small value: all state lives on disk, and
/// every decision is made from the file system at the time.
class DocumentLibrary final : public DocumentStoring {
public:
    /// The link kept on a saved image file.
    struct Link {
        QUuid id;
        /// 64 lower-case hexadecimal digits.
        QString sha256;

        /// Compact JSON with sorted keys: {"id":"<UUID in upper case>","sha256":"…"}.
        QByteArray encoded() const;
        /// Needs "id" (a UUID string) and "sha256" (a string); other keys are ignored.
        static std::optional<Link> decode(const QByteArray& bytes);

        friend bool operator==(const Link&, const Link&) = default;
    };

    /// What a file's link attribute says.
    class LinkState {
    public:
        enum class Kind {
            /// The attribute holds a valid link.
            linked,
            /// The file has no such attribute.
            none,
            /// The attribute could not be read or holds no valid link.
            unknown,
        };
        static LinkState linked(Link link) { return LinkState(Kind::linked, std::move(link)); }
        static LinkState none() { return LinkState(Kind::none, {}); }
        static LinkState unknown() { return LinkState(Kind::unknown, {}); }

        Kind kind() const { return m_kind; }
        /// The link of a `linked` state.
        const std::optional<Link>& link() const { return m_link; }

        friend bool operator==(const LinkState&, const LinkState&) = default;

    private:
        LinkState(Kind kind, std::optional<Link> link)
            : m_kind(kind)
            , m_link(std::move(link))
        {
        }
        Kind m_kind;
        std::optional<Link> m_link;
    };

    /// A document found for an image file.
    struct Entry {
        QUrl url;
        DocumentPackage::Contents contents;
    };

    /// What a clean-up did.
    struct Cleanup {
        qint64 removed = 0;
        qint64 kept = 0;
        friend bool operator==(const Cleanup&, const Cleanup&) = default;
    };

    /// What the library asks of the system, replaceable in tests.
    struct System {
        /// The current time.
        std::function<QDateTime()> now;
        /// When the file or folder at a path was created; none when that cannot be read.
        std::function<std::optional<QDateTime>(const QString&)> creationDate;
        /// The file systems mounted now.
        std::function<Files::MountTable()> mounts;
        /// The extended attributes of files.
        std::function<Files::AttributeRead(const QString&, const QString&)> readAttribute
            = &Files::readExtendedAttribute;
        std::function<void(const QString&, const QString&, const QByteArray&)> writeAttribute
            = &Files::setExtendedAttribute;

        /// The real clock, birth times (else modification times) and /proc/self/mountinfo.
        static System live();
    };

    /// What a save of an image with its document wrote.
    struct SavedImage {
        QUrl image;
        QUrl package;
    };

    /// The image could not be moved into place once its package was written; the package is gone again. Carries
    /// the file's own error: a failure of the image, not of its document.
    struct PlacementFailed : std::exception {
        explicit PlacementFailed(Files::FileError error)
            : error(std::move(error))
        {
        }
        const char* what() const noexcept override { return error.what(); }
        Files::FileError error;
    };

    /// Moves a staged image into place (over the file it is meant for, or under a free name) and gives its path.
    using Placement = std::function<QString(Files::StagedFile&)>;

    /// The name of the link attribute (in the "user." namespace on Linux).
    static inline const QString linkAttributeName = QStringLiteral("com.zelvix.vantorelle.document");

    explicit DocumentLibrary(QString folder, System system = System::live());

    QString folder;

    // The five operations, each on a worker thread.

    /// Writes a new package for the image file `imageFile`, whose exact bytes are `writtenBytes`, and links the
    /// file to it; gives the package's location. Throws `Files::FileError`, the errors of `DocumentPackage::write`,
    /// or `DocumentLibraryError::linkFailed` (the new package is then removed again).
    QCoro::Task<QUrl> save(AnnotationDocument document, DocumentPackage::Original original, QUrl imageFile,
        QByteArray writtenBytes) override;
    /// The document of the image file at `imageFile`, or none when the file has no usable link (no link, an
    /// unreadable or invalid one, a missing package, an unreadable file, changed bytes). Throws only the errors of
    /// `DocumentPackage::read` for a linked, matching package that cannot be read.
    QCoro::Task<std::optional<Entry>> entry(const QUrl& imageFile) const;
    /// Removes the package at `package` when it is one of this library's and no image links to it any more
    /// (`isOrphan`); a package an image still links to is left for the clean-up. Never throws.
    QCoro::Task<> remove(const QUrl& package) const;
    /// Removes the packages older than `threshold` seconds whose image is gone or no longer links to them, and
    /// staging folders older than that. Never throws.
    QCoro::Task<Cleanup> cleanUp(double threshold) const;
    /// Removes every package; gives how many were removed. Never throws.
    QCoro::Task<qint64> removeAll() const;

    // The same, blocking the calling thread.

    QUrl saveNow(const AnnotationDocument& document, const DocumentPackage::Original& original, const QUrl& imageFile,
        const QByteArray& writtenBytes) const;
    /// Saves an image and its document as one step: the package is written first, with the record and digest of
    /// the staged image `image` (whose bytes are `bytes`); the staged image is linked to it; only then does `place`
    /// move it where it belongs. Up to that rename the image and whatever document it had stay as they were, and a
    /// failure removes the new package again; a crash leaves at most a package no image links to, which the
    /// clean-up removes. Throws what `saveNow` throws, or PlacementFailed.
    SavedImage saveWithImageNow(const AnnotationDocument& document, const DocumentPackage::Original& original,
        Files::StagedFile& image, const QByteArray& bytes, const Placement& place) const;
    std::optional<Entry> entryNow(const QUrl& imageFile) const;
    void removeNow(const QUrl& package) const;
    Cleanup cleanUpNow(double threshold) const;
    qint64 removeAllNow() const;

    // Their parts.

    /// `folder`/<UUID in upper case>.vantorelle
    QUrl packageURL(const QUuid& id) const;
    /// The link attribute of the file at `file`, following symbolic links.
    static LinkState linkState(const QUrl& file);
    /// The link of the image at `path`: its attribute, or where its file system keeps none, the newest link note
    /// whose package's record finds this file and whose digest is the file's (`unknown` when notes find the file
    /// but none matches its bytes).
    LinkState linkOf(const QString& path) const;
    /// The hidden note beside a package that links it to an image on a file system without user attributes.
    static QString linkNote(const QUrl& package);
    /// The link when the state is `linked`.
    static std::optional<Link> link(const QUrl& file);
    /// Sets the link attribute (created or replaced; symbolic links followed). Throws `linkFailed` with the errno.
    static void writeLink(const Link& link, const QUrl& file);
    static QString sha256Hex(QByteArrayView bytes);
    /// The entries of `folder` that are not hidden and whose extension is exactly "vantorelle", by name.
    QList<QUrl> packages() const;
    /// Whether the package's image links to another package (`id` is this one's), was replaced by another file, or
    /// has been missing from its mounted volume for `missingGrace` at least: an image moved to another folder can't
    /// be told from one deleted, and opening it links it to its package again (`entry`). The first look that misses
    /// it notes when (a hidden file beside it). An image that is there but carries no link at all (restored from a
    /// backup, copied without its attributes) is linked again to the newest package that records it.
    bool isOrphan(const QUrl& package, const QUuid& id) const;
    /// How long a package whose image can't be found is kept: 30 days.
    static constexpr qint64 missingGrace = qint64(30) * 24 * 3600;
    /// The hidden note beside a package that its image was missed, made when it first was.
    static QString missingNote(const QUrl& package);
    /// Whether `location` lies in a trash folder.
    static bool isInTrash(const QUrl& location);

private:
    struct Listed {
        QString path;
        QString name;
    };
    QList<Listed> listFolder() const;
    std::optional<QUuid> packageID(const QString& name) const;
    QDateTime createdAt(const QString& path, const QDateTime& now) const;
    LinkState recordedLink(const QString& path) const;
    QUrl writeLinkedPackage(const AnnotationDocument& document, const DocumentPackage::Original& original,
        Files::FileReference record, const QString& linked) const;
    void linkImage(const QUrl& package, const Link& link, const QString& image) const;
    bool keptForUnlinkedImage(const QUrl& package, const QString& image) const;

    System m_system;
};
