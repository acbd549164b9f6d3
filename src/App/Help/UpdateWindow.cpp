/*
 * Shows the outcome of an update check in one small window. The three public methods build a
 * heading and an HTML body and pass them to show, which replaces an open window and has the new
 * one deleted when it closes. The closed callback hangs on the dialog's destruction, so it runs
 * whether the user closes the window, a newer one replaces it or the UpdateWindow goes away.
 */
#include "App/Help/UpdateWindow.h"

#include "App/Help/HelpActions.h"
#include "CoreKit/AppInfo.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

/// The update window keeps words of its own in the string tables.
constexpr const char* updateWords = "UpdateWindow";

} // namespace

UpdateWindow::~UpdateWindow()
{
    delete m_window;
}

void UpdateWindow::show(const QString& heading, const QString& text, std::function<void()> closed)
{
    // Deleting runs the old window's closed callback before the new window exists. A window closed
    // and deleted earlier has left the pointer null, and deleting null does nothing.
    delete m_window;
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("updateWindow"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(HelpActions::helpText("Software Update", updateWords));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(heading);
    title->setObjectName(QStringLiteral("heading"));
    // Plain text, so callers pass the heading unescaped and a version containing markup is shown
    // as typed.
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("body"));
    body->setWordWrap(true);
    body->setMinimumWidth(320);
    // Rich text only for the found version's link; its parts are escaped where they are made.
    body->setTextFormat(Qt::RichText);
    body->setOpenExternalLinks(true);
    body->setTextInteractionFlags(Qt::TextBrowserInteraction);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::close);
    layout->addWidget(buttons);
    // Qt clears QPointers before it emits destroyed, so m_window no longer points to this dialog
    // when closed runs.
    QObject::connect(dialog, &QObject::destroyed, dialog, [closed = std::move(closed)]() {
        if (closed)
            closed();
    });
    m_window = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void UpdateWindow::showUpdateFound(
    const Session::UpdateItem& item, const QString& currentVersion, std::function<void()> closed)
{
    // Encoded in two steps: percent-encoding for the address here, then HTML escaping for the
    // attribute below, so that a quote or an ampersand in it cannot break the link's markup.
    const QString page = item.page.toString(QUrl::FullyEncoded);
    const QString have = HelpActions::helpText("You have version %1.", updateWords).arg(currentVersion);
    const QString download = HelpActions::helpText("Download page", updateWords);
    show(HelpActions::helpText("Vantorelle %1 is available", updateWords).arg(item.version),
        have.toHtmlEscaped() + QStringLiteral("<br><br><a href=\"") + page.toHtmlEscaped() + QStringLiteral("\">")
            + download.toHtmlEscaped() + QStringLiteral("</a>"),
        std::move(closed));
}

void UpdateWindow::showUpToDate(const QString& currentVersion, std::function<void()> closed)
{
    show(HelpActions::helpText("You're up to date", updateWords),
        HelpActions::helpText("Vantorelle %1 is the newest version available.", updateWords)
            .arg(currentVersion)
            .toHtmlEscaped(),
        std::move(closed));
}

void UpdateWindow::showError(const QString& message, std::function<void()> closed)
{
    show(HelpActions::helpText("Couldn't check for updates", updateWords), message.toHtmlEscaped(),
        std::move(closed));
}
