// The shared UI kit: theme values and the opacity rule, the fitting label,
// the waitable buttons, the spinner's dot curve, the small picture controls,
// the dialog host and the notification dialogs with their buttons.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "AppLocalizations.h"
#include "AppLocalizationsScope.h"
#include "TextJoin.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/Widget/Assets.h"
#include "app/qor_app/UI/Widget/Dialog/DialogButtons.h"
#include "app/qor_app/UI/Widget/Dialog/DialogHost.h"
#include "app/qor_app/UI/Widget/Dialog/NotificationDialog.h"
#include "app/qor_app/UI/Widget/LoadingSpinner.h"
#include "app/qor_app/UI/Widget/SmallButtons.h"
#include "app/qor_app/UI/Widget/TextDirection.h"
#include "app/qor_app/UI/Widget/Theme.h"
#include "app/qor_app/UI/Widget/WaitableButton.h"
#include "app/qor_app/UI/Widget/WidgetLookup.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/Logger.h"
#include "support/AppTestEnvironment.h"
#include "ui/UiFakes.h"

using namespace lumora::app;
using lumora::test::PixelOf;
using lumora::test::ProcessEvents;

namespace {

// Pixels of `image` within 12 of `argb` in every channel.
int CountNear(const QImage& image, uint32_t argb)
{
    // Only red, green and blue are compared below, so the target's alpha and each pixel's
    // transparency play no part.
    const QColor target = QColor::fromRgba(argb);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The boolean adds 0 or 1; a pixel counts when each of its three channels is within 12
            // of the target.
            count += std::abs(c.red() - target.red()) <= 12 && std::abs(c.green() - target.green()) <= 12 &&
                     std::abs(c.blue() - target.blue()) <= 12;
        }
    }
    return count;
}

// The alpha becomes 255 times the percent, rounded with halves up, and the colour channels stay as
// they were; 40 % gives 102 = 0x66. The 0x12 case shows the old alpha is replaced, not scaled.
TEST(Theme, OpacityRuleRoundsHalvesUp)
{
    struct Case {
        uint32_t colour;
        double percent;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xFFECF1FF, 40, 0x66ECF1FF}, // the title bar
        {0xFFFFFFFF, 30, 0x4DFFFFFF}, // the icon button's hover: 76.5 -> 77
        {0xFF000000, 54, 0x8A000000}, // the dialog barrier: 137.7 -> 138
        {0xFFECF1FF, 97, 0xF7ECF1FF}, // 247.35 -> 247
        {0x12345678, 100, 0xFF345678},
        {0xFF345678, 0, 0x00345678},
        {0xFF345678, 10, 0x1A345678}, // 25.5 -> 26
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithOpacity(c.colour, c.percent), c.expected) << std::hex << c.colour << " at " << c.percent;
    // The fraction form takes 0 to 1 and must match the percent form: 0.4 gives the same 0x66 as
    // 40 %.
    EXPECT_EQ(WithOpacityFraction(0xFFECF1FF, 0.4), 0x66ECF1FFu);
}

TEST(Theme, FontsArePixelSized)
{
    // Weight 500 corresponds to QFont::Medium; the size is set in pixels, so pixelSize reads back
    // exactly 14.
    const QFont font = AppFont(14, 500);
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.family(), QString("Noto Sans CJK JP"));
    EXPECT_EQ(font.weight(), QFont::Medium);
}

TEST(Theme, PlainLabelsShowMarkupAsText)
{
    // With a plain-text format the tags and the entity stay literal, and the stored text is the
    // input unchanged.
    std::unique_ptr<QLabel> label(MakePlainLabel("<b>PJ&amp;1</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QString("<b>PJ&amp;1</b>"));
}

TEST(Theme, FitTextLabelScalesDownNeverUp)
{
    FitTextLabel label("Try other methods", AppFont(12), 0xFF363535);
    // The size hint gives the natural width; at twice that width the scale stays 1.0, and at half
    // it falls to about 0.5 within 0.02.
    const int natural = label.sizeHint().width();
    label.resize(natural * 2, 20);
    EXPECT_DOUBLE_EQ(label.fitScale(), 1.0);
    label.resize(natural / 2, 20);
    EXPECT_NEAR(label.fitScale(), 0.5, 0.02);
}

TEST(Assets, GeneratedPicturesHaveTheirDrawnSizes)
{
    struct Case {
        const char* asset;
        QSize size;
    };
    const Case cases[] = {{"assets/images/SwitchOnState.png", {44, 22}}, {"assets/images/SwitchOffState.png", {44, 22}},
                          {"assets/images/error.png", {40, 40}},         {"assets/images/warning.png", {40, 40}},
                          {"assets/images/information.png", {40, 40}},   {"assets/images/BackButtonWin.png", {18, 18}},
                          {"assets/images/setting.png", {20, 20}},       {"assets/icons/32x32.png", {32, 32}}};
    for (const Case& c : cases)
        EXPECT_EQ(AssetPixmap(c.asset).size(), c.size) << c.asset;
}

// ---- Waitable buttons ----

class WaitableButtonTest : public ::testing::Test {
protected:
    // The manual timer factory is installed before any button exists and cleared afterwards, so
    // button delays run only when timers.advance moves the clock.
    void SetUp() override { InstallTimerFactoryForTesting(&timers); }
    void TearDown() override { InstallTimerFactoryForTesting(nullptr); }
    // The notifier from the shared container holds the connection state the buttons watch; tests
    // drive it to unlock or keep locked a waiting button.
    ConnectionStateNotifier& states() { return container.notifier(connectionStateProvider); }

    ManualTimerFactory timers;
    ProviderContainer container;
    int actions = 0;
    // Each run of the action bumps the counter; passing an empty function instead makes a button
    // with no action.
    std::function<void()> action = [this]() { ++actions; };
};

TEST_F(WaitableButtonTest, DoubleClickWithinTheDelayRunsTheActionOnce)
{
    WaitableConnectButton button(container, action, "Connect");
    button.resize(160, 40);
    button.show();
    // The first click locks the button at once, so the second click at 50 ms lands on a disabled
    // button and adds nothing.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isEnabled()) << "locked the moment it is pressed";
    timers.advance(std::chrono::milliseconds(50));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
    timers.advance(std::chrono::milliseconds(49));
    EXPECT_EQ(actions, 0) << "the action waits 100 ms";
    // 50 + 49 + 1 ms reaches the 100 ms delay, and only then does the action run.
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(actions, 1);
    // A further 500 ms runs nothing more: the click led to one run only.
    timers.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(actions, 1);
}

TEST_F(WaitableButtonTest, ColoursPerState)
{
    struct Case {
        const char* kind;
        std::function<std::unique_ptr<WaitableButton>(std::function<void()>)> make;
        WaitableButtonColours colours;
    };
    const Case cases[] = {
        {"connect", [&](auto a) { return std::make_unique<WaitableConnectButton>(container, a, "Connect"); },
         {0xFF1B30B9, 0xFF6573FF, 0xFFB3B3FF, 0xFF475FFF}},
        {"cancel", [&](auto a) { return std::make_unique<WaitableCancelButton>(container, a, "Cancel"); },
         {0xFF1B30B9, 0xFF6573FF, 0xFFB3B3FF, 0xFF475FFF}},
        {"disconnect", [&](auto a) { return std::make_unique<WaitableDisconnectButton>(container, a, "Disconnect"); },
         {0xFFD32100, 0xFFFF7333, 0xFFFFB399, 0xFFFF5001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto button = c.make(action);
        button->resize(160, 40);
        // Pixel (80, 2) is at the horizontal centre near the top edge of the 160 by 40 button,
        // clear of the label, so it reads the face colour.
        EXPECT_EQ(PixelOf(*button, 80, 2), c.colours.normal);
        EXPECT_GT(CountNear(button->grab().toImage(), 0xFFFFFFFF), 5) << "white label";
        // Setting WA_UnderMouse and setDown stands in for hovering and pressing without moving a
        // real pointer; both are cleared before the inert button is checked.
        button->setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_EQ(PixelOf(*button, 80, 2), c.colours.hover);
        button->setDown(true);
        EXPECT_EQ(PixelOf(*button, 80, 2), c.colours.pressed);
        button->setDown(false);
        button->setAttribute(Qt::WA_UnderMouse, false);
        // Without an action the button is disabled and shows the disabled colour.
        auto inert = c.make({});
        inert->resize(160, 40);
        EXPECT_FALSE(inert->isEnabled());
        EXPECT_EQ(PixelOf(*inert, 80, 2), c.colours.disabled);
        // With no action the label turns grey, so the count of near-white pixels falls to zero.
        EXPECT_EQ(inert->currentLabelColour(), 0xFFE0E0E0u);
        EXPECT_EQ(CountNear(inert->grab().toImage(), 0xFFFFFFFF), 0);
    }
}

// After the 100 ms delay each button waits; its own in-progress state keeps it locked, then
// connected unlocks connect and cancel, while disconnect stays locked through both connected and
// disconnect.
TEST_F(WaitableButtonTest, UnlockRules)
{
    struct Case {
        const char* kind;
        std::function<std::unique_ptr<WaitableButton>()> make;
        std::function<void(ConnectionStateNotifier&)> keepsLock;
        bool unlocksOnNextState;
    };
    const Case cases[] = {
        {"connect", [&]() { return std::make_unique<WaitableConnectButton>(container, action, "Connect"); },
         [](ConnectionStateNotifier& n) { n.connecting(); }, true},
        {"cancel", [&]() { return std::make_unique<WaitableCancelButton>(container, action, "Cancel"); },
         [](ConnectionStateNotifier& n) { n.canceling(); }, true},
        {"disconnect", [&]() { return std::make_unique<WaitableDisconnectButton>(container, action, "Disconnect"); },
         [](ConnectionStateNotifier& n) { n.disconnecting(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto button = c.make();
        button->resize(160, 40);
        button->show();
        QTest::mouseClick(button.get(), Qt::LeftButton);
        // Advancing the full delay runs the action and puts the button into its waiting state.
        timers.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(button->state().isWaiting());
        // keepsLock drives the shared notifier into the state that belongs to this kind of button.
        c.keepsLock(states());
        EXPECT_TRUE(button->state().isWaiting());
        EXPECT_FALSE(button->isEnabled());
        states().connected();
        EXPECT_EQ(!button->state().isWaiting(), c.unlocksOnNextState);
        EXPECT_EQ(button->isEnabled(), c.unlocksOnNextState);
        // A second change confirms the result of the first holds: disconnect stays locked, the
        // others stay unlocked.
        states().disconnect();
        EXPECT_EQ(button->isEnabled(), c.unlocksOnNextState);
    }
}

TEST_F(WaitableButtonTest, ClosedButtonDropsItsPendingAction)
{
    auto button = std::make_unique<WaitableConnectButton>(container, action, "Connect");
    button->resize(160, 40);
    button->show();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    // The button is destroyed before its 100 ms delay ends; advancing 200 ms afterwards must not
    // run the action.
    button.reset();
    timers.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(actions, 0);
}

// ---- Spinner ----

TEST(LoadingSpinner, DelayTweenCurve)
{
    // With no delay the curve starts at 0.5, peaks at 1.0 a quarter of the way through the period
    // and reaches 0.0 at three quarters.
    const DelayTween dot0(0, 1, 0.0);
    EXPECT_NEAR(dot0.lerp(0.0), 0.5, 1e-12);
    EXPECT_NEAR(dot0.lerp(0.25), 1.0, 1e-12);
    EXPECT_NEAR(dot0.lerp(0.75), 0.0, 1e-12);
    // Each dot lags its predecessor by a tenth of the period (120 ms).
    const DelayTween dot1(0, 1, 0.1);
    // A delay of 0.1 shifts the peak from 0.25 to 0.35.
    EXPECT_NEAR(dot1.lerp(0.35), 1.0, 1e-12);
}

TEST(LoadingSpinner, DotsAndControllerLifecycle)
{
    QWidget host;
    host.resize(100, 100);
    auto* spinner = new LoadingSpinner(&host);
    EXPECT_EQ(spinner->sizeHint(), QSize(22, 22));
    EXPECT_NEAR(spinner->dotDiameter(), 3.3, 1e-12);
    // 45, 81, 117, 153 and 189 degrees clockwise from 3 o'clock on a radius of 7.78.
    for (int i = 0; i < 5; ++i) {
        const QPointF offset = spinner->dotOffset(i);
        // Screen y grows downward, so a positive atan2 angle is clockwise; adding 360 before fmod
        // maps -171 to 189 for the last dot.
        const double angle = std::atan2(offset.y(), offset.x()) * 180 / M_PI;
        const double expected = 45 + 36 * i;
        EXPECT_NEAR(std::fmod(angle + 360, 360), std::fmod(expected, 360), 1e-9) << i;
        EXPECT_NEAR(std::hypot(offset.x(), offset.y()), 22 * std::sqrt(2.0) / 4, 1e-9);
    }
    // The controller exists only while the spinner is visible: null before show, created on show
    // and null again after hide.
    EXPECT_EQ(spinner->controller(), nullptr);
    host.show();
    ASSERT_NE(spinner->controller(), nullptr);
    EXPECT_EQ(spinner->controller()->duration(), 1200);
    // A loop count of -1 makes the Qt animation repeat without end.
    EXPECT_EQ(spinner->controller()->loopCount(), -1);
    // Once paused, only setCurrentTime moves the animation: 300 of 1200 ms is t = 0.25 and gives
    // dot 0 full opacity, while 900 ms is t = 0.75 and gives zero, matching the curve above.
    spinner->controller()->pause();
    spinner->controller()->setCurrentTime(300);
    EXPECT_NEAR(spinner->dotOpacity(0), 1.0, 1e-9);
    spinner->controller()->setCurrentTime(900);
    EXPECT_NEAR(spinner->dotOpacity(0), 0.0, 1e-9);
    host.hide();
    EXPECT_EQ(spinner->controller(), nullptr) << "the animation runs only while shown";
}

// ---- Small controls ----

TEST(SmallControls, Table)
{
    // SwitchButton on with an action: one tap calls it with off, the picture stays on.
    std::vector<bool> changes;
    SwitchButton on(true, [&](bool value) { changes.push_back(value); });
    on.show();
    QTest::mouseClick(&on, Qt::LeftButton);
    EXPECT_EQ(changes, std::vector<bool>{false});
    EXPECT_EQ(on.shownAsset(), QString("assets/images/SwitchOnState.png"));
    // The switch is 44 by 22, the size of its asset in the pictures check.
    EXPECT_EQ(on.size(), QSize(44, 22));
    // Without an action taps are ignored and the look is the same.
    SwitchButton inert(false, {});
    inert.show();
    QTest::mouseClick(&inert, Qt::LeftButton);
    EXPECT_EQ(inert.shownAsset(), QString("assets/images/SwitchOffState.png"));
    // Unlike the waitable buttons, a switch with no action stays enabled; its taps are simply
    // ignored.
    EXPECT_TRUE(inert.isEnabled());

    // SvgButton: the selected picture when selected, with or without the pointer.
    SvgButton selected("assets/images/level0_noselect.svg", "assets/images/level0_select.svg", true, [] {});
    EXPECT_EQ(selected.shownAsset(), QString("assets/images/level0_select.svg"));
    // Enter and leave events are sent directly, so the hover state changes without a real pointer.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&selected, &enter);
    EXPECT_EQ(selected.shownAsset(), QString("assets/images/level0_select.svg"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&selected, &leave);
    EXPECT_EQ(selected.shownAsset(), QString("assets/images/level0_select.svg"));
    // Not selected: the pointer alone swaps the picture.
    int taps = 0;
    SvgButton plain("assets/images/level1_noselect.svg", "assets/images/level1_select.svg", false, [&] { ++taps; });
    EXPECT_EQ(plain.shownAsset(), QString("assets/images/level1_noselect.svg"));
    QCoreApplication::sendEvent(&plain, &enter);
    EXPECT_TRUE(plain.pointerInside());
    EXPECT_EQ(plain.shownAsset(), QString("assets/images/level1_select.svg"));
    QCoreApplication::sendEvent(&plain, &leave);
    EXPECT_EQ(plain.shownAsset(), QString("assets/images/level1_noselect.svg"));
    // The button is sized and shown before the click, which QTest aims at the widget's centre.
    plain.resize(40, 40);
    plain.show();
    QTest::mouseClick(&plain, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);

    // ImageButton and CustomIconButton run their action on a tap.
    int imageTaps = 0, iconPresses = 0;
    ImageButton image(42, 35, [&] { ++imageTaps; }, "assets/images/FolderImage.png");
    image.show();
    QTest::mouseClick(&image, Qt::LeftButton);
    EXPECT_EQ(imageTaps, 1);
    EXPECT_EQ(image.size(), QSize(42, 35));
    CustomIconButton icon([&] { ++iconPresses; }, "assets/images/BackButtonWin.png", 18, 18);
    icon.show();
    QTest::mouseClick(&icon, Qt::LeftButton);
    EXPECT_EQ(iconPresses, 1);
    // The icon button is 22 by 22, four pixels wider and taller than its 18 by 18 picture.
    EXPECT_EQ(icon.size(), QSize(22, 22));
    // The hover highlight is white at 30 %.
    const QColor before = icon.grab().toImage().pixelColor(11, 1);
    icon.setAttribute(Qt::WA_UnderMouse, true);
    const QColor hovered = icon.grab().toImage().pixelColor(11, 1);
    icon.setAttribute(Qt::WA_UnderMouse, false);
    // White at 30 % is alpha 77, so the red channel moves from its old value toward 255 by 77/255,
    // within 2.
    EXPECT_NEAR(hovered.red(), before.red() + (255 - before.red()) * 77 / 255.0, 2.0);
}

// ---- Dialogs ----

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root is sized and shown, with events processed, before any dialog opens; the
        // centring numbers in the geometry test use 532 by 645.
        root.resize(532, 645);
        root.show();
        ProcessEvents();
    }
    // The route on top of the root's dialog host, or null once no dialog remains open.
    DialogRoute* top() { return DialogHost::of(&root)->topRoute(); }
    // The icon widget is found by object name, and the picture it shows is read from its "asset"
    // property.
    QString iconOfTop() { return top()->findChild<QWidget*>("NotificationIcon")->property("asset").toString(); }
    QString messageOfTop() { return top()->findChild<QLabel*>("NotificationMessage")->text(); }

    lumora::test::AppTestEnvironment environment;
    QWidget root;
};

TEST_F(DialogTest, OnlyItsButtonsCloseIt)
{
    Task<bool> result = showNotificationDialogOneButton(&root, DialogType::warning, "Check the projector.");
    DialogRoute* route = top();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->geometry(), root.rect()) << "the barrier covers the window";
    // Escape and clicks near two opposite corners of the barrier must leave the same route open.
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(528, 640));
    ProcessEvents();
    EXPECT_EQ(top(), route);
    EXPECT_FALSE(route->isClosed());
    auto* ok = route->findChild<DialogOkButtonMac*>("DialogOkButton");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    // Pressing OK resolves the task to true and removes the route.
    EXPECT_TRUE(lumora::test::Wait(std::move(result)));
    EXPECT_EQ(top(), nullptr);
}

TEST_F(DialogTest, FadesInOverTheBarrier)
{
    Task<bool> result = showNotificationDialogOneButton(&root, DialogType::information, "Saved.");
    DialogRoute* route = top();
    // The fade lasts 150 ms; paused at 75 ms the opacity is exactly 0.5, so the fade runs
    // linearly.
    EXPECT_EQ(route->fade()->duration(), 150);
    route->fade()->pause();
    route->fade()->setCurrentTime(75);
    EXPECT_NEAR(route->opacity(), 0.5, 1e-9);
    route->fade()->setCurrentTime(150);
    EXPECT_NEAR(route->opacity(), 1.0, 1e-9);
    // The barrier darkens the window by 138/255.
    const QColor background = root.palette().window().color();
    const QColor shaded = root.grab().toImage().pixelColor(2, 2);
    // The barrier is black at 54 %, alpha 138, so each channel becomes background × 117/255; a 255
    // channel drops to 117.
    EXPECT_NEAR(shaded.red(), background.red() * (255 - 138) / 255.0, 2.0);
    // close(1) resolves the task to true; close(0) later in the file gives false.
    route->close(1);
    EXPECT_TRUE(lumora::test::Wait(std::move(result)));
}

TEST_F(DialogTest, IconByOrdinal)
{
    struct Case {
        int ordinal;
        const char* icon;
    };
    // Ordinals 0, 1 and 2 map to error, warning and information; 7, past the end, shows
    // information, and -1 shows error.
    const Case cases[] = {{0, "assets/images/error.png"},
                          {1, "assets/images/warning.png"},
                          {2, "assets/images/information.png"},
                          {7, "assets/images/information.png"},
                          {-1, "assets/images/error.png"}};
    for (const Case& c : cases)
        EXPECT_EQ(NotificationIconAsset(c.ordinal), QString(c.icon)) << c.ordinal;
    for (DialogType type : {DialogType::error, DialogType::warning, DialogType::information}) {
        Task<bool> result = showNotificationDialogOneButton(&root, type, "x");
        // Casting a DialogType to int gives the ordinal the icon lookup expects.
        EXPECT_EQ(iconOfTop(), NotificationIconAsset(static_cast<int>(type)));
        top()->close(1);
        lumora::test::Wait(std::move(result));
    }
}

TEST_F(DialogTest, TwoButtonFormAlwaysWarnsAndAnswersPerButton)
{
    for (bool pressOk : {false, true}) {
        // The two-button form shows the warning icon for either answer; Cancel resolves to false,
        // OK to true.
        Task<bool> result = showNotificationDialogTwoButton(&root, "Deactivate the firewall?", "Cancel", "OK");
        EXPECT_EQ(iconOfTop(), QString("assets/images/warning.png"));
        auto* cancel = top()->findChild<DialogCancelButtonMac*>("DialogCancelButton");
        auto* ok = top()->findChild<DialogOkButtonMac*>("DialogOkButton");
        ASSERT_TRUE(cancel && ok);
        EXPECT_EQ(cancel->size(), QSize(135, 32));
        EXPECT_EQ(ok->size(), QSize(135, 32));
        // OK's left edge minus Cancel's right edge (its x 135) leaves a 15 pixel gap.
        EXPECT_EQ(ok->mapTo(top(), QPoint(0, 0)).x() - cancel->mapTo(top(), QPoint(135, 0)).x(), 15);
        QTest::mouseClick(pressOk ? static_cast<QWidget*>(ok) : cancel, Qt::LeftButton);
        EXPECT_EQ(lumora::test::Wait(std::move(result)), pressOk);
    }
}

TEST_F(DialogTest, InternalErrorText)
{
    const auto& texts = TextsOf(&root);
    struct Case {
        ErrorCode code;
        const char* ending;
    };
    // The message is the localized app-error text followed by a space and the code's number.
    const Case cases[] = {{ErrorCode::unknown, " 0"}, {ErrorCode::connectionCodeSearchError, " 4"},
                          {ErrorCode::connectedError, " 12"}};
    for (const Case& c : cases) {
        Task<bool> result = showInternalErrorNotificationDialog(&root, c.code);
        EXPECT_EQ(messageOfTop(), texts.lzdErrStrAppError() + c.ending);
        EXPECT_EQ(iconOfTop(), QString("assets/images/error.png"));
        top()->close(1);
        EXPECT_TRUE(lumora::test::Wait(std::move(result)));
    }
    // Outside a dialog the same message can be built from the texts directly; this checks its
    // English form.
    EXPECT_EQ(InternalErrorMessage(texts, ErrorCode::unknown), QString("An application error occurred. 0"));
}

// The Wi-Fi notice of ar and he runs right to left whatever letter it begins
// with: its text stands at the right of its box, as a right-to-left paragraph
// aligned to its start; en stays at the left.
TEST_F(DialogTest, NoticesOfRightToLeftLanguagesRunRightToLeft)
{
    struct Case {
        const char* language;
        Qt::LayoutDirection direction;
    };
    for (const Case& c : {Case{"ar", Qt::RightToLeft}, Case{"he", Qt::RightToLeft}, Case{"en", Qt::LeftToRight}}) {
        SCOPED_TRACE(c.language);
        const qor_app::AppLocale locale(QString::fromLatin1(c.language));
        QWidget window;
        window.resize(532, 645);
        // Each language gets a fresh window carrying its own localization scope and label
        // direction, installed before the window is shown.
        qor_app::AppLocalizationsScope::install(&window, qor_app::AppLocalizations::delegate.load(locale));
        LabelTextDirection::install(&window, qor_app::LayoutDirectionOf(locale));
        window.show();
        Task<bool> result = showNotificationDialogOneButton(&window, DialogType::information,
                                                            TextsOf(&window).lzdMsgWifiOff());
        DialogRoute* route = DialogHost::of(&window)->topRoute();
        ASSERT_NE(route, nullptr);
        // The fade is set to its end so the label paints at full opacity before its pixels are
        // sampled.
        route->fade()->setCurrentTime(DialogRoute::fadeMilliseconds);
        ProcessEvents();
        auto* message = route->findChild<QLabel*>("NotificationMessage");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->layoutDirection(), c.direction);
        // Where the dark text lies in the box.
        const QImage picture = message->grab().toImage();
        // Starting values make right stay -1 when no pixel is darker than lightness 140.
        int left = picture.width(), right = -1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixelColor(x, y).lightness() < 140) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << "no text drawn";
        // Right-to-left text must reach within 4 pixels of the right edge and begin past the first
        // third; left-to-right text within 3 of the left and end before two thirds.
        if (c.direction == Qt::RightToLeft) {
            EXPECT_GE(right, picture.width() - 4);
            EXPECT_GT(left, picture.width() / 3);
        } else {
            EXPECT_LE(left, 3);
            EXPECT_LT(right, picture.width() * 2 / 3);
        }
        route->close(1);
        EXPECT_TRUE(lumora::test::Wait(std::move(result)));
    }
}

TEST(Texts, ReadOutsideAScopeIsLoggedAsAnError)
{
    lumora::test::LogCapture log;
    QWidget orphan;
    orphan.setObjectName("Orphan");
    // Still words on the screen, but never silently.
    EXPECT_EQ(TextsOf(&orphan).lzdBtnCancel(), QString("Cancel"));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, LogLevel::error);
    EXPECT_EQ(log.records()[0].tag, kTextsLogTag);
    EXPECT_NE(log.records()[0].message.find("\"Orphan\""), std::string::npos) << log.records()[0].message;

    // Inside a scope: its texts, nothing logged.
    QWidget window;
    qor_app::AppLocalizationsScope::install(&window, qor_app::AppLocalizations::delegate.load(qor_app::AppLocale("de")));
    QWidget child(&window);
    // The child has no scope of its own and reads the German texts installed on its parent window;
    // nothing more is logged.
    EXPECT_EQ(TextsOf(&child).lzdBtnCancel(), QString::fromUtf8("Abbrechen"));
    EXPECT_EQ(log.records().size(), 1u);
}

// A box grows to hold its text: down first, then sideways within its limit,
// and down past the limit only when even the widest box cannot hold it.
TEST(Theme, LabelsGrowToTheirText)
{
    const QString sentence = QString("word ").repeated(12).trimmed();
    struct Case {
        const char* name;
        QString text;
        bool wrap;
        QSize box;
        QSize limit;
    };
    const Case cases[] = {
        {"wrapping grows down", sentence, true, QSize(120, 20), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)},
        {"one line grows sideways", sentence, false, QSize(60, 20), QSize(1000, 30)},
        {"height limit then width", sentence, true, QSize(120, 20), QSize(1000, 30)},
        {"no room: down past the limit", sentence, true, QSize(120, 20), QSize(130, 30)},
        {"a fitting text keeps its box", "Hi", false, QSize(60, 30), QSize(1000, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel* label = MakePlainLabel(c.text);
        // The owner deletes the label at the end of each iteration.
        std::unique_ptr<QLabel> owner(label);
        label->setFont(AppFont(14));
        label->setWordWrap(c.wrap);
        label->setFixedSize(c.box);
        GrowToText(label, c.limit);
        // The text is measured at the label's final width; it must fit, and the box must be no
        // smaller than it was.
        const QSize needed = LabelTextSize(*label, label->width());
        EXPECT_LE(needed.width(), label->width());
        EXPECT_LE(needed.height(), label->height());
        EXPECT_GE(label->width(), c.box.width());
        EXPECT_GE(label->height(), c.box.height());
        // Equal minimum and maximum sizes show the box is still fixed after growing.
        EXPECT_EQ(label->minimumSize(), label->maximumSize()) << "a fixed box stays fixed";
        // A box widened without reaching the width limit must also keep within the height limit.
        if (label->width() > c.box.width() && label->width() < c.limit.width()) {
            EXPECT_LE(label->height(), c.limit.height()) << "widened only as far as the height limit needs";
        }
        if (c.text == "Hi") {
            EXPECT_EQ(label->size(), c.box);
        }
    }
}

TEST_F(DialogTest, FrameGeometryAndLongMessagesGrowInHeightOnly)
{
    Task<bool> shortOne = showNotificationDialogOneButton(&root, DialogType::error, "Short.");
    auto* frame = ChildOfType<AlertDialogFrame>(top());
    const QSize shortSize = frame->size();
    EXPECT_EQ(shortSize.width(), 455);
    auto* content = top()->findChild<QWidget*>("NotificationContent");
    EXPECT_EQ(content->layout()->contentsMargins(), QMargins(50, 35, 50, 50));
    // The 455 wide frame is centred in the 532 by 645 root; horizontally (532 - 455) / 2 is 38 in
    // integer division.
    EXPECT_EQ(frame->mapTo(top(), QPoint(0, 0)), QPoint((532 - 455) / 2, (645 - shortSize.height()) / 2));
    top()->fade()->setCurrentTime(DialogRoute::fadeMilliseconds);
    // After the fade ends, a pixel near the frame's horizontal centre shows the frame's own
    // background.
    EXPECT_EQ(PixelOf(*frame, 227, 10), AlertDialogFrame::background);
    top()->close(1);
    lumora::test::Wait(std::move(shortOne));

    // A 120 word message keeps the 455 width and grows only in height.
    Task<bool> longOne = showNotificationDialogOneButton(&root, DialogType::error, QString("word ").repeated(120));
    frame = ChildOfType<AlertDialogFrame>(top());
    EXPECT_EQ(frame->width(), 455);
    EXPECT_GT(frame->height(), shortSize.height());
    top()->close(1);
    lumora::test::Wait(std::move(longOne));
}

TEST_F(DialogTest, TabStaysInsideTheDialog)
{
    // A focusable button lies under the dialog; five presses of Tab must never reach it.
    QWidget* below = new QPushButton("below", &root);
    below->show();
    Task<bool> result = showNotificationDialogTwoButton(&root, "?", "Cancel", "OK");
    DialogRoute* route = top();
    root.activateWindow();
    for (int i = 0; i < 5; ++i) {
        // When nothing has focus yet, Tab is sent to the route itself.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : route;
        QTest::keyClick(focus, Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), below);
        if (QApplication::focusWidget()) {
            EXPECT_EQ(RouteOf(QApplication::focusWidget()), route);
        }
    }
    route->close(0);
    // close(0) resolves the task to false.
    EXPECT_FALSE(lumora::test::Wait(std::move(result)));
}

TEST(DialogButtons, OkFacesAndDisabledPress)
{
    int presses = 0;
    DialogOkButtonMac enabled(true, [&] { ++presses; }, DialogButtonLabel("OK", 0xFFFFFFFF));
    enabled.show();
    const QImage face = enabled.grab().toImage();
    // The top row sits near 0x91 in green, within 3.
    EXPECT_LT(std::abs(face.pixelColor(67, 0).green() - 0x91), 3) << "top of the gradient";
    EXPECT_GT(CountNear(face, 0xFFFFFFFF), 5) << "the OK label is white";
    // A press at (5, 16) sets the pressed flag and changes the bottom colour; the release clears
    // the flag and runs the action once.
    QTest::mousePress(&enabled, Qt::LeftButton, {}, QPoint(5, 16));
    EXPECT_TRUE(enabled.pressedFlag());
    const uint32_t pressedBottom = PixelOf(enabled, 67, 30);
    QTest::mouseRelease(&enabled, Qt::LeftButton, {}, QPoint(5, 16));
    EXPECT_FALSE(enabled.pressedFlag());
    EXPECT_EQ(presses, 1);
    const uint32_t releasedBottom = PixelOf(enabled, 67, 30);
    EXPECT_NE(pressedBottom, releasedBottom);
    // Pressed bottom nears 0xFF2B75C9, released 0xFF077AFF.
    EXPECT_LT(std::abs(QColor::fromRgba(pressedBottom).blue() - 0xC9), 8);
    EXPECT_LT(std::abs(QColor::fromRgba(releasedBottom).red() - 0x07), 8);

    DialogOkButtonMac disabled(false, {}, DialogButtonLabel("OK", 0xFFFFFFFF));
    disabled.show();
    EXPECT_EQ(PixelOf(disabled, 5, 16), 0xFFF6F6F6u);
    // A disabled OK button ignores the press: no flag is set and its face keeps the same colour.
    QTest::mousePress(&disabled, Qt::LeftButton, {}, QPoint(5, 16));
    EXPECT_FALSE(disabled.pressedFlag());
    EXPECT_EQ(PixelOf(disabled, 5, 16), 0xFFF6F6F6u);
    QTest::mouseRelease(&disabled, Qt::LeftButton, {}, QPoint(5, 16));

    int cancels = 0;
    DialogCancelButtonMac cancel([&] { ++cancels; }, DialogButtonLabel("Cancel", 0xFF262626));
    cancel.resize(135, 32);
    cancel.show();
    EXPECT_EQ(PixelOf(cancel, 5, 16), 0xFFFFFFFFu);
    // The Cancel face is white, turning to the same grey when down or disabled; its text colour
    // also changes when disabled.
    cancel.setDown(true);
    EXPECT_EQ(PixelOf(cancel, 5, 16), 0xFFF6F6F6u);
    cancel.setDown(false);
    EXPECT_EQ(cancel.palette().color(QPalette::WindowText).rgba(), 0xFF6C6C6Cu);
    cancel.setEnabled(false);
    EXPECT_EQ(PixelOf(cancel, 5, 16), 0xFFF6F6F6u);
    EXPECT_EQ(cancel.palette().color(QPalette::WindowText).rgba(), 0xFFB6B6B6u);
}

TEST_F(DialogTest, ServiceOpensTheNotificationForms)
{
    AppDialogService service;
    // The service opens the same notification forms; the message is plain text, so the markup
    // stays literal.
    Task<bool> one = service.showNotificationDialogOneButton(&root, DialogType::information, "Pinned: <b>4</b>");
    EXPECT_EQ(messageOfTop(), QString("Pinned: <b>4</b>"));
    auto* message = top()->findChild<QLabel*>("NotificationMessage");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->palette().color(QPalette::WindowText).rgba(), 0xFF363535u);
    EXPECT_EQ(message->font().pixelSize(), 14);
    top()->close(1);
    EXPECT_TRUE(lumora::test::Wait(std::move(one)));
    Task<void> error = service.showInternalErrorNotificationDialog(&root, ErrorCode::disconnectError);
    // The internal-error form for disconnectError ends with its number, 3.
    EXPECT_TRUE(messageOfTop().endsWith(" 3"));
    top()->close(1);
    lumora::test::Wait(std::move(error));
}

} // namespace
