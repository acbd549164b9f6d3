// The terms window: its two boxes, its keys and what closing it means before and after acceptance.
#include "App/Shell/TermsView.h"
#include "CoreKit/TermsAcceptance.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets its own window, built on its own acceptance object and settings. Members are
// destroyed in reverse order of declaration, so the view goes before the two objects it was
// constructed with; keep that order when adding members.
class TermsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "terms");
        terms = std::make_unique<TermsAcceptance>(*defaults);
        view = std::make_unique<TermsView>(*terms, *defaults);
        view->show();
        acceptsTerms = view->findChild<QCheckBox*>("acceptsTerms");
        approvesLiability = view->findChild<QCheckBox*>("approvesLiability");
        accept = view->findChild<QPushButton*>("accept");
        // findChild gives null when no child has that object name and type. A fatal failure in
        // SetUp keeps gtest from running the test body, so the tests can use the three pointers
        // without checking them.
        ASSERT_TRUE(acceptsTerms && approvesLiability && accept);
    }

    std::unique_ptr<Defaults::UserDefaults> defaults;
    std::unique_ptr<TermsAcceptance> terms;
    std::unique_ptr<TermsView> view;
    // These three point into the view's own object tree. They must not be deleted here and are
    // valid only as long as the view lives.
    QCheckBox* acceptsTerms = nullptr;
    QCheckBox* approvesLiability = nullptr;
    QPushButton* accept = nullptr;
};

} // namespace

TEST_F(TermsViewTest, AcceptIsOnlyForBothBoxesAndReturnWithOneDoesNothing)
{
    QSignalSpy quits(view.get(), &TermsView::quitRequested);
    // The first pair is spelled out because it fixes the element type for the braced ones after
    // it. Each round sets both boxes, so nothing carries over from the round before.
    for (const auto& [first, second] : {std::pair{false, false}, {true, false}, {false, true}}) {
        acceptsTerms->setChecked(first);
        approvesLiability->setChecked(second);
        EXPECT_FALSE(accept->isEnabled());
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_FALSE(terms->isAccepted());
    }
    acceptsTerms->setChecked(true);
    approvesLiability->setChecked(true);
    EXPECT_TRUE(accept->isEnabled());
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(terms->isAccepted());
    EXPECT_FALSE(view->isVisible());
    // Closed by accepting: no quit.
    EXPECT_EQ(quits.count(), 0);
}

TEST_F(TermsViewTest, EscapeCtrlWAndClosingQuitOnlyBeforeAcceptance)
{
    QSignalSpy quits(view.get(), &TermsView::quitRequested);
    // The spy's count adds up over the whole test: Escape makes it 1, Ctrl+W 2 and close() 3. Each
    // way of closing hides the window, so it has to be shown again before the next.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(quits.count(), 1);
    view->show();
    QTest::keyClick(view.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(quits.count(), 2);
    view->show();
    view->close();
    EXPECT_EQ(quits.count(), 3);

    // Accepted on the object, not through the window, so the same view has to notice it when it
    // closes. From here on the count must stay at 3.
    terms->accept(QDateTime::currentDateTime());
    for (const auto& key : {std::pair{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}}) {
        view->show();
        QTest::keyClick(view.get(), key.first, key.second);
        EXPECT_FALSE(view->isVisible());
    }
    view->show();
    view->close();
    EXPECT_EQ(quits.count(), 3);
}

TEST_F(TermsViewTest, OnboardingOpensOnlyWhenNotCompletedAndEachWindowStartsWithEmptyBoxes)
{
    for (bool completed : {true, false}) {
        SCOPED_TRACE(completed);
        // The first round ends accepted. Without removing the stored version and building a new
        // object, the second round would start from that acceptance.
        defaults->remove(TermsAcceptance::versionKey);
        terms = std::make_unique<TermsAcceptance>(*defaults);
        defaults->set("onboardingCompleted", completed);
        TermsView window(*terms, *defaults);
        QSignalSpy onboarding(&window, &TermsView::openOnboardingRequested);
        window.show();
        window.findChild<QCheckBox*>("acceptsTerms")->setChecked(true);
        window.findChild<QCheckBox*>("approvesLiability")->setChecked(true);
        window.accept();
        EXPECT_TRUE(terms->isAccepted());
        EXPECT_EQ(onboarding.count(), completed ? 0 : 1);
        // The same window shown a second time: the box checked a few lines above must be empty
        // again, although the window was never rebuilt.
        window.show();
        EXPECT_FALSE(window.findChild<QCheckBox*>("acceptsTerms")->isChecked());
    }
}

TEST_F(TermsViewTest, TheThemesSurfaceAndAccentAndADisabledAcceptLooksDisabled)
{
    const QPalette palette = view->palette();
    EXPECT_EQ(palette.color(QPalette::Window), ZelvixTheme::surface().resolved(palette));
    const QColor accent = ZelvixTheme::accent().resolved(palette);
    EXPECT_EQ(palette.color(QPalette::Highlight), accent);
    EXPECT_TRUE(view->autoFillBackground());
    // The share of the button drawn in (nearly) the accent: the prominent fill while enabled, none while disabled.
    auto accentShare = [&]() {
        const QImage image = accept->grab().toImage();
        int near = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison applies to the sum of the three differences and adds 0 or 1. A
                // pixel off by 20, 20 and 19 sums to 59 and counts; one off by 20 in each channel
                // sums to 60 and doesn't.
                near += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                        + std::abs(c.blue() - accent.blue()) < 60;
            }
        return double(near) / (image.width() * image.height());
    };
    view->show();
    ASSERT_FALSE(accept->isEnabled());
    // On a button of 100 by 30 pixels, 3000 in all, fewer than 60 may be near the accent here, and
    // more than 750 must be once both boxes are checked.
    EXPECT_LT(accentShare(), 0.02);
    acceptsTerms->setChecked(true);
    approvesLiability->setChecked(true);
    ASSERT_TRUE(accept->isEnabled());
    EXPECT_GT(accentShare(), 0.25);
}
