/*
 * Runs one trim window, with the player as its content and a toolbar above it. Clicks on the
 * toolbar only call the functions in TrimActions; what they cause comes back as model signals,
 * which enable or disable the controls and show, move or remove the GIF sheet. When the trim bar
 * ends with OK, the player's end times become the model's range, which Save depends on. Closing is
 * refused during a save; otherwise it pauses the player, releases the file and tells the owner.
 */
#include "App/Trim/TrimWindowController.h"

#include "CoreKit/ZelvixTheme.h"
#include "Platform/Files/FileNames.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

GIFProgressView::GIFProgressView(std::function<void()> cancel, QWidget* parent)
    : QDialog(parent)
    , m_cancel(std::move(cancel))
{
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(tr("Making the GIF…"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title, 0, Qt::AlignLeft);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(280);
    QPalette tinted = m_bar->palette();
    tinted.setColor(QPalette::Highlight, ZelvixTheme::accent().resolved(tinted));
    m_bar->setPalette(tinted);
    layout->addWidget(m_bar, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    row->addWidget(cancelButton);
    layout->addLayout(row);
    connect(cancelButton, &QPushButton::clicked, this, &GIFProgressView::reject);
}

// Progress is kept in steps of a thousandth: 0.4567 becomes 457, which progress() reads back as
// 0.457, and 1.2 is clamped to 1000.
void GIFProgressView::setProgress(double progress) { m_bar->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * 1000))); }

double GIFProgressView::progress() const { return m_bar->value() / 1000.0; }

// QDialog::reject() is deliberately not called, since it would hide the sheet.
// updateProgressSheet() removes it when the model's progress becomes empty.
void GIFProgressView::reject()
{
    // Escape and Cancel stop the GIF; the sheet waits for the GIF to end before it goes.
    if (m_cancel)
        m_cancel();
}

TrimWindow::TrimWindow(TrimWindowController& controller)
    : m_controller(controller)
{
}

void TrimWindow::closeEvent(QCloseEvent* event)
{
    // A refused close leaves the player, its file and the owner's callback untouched, so the user
    // can close again after the save.
    if (!m_controller.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    m_controller.windowWillClose();
}

QString TrimWindowController::gifSizeTitle(GIFExport::Size size, int videoWidth)
{
    const int width = GIFExport::maxWidth(size, videoWidth);
    switch (size) {
    case GIFExport::Size::small:
        return tr("Small (%1 px)").arg(width);
    case GIFExport::Size::medium:
        return tr("Medium (%1 px)").arg(width);
    case GIFExport::Size::large:
        return tr("Large (%1 px)").arg(width);
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new size has no title.
    return QString();
}

TrimWindowController::TrimWindowController(std::shared_ptr<TrimModel> model, TrimActions actions, TrimPlayer* player)
    : model(std::move(model))
    , m_actions(std::move(actions))
    , m_player(player)
    , m_window(std::make_unique<TrimWindow>(*this))
{
    TrimWindow& w = *m_window;
    w.resize(720, 480);
    // The parameter `model` hides the member and has been moved from, so the constructor body must
    // go through `this->model`.
    w.setWindowTitle(QFileInfo(Files::localPath(this->model->url)).fileName());
    w.setWindowFilePath(Files::localPath(this->model->url));
    w.setMinimumSize(800, 320);
    w.setUnifiedTitleAndToolBarOnMac(true);
    // Of the window's minimum height of 320, this leaves 52 for the toolbar.
    m_player->setMinimumSize(800, 268);
    // The window owns the player from here on, so m_player is valid only as long as m_window.
    w.setCentralWidget(m_player);

    auto* toolbar = w.addToolBar(tr("Trim"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_trim = toolbar->addAction(QIcon::fromTheme(QStringLiteral("edit-cut")), tr("Trim"));
    m_trim->setToolTip(tr("Trim"));
    toolbar->addSeparator();
    m_gifSize = new QComboBox(toolbar);
    m_gifSize->setToolTip(tr("GIF Size"));
    m_gifSize->setAccessibleName(tr("GIF Size"));
    // Items follow the order of allSizes(), and updateToolbar() relies on that when it turns a
    // size into an index.
    for (const GIFExport::Size size : GIFExport::allSizes())
        m_gifSize->addItem(gifSizeTitle(size, this->model->videoWidth), GIFExport::rawValue(size));
    toolbar->addWidget(m_gifSize);
    m_saveGIF = toolbar->addAction(QIcon::fromTheme(QStringLiteral("image-x-generic")), tr("Save as GIF"));
    m_saveGIF->setToolTip(tr("Save as GIF"));
    toolbar->addSeparator();
    m_save = toolbar->addAction(QIcon::fromTheme(QStringLiteral("document-save")), tr("Save"));
    m_save->setToolTip(tr("Save"));
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(m_save))) {
        button->setAutoRaise(false);
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 5px; padding: 3px 8px; }"
                                             "QToolButton:disabled { background: palette(mid); color: palette(window); }")
                                  .arg(ZelvixTheme::accent().resolved(button->palette()).name(),
                                      ZelvixTheme::onAccent().resolved(button->palette()).name()));
    }

    connect(m_trim, &QAction::triggered, this, [this] {
        if (m_actions.trim)
            m_actions.trim();
    });
    connect(m_saveGIF, &QAction::triggered, this, [this] {
        if (m_actions.saveGIF)
            m_actions.saveGIF();
    });
    connect(m_save, &QAction::triggered, this, [this] {
        if (m_actions.save)
            m_actions.save();
    });
    // activated fires only for a choice by the user, so updateToolbar() setting the index doesn't
    // come back here.
    connect(m_gifSize, &QComboBox::activated, this, [this](int index) {
        if (const auto size = GIFExport::size(m_gifSize->itemData(index).toString()))
            this->model->setGIFSize(*size);
    });

    TrimModel* m = this->model.get();
    for (auto signal : { &TrimModel::isTrimmingChanged, &TrimModel::canTrimChanged, &TrimModel::rangeChanged,
             &TrimModel::gifSizeChanged, &TrimModel::isSavingChanged })
        connect(m, signal, this, &TrimWindowController::updateToolbar);
    connect(m, &TrimModel::gifProgressChanged, this, [this] {
        updateToolbar();
        updateProgressSheet();
    });
    // No signal has fired for the values the model already holds, so the first state is set by
    // hand.
    updateToolbar();
}

TrimWindowController::~TrimWindowController()
{
    delete m_progress;
    // The window refers back to this controller, so it is destroyed here, while the other members
    // still exist, and takes the player with it.
    m_window.reset();
}

void TrimWindowController::updateToolbar()
{
    const TrimModel& m = *model;
    // Progress is tested for being present, not for its value: a GIF at 0.0 already counts as
    // busy.
    const bool busy = m.isTrimming() || m.gifProgress() || m.isSaving();
    m_trim->setEnabled(m.canTrim() && !busy);
    m_gifSize->setEnabled(!busy);
    m_saveGIF->setEnabled(!busy);
    m_save->setEnabled(m.range() && !busy);
    m_gifSize->setCurrentIndex(int(GIFExport::allSizes().indexOf(m.gifSize())));
}

void TrimWindowController::updateProgressSheet()
{
    const std::optional<double> progress = model->gifProgress();
    if (!progress) {
        if (m_progress) {
            m_progress->hide();
            // Cancel can lead here from inside the sheet's own click handler, so deletion waits
            // for the event loop. Clearing the pointer makes the next GIF build a new sheet.
            m_progress->deleteLater();
            m_progress.clear();
        }
        return;
    }
    if (!m_progress) {
        m_progress = new GIFProgressView(
            [this] {
                if (m_actions.cancelGIF)
                    m_actions.cancelGIF();
            },
            m_window.get());
        if (m_window->isVisible())
            m_progress->open();
    }
    m_progress->setProgress(*progress);
}

bool TrimWindowController::hasSheet() const
{
    // The GIF sheet counts while progress is set, even if it was never opened because the window
    // was hidden.
    return (m_sheet && m_sheet->isVisible()) || (m_progress && model->gifProgress());
}

void TrimWindowController::setSheet(QWidget* sheet) { m_sheet = sheet; }

void TrimWindowController::beginTrimming(std::function<void(bool)> completion)
{
    // Returns without calling `completion`, so a caller can't count on always getting an answer.
    if (!m_player->canBeginTrimming())
        return;
    m_player->pause();
    model->setTrimming(true);
    model->setCanTrim(false);
    // The player keeps the callback until the user ends the trim bar, and the controller may be
    // gone by then.
    QPointer<TrimWindowController> weak(this);
    m_player->beginTrimming([weak, completion = std::move(completion)](bool ok) {
        if (!weak)
            return;
        weak->model->setTrimming(false);
        weak->model->setCanTrim(weak->m_player->canBeginTrimming());
        // Set before `completion` runs, so it sees the new range. Cancel keeps the range from an
        // earlier trim.
        if (ok)
            weak->model->setRange(weak->trimmedRange());
        if (completion)
            completion(ok);
    });
}

std::optional<Media::TimeRange> TrimWindowController::trimmedRange() const
{
    using Media::MediaTime;
    if (!m_player->hasItem())
        return std::nullopt;
    const MediaTime duration = model->duration;
    const MediaTime reverse = m_player->reverseEndTime();
    const MediaTime forward = m_player->forwardEndTime();
    // An unset handle means that end of the video, and times outside it are clamped. With a 12.40
    // s video, handles at 1.00 and 3.50 give 1.00–3.50, and an unset forward end gives 12.40.
    const MediaTime start = reverse.isFinite() ? max(reverse, MediaTime::zero()) : MediaTime::zero();
    const MediaTime end = forward.isFinite() ? min(forward, duration) : duration;
    if (!(end > start))
        return std::nullopt;
    const MediaTime hundredth(1, 100);
    // Handles within a hundredth of a second of both ends count as the whole video, leaving
    // nothing to save: 0.005–12.395 of 12.40 gives none, while 0–12.38 is kept.
    if (start <= hundredth && duration - end <= hundredth)
        return std::nullopt;
    return Media::TimeRange::fromStartToEnd(start, end);
}

// Only a save holds the window open; a GIF in progress doesn't.
bool TrimWindowController::windowShouldClose() const { return !model->isSaving(); }

void TrimWindowController::windowWillClose()
{
    m_player->pause();
    m_player->releaseItem();
    if (m_progress) {
        m_progress->hide();
    }
    // Called last, after the file is released, because the owner may let go of this controller in
    // response.
    if (onClose)
        onClose(this);
}
