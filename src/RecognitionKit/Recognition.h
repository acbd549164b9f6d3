#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/// What one recognition found: the payloads of the codes in the image, else its text, else nothing.
class Recognition {
public:
    enum class Kind { codes, text, nothing };

    /// The code payloads in reading order (not empty).
    static Recognition codes(QStringList payloads);
    /// The recognised text, lines joined (not empty).
    static Recognition text(QString text);
    static Recognition nothing();

    Kind kind() const { return m_kind; }
    /// The payloads of a `codes` result; empty otherwise.
    const QStringList& payloads() const { return m_payloads; }
    /// The text of a `text` result; empty otherwise.
    const QString& recognizedText() const { return m_text; }

    /// The web address of a single code that holds an http or https address with a host; none otherwise.
    std::optional<QUrl> link() const;
    /// What goes to the clipboard: the payloads on lines of their own, or the text; none for nothing.
    std::optional<QString> clipboardText() const;

    friend bool operator==(const Recognition&, const Recognition&) = default;

private:
    Kind m_kind = Kind::nothing;
    QStringList m_payloads;
    QString m_text;
};
