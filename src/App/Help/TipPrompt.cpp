/*
 * Asks at quit whether the user wants to tip, and opens the tip page on a yes.
 * showTipPromptAtQuitIfNeeded reads the stored version, lets tipPromptIsDue decide and calls
 * runTipPrompt, which blocks in a nested event loop until there is an answer. The buttons, the
 * keys and the close button all end in one callback, which stores the answer and ends that loop.
 */
#include "App/Help/HelpActions.h"

#include "App/Common/AppStyle.h"
#include "App/Common/Decorative.h"
#include "App/Help/KofiImageButton.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace HelpActions {

namespace {

/// A small dialog with its title bar: the user moves it and closes it like any other. Closing it, Escape and "Not
/// Now" all answer no; the Ko-fi button and Return answer yes.
class TipPromptDialog final : public QDialog {
public:
    explicit TipPromptDialog(std::function<void(bool)> finish)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
        , m_finish(std::move(finish))
    {
        setObjectName(QStringLiteral("tipPrompt"));
        setWindowTitle(helpText("Thank you for using Vantorelle"));
        // The local variable hides the method of the same name inside its own initialiser, hence
        // this->.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, ZelvixTheme::surfaceNSColor().resolved(palette));
        setPalette(palette);
        setAutoFillBackground(true);
        setFixedWidth(360);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 32, 32, 24);
        layout->setSpacing(18);
        auto* icon = new DecorativeImage;
        icon->setPixmap(AppStyle::appIcon().pixmap(64, 64));
        layout->addWidget(icon, 0, Qt::AlignHCenter);

        auto* title = new QLabel(helpText("Thank you for using Vantorelle"));
        title->setAlignment(Qt::AlignCenter);
        QFont titleFont = title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        auto* text = new QLabel(
            helpText("Vantorelle is free. If you find it useful, you can support the project by buying me a coffee."));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(title);
        texts->addWidget(text);
        // The labels have no parent until here; adding the nested layout to the dialog's layout
        // makes the dialog their owner.
        layout->addLayout(texts);

        // Return answers it as the default button would (keyPressEvent).
        auto* kofi = new KofiImageButton(44);
        auto* opens = new QLabel(helpText("Opens Ko-fi in your browser."));
        QFont caption = opens->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        opens->setFont(caption);
        opens->setForegroundRole(QPalette::PlaceholderText);
        auto* tipBlock = new QVBoxLayout;
        tipBlock->setSpacing(10);
        tipBlock->addWidget(kofi, 0, Qt::AlignHCenter);
        tipBlock->addWidget(opens, 0, Qt::AlignHCenter);
        layout->addLayout(tipBlock);

        auto* notNow = new QPushButton(helpText("Not Now"));
        notNow->setObjectName(QStringLiteral("notNowButton"));
        // An auto-default button with the focus would take Return as its own click and answer no,
        // before keyPressEvent could answer yes.
        notNow->setAutoDefault(false);
        layout->addWidget(notNow, 0, Qt::AlignHCenter);

        connect(kofi, &QAbstractButton::clicked, this, [this]() { answer(true); });
        connect(notNow, &QPushButton::clicked, this, [this]() { answer(false); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            answer(true);
        else
            QDialog::keyPressEvent(event);
    }
    // Escape and the close button.
    void reject() override { answer(false); }

private:
    // With a callback set, the callback has to close the dialog, since nothing here does; with an
    // empty one the dialog closes itself with the matching result.
    void answer(bool tip)
    {
        if (m_finish)
            m_finish(tip);
        else
            done(tip ? Accepted : Rejected);
    }

    std::function<void(bool)> m_finish;
};

} // namespace

// With 1.4 stored, running 1.4 gives false and running 1.5 gives true; having no stored version
// gives true as well. A quit that did not come from the command gives false whatever is stored.
bool tipPromptIsDue(bool fromQuitCommand, const std::optional<QString>& openedVersion, const QString& runningVersion)
{
    return fromQuitCommand && !(openedVersion && *openedVersion == runningVersion);
}

// The dialog has no parent, so the caller owns it and must delete it.
QDialog* makeTipPrompt(std::function<void(bool)> finish)
{
    return new TipPromptDialog(std::move(finish));
}

bool runTipPrompt()
{
    bool tipped = false;
    std::unique_ptr<QDialog> prompt;
    // The callback refers to prompt itself, which is filled before the dialog can receive an
    // event. done hides the window and ends exec, while the deletion waits until this function
    // returns, so the dialog outlives its own click handler.
    prompt.reset(makeTipPrompt([&prompt, &tipped](bool tip) {
        tipped = tip;
        prompt->done(tip ? 1 : 0);
    }));
    prompt->setWindowModality(Qt::ApplicationModal);
    prompt->adjustSize();
    // The size must be settled by now, as centring depends on it: a 1920 × 1040 area at 0, 0 has
    // its centre at 959, 519 and a 360 × 400 window at 179, 199, so the window goes to 780, 320.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        prompt->move(screen->availableGeometry().center() - prompt->rect().center());
    prompt->show();
    prompt->raise();
    prompt->activateWindow();
    prompt->exec();
    prompt->hide();
    return tipped;
}

void showTipPromptAtQuitIfNeeded()
{
    const auto opened = Defaults::UserDefaults::standard().string(QStringLiteral("tipPageOpenedVersion"));
    if (!tipPromptIsDue(quittingFromCommand, opened, AppInfo::versionText()))
        return;
    if (runTipPrompt())
        openTipPage();
}

} // namespace HelpActions
