/*
 * Builds single preview cards on fake panels and checks what they show, how long a clip their
 * badge states, when a drag begins and what data it carries. The helpers make the content and the
 * card and then query the view's children by type or object name. Tests act on a card through its
 * drag host and its model and read the result from the view, either as widget state or as a
 * grabbed picture. No card is put on screen.
 */
#include "FakePreview.h"

#include "PostCaptureKit/PreviewCardModel.h"
#include "PostCaptureKit/PreviewCardView.h"
#include "PostCaptureKit/PreviewDragHost.h"
#include "PostCaptureKit/PreviewItem.h"
#include "translations/Translations.h"

#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Fixed texts keep the expected menus independent of the installed language.
const PreviewStrings strings { "Capture preview", "Copy", "Copied", "Save", "Saved", "Show in Finder", "Edit", "Pin",
    "Close" };

PreviewContent makeContent(std::optional<PreviewVideo> video, bool withImage = true)
{
    PreviewContent c;
    if (withImage) {
        // 960 by 620 pixels at scale 2 are 480 by 310 points, exactly twice the 240 by 155 card on
        // both axes, so the picture fills the card without a border.
        c.image = QImage(960, 620, QImage::Format_ARGB32_Premultiplied);
        c.image.fill(QColor(200, 40, 40));
    }
    c.scale = 2;
    c.video = video;
    return c;
}

std::shared_ptr<PreviewItem> makeCard(FakePanels& panels, const PreviewContent& content)
{
    return PreviewItem::make(content, PreviewLayout().card(960, 620, 2), std::nullopt, strings, panels);
}

/// The titles of the hover menu's buttons that show, top to bottom.
QStringList shownButtons(PreviewCardView* view)
{
    QStringList titles;
    for (auto* button : view->findChildren<CardButton*>()) {
        // isVisibleTo asks whether the button would show if the view did. isVisible would be false
        // for all of them, since the fake panel does not show its content.
        if (button->isVisibleTo(view))
            titles << button->text();
    }
    return titles;
}

bool shown(PreviewCardView* view, const char* name)
{
    auto* child = view->findChild<QWidget*>(name);
    // A child that does not exist counts as not shown, so a card may either hide an icon or not
    // create it.
    return child && child->isVisibleTo(view);
}

int distinctColours(const QImage& image)
{
    // Every fourth pixel on both axes is enough to tell a drawn picture from a flat one: a 240 by
    // 155 image gives 60 by 39 samples. Details thinner than four pixels can slip through.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

TEST(PreviewCard, EachKindShowsItsOwnHoverMenuIconsAndBadge)
{
    struct Case {
        const char* kind;
        std::optional<PreviewVideo> video;
        QStringList unsavedMenu;
        bool pinIcon;
        QString badgeKind;
        QString badgeTime;
    };
    const Case cases[] = {
        { "image", std::nullopt, { "Copy", "Save", "Edit" }, true, {}, {} },
        { "video", PreviewVideo { 75s, PreviewVideo::Kind::video }, { "Copy", "Save", "Edit" }, false, "", "1:15" },
        { "gif", PreviewVideo { 65min, PreviewVideo::Kind::gif }, { "Copy", "Save" }, false, "GIF", "65:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new factory for each case, so that made.at(0) is the record of this card.
        FakePanels panels;
        auto item = makeCard(panels, makeContent(c.video));
        PreviewCardView* view = item->view;
        ASSERT_TRUE(view);
        EXPECT_EQ(view->size(), QSize(240, 155));
        EXPECT_EQ(panels.made.at(0)->label, "Capture preview");

        // At rest: only the image, and the badge on video cards.
        EXPECT_TRUE(shownButtons(view).isEmpty());
        EXPECT_FALSE(shown(view, "closeIcon"));
        auto* badge = view->findChild<VideoBadge*>();
        EXPECT_EQ(bool(badge), bool(c.video));
        if (badge) {
            EXPECT_TRUE(badge->isVisibleTo(view));
            EXPECT_EQ(badge->kindText(), c.badgeKind);
            EXPECT_EQ(badge->durationText(), c.badgeTime);
        }
        // Has to be grabbed before the hover, as it is the picture the hovered card is compared
        // with.
        const QImage rest = view->grab().toImage();
        EXPECT_GT(distinctColours(rest), 1);

        item->dragHost->onHover(true);
        EXPECT_EQ(shownButtons(view), c.unsavedMenu);
        EXPECT_TRUE(shown(view, "closeIcon"));
        EXPECT_EQ(shown(view, "pinIcon"), c.pinIcon);
        if (badge) {
            EXPECT_FALSE(badge->isVisibleTo(view)); // the badge gives way to the menu
        }
        EXPECT_NE(view->grab().toImage(), rest);

        // Saved: Show in Finder in Save's place.
        item->model->setSaved(true);
        // The hover is still on, so this also checks that an open menu follows the model without
        // the pointer leaving and coming back.
        QStringList savedMenu = c.unsavedMenu;
        // Relies on Save being second in each expected menu; for the GIF, Copy and Save become
        // Copy and Show in Finder.
        savedMenu.replace(1, "Show in Finder");
        EXPECT_EQ(shownButtons(view), savedMenu);

        // A flash hides the menu and shows its text.
        item->model->setFlash(QString("Copied"));
        EXPECT_TRUE(shownButtons(view).isEmpty());
        EXPECT_TRUE(shown(view, "flash"));
        EXPECT_EQ(view->findChild<QLabel*>("flashText")->text(), "Copied");
    }
    // The edit symbol differs between image and video cards, so the two menus must not render alike.
    FakePanels panels;
    auto image = makeCard(panels, makeContent(std::nullopt));
    auto video = makeCard(panels, makeContent(PreviewVideo { 5s, PreviewVideo::Kind::video }));
    image->dragHost->onHover(true);
    video->dragHost->onHover(true);
    EXPECT_NE(image->view->grab().toImage(), video->view->grab().toImage());
}

TEST(PreviewCard, VideoWithoutAFrameDrawsAPlaceholder)
{
    FakePanels panels;
    auto item = makeCard(panels, makeContent(PreviewVideo { 5s, PreviewVideo::Kind::video }, false));
    const QImage picture = item->view->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(distinctColours(picture), 1); // not an empty rectangle: the placeholder glyph and the badge
}

TEST(PreviewCard, BadgeDurations)
{
    // Rounding to whole seconds comes before the split into minutes: 59600ms becomes 60 s and
    // reads 1:00, not 0:60. The half in 1500ms goes up to 0:02, and 65 minutes are not split into
    // hours.
    const std::pair<Async::Duration, const char*> cases[] = {
        { 0s, "0:00" }, { 9s, "0:09" }, { 75s, "1:15" }, { 65min, "65:00" }, { 1500ms, "0:02" }, { 59600ms, "1:00" },
    };
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(VideoBadge::formatDuration(duration), text);
}

TEST(PreviewCard, DragStartsAtThreePointsAndOnlyOncePerPress)
{
    QTemporaryDir dir;
    PreviewContent content = makeContent(std::nullopt);
    // The file is not created; the drag carries just its URL, which is why the only expected
    // format is text/uri-list.
    content.temporaryFileURL = QUrl::fromLocalFile(dir.filePath("tmp.png"));
    FakePanels panels;
    auto item = makeCard(panels, content);
    PreviewDragHost* host = item->dragHost;
    std::vector<QStringList> drags;
    // Takes the place of the real drag. It owns the data it is handed, so it notes the formats
    // first and then deletes it.
    host->performDrag = [&](QMimeData* data, const QPixmap& picture) {
        drags.push_back(data->formats());
        EXPECT_EQ(picture.size(), QSize(240, 155));
        delete data;
        return false;
    };
    bool started = false;
    host->onDragStarted = [&] { started = true; };

    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // The same point is given in widget, window and screen coordinates, so the outcome does
        // not depend on which one the host reads. sendEvent delivers before it returns, so results
        // can be checked on the next line.
        QMouseEvent event(type, at, host->mapTo(host->window(), at), host->mapToGlobal(at), Qt::LeftButton, buttons,
            Qt::NoModifier);
        QCoreApplication::sendEvent(host, &event);
    };
    send(QEvent::MouseButtonPress, { 50, 50 }, Qt::LeftButton);
    send(QEvent::MouseMove, { 52, 48 }, Qt::LeftButton); // 2 points: no drag
    EXPECT_TRUE(drags.empty());
    send(QEvent::MouseMove, { 50, 53 }, Qt::LeftButton); // 3 points on one axis
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_TRUE(started);
    EXPECT_EQ(drags[0], QStringList({ "text/uri-list" }));
    send(QEvent::MouseMove, { 80, 80 }, Qt::LeftButton); // the same press starts no second drag
    EXPECT_EQ(drags.size(), 1u);
    send(QEvent::MouseButtonRelease, { 80, 80 }, Qt::NoButton);
    // With the button up, movement alone must not begin a drag, however far it goes.
    send(QEvent::MouseMove, { 90, 90 }, Qt::NoButton);
    EXPECT_EQ(drags.size(), 1u);

    // Each axis is judged alone and by distance, not sign: -3 is enough, while 2.9 and -2.9 are
    // not, although together they make about 4.1 in a straight line.
    EXPECT_TRUE(PreviewDragHost::passesDragThreshold({ 0, 0 }, { -3, 1 }));
    EXPECT_FALSE(PreviewDragHost::passesDragThreshold({ 0, 0 }, { 2.9, -2.9 }));
}

TEST(PreviewCard, DraggedDataIsTheSavedFileThenTheTemporaryFileThenPng)
{
    PreviewContent content = makeContent(std::nullopt);
    FakePanels panels;
    auto item = makeCard(panels, content);

    // The caller owns the returned data; no drag takes it over here, so the test has to free it.
    std::unique_ptr<QMimeData> png(item->dragHost->makeMimeData());
    EXPECT_EQ(png->formats(), QStringList({ "image/png" }));
    // The PNG holds the full capture, not the 240 by 155 picture on the card.
    EXPECT_EQ(QImage::fromData(png->data("image/png"), "PNG").size(), QSize(960, 620));

    // Changed after the card was made: the data is put together from the item's content at the
    // time of the call.
    item->content.temporaryFileURL = QUrl::fromLocalFile("/run/previews/a/shot.png");
    std::unique_ptr<QMimeData> temporary(item->dragHost->makeMimeData());
    EXPECT_EQ(temporary->urls(), QList<QUrl>({ QUrl::fromLocalFile("/run/previews/a/shot.png") }));

    // The temporary URL is still set, so this shows that the saved file wins when both are there.
    item->content.fileURL = QUrl::fromLocalFile("/pictures/shot.png"); // saved meanwhile
    std::unique_ptr<QMimeData> saved(item->dragHost->makeMimeData());
    EXPECT_EQ(saved->urls(), QList<QUrl>({ QUrl::fromLocalFile("/pictures/shot.png") }));
}

TEST(PreviewCard, TextsAreTranslated)
{
    Translations::install(AppLanguage::italian);
    // localized() reads the language installed last, so the strings have to be fetched after
    // install; those already fetched stay Italian when English is installed below.
    const PreviewStrings italian = PreviewStrings::localized();
    EXPECT_EQ(italian.copy, "Copia");
    EXPECT_EQ(italian.showInFinder, "Mostra in File");
    Translations::install(AppLanguage::english);
    const PreviewStrings english = PreviewStrings::localized();
    EXPECT_EQ(english.showInFinder, "Show in Files");
    EXPECT_EQ(english.preview, "Capture preview");
}
