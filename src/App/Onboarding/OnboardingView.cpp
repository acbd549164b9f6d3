#include "App/Onboarding/OnboardingView.h"

#include "App/Common/AppStyle.h"
#include "App/Common/Decorative.h"
#include "App/Common/WindowFit.h"
#include "App/Help/HelpActions.h"
#include "CoreKit/ZelvixTheme.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFrame* makeBox(QWidget* content)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("onboardingBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#onboardingBox { border-radius: 12px; background: rgba(128, 128, 128, 0.12); }"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    return box;
}

} // namespace

OnboardingView::OnboardingView(
    PermissionsModel& permissions, Defaults::UserDefaults& defaults, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_permissions(permissions)
    , m_defaults(defaults)
    , m_environment(std::move(environment))
{
    setObjectName(QLatin1String(windowID));
    setWindowTitle(tr("Welcome to Vantorelle"));
    // The window takes the size of its content, so there is nothing to minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ZelvixTheme::surface().resolved(palette));
    palette.setColor(QPalette::Highlight, ZelvixTheme::accent().resolved(palette));
    setPalette(palette);
    setAutoFillBackground(true);

    // Everything but the buttons scrolls when the screen is too short for it all.
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("onboardingScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("onboardingContent"));
    m_content->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    window->addWidget(m_scroll, 1);
    m_footer = new QWidget;
    window->addWidget(m_footer);

    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(28, 28, 28, 20);
    layout->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new DecorativeImage;
    icon->setPixmap(AppStyle::appIcon().pixmap(56, 56));
    icon->setFixedSize(56, 56);
    header->addWidget(icon);
    auto* product = new QLabel(QStringLiteral("Vantorelle"));
    QFont headline = product->font();
    headline.setWeight(QFont::DemiBold);
    product->setFont(headline);
    header->addWidget(product);
    header->addStretch(1);
    layout->addLayout(header);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(6);
    auto* title = new QLabel(tr("Welcome to Vantorelle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleBlock->addWidget(title);
    auto* intro = new QLabel(tr("Vantorelle needs a few permissions. Only Screen Recording is required; you can grant "
                                "the others later in Settings."));
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    titleBlock->addWidget(intro);
    layout->addLayout(titleBlock);

    m_list = new PermissionsList(m_permissions, true, nullptr, m_environment.clock, m_environment.openSettings);
    layout->addWidget(makeBox(m_list));
    if (m_environment.screenshotKeysRow)
        layout->addWidget(makeBox(m_environment.screenshotKeysRow));

    m_relaunchRow = new QWidget;
    m_relaunchRow->setObjectName(QStringLiteral("relaunchRow"));
    auto* relaunchLayout = new QHBoxLayout(m_relaunchRow);
    relaunchLayout->setContentsMargins(0, 0, 0, 0);
    relaunchLayout->setSpacing(8);
    auto* info = new QLabel;
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    relaunchLayout->addWidget(info);
    auto* note = new QLabel(tr("After you allow Screen Recording, macOS may ask to quit and reopen Vantorelle."));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    relaunchLayout->addWidget(note, 1);
    auto* relaunchButton = new QPushButton(tr("Relaunch Vantorelle"));
    relaunchButton->setAutoDefault(false);
    relaunchLayout->addWidget(relaunchButton);
    layout->addWidget(m_relaunchRow);
    layout->addStretch(1);
    connect(relaunchButton, &QPushButton::clicked, this, &OnboardingView::relaunch);

    auto* footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(28, 0, 28, 28);
    footer->setSpacing(20);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    footer->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* laterButton = new QPushButton(tr("Later"));
    laterButton->setAutoDefault(false);
    buttons->addWidget(laterButton);
    m_continue = new QPushButton(tr("Continue"));
    m_continue->setDefault(true);
    AppStyle::makeProminent(m_continue);
    buttons->addWidget(m_continue);
    footer->addLayout(buttons);
    connect(laterButton, &QPushButton::clicked, this, &OnboardingView::later);
    connect(m_continue, &QPushButton::clicked, this, &OnboardingView::continueOnboarding);

    connect(&m_permissions, &PermissionsModel::statusesChanged, this, &OnboardingView::followPermissions);
    // A change inside the scrolled content (a state's button, a wrapped line) is laid out there first.
    m_content->installEventFilter(this);
    followPermissions();
    fitToContent();
}

void OnboardingView::followPermissions()
{
    const bool granted = m_permissions.requiredPermissionsGranted();
    m_continue->setEnabled(granted);
    m_relaunchRow->setHidden(granted);
    fitToContent();
}

void OnboardingView::fitToContent()
{
    // 640 px wide unless a row's unwrapped title and its badge need more (Italian does); as tall as the wrapped
    // explanations need at that width, up to what the screen has room for: past that the content scrolls above the
    // buttons. Layouts size a top-level window from one-line label heights otherwise.
    QLayout* content = m_content->layout();
    QLayout* footer = m_footer->layout();
    content->activate();
    footer->activate();
    const int width = std::max({ contentWidth, content->totalMinimumSize().width(), footer->totalMinimumSize().width() });
    const int contentHeight
        = content->hasHeightForWidth() ? content->totalHeightForWidth(width) : content->totalSizeHint().height();
    const int footerHeight = footer->totalSizeHint().height();
    const QSize room = WindowFit::room(this);
    QSize fitted(width, contentHeight + footerHeight);
    if (fitted.height() > room.height()) {
        // The scroll bar takes its room beside the content, which keeps its width.
        fitted = QSize(width + m_scroll->verticalScrollBar()->sizeHint().width(), room.height());
    }
    fitted.setWidth(std::min(fitted.width(), room.width()));
    if (size() != fitted)
        setFixedSize(fitted);
}

bool OnboardingView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Any change of the content (a language, a permission's state, the relaunch row) re-lays it out first.
    if (event->type() == QEvent::LayoutRequest)
        fitToContent();
    return handled;
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = QWidget::eventFilter(watched, event);
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitToContent();
    return handled;
}

void OnboardingView::continueOnboarding()
{
    if (!m_permissions.requiredPermissionsGranted())
        return;
    m_defaults.set(QLatin1String(completedKey), true);
    close();
}

void OnboardingView::later()
{
    close();
}

void OnboardingView::relaunch()
{
    // True only while the request runs: a quit that goes through at once relaunches; one that is cancelled, or
    // put off until a recording ends, leaves it false and ends without a relaunch.
    HelpActions::relaunchRequested = true;
    if (m_environment.requestQuit)
        m_environment.requestQuit();
    HelpActions::relaunchRequested = false;
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen it opens on is known now.
    fitToContent();
    if (m_environment.activate)
        m_environment.activate();
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // Return is the default action even when focus sits outside the button row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        continueOnboarding();
        return;
    }
    QWidget::keyPressEvent(event);
}
