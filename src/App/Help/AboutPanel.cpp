/*
 * Builds the credits text and the one About window that shows it. The notices pass from the
 * built-in resource through a strict UTF-8 decoding into the credits, which fall back to the
 * warranty sentence alone if either step fails. The window is made on first demand, reused while
 * it is open and built afresh after it was closed.
 */
#include "App/Help/HelpActions.h"

#include "App/Common/AppStyle.h"
#include "CoreKit/AppInfo.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace HelpActions {

QString aboutCredits(const std::optional<QByteArray>& notices)
{
    QString credits = helpText("Vantorelle is distributed in the hope that it will be useful, but without any "
                                "warranty, within the limits of the law: the details are in the Terms of Use.");
    if (!notices)
        return credits;
    // Stateless makes a sequence cut off at the end of the bytes count as an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so `hasError` says something only after
    // it.
    const QString text = decoder(*notices);
    // Notices that are not clean UTF-8 are left out whole rather than shown garbled.
    if (decoder.hasError())
        return credits;
    return credits + QStringLiteral("\n\n") + helpText("Vantorelle includes the following open source software.")
        + QStringLiteral("\n\n") + text;
}

std::optional<QByteArray> thirdPartyNotices()
{
    QFile file(QStringLiteral(":/ThirdPartyNotices.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void showAboutPanel()
{
    // Becomes null by itself when the dialog is deleted, so a closed window is never shown again
    // through a dangling pointer.
    static QPointer<QDialog> shown;
    if (!shown) {
        auto* dialog = new QDialog;
        dialog->setObjectName(QStringLiteral("aboutPanel"));
        // Closing must delete the dialog: that is what clears `shown` and makes the next call read
        // the texts anew.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(helpText("About Vantorelle"));
        auto* layout = new QVBoxLayout(dialog);
        layout->setSpacing(8);
        auto* icon = new QLabel;
        icon->setPixmap(AppStyle::appIcon().pixmap(64, 64));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* name = new QLabel(AppInfo::displayName());
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setPointSizeF(bold.pointSizeF() * 1.3);
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        auto* version = new QLabel(helpText("Version %1").arg(AppInfo::versionText()));
        version->setTextFormat(Qt::PlainText);
        layout->addWidget(version, 0, Qt::AlignHCenter);
        auto* credits = new QPlainTextEdit(aboutCredits(thirdPartyNotices()));
        credits->setObjectName(QStringLiteral("credits"));
        credits->setReadOnly(true);
        QFont small = credits->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        credits->setFont(small);
        credits->setMinimumSize(420, 260);
        layout->addWidget(credits);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        // The Close button has the reject role, so its click arrives as `rejected`.
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        layout->addWidget(buttons);
        shown = dialog;
    }
    // For a window that is already open this changes nothing; the two calls below bring it to the
    // front.
    shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace HelpActions
