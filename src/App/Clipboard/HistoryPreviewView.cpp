/*
 * Draws the clipboard preview: a stack of pages, of which one is shown, above a line of facts
 * about the selected entry. The controller's preview, selection and results signals all lead to
 * the same refresh, which reads the controller's current state and picks the page. File entries go
 * to a nested viewer, which chooses on its own between picture, text and an icon card, and reads
 * the disk on the calling thread. Both viewers keep what they need to draw a picture again, one
 * the file's path and the other the decoded image, because a resize scales it anew.
 */
#include "App/Clipboard/HistoryPreviewView.h"

#include "App/Clipboard/ClipboardImageReader.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryRowText.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Files/FileNames.h"
#include "Platform/ImageIO/ImageReader.h"
#include "Platform/ImageIO/ImageSource.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFont previewCaptionFont(const QFont& base)
{
    QFont font = base;
    // A font set in pixels reports a point size of -1 and is returned unscaled; a 10 pt font
    // becomes 8.5 pt.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

/// `image` scaled to fit `box`.
QPixmap fitted(const QImage& image, const QSize& box, qreal ratio)
{
    if (image.isNull() || box.isEmpty())
        return {};
    // Scaled in device pixels, so that the picture stays sharp on a dense screen: a 400×300 box at
    // ratio 2 turns a 1600×900 image into 800×450, which the ratio set below makes 400×225 in the
    // layout. A smaller image is enlarged to the box.
    const QImage scaled = image.scaled(box * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

QuickLookView::QuickLookView(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_image(new QLabel(this))
    , m_text(new QPlainTextEdit(this))
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
{
    setObjectName(QStringLiteral("quickLook"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_image->setAlignment(Qt::AlignCenter);
    // Without a minimum of its own, a label asks for at least its pixmap's size, and a shown
    // picture would keep the view from getting smaller.
    m_image->setMinimumSize(1, 1);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    auto* card = new QWidget(this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->addStretch();
    m_icon->setAlignment(Qt::AlignCenter);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    cardLayout->addWidget(m_icon);
    cardLayout->addWidget(m_name);
    cardLayout->addStretch();
    // The order matters: the card is kept in no member, and load() shows it by its index, 2.
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
    m_stack->addWidget(card);
}

void QuickLookView::setUrl(const QUrl& url)
{
    // Repeated refreshes with the same URL end here, so the file is not read again and a text
    // keeps its scroll position. The URL starts empty, so an empty one given first loads nothing.
    if (url == m_url)
        return;
    m_url = url;
    load();
}

void QuickLookView::load()
{
    ++m_loads;
    // Cleared before the kind is known: resizeEvent takes a non-empty path to mean that a picture
    // is shown, and showImage switches to the image page. A path left over from the last file
    // would bring its picture back over a text or the card.
    m_imagePath.clear();
    const QString path = Files::localPath(m_url);
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // A folder or a missing file is no regular file, so it passes both branches and ends at the
    // card.
    if (info.isFile() && type.name().startsWith(QLatin1String("image/"))) {
        m_imagePath = path;
        showImage();
        return;
    }
    // Types derived from plain text, such as source code, count too. If the file can't be opened,
    // control falls through to the card.
    if (info.isFile() && type.inherits(QStringLiteral("text/plain"))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            m_text->setPlainText(QString::fromUtf8(file.read(textPreviewBytes)));
            m_stack->setCurrentWidget(m_text);
            return;
        }
    }
    // The type's own icon is tried first, then the generic one of its family.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    m_icon->setPixmap(icon.pixmap(96, 96));
    QString text = info.fileName();
    // Only a regular file has its size added: 1,500,000 bytes read "1.5 MB" in an English locale.
    if (info.isFile())
        text += u'\n' + QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat);
    m_name->setText(text);
    m_stack->setCurrentIndex(2);
}

void QuickLookView::showImage()
{
    // Decoded at the size shown; the header's size is checked against the cap first.
    QImageReader reader(m_imagePath);
    const QSize size = reader.size();
    QImage image;
    // Widened before multiplying, because 65,536 × 65,536 no longer fits an int. A format that
    // doesn't tell its size gives an invalid one, and the page stays empty.
    if (size.isValid() && qint64(size.width()) * size.height() <= ImageIO::defaultMaximumPixels) {
        const QSize area = m_stack->contentsRect().size();
        const QSize box = (area.isEmpty() ? QSize(460, 360) : area) * devicePixelRatioF();
        // The reader only shrinks: 4000×3000 for an 800×600 box is decoded at 800×600, while a
        // smaller image is decoded whole and enlarged by fitted().
        if (size.width() > box.width() || size.height() > box.height())
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
        image = reader.read();
    }
    // The label gets its place only once it is the page shown: the stack's area is where the image goes.
    m_image->setPixmap(image.isNull() ? QPixmap() : fitted(image, m_stack->contentsRect().size(), devicePixelRatioF()));
    m_stack->setCurrentWidget(m_image);
}

void QuickLookView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout has already handled the resize, so the stack has its new size here. The file is
    // decoded again, as the decoded size depends on the area.
    if (!m_imagePath.isEmpty())
        showImage();
}

HistoryPreviewView::HistoryPreviewView(HistoryPanelController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("historyPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_image = new QLabel(m_stack);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setContentsMargins(8, 8, 8, 8);
    m_image->setMinimumSize(1, 1);
    m_text = new QPlainTextEdit(m_stack);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(14);
    // A click or Tab does not move the keyboard focus here; selecting with the mouse still works.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_files = new QWidget(m_stack);
    auto* filesLayout = new QVBoxLayout(m_files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(0);
    m_quickLook = new QuickLookView(m_files);
    m_names = new QLabel(m_files);
    m_names->setFont(previewCaptionFont(font()));
    m_names->setWordWrap(true);
    m_names->setContentsMargins(8, 8, 8, 8);
    // Room for two lines plus the 8-pixel margins above and below: a line spacing of 14 gives 44.
    // A longer list of names is cut off there.
    m_names->setMaximumHeight(QFontMetrics(m_names->font()).lineSpacing() * 2 + 16);
    filesLayout->addWidget(m_quickLook, 1);
    filesLayout->addWidget(m_names);
    m_missing = new QLabel(tr("The files can't be found"), m_stack);
    m_missing->setAlignment(Qt::AlignCenter);
    m_missing->setForegroundRole(QPalette::PlaceholderText);
    m_loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(80);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    for (QWidget* page : { static_cast<QWidget*>(m_image), static_cast<QWidget*>(m_text), m_files,
             static_cast<QWidget*>(m_missing), m_loading })
        m_stack->addWidget(page);

    m_detailBar = new QWidget(this);
    m_detailBar->setFixedHeight(35);
    auto* barLayout = new QVBoxLayout(m_detailBar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    m_detail = new QLabel(m_detailBar);
    m_detail->setFont(previewCaptionFont(font()));
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    barLayout->addWidget(m_detail, 0, Qt::AlignVCenter | Qt::AlignLeft);
    layout->addWidget(line);
    layout->addWidget(m_detailBar);
    m_divider = line;

    // The results matter as well as the selection: the detail line needs the selected entry to be
    // among them.
    connect(&controller, &HistoryPanelController::previewChanged, this, &HistoryPreviewView::refresh);
    connect(&controller, &HistoryPanelController::selectionChanged, this, &HistoryPreviewView::refresh);
    connect(&controller, &HistoryPanelController::resultsChanged, this, &HistoryPreviewView::refresh);
    // The signals tell only of later changes, so the state at construction is fetched here.
    refresh();
}

QString HistoryPreviewView::previewText(const QString& text)
{
    return HistoryRowText::cutToCharacters(text, maximumTextLength);
}

QString HistoryPreviewView::detailLine(const ClipboardEntry& entry, const QDateTime& now)
{
    QStringList parts;
    if (const std::optional<QString> name = HistoryRowText::sourceAppName(entry))
        parts.append(*name);
    parts.append(HistoryRowText::relativeTime(entry.lastCopied.toDateTime(), now));
    if (entry.kind == ClipboardKind::image && entry.pixelWidth && entry.pixelHeight)
        parts.append(QStringLiteral("%1 × %2").arg(*entry.pixelWidth).arg(*entry.pixelHeight));
    if (entry.kind != ClipboardKind::files) {
        // The largest size, not the sum: an entry held as 1,200 bytes of plain text and 45,000 of
        // HTML shows 45.0 kB. A total of nothing but zeros adds no part.
        qint64 largest = 0;
        for (const ClipboardItem& item : entry.items)
            for (const ClipboardRepresentation& representation : item.representations)
                largest = std::max(largest, representation.size);
        if (largest > 0)
            parts.append(QLocale().formattedDataSize(largest, 1, QLocale::DataSizeSIFormat));
    }
    return parts.join(QStringLiteral(" · "));
}

QString HistoryPreviewView::shownContent() const
{
    QWidget* current = m_stack->currentWidget();
    if (current == m_image)
        return QStringLiteral("image");
    if (current == m_text)
        return QStringLiteral("text");
    if (current == m_files)
        return QStringLiteral("files");
    if (current == m_missing)
        return QStringLiteral("missing");
    return QStringLiteral("loading");
}

void HistoryPreviewView::refresh()
{
    const std::optional<ClipboardPreviewContent>& preview = m_controller.preview();
    if (!preview) {
        // Frees the decoded picture while nothing is there to show.
        m_decoded = QImage();
        m_stack->setCurrentWidget(m_loading);
    } else {
        switch (preview->kind()) {
        case ClipboardPreviewContent::Case::image:
            // Bytes that aren't an image, or claim a huge one, leave the area empty.
            m_decoded = ClipboardImageReader::firstFrame(preview->imageData()).value_or(QImage());
            m_stack->setCurrentWidget(m_image);
            showImage();
            break;
        case ClipboardPreviewContent::Case::text: {
            const QString text = previewText(preview->textValue());
            // Refresh also runs when only the results changed; setting the same text again would
            // lose the scroll position and the reader's selection.
            if (m_text->toPlainText() != text)
                m_text->setPlainText(text);
            m_stack->setCurrentWidget(m_text);
            break;
        }
        case ClipboardPreviewContent::Case::files: {
            const QList<QUrl>& urls = preview->fileURLs();
            // The file viewer keeps its last URL here, so the same file coming back is not loaded
            // again.
            if (urls.isEmpty()) {
                m_stack->setCurrentWidget(m_missing);
                break;
            }
            m_quickLook->setUrl(urls.first());
            QStringList names;
            for (const QUrl& url : urls)
                names.append(url.fileName());
            m_names->setText(names.join(QStringLiteral(", ")));
            // For a.png and b.txt the viewer shows a.png and the caption reads "a.png, b.txt"; for
            // one file the caption is hidden.
            m_names->setVisible(urls.size() >= 2);
            m_stack->setCurrentWidget(m_files);
            break;
        }
        }
    }
    // Checked apart from the preview, as either can be there without the other. The relative time
    // is worked out now and ages on screen until the next refresh.
    const std::optional<ClipboardSearchResult> selected = m_controller.selectedResult();
    m_detailBar->setVisible(selected.has_value());
    m_divider->setVisible(selected.has_value());
    if (selected)
        m_detail->setText(detailLine(selected->entry, QDateTime::currentDateTimeUtc()));
}

void HistoryPreviewView::showImage()
{
    // The label gets its place only once it is the page shown, and later than this: the stack's area, less the
    // label's padding, is where the image goes.
    const QRect area = m_stack->contentsRect().marginsRemoved(m_image->contentsMargins());
    // With padding of 8 on each side, a 460×360 area leaves 444×344 for the picture.
    m_image->setPixmap(fitted(m_decoded, area.size(), devicePixelRatioF()));
}

void HistoryPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Other pages need no scaling; refresh scales the picture when its page comes back. The kept
    // image is used, so nothing is decoded here.
    if (m_stack->currentWidget() == m_image)
        showImage();
}
