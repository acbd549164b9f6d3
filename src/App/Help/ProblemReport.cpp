/*
 * Lets the user report a problem by email: it gathers a short system summary, shows it in an alert
 * and carries out the chosen button. The summary is made once and goes unchanged into both the
 * alert and the message. For an email, the log is copied first, because the message's wording
 * depends on whether that worked; then `openMail` hands the mailto: address to the desktop's mail
 * tool on a worker thread. The environment struct supplies the outside effects, and the
 * one-argument `reportProblem` fills it with the real ones.
 */
#include "App/Help/HelpActions.h"

#include "App/Common/DiagnosticsModel.h"
#include "App/Common/PermissionTexts.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/SystemPermissionProvider.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QVBoxLayout>

#ifndef VANTORELLE_SUPPORT_ADDRESS
// A fallback for builds that define no address. A replacement must be a string literal too, since
// `supportAddress` wraps it in QStringLiteral.
#define VANTORELLE_SUPPORT_ADDRESS "support@zelvix.com"
#endif

namespace HelpActions {

namespace {

QString withoutControlCharacters(QString text)
{
    // Line breaks and tabs are control characters as well, so a system name can't split its
    // summary line; they go without a space in their place.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter; });
    return text;
}

QLabel* smallLabel(const QString& text, bool monospaced)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(320);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    // Sized from the application's font, not the label's, so the monospaced and the normal label
    // get the same size: 10 pt becomes 8.5 pt.
    font.setPointSizeF(QApplication::font().pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

Pasteboard::Pasteboard& systemPasteboard()
{
    // One instance for the whole process, built at first use. `reportProblem` keeps a pointer to
    // it across its wait, so it must not be a local of a caller.
    static Pasteboard::SystemPasteboard pasteboard;
    return pasteboard;
}

void showMailFailureAlert(const QString& failure)
{
    QMessageBox box(QMessageBox::Warning, helpText("Report a Problem"),
        helpText("Vantorelle couldn't open your mail program. Write to %1 from the mail program you use.")
            .arg(supportAddress()));
    box.setObjectName(QStringLiteral("mailFailureAlert"));
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setDetailedText(failure);
    QPushButton* copy = box.addButton(helpText("Copy Address"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Compares the button itself, so Close and Escape leave the clipboard as it was.
    if (box.clickedButton() == copy) {
        systemPasteboard().clearContents();
        systemPasteboard().writeString(supportAddress());
    }
}

} // namespace

QString supportAddress()
{
    return QStringLiteral(VANTORELLE_SUPPORT_ADDRESS);
}

QString systemLine(const QString& prettyName, const std::optional<QString>& kernel)
{
    QString line = QStringLiteral("Linux ") + withoutControlCharacters(prettyName).trimmed();
    // The kernel is tested after cleaning, so one made of blanks or control characters adds no
    // empty brackets. "Example 1" and "6.1" give "Linux Example 1 (kernel 6.1)".
    if (kernel && !withoutControlCharacters(*kernel).trimmed().isEmpty())
        line += QStringLiteral(" (kernel %1)").arg(withoutControlCharacters(*kernel).trimmed());
    return line;
}

std::optional<QString> osBuildVersion()
{
    const QString kernel = QSysInfo::kernelVersion();
    if (kernel.isEmpty())
        return std::nullopt;
    return kernel;
}

QString permissionStatusText(PermissionStatus status)
{
    switch (PermissionStatus::Value(status)) {
    case PermissionStatus::granted: return helpText("granted");
    // The two states share one text: the summary doesn't tell a refusal from a permission that is
    // merely missing.
    case PermissionStatus::notGranted:
    case PermissionStatus::denied: return helpText("not granted");
    case PermissionStatus::notDetermined: return helpText("not asked yet");
    case PermissionStatus::askEachTime: return helpText("asks each time");
    }
    // Reached for a value that none of the cases names.
    return helpText("not asked yet");
}

QString diagnosticSummary(const std::function<PermissionStatus(Permission)>& status)
{
    QStringList lines;
    lines << QStringLiteral("Vantorelle ") + AppInfo::versionText();
    lines << systemLine(QSysInfo::prettyProductName(), osBuildVersion());
    for (Permission permission : Permission::allCases())
        lines << PermissionTexts::title(permission) + QStringLiteral(": ") + permissionStatusText(status(permission));
    return lines.join(QLatin1Char('\n'));
}

QString diagnosticSummary()
{
    SystemPermissionProvider provider;
    // Capturing the local provider by reference works because the summary is complete before this
    // function returns.
    return diagnosticSummary([&provider](Permission permission) { return provider.status(permission); });
}

QString percentEncoded(const QString& text)
{
    // Qt's default set left alone is exactly the unreserved characters; the hex digits are upper case.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString problemReportMailURL(const QString& summary, bool includesDiagnostics)
{
    const QString subject = helpText("Problem with Vantorelle %1").arg(AppInfo::versionText());
    QString body = helpText("What happened, and what were you doing just before?") + QStringLiteral("\n\n\n\n")
        + summary + QLatin1Char('\n');
    if (includesDiagnostics)
        body += QLatin1Char('\n') + helpText("Diagnostics (paste them here with ⌘V):") + QLatin1Char('\n');
    // Subject and body are encoded one by one before they are joined: an "&" in the summary
    // becomes %26 and can't start another field, and a line break becomes %0A. The address goes in
    // as it is.
    return QStringLiteral("mailto:") + supportAddress() + QStringLiteral("?subject=") + percentEncoded(subject)
        + QStringLiteral("&body=") + percentEncoded(body);
}

int ProblemReportAlert::run()
{
    // Has to be set before `show`, since a change of modality has no effect on a window that is
    // already visible.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // "Copy Address" ends the dialog with 101 and yields 1. Escape yields QDialog's 0, which is
    // below 100 and so becomes 2, the same answer as "Cancel".
    const int code = dialog->exec();
    // Button positions are kept past QDialog's own codes; Escape and closing give Rejected.
    return code >= 100 ? code - 100 : 2;
}

// The layouts make the dialog the parent of every widget here, so `checkbox` is valid only as long
// as `dialog` lives. Ending the dialog merely hides it, which is why the box can still be read
// after `run`.
ProblemReportAlert problemReportAlert(const QString& summary)
{
    ProblemReportAlert alert;
    alert.dialog = std::make_unique<QDialog>();
    QDialog* dialog = alert.dialog.get();
    dialog->setObjectName(QStringLiteral("problemReportAlert"));
    dialog->setWindowTitle(helpText("Report a Problem"));
    auto* outer = new QHBoxLayout(dialog);
    outer->setSpacing(16);
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    outer->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column);

    auto* message = new QLabel(helpText("Report a Problem"));
    QFont bold = message->font();
    bold.setWeight(QFont::Bold);
    message->setFont(bold);
    column->addWidget(message);
    auto* informative = new QLabel(helpText("Email %1 and tell us what happened and what you were doing just before. "
                                             "If you attach a capture, check that it shows nothing private.")
                                       .arg(supportAddress())
        + QStringLiteral("\n\n") + helpText("The email already includes:"));
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    informative->setMaximumWidth(320);
    informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(informative);

    auto* accessory = new QVBoxLayout;
    accessory->setSpacing(6);
    QLabel* summaryLabel = smallLabel(summary, true);
    summaryLabel->setObjectName(QStringLiteral("summary"));
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accessory->addWidget(summaryLabel);
    accessory->addSpacing(8);
    alert.checkbox = new QCheckBox(helpText("Also copy the diagnostics"));
    alert.checkbox->setChecked(true);
    accessory->addWidget(alert.checkbox);
    accessory->addWidget(
        smallLabel(helpText("The app's log, to paste into the email. It takes the place of what is on the clipboard."),
            false));
    column->addLayout(accessory);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QStringList titles = { helpText("Cancel"), helpText("Copy Address"), helpText("Write Email") };
    // Runs parallel to `titles`: the buttons stand from left to right in the reverse order of
    // their answers, and a change to one array needs the same change in the other.
    const int positions[] = { 2, 1, 0 };
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(titles[i]);
        const int position = positions[i];
        button->setObjectName(QStringLiteral("button%1").arg(position));
        // Push buttons in a dialog are auto-default otherwise, and the focused one would take over
        // the Return key. With this off, Return stays with "Write Email".
        button->setAutoDefault(false);
        button->setDefault(position == 0);
        // The offset of 100 is needed because positions 0 and 1 equal QDialog's Rejected and
        // Accepted: without it, "Write Email" would look like Escape.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, position]() { dialog->done(100 + position); });
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    return alert;
}

QCoro::Task<MailResult> openMail(QString url, std::chrono::milliseconds timeout)
{
    // xdg-email may wait for the mail program: waited for on a worker thread, so the interface stays live.
    auto running = Async::onWorker([url, timeout]() {
        MailResult result;
        // Created inside the worker's function because a QProcess belongs to the thread that makes
        // it, and the blocking waits below run there.
        QProcess process;
        process.setProgram(QStringLiteral("xdg-email"));
        // The whole address is a single argument, so its "?" and "&" need no quoting.
        process.setArguments({ url });
        // The null device makes a read from standard input end at once instead of waiting for
        // input that never comes.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted(int(timeout.count()))) {
            result.failure = QStringLiteral("xdg-email could not be started (%1)").arg(process.errorString());
            return result;
        }
        if (!process.waitForFinished(int(timeout.count()))) {
            process.kill();
            // Gives the killed process up to a second to end before `process` is destroyed.
            process.waitForFinished(1000);
            // Dividing by 1000.0 keeps fractions: 20000 ms reads "20 s" and 1500 ms reads "1.5 s".
            result.failure = QStringLiteral("xdg-email did not finish within %1 s").arg(timeout.count() / 1000.0);
            return result;
        }
        // A crash counts as a failure even if the exit code is 0, so both values are tested.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // The tool's error output is folded into one line of at most 200 characters, because
            // it ends up in a log line and in the failure alert.
            const QString said = QString::fromLocal8Bit(process.readAllStandardError()).simplified().left(200);
            result.failure = QStringLiteral("xdg-email failed with status %1%2")
                                 .arg(process.exitCode())
                                 .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
            return result;
        }
        result.opened = true;
        return result;
    });
    co_return co_await running;
}

// `diagnostics` is held by reference across the wait for the mail program and must outlive the
// task. `environment` is taken by value, so its functions live in the coroutine until the end.
// `activate` and `showMailFailure` may be unset; `status`, `runAlert`, `openMail` and `pasteboard`
// are used without a test on the paths that need them.
QCoro::Task<void> reportProblem(DiagnosticsModel& diagnostics, ProblemReportEnvironment environment)
{
    const QString summary = diagnosticSummary(environment.status);
    if (environment.activate)
        environment.activate();
    const auto [answer, boxOn] = environment.runAlert(summary);
    if (answer == 0) {
        // Stays false both when the box is off and when copying fails; the message and the log
        // line below treat the two alike.
        bool copied = false;
        if (boxOn) {
            copied = diagnostics.copyLog();
            // Without the log the clipboard still holds what was there, which may be private: the message must not
            // ask to paste it.
            if (!copied)
                diagnostics.log(QStringLiteral("Report a Problem: the diagnostics couldn't be copied, the clipboard "
                                               "is unchanged"));
        }
        const QString state = copied ? QStringLiteral("copied") : QStringLiteral("not copied");
        // The copying is over by now, so the clipboard is ready before the mail window can appear.
        auto opening = environment.openMail(problemReportMailURL(summary, copied));
        const MailResult result = co_await opening;
        if (result.opened) {
            diagnostics.log(QStringLiteral("Report a Problem: email opened, log ") + state);
        } else {
            diagnostics.log(QStringLiteral("Report a Problem: no mail program opened the email (%1), log %2")
                                .arg(result.failure, state));
            if (environment.showMailFailure)
                environment.showMailFailure(result.failure);
        }
    } else if (answer == 1) {
        diagnostics.log(QStringLiteral("Report a Problem: address copied"));
        environment.pasteboard->clearContents();
        environment.pasteboard->writeString(supportAddress());
    } else {
        // Takes every answer other than 0 and 1; nothing is copied or opened.
        diagnostics.log(QStringLiteral("Report a Problem: cancelled"));
    }
}

void reportProblem(DiagnosticsModel& diagnostics)
{
    ProblemReportEnvironment environment;
    // Shared ownership, because the lambda is stored in the environment, which can outlive this
    // function while the mail program is awaited. A captured reference to a local would dangle by
    // then.
    auto provider = std::make_shared<SystemPermissionProvider>();
    environment.status = [provider](Permission permission) { return provider->status(permission); };
    environment.runAlert = [](const QString& summary) {
        ProblemReportAlert alert = problemReportAlert(summary);
        const int answer = alert.run();
        // The box is read here because the dialog and its checkbox are destroyed as this lambda
        // returns.
        return std::pair<int, bool>(answer, alert.checkbox->isChecked());
    };
    environment.pasteboard = &systemPasteboard();
    // A lambda rather than the function's address: a function pointer drops default arguments, and
    // the timeout's default is wanted here.
    environment.openMail = [](QString url) { return openMail(std::move(url)); };
    environment.showMailFailure = &showMailFailureAlert;
    // A QCoro task starts running at once, so the alert is shown and answered while the argument
    // is being evaluated, before `Async::spawn` receives the task. Only the wait for the mail
    // program and the steps after it can outlast this call.
    Async::spawn(Log::app(), QStringLiteral("Report a Problem"), reportProblem(diagnostics, std::move(environment)));
}

} // namespace HelpActions
