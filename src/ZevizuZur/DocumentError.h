#pragma once

#include <QString>

#include <exception>
#include <string>

/// The document format's own reading errors. Every other defect of a document is a `DecodingError`.
class DocumentError : public std::exception {
public:
    enum class Kind {
        /// The document was written by a newer version of the app; payload: the version read.
        newerVersion,
        /// An annotation's "type" names no kind; payload: the text read.
        unknownAnnotation,
        /// A fill's "type" is neither "solid" nor "gradient"; payload: the text read.
        unknownFill,
    };

    static DocumentError newerVersion(qint64 version);
    static DocumentError unknownAnnotation(QString type);
    static DocumentError unknownFill(QString type);

    Kind kind() const { return m_kind; }
    qint64 version() const { return m_version; }
    const QString& type() const { return m_type; }
    /// "DocumentError.newerVersion(3)", "DocumentError.unknownAnnotation(\"Rectangle\")".
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const DocumentError& a, const DocumentError& b)
    {
        return a.m_kind == b.m_kind && a.m_version == b.m_version && a.m_type == b.m_type;
    }

private:
    DocumentError(Kind kind, qint64 version, QString type);

    Kind m_kind;
    qint64 m_version;
    QString m_type;
    std::string m_what;
};
