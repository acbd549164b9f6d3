/*
 * Builds one row per permission and keeps the state at its right end in step with a
 * PermissionsModel. The constructor lays out the fixed parts and calls updateStates, which puts a
 * control from makeControl into each row and runs again on every statusesChanged. Showing the
 * widget starts a coroutine that refreshes the model each second; hiding or destroying it cancels
 * that loop through the token in m_refresh. A click spawns perform, which gets what it needs as
 * parameters and so can outlive the list. The model and the clock are held by reference and must
 * outlive both the list and its coroutines.
 */
#include "App/Settings/PermissionsList.h"

#include "App/Common/AppStyle.h"
#include "App/Common/Decorative.h"
#include "App/Common/PermissionTexts.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "CoreKit/Log.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Run.h"
#include "Platform/Session/SystemSettings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Refreshes the model every second until cancelled. The state lives in the parameters: the list may be gone
// before the loop notices its cancellation.
QCoro::Task<void> refreshLoop(PermissionsModel& permissions, Async::Clock& clock, Async::CancellationToken token)
{
    // A cancellation that surfaces as CancellationError is the normal end of the loop, so it is
    // swallowed here instead of leaving the task as a failure. The loop condition covers a
    // cancellation noticed between two rounds.
    try {
        while (!token.isCancelled()) {
            // Refreshing comes before sleeping, so the states are read as soon as the loop starts
            // and not a second later.
            permissions.refresh();
            auto sleeping = clock.sleep(std::chrono::seconds(1), token);
            co_await sleeping;
        }
    } catch (const Async::CancellationError&) {
        // The list left the screen.
    }
}

} // namespace

QString PermissionsList::symbolName(Permission permission)
{
    switch (permission) {
    case Permission::screenRecording: return QStringLiteral("rectangle.dashed.badge.record");
    case Permission::microphone: return QStringLiteral("mic");
    case Permission::accessibility: return QStringLiteral("accessibility");
    case Permission::pasteboard: return QStringLiteral("doc.on.clipboard");
    }
    // A value without a case above gives an empty name.
    return {};
}

PermissionsList::PermissionsList(
    PermissionsModel& permissions, bool showsDividers, QWidget* parent, Async::Clock* clock, OpenSettings openSettings)
    : QWidget(parent)
    , m_permissions(permissions)
    , m_clock(clock ? *clock : Async::ContinuousClock::shared())
    , m_openSettings(openSettings ? std::move(openSettings)
                                  : OpenSettings([](Permission p) { Session::openSystemSettings(p.settingsURL()); }))
{
    auto* list = new QVBoxLayout(this);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);
    const QList<Permission> all = Permission::allCases();
    for (Permission permission : all) {
        // The widgets are created without a parent; adding them to a layout that is installed on a
        // widget gives them one, and Qt then deletes them together with the list.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("row_") + permission.rawValue());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        rowLayout->setAlignment(Qt::AlignTop);

        auto* symbol = new DecorativeImage;
        symbol->setFixedWidth(30);
        symbol->setPixmap(SymbolImages::pixmap(
            symbolName(permission), ZelvixTheme::accent().resolved(palette()), 24, devicePixelRatioF()));
        m_symbols.insert(permission.rawValue(), symbol);
        rowLayout->addWidget(symbol, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        auto* title = new QLabel(PermissionTexts::title(permission));
        // Plain text keeps QLabel from guessing that a title is markup.
        title->setTextFormat(Qt::PlainText);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        titleLine->addWidget(title);
        if (permission == Permission::screenRecording) {
            auto* badge = new QLabel(tr("Required"));
            badge->setObjectName(QStringLiteral("requiredBadge"));
            badge->setTextFormat(Qt::PlainText);
            QFont small = badge->font();
            // The badge scales with the label's own font: 10 points become 8.5.
            small.setPointSizeF(small.pointSizeF() * 0.85);
            small.setWeight(QFont::Medium);
            badge->setFont(small);
            badge->setStyleSheet(
                QStringLiteral("QLabel { padding: 1px 6px; border-radius: 8px; background: rgba(128,128,128,0.25); }"));
            titleLine->addWidget(badge);
        }
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        texts->addWidget(ZelvixSettingsForm::makeNote(PermissionTexts::explanation(permission)));
        rowLayout->addLayout(texts, 1);
        rowLayout->addSpacing(12);

        // The frame stays for the life of the row while updateStates swaps the control inside it.
        // The stretch pushes the control to the right edge, and the minimum width keeps the text
        // column from shifting when a narrow state replaces a wider one that is still under 150.
        auto* stateFrame = new QWidget;
        stateFrame->setMinimumWidth(150);
        auto* stateLayout = new QHBoxLayout(stateFrame);
        stateLayout->setContentsMargins(0, 0, 0, 0);
        stateLayout->addStretch(1);
        rowLayout->addWidget(stateFrame, 0, Qt::AlignTop);
        // An empty `shown` differs from every status, so the first updateStates builds a control
        // for each row.
        m_rows.insert(permission, Row { stateFrame, nullptr, std::nullopt });

        list->addWidget(row);
        // Dividers stand between rows, so the last permission gets none.
        if (showsDividers && permission != all.last()) {
            auto* divider = new QFrame;
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            list->addWidget(divider);
        }
    }
    connect(&m_permissions, &PermissionsModel::statusesChanged, this, &PermissionsList::updateStates);
    // The first fill does not wait for a signal; it needs m_rows complete, since it walks that
    // table.
    updateStates();
}

PermissionsList::~PermissionsList()
{
    // Needed even though hideEvent stops the loop too: when a visible list is destroyed, the base
    // destructor no longer reaches this class's hideEvent, and the loop would go on refreshing the
    // model.
    stopRefreshing();
}

// Returns a new widget without a parent; updateStates puts it into the row's layout, which takes
// it over. stateText finds its label by the object name "stateText", so a state that shows words
// beside or without a button must keep that name.
QWidget* PermissionsList::makeControl(Permission permission, PermissionStatus status)
{
    auto button = [this, permission](const QString& text) {
        auto* pushButton = new QPushButton(text);
        pushButton->setObjectName(QStringLiteral("stateButton"));
        // The model's address and a copy of the opener are taken into locals so that the click
        // handler hands perform nothing that belongs to the list.
        PermissionsModel* model = &m_permissions;
        OpenSettings open = m_openSettings;
        // The request outlives the list: it finishes even when the window closes meanwhile.
        connect(pushButton, &QPushButton::clicked, this, [model, permission, open]() {
            Async::spawn(Log::permissions(), QStringLiteral("Permission request"), perform(*model, permission, open));
        });
        return pushButton;
    };
    switch (PermissionStatus::Value(status)) {
    case PermissionStatus::granted: {
        auto* granted = new QWidget;
        auto* layout = new QHBoxLayout(granted);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* mark = new QLabel(QStringLiteral("\u2714"));
        auto* text = new QLabel(tr("Granted"));
        text->setObjectName(QStringLiteral("stateText"));
        for (QLabel* label : {mark, text}) {
            label->setTextFormat(Qt::PlainText);
            AppStyle::setTextTone(label, QColor(0x1f, 0x9d, 0x3a));
            layout->addWidget(label);
        }
        mark->setAccessibleName(QString());
        return granted;
    }
    // Both states show the same text, but the click can differ: for screen recording that is
    // notGranted, perform asks the system first, while a denied permission goes straight to its
    // settings page.
    case PermissionStatus::notGranted:
    case PermissionStatus::denied: return button(tr("Open System Settings"));
    case PermissionStatus::notDetermined: return button(tr("Allow…"));
    // The button sits inside a container here, under a label. stateText therefore reports the
    // label, and stateButton has to search the children.
    case PermissionStatus::askEachTime: {
        auto* stack = new QWidget;
        auto* layout = new QVBoxLayout(stack);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* asks = new QLabel(tr("Asks every time"));
        asks->setObjectName(QStringLiteral("stateText"));
        asks->setTextFormat(Qt::PlainText);
        QFont small = asks->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        asks->setFont(small);
        AppStyle::setTextTone(asks, QColor(0xe0, 0x7b, 0x00));
        layout->addWidget(asks, 0, Qt::AlignRight);
        layout->addWidget(button(tr("Open System Settings")), 0, Qt::AlignRight);
        return stack;
    }
    }
    // An empty widget for a value without a case spares updateStates a null check.
    return new QWidget;
}

// Replaces only the controls whose status changed. If the microphone goes from notDetermined to
// granted, its button gives way to the "Granted" text while the other rows keep their widgets, so
// the refresh each second does not take focus or a half-finished press from their buttons.
void PermissionsList::updateStates()
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const PermissionStatus status = m_permissions.status(it.key());
        Row& row = it.value();
        if (row.shown && PermissionStatus::Value(*row.shown) == PermissionStatus::Value(status))
            continue;
        if (row.control) {
            // Out of the layout now: until it is deleted it would still count in the window's size.
            row.control->hide();
            // Deletion waits for the event loop, so a button whose own click leads here is not
            // destroyed under its handler.
            row.control->deleteLater();
        }
        row.control = makeControl(it.key(), status);
        // This overwrites the name "stateButton" when the control is itself the button, which is
        // why stateButton looks for the type and not for the name.
        row.control->setObjectName(QStringLiteral("state_") + it.key().rawValue());
        row.stateFrame->layout()->addWidget(row.control);
        row.shown = status;
    }
}

QString PermissionsList::stateText(Permission permission) const
{
    // An unknown permission yields a default Row with a null control, and so an empty text.
    const Row row = m_rows.value(permission);
    if (!row.control)
        return {};
    if (auto* text = row.control->findChild<QLabel*>(QStringLiteral("stateText")); text)
        return text->text();
    if (auto* pushButton = stateButton(permission))
        return pushButton->text();
    return {};
}

QPushButton* PermissionsList::stateButton(Permission permission) const
{
    const Row row = m_rows.value(permission);
    if (!row.control)
        return nullptr;
    // For most button states the control is the button itself, which a search of its children
    // would miss; the search below serves the state that wraps its button, and gives null for
    // "Granted".
    if (auto* pushButton = qobject_cast<QPushButton*>(row.control))
        return pushButton;
    return row.control->findChild<QPushButton*>();
}

// A static coroutine with its permission and opener taken by value, so both live in its own frame
// across the suspension. A microphone that was never asked is requested first; if the user agrees
// it ends there, otherwise its settings page opens. A denied microphone skips the request and
// opens the page at once.
QCoro::Task<void> PermissionsList::perform(PermissionsModel& permissions, Permission permission, OpenSettings openSettings)
{
    const PermissionStatus before = permissions.status(permission);
    if (PermissionStatus::Value(before) == PermissionStatus::notDetermined
        || (permission == Permission::screenRecording && PermissionStatus::Value(before) == PermissionStatus::notGranted)) {
        auto requesting = permissions.request(permission);
        co_await requesting;
    }
    // The status is read again because `before` is stale after the request. The opener is tested
    // because calling an empty std::function throws.
    if (!permissions.status(permission).isGranted() && openSettings)
        openSettings(permission);
}

void PermissionsList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // One loop at a time: a further show event without a hide in between starts no second one.
    if (m_refresh)
        return;
    m_refresh = std::make_unique<Async::CancellationToken>();
    Async::spawn(Log::permissions(), QStringLiteral("Permissions refresh"), refreshLoop(m_permissions, m_clock, *m_refresh));
}

void PermissionsList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopRefreshing();
}

void PermissionsList::stopRefreshing()
{
    if (!m_refresh)
        return;
    // Cancel has to come before reset: the loop holds its own copy of the token and learns of the
    // end only through this call. The reset makes isRefreshing false and lets the next show start
    // afresh; a second call, as from the destructor after a hide, returns early.
    m_refresh->cancel();
    m_refresh.reset();
}
