#pragma once

#include <QString>

#include <exception>
#include <string>

/// Why JSON could not be read as the value asked for. `codingPath` names where, as "annotations[2].style.color".
class DecodingError : public std::exception {
public:
    enum class Kind {
        /// The bytes are not JSON, or a value has the right JSON type but an unusable content.
        dataCorrupted,
        keyNotFound,
        /// The key is there but holds null where a value is needed.
        valueNotFound,
        typeMismatch,
    };

    DecodingError(Kind kind, QString codingPath, QString description);

    Kind kind() const { return m_kind; }
    const QString& codingPath() const { return m_codingPath; }
    const QString& description() const { return m_description; }
    /// "keyNotFound at annotations[0]: no value for the key "rect"".
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
    std::string m_what;
};

/// Why a value could not be written as JSON: JSON has no form for a NaN or an infinity.
class EncodingError : public std::exception {
public:
    EncodingError(QString codingPath, QString description);

    const QString& codingPath() const { return m_codingPath; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_codingPath;
    QString m_description;
    std::string m_what;
};
