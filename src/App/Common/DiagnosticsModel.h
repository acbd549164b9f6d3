#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

namespace Pasteboard {
class Pasteboard;
}

/// The app's own event log: "diagnostics.log" in the Diagnostics folder of the app's data folder, rotated to
/// "diagnostics.1.log" before it would pass 512 KiB. Every line also goes to the system log ("app" channel).
/// GUI thread only; every call opens, writes and closes, so nothing is held between calls. Never fails
/// towards its caller.
class DiagnosticsModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 rotationThreshold = 524'288;

    using DirectoryProvider = std::function<QString()>; // throws when there is no folder
    using Now = std::function<QDateTime()>;

    explicit DiagnosticsModel(Pasteboard::Pasteboard& pasteboard, DirectoryProvider applicationSupport = {},
        Now now = {}, QObject* parent = nullptr);

    /// Appends "<time of day>  <message>" to the log.
    void log(const QString& message);
    /// Puts a header line and both log files (older first) on the pasteboard as plain text. False when nothing was
    /// put there (no Diagnostics folder, or the pasteboard refused the text).
    bool copyLog();

    /// The Diagnostics folder, created when missing. Throws Files::FileError.
    QString logDirectory() const;
    /// Writes one finished line (without its line feed), rotating first when it would pass the threshold.
    void appendLine(const QString& line);

    /// The time of day in the user's locale, with hours, minutes and seconds and no date.
    static QString formatTimeOfDay(const QDateTime& moment);
    /// "Vantorelle 1.0 (1), <system>, copied 2026-03-01T09:41:07Z\n"
    QString header() const;

private:
    Pasteboard::Pasteboard& m_pasteboard;
    DirectoryProvider m_applicationSupport;
    Now m_now;
};
