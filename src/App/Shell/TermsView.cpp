/*
 * Shows the terms of use in a window of fixed size and lets the user go on only with two boxes
 * ticked. Each tick updates the Accept button; that button or Return leads to accept(), which
 * records the time of acceptance, asks for the onboarding if it wasn't completed, and closes the
 * window. Quit, Escape or closing the window before acceptance emits quitRequested instead. The
 * view itself ends nothing: quitting and onboarding are left to whoever listens to its signals.
 */
#include "App/Shell/TermsView.h"

#include "App/Common/AppStyle.h"
#include "App/Common/Decorative.h"
#include "App/Help/HelpActions.h"
#include "CoreKit/TermsAcceptance.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

/// Toggles its checkbox when clicked, so a long wrapped label behaves like the checkbox's own text.
class CheckboxLabel : public QLabel {
public:
    CheckboxLabel(const QString& text, QCheckBox* box)
        : QLabel(text)
        , m_box(box)
    {
        setWordWrap(true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must still be inside the label, so dragging away before letting go cancels
        // the click, as it does on a button. The toggle sends the box's own signal, which also
        // updates Accept.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_box->toggle();
    }

private:
    // Not owned: the label and its box end up as children of the same window.
    QCheckBox* m_box;
};

/// A checkbox whose label wraps onto as many lines as it needs (a QCheckBox's own text never wraps).
QCheckBox* addCheckbox(QVBoxLayout* layout, const QString& text, int width)
{
    // Box and label have no parent yet. They get the window as theirs once the layout they sit in
    // is added to the window's own.
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    auto* box = new QCheckBox();
    // The box carries no text of its own, so without this name a screen reader would have nothing
    // to say for it.
    box->setAccessibleName(text);
    row->addWidget(box, 0, Qt::AlignTop);
    auto* label = new CheckboxLabel(text, box);
    // The 6 is the row's spacing set above. With a box 16 px wide and a width of 560, the label
    // gets 560 - 16 - 6 = 538 px, and the row fills the width exactly.
    label->setFixedWidth(width - box->sizeHint().width() - 6);
    row->addWidget(label, 1);
    layout->addLayout(row);
    return box;
}

} // namespace

TermsView::TermsView(TermsAcceptance& terms, Defaults::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_terms(terms)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("terms"));
    setWindowTitle(tr("Terms of Use"));
    // Only a title and a close button are asked for, which suits a window that can't be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    // The window takes the size of its content: 560 px of text width, as tall as the wrapped texts need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // With the 28 px margins on both sides the window comes to 560 + 56 = 616 px wide.
    constexpr int contentWidth = 560;

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* icon = new DecorativeImage();
    icon->setPixmap(AppStyle::appIcon().pixmap(56, 56));
    header->addWidget(icon);
    auto* name = new QLabel(QStringLiteral("Vantorelle"));
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    header->addWidget(name);
    header->addStretch();
    layout->addLayout(header);

    auto* titleBlock = new QVBoxLayout();
    titleBlock->setSpacing(6);
    auto* title = new QLabel(tr("Terms of Use"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleBlock->addWidget(title);
    auto* intro = new QLabel(tr("Vantorelle is free. Before you use it, read and accept the terms of use."));
    intro->setWordWrap(true);
    intro->setFixedWidth(contentWidth);
    titleBlock->addWidget(intro);
    auto* read = new QPushButton(tr("Read the Terms of Use"));
    read->setFlat(true);
    read->setCursor(Qt::PointingHandCursor);
    read->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; text-align: left; border: none; padding: 0; }"));
    connect(read, &QPushButton::clicked, this, []() { HelpActions::openSitePage(QStringLiteral("/condizioni"), QStringLiteral("/en/terms")); });
    titleBlock->addWidget(read, 0, Qt::AlignLeft);
    layout->addLayout(titleBlock);

    auto* warranty = new QFrame();
    // The style sheet's selector below matches this name, so the background and round corners
    // apply to the frame and not to the labels inside it.
    warranty->setObjectName(QStringLiteral("warranty"));
    warranty->setStyleSheet(QStringLiteral("#warranty { background: rgba(127,127,127,0.12); border-radius: 12px; }"));
    auto* warrantyLayout = new QVBoxLayout(warranty);
    warrantyLayout->setContentsMargins(16, 16, 16, 16);
    warrantyLayout->setSpacing(8);
    auto* warrantyTitle = new QLabel(tr("Warranty and Liability"));
    QFont medium = warrantyTitle->font();
    medium.setWeight(QFont::Medium);
    warrantyTitle->setFont(medium);
    warrantyLayout->addWidget(warrantyTitle);
    auto* warrantyText = new QLabel(tr(
        "Vantorelle is distributed for free in the hope that it will be useful, but as is and without warranties. "
        "We aren't liable for damages arising from its use, including data loss and interruptions. This exclusion "
        "applies within the limits allowed by law and doesn't affect your rights as a consumer."));
    warrantyText->setWordWrap(true);
    // The frame's layout has 16 px margins left and right, so 560 - 32 = 528 px keeps the frame as
    // wide as the other texts.
    warrantyText->setFixedWidth(contentWidth - 32);
    warrantyLayout->addWidget(warrantyText);
    layout->addWidget(warranty);

    auto* boxes = new QVBoxLayout();
    boxes->setSpacing(10);
    m_acceptsTerms = addCheckbox(boxes, tr("I have read and accept the terms of use."), contentWidth);
    m_acceptsTerms->setObjectName(QStringLiteral("acceptsTerms"));
    m_approvesLiability = addCheckbox(boxes,
        tr("I specifically approve the Warranty and Liability section (articles 1341 and 1342 of the Italian Civil "
           "Code)."),
        contentWidth);
    m_approvesLiability->setObjectName(QStringLiteral("approvesLiability"));
    layout->addLayout(boxes);

    auto* divider = new QFrame();
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* quit = new QPushButton(tr("Quit"));
    quit->setObjectName(QStringLiteral("quit"));
    connect(quit, &QPushButton::clicked, this, &TermsView::quitRequested);
    buttons->addWidget(quit);
    m_accept = new QPushButton(tr("Accept"));
    m_accept->setObjectName(QStringLiteral("accept"));
    m_accept->setDefault(true);
    // Has to be set by hand: the update connected below runs only when a box changes, and both
    // start empty.
    m_accept->setEnabled(false);
    connect(m_accept, &QPushButton::clicked, this, &TermsView::accept);
    buttons->addWidget(m_accept);
    layout->addLayout(buttons);

    // The theme's surface behind everything, its accent as the tint and on the prominent button.
    QPalette themed = palette();
    themed.setColor(QPalette::Window, ZelvixTheme::surface().resolved(themed));
    const QColor accent = ZelvixTheme::accent().resolved(themed);
    themed.setColor(QPalette::Highlight, accent);
    // The Read button's style sheet takes its text colour from this role through palette(link).
    themed.setColor(QPalette::Link, accent);
    setPalette(themed);
    setAutoFillBackground(true);
    AppStyle::makeProminent(m_accept);

    auto update = [this]() { m_accept->setEnabled(m_acceptsTerms->isChecked() && m_approvesLiability->isChecked()); };
    connect(m_acceptsTerms, &QCheckBox::toggled, this, update);
    connect(m_approvesLiability, &QCheckBox::toggled, this, update);
}

void TermsView::accept()
{
    // The Return key gets here without going through the button, so its disabled state isn't
    // enough and the boxes are checked again.
    if (!m_acceptsTerms->isChecked() || !m_approvesLiability->isChecked())
        return;
    // Must come before close(): closeEvent() asks whether the terms are accepted and emits
    // quitRequested if they aren't.
    m_terms.accept(QDateTime::currentDateTime());
    // A value that was never stored counts as not completed, so a first run asks for the
    // onboarding.
    if (!m_defaults.boolean(QStringLiteral("onboardingCompleted")).value_or(false))
        Q_EMIT openOnboardingRequested();
    close();
}

void TermsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each new terms window starts with both boxes empty.
    m_acceptsTerms->setChecked(false);
    // Clearing a ticked box emits toggled, which disables Accept again; a box that is already
    // empty emits nothing, and Accept is then disabled already.
    m_approvesLiability->setChecked(false);
    raise();
    activateWindow();
}

void TermsView::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // After accept() this stays silent, so the same close either ends the terms step or asks to
    // quit.
    if (!m_terms.isAccepted())
        Q_EMIT quitRequested();
}

void TermsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape is the Quit button's key while the terms wait; once accepted it only closes the window.
        if (m_terms.isAccepted())
            close();
        else
            Q_EMIT quitRequested();
        return;
    }
    // Ctrl+W closes the window like its close button: before acceptance that quits.
    if (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier) {
        close();
        return;
    }
    // A plain QWidget lacks the default-button handling of a QDialog, so Return and Enter are
    // taken here. With a box still empty, accept() does nothing and the window stays.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
