/*
 * Checks the palette's colours, the motion curves and four kinds of button against fixed numbers.
 * The buttons are tested at two levels: a static function turns state flags into a look or label
 * that can be compared exactly, and a live widget must then report or paint what its own state
 * calls for. Painted results are read through pixelOver, which renders a button off screen over
 * white. Where a result depends on posted events or a pending layout, the test runs those by hand
 * before it reads counts or sizes.
 */
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace veltrane {
namespace {

using Scheme = ColorScheme;
using Contrast = ColorSchemeContrast;

// Channels are fractions of 1, the form QColor's redF and its siblings return, so the expected
// values compare without conversion.
struct RGB {
    double r, g, b;
};

// The divisor is 255.0 to keep the division in floating point: 51 gives 0.2, where an integer
// division would give 0.
RGB by255(int r, int g, int b) {
    return RGB{r / 255.0, g / 255.0, b / 255.0};
}

RGB grey(double v) {
    return RGB{v, v, v};
}

// Alpha must be exactly 1, so a see-through colour fails even when its three channels match.
// `what` names the row and variant in the failure message.
void expectColour(const QColor& actual, RGB expected, const std::string& what) {
    // QColor keeps 16 bits a channel.
    EXPECT_NEAR(actual.redF(), expected.r, 1e-4) << what;
    // One 16-bit step is about 0.000015, so the tolerance of 0.0001 absorbs rounding yet still
    // fails a colour that is one 8-bit step, about 0.0039, away.
    EXPECT_NEAR(actual.greenF(), expected.g, 1e-4) << what;
    EXPECT_NEAR(actual.blueF(), expected.b, 1e-4) << what;
    EXPECT_EQ(actual.alphaF(), 1.0f) << what;
}

// Builds one palette for each pairing of scheme and contrast and calls the row's accessor on all
// four. Only text, muted and the dark marketBadgeText change with increased contrast; the other
// rows repeat their standard colours, which pins that contrast leaves them alone.
TEST(PaletteTests, EveryColourForEverySchemeAndContrast) {
    struct Case {
        const char* name;
        // A pointer to a member function lets one loop call a different accessor for each row; a
        // new colour needs only a new row.
        QColor (Palette::*colour)() const;
        // The rows fill these by position: light, dark, then the same two at increased contrast.
        RGB light, dark, lightIncreased, darkIncreased;
    };
    const Case cases[] = {
        {"text", &Palette::text, {0.14, 0.16, 0.17}, {0.9, 0.91, 0.9}, grey(0), grey(1)},
        {"muted", &Palette::muted, {0.35, 0.38, 0.39}, {0.6, 0.63, 0.65}, grey(0.23), grey(0.82)},
        {"marketBadgeText", &Palette::marketBadgeText, by255(23, 69, 63), by255(80, 210, 193), by255(23, 69, 63),
         by255(151, 252, 228)},
        {"marketBadgeBackground", &Palette::marketBadgeBackground, by255(219, 251, 246), by255(14, 51, 51),
         by255(219, 251, 246), by255(14, 51, 51)},
        {"positive", &Palette::positive, {0.17, 0.45, 0.34}, {0.51, 0.73, 0.64}, {0.17, 0.45, 0.34}, {0.51, 0.73, 0.64}},
        {"negative", &Palette::negative, {0.66, 0.28, 0.24}, {0.8, 0.52, 0.49}, {0.66, 0.28, 0.24}, {0.8, 0.52, 0.49}},
        {"caution", &Palette::caution, {0.52, 0.36, 0.13}, {0.76, 0.62, 0.39}, {0.52, 0.36, 0.13}, {0.76, 0.62, 0.39}},
        {"background", &Palette::background, {0.97, 0.964, 0.95}, {0.067, 0.073, 0.078}, {0.97, 0.964, 0.95},
         {0.067, 0.073, 0.078}},
        {"surface", &Palette::surface, {0.94, 0.932, 0.917}, {0.09, 0.098, 0.105}, {0.94, 0.932, 0.917},
         {0.09, 0.098, 0.105}},
        {"raised", &Palette::raised, grey(1), {0.125, 0.133, 0.141}, grey(1), {0.125, 0.133, 0.141}},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        expectColour((Palette{Scheme::light, Contrast::standard}.*c.colour)(), c.light, name + " light");
        expectColour((Palette{Scheme::dark, Contrast::standard}.*c.colour)(), c.dark, name + " dark");
        expectColour((Palette{Scheme::light, Contrast::increased}.*c.colour)(), c.lightIncreased,
                     name + " light increased");
        expectColour((Palette{Scheme::dark, Contrast::increased}.*c.colour)(), c.darkIncreased,
                     name + " dark increased");
    }
}

TEST(MotionTests, DurationsAndCurves) {
    EXPECT_EQ(Motion::fast().durationMs, 120);
    EXPECT_EQ(Motion::normal().durationMs, 220);
    // Ease-out is ahead of linear at the midpoint; ease-in-out is symmetric about it.
    EXPECT_GT(Motion::fast().curve.valueForProgress(0.5), 0.6);
    EXPECT_NEAR(Motion::normal().curve.valueForProgress(0.5), 0.5, 1e-3);
    // Below linear this early, because the curve starts slowly; together with the midpoint check
    // this tells it from a straight line, which would also give 0.5 halfway.
    EXPECT_LT(Motion::normal().curve.valueForProgress(0.2), 0.2);
    // The spring overshoots a little (damping below 1) and ends settled at its target.
    const auto& panel = Motion::panel();
    EXPECT_GT(panel.durationMs, 350);
    EXPECT_LT(panel.durationMs, 600);
    double peak = 0;
    // Takes 101 samples from 0.00 to 1.00 and keeps the highest; the bounds below allow an
    // overshoot of less than 1 %.
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, panel.curve.valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.01);
    // Compared exactly, since an animation that ended a little off 1 would leave its widget a
    // little off the target.
    EXPECT_EQ(panel.curve.valueForProgress(1), 1);
    EXPECT_EQ(panel.curve.valueForProgress(0), 0);
    EXPECT_EQ(&Motion::fast(), &Motion::fast()) << "made once and shared";
}

// Renders the widget alone (no window background) over white and reads the pixel at (x, y).
QColor pixelOver(QWidget& widget, int x, int y) {
    // The image has the widget's size at a pixel ratio of 1, so x and y are widget coordinates and
    // must lie inside it. A translucent fill reads as its blend with the white beneath.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(x, y);
}

TEST(QuietButtonTests, SelectedPressedAndDisabledLooks) {
    const Palette colors{Scheme::light, Contrast::standard};
    // The two flags are selected, then pressed.
    const auto selected = QuietButton::lookFor(true, false, colors);
    EXPECT_EQ(selected.weight, WorkspaceFontWeight::semibold);
    EXPECT_EQ(selected.label, colors.text());
    EXPECT_EQ(selected.fill, withOpacity(colors.text(), 0.07));
    const auto plain = QuietButton::lookFor(false, false, colors);
    EXPECT_EQ(plain.weight, WorkspaceFontWeight::medium);
    EXPECT_EQ(plain.label, colors.muted());
    EXPECT_EQ(plain.fill.alpha(), 0);
    EXPECT_EQ(QuietButton::lookFor(false, true, colors).opacity, 0.6);

    QuietButton button(QStringLiteral("Limit"), true, Scheme::light);
    EXPECT_EQ(button.look().opacity, 1.0);
    button.setDown(true);
    EXPECT_EQ(button.look().opacity, 0.6);
    button.setDown(false);
    // Kept as the reference: the disabled look may differ from it in opacity alone.
    const auto enabled = button.look();
    button.setEnabled(false);
    // Disabled fades the whole button and keeps the selected fill and label.
    auto faded = enabled;
    faded.opacity = 0.45;
    EXPECT_EQ(button.look(), faded);
    button.setEnabled(true);
    QWidget group;
    button.setParent(&group);
    group.setEnabled(false);
    EXPECT_EQ(button.look().opacity, 0.45) << "a button inside a disabled group fades too";
    // The group is declared after the button and so is destroyed first, deleting its children. The
    // button is on the stack and must be taken out before that happens.
    button.setParent(nullptr);
    EXPECT_GE(button.sizeHint().height(), 28);
}

// Counts the paint events and layout requests that reach watched widgets.
struct RedrawCount : QObject {
    int paints = 0;
    int layouts = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        if (event->type() == QEvent::LayoutRequest) ++layouts;
        // False passes the event on to the widget, so watching changes nothing about what is drawn
        // or laid out.
        return false;
    }
};

TEST(QuietButtonTests, TheSameSelectionAgainNeitherDrawsNorLaysOutAndAnotherDoesBoth) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* button = new QuietButton(QStringLiteral("Limit"), true, Scheme::light, Contrast::standard, 1, &row);
    layout->addWidget(button);
    RedrawCount count;
    button->installEventFilter(&count);
    row.installEventFilter(&count);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // Lets the first paints and layouts finish, in several rounds because handling one event can
    // post another. The check below then proves that the filter does see paints, without which a
    // later count of 0 would mean nothing.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    ASSERT_GT(count.paints, 0);

    // Reset only once the window has settled, so that whatever is counted from here on comes from
    // setSelected.
    count.paints = 0;
    count.layouts = 0;
    button->setSelected(true);
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(count.layouts, 0);

    button->setSelected(false);
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    EXPECT_GT(count.paints, 0);
    EXPECT_FALSE(button->selected());
    // A button built unselected is the reference: switching the state later must end at the same
    // font as starting with it.
    const QuietButton plain(QStringLiteral("Limit"), false, Scheme::light, Contrast::standard, 1);
    EXPECT_EQ(button->font(), plain.font()) << "the label takes the unselected weight";
}

TEST(QuietButtonTests, LabelViewTakesTheStyleFadesWhenPressedAndSizesTheButton) {
    QuietButton button(QString(), false, Scheme::light);
    auto* label = new QWidget;
    auto* stack = new QHBoxLayout(label);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* own = new QLabel(QStringLiteral("25%"));
    auto* sized = new QLabel(QStringLiteral("0.01"));
    QFont small = sized->font();
    // Setting a pixel size makes this an explicit font on the part, unlike its neighbour, which is
    // left to take the button's style.
    small.setPixelSize(7);
    sized->setFont(small);
    stack->addWidget(own);
    stack->addWidget(sized);
    button.setLabel(label);
    button.show();

    const Palette light{Scheme::light, Contrast::standard};
    // The style expected for an unselected button: size 12, medium weight, at a text scale of 1.
    const QFont style = workspaceFont(12, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, 1);
    EXPECT_EQ(own->font().pixelSize(), style.pixelSize());
    EXPECT_EQ(own->font().weight(), style.weight());
    EXPECT_EQ(sized->font().pixelSize(), 7) << "a part with a font of its own keeps it";
    // The colour of the role each part draws its text with.
    const auto drawn = [](QWidget* part) { return part->palette().color(part->foregroundRole()); };
    EXPECT_EQ(drawn(own), light.muted());
    EXPECT_EQ(drawn(sized), light.muted());

    // The paddings (10 and 7) around the label, at least 28 high; a longer label widens the button.
    EXPECT_EQ(button.sizeHint().width(), label->sizeHint().width() + 20);
    // The label gets the button's area less the paddings: a button of 100 by 40 would give it 80
    // by 26, placed at (10, 7).
    EXPECT_EQ(label->geometry(), button.rect().adjusted(10, 7, -10, -7));
    const int before = button.sizeHint().width();
    own->setText(QStringLiteral("25% of everything"));
    // The longer text reaches the button's size through posted layout events, so they are
    // delivered before the hint is read again.
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(button.sizeHint().width(), before);

    const auto colour = [&] { return drawn(own); };
    EXPECT_EQ(colour(), light.muted());
    QTest::mousePress(&button, Qt::LeftButton);
    // The press shows in the parts' own text colour, muted at the pressed opacity of 0.6, and has
    // to be undone on release.
    EXPECT_EQ(colour(), withOpacity(light.muted(), 0.6));
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(colour(), light.muted());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the whole button is the click target";

    // The scheme and the selection can both change after the label is set, so each setter has to
    // restyle the parts already inside the button.
    button.setColorScheme(Scheme::dark);
    const Palette dark{Scheme::dark, Contrast::standard};
    EXPECT_EQ(drawn(own), dark.muted());
    button.setSelected(true);
    EXPECT_EQ(drawn(own), dark.text());
    EXPECT_EQ(own->font().weight(), QFont::DemiBold);
}

TEST(SecondaryButtonTests, SizesFollowTheirTable) {
    struct Case {
        SecondaryButton::Size size;
        double font, radius, horizontal, vertical;
    };
    const Case cases[] = {{SecondaryButton::Size::regular, 12, 8, 12, 10},
                          {SecondaryButton::Size::compact, 12, 6, 10, 7},
                          {SecondaryButton::Size::table, 11, 6, 8, 0}};
    for (const auto& c : cases) {
        const auto m = SecondaryButton::metricsFor(c.size);
        EXPECT_EQ(m.fontSize, c.font);
        EXPECT_EQ(m.radius, c.radius);
        EXPECT_EQ(m.horizontalPadding, c.horizontal);
        EXPECT_EQ(m.verticalPadding, c.vertical);
    }
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        // The long label and the font of size 40 both ask for more room, yet the height must stay
        // at 28 times the scale, rounded: 35 at 1.25 and 42 at 1.5. Equal minimum and maximum
        // heights keep a layout from stretching it.
        SecondaryButton table(QStringLiteral("A much longer label than a table cell would want"),
                              SecondaryButton::Size::table, Scheme::dark, Contrast::standard, scale);
        table.setFont(workspaceFont(40, WorkspaceFontWeight::bold, WorkspaceFontDesign::default_, scale));
        EXPECT_EQ(table.height(), std::lround(28 * scale)) << scale;
        EXPECT_EQ(table.minimumHeight(), std::lround(28 * scale)) << scale;
        EXPECT_EQ(table.maximumHeight(), std::lround(28 * scale)) << scale;
        SecondaryButton tiny(QStringLiteral("x"), SecondaryButton::Size::table, Scheme::dark, Contrast::standard,
                             scale);
        // Even a one-letter label keeps a minimum width of 52 times the scale, 78 at 1.5.
        EXPECT_GE(tiny.sizeHint().width(), 52 * scale) << scale;
        SecondaryButton compact(QStringLiteral("x"), SecondaryButton::Size::compact, Scheme::dark,
                                Contrast::standard, scale);
        EXPECT_GE(compact.sizeHint().height(), 28 * scale) << scale;
    }
    // A regular button stretches to the full width offered to it.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // Without margins the whole 400 of the row is offered to the button, so the width can be
    // compared exactly.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* regular = new SecondaryButton(QStringLiteral("Save"), SecondaryButton::Size::regular, Scheme::light);
    layout->addWidget(regular);
    row.resize(400, 60);
    row.show();
    // Runs the layout at once, so the width is final when it is read.
    layout->activate();
    EXPECT_EQ(regular->width(), 400);
}

TEST(SecondaryButtonTests, PressedDisabledAndContrastLooks) {
    for (Contrast contrast : {Contrast::standard, Contrast::increased}) {
        const Palette colors{Scheme::dark, contrast};
        // Here the flags are pressed, then enabled, unlike QuietButton's pair: (false, true) is
        // idle and (false, false) is disabled.
        const auto idle = SecondaryButton::lookFor(false, true, colors);
        EXPECT_EQ(idle.label, colors.text());
        EXPECT_EQ(idle.fill, withOpacity(colors.text(), 0.07));
        EXPECT_EQ(idle.border, withOpacity(colors.text(), contrast == Contrast::increased ? 0.4 : 0.18));
        EXPECT_EQ(idle.borderWidth, 1);
        EXPECT_EQ(idle.opacity, 1);
        EXPECT_EQ(SecondaryButton::lookFor(true, true, colors).fill, withOpacity(colors.text(), 0.14));
        const auto disabled = SecondaryButton::lookFor(false, false, colors);
        EXPECT_EQ(disabled.opacity, 0.45);
        EXPECT_EQ(disabled.fill, idle.fill) << "normal colours, only fainter";
    }
    // The widget paints what its state says: a disabled button is fainter over white.
    SecondaryButton button(QStringLiteral("Export"), SecondaryButton::Size::compact, Scheme::light);
    button.resize(button.sizeHint());
    // Four pixels in at mid-height is past the border of width 1 and short of the text, which
    // starts after a padding of 10, so only the fill is read.
    const QColor enabledFill = pixelOver(button, 4, button.height() / 2);
    button.setEnabled(false);
    EXPECT_EQ(button.look().opacity, 0.45);
    const QColor disabledFill = pixelOver(button, 4, button.height() / 2);
    // The light scheme's text colour is dark, so a fainter fill is a redder, lighter pixel. With
    // its red of 0.14, the idle fill of 0.07 gives about 240, the same fill at 0.45 opacity about
    // 248, and the pressed fill of 0.14 about 224.
    EXPECT_LT(enabledFill.red(), 255);
    EXPECT_GT(disabledFill.red(), enabledFill.red());
    button.setEnabled(true);
    button.setDown(true);
    EXPECT_LT(pixelOver(button, 4, button.height() / 2).red(), enabledFill.red());
}

// The static look takes the colour and a pressed flag but no enabled flag; the widget half then
// shows that disabling changes neither the reported look nor the painted pixel.
TEST(ActionButtonTests, TintFillsAndNoDisabledLook) {
    const QColor colour = Palette{Scheme::light, Contrast::standard}.positive();
    EXPECT_EQ(ActionButton::lookFor(colour, false).fill, withOpacity(colour, 0.12));
    EXPECT_EQ(ActionButton::lookFor(colour, true).fill, withOpacity(colour, 0.22));
    EXPECT_EQ(ActionButton::lookFor(colour, false).label, colour);
    ActionButton button(QStringLiteral("Confirm"), colour, Scheme::light, 1.5);
    button.resize(200, button.sizeHint().height());
    const auto enabled = button.look();
    const QColor before = pixelOver(button, 100, 3);
    button.setEnabled(false);
    EXPECT_EQ(button.look(), enabled);
    EXPECT_EQ(pixelOver(button, 100, 3), before);
    // Expanding lets the button take the spare width of a layout.
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(OrderSubmitButtonTests, LabelsForTheBusyStates) {
    const QString title = QStringLiteral("Buy BTC");
    EXPECT_EQ(OrderSubmitButton::labelFor(title, false, false), title);
    EXPECT_EQ(OrderSubmitButton::labelFor(title, true, false), QStringLiteral("Placing Order…"));
    EXPECT_EQ(OrderSubmitButton::labelFor(title, false, true), QStringLiteral("Unlocking…"));
    // With both flags set, submitting wins over unlocking.
    EXPECT_EQ(OrderSubmitButton::labelFor(title, true, true), QStringLiteral("Placing Order…"));

    OrderSubmitButton button(title, Qt::green, Scheme::dark);
    EXPECT_FALSE(button.showsIndicator());
    button.setUnlocking(true);
    EXPECT_TRUE(button.showsIndicator());
    EXPECT_EQ(button.text(), QStringLiteral("Unlocking…"));
    // Unlocking is still on here, so the label must change by precedence and not because the
    // earlier state ended.
    button.setSubmitting(true);
    EXPECT_EQ(button.text(), QStringLiteral("Placing Order…"));
    // The accessible name has to follow the busy label, or a screen reader would go on announcing
    // the idle title.
    EXPECT_EQ(button.accessibleName(), button.text());
    button.setSubmitting(false);
    button.setUnlocking(false);
    EXPECT_EQ(button.text(), title);
    EXPECT_FALSE(button.showsIndicator());
}

TEST(OrderSubmitButtonTests, LooksForEveryState) {
    const QColor colour = QColor::fromRgbF(0.51f, 0.73f, 0.64f);
    for (Scheme scheme : {Scheme::light, Scheme::dark}) {
        for (Contrast contrast : {Contrast::standard, Contrast::increased}) {
            const Palette colors{scheme, contrast};
            // The label must stand out from the button's own colour: near black in the dark
            // scheme, white in the light one.
            const QColor onColour =
                scheme == Scheme::dark ? QColor::fromRgbF(0.08f, 0.08f, 0.08f) : QColor(Qt::white);
            using State = OrderSubmitButton::State;
            // Enabled and idle.
            auto look = OrderSubmitButton::lookFor(colour, State{}, colors);
            // State's braces are filled by position: submitting, enabled, pressed, hovered, reduce
            // motion. An empty State{} has to mean enabled and idle, so a change of order or
            // default alters every case below.
            EXPECT_EQ(look.label, onColour);
            EXPECT_EQ(look.fill, colour);
            EXPECT_EQ(look.border, colour);
            EXPECT_EQ(look.overlay.alpha(), 0);
            EXPECT_EQ(look.scale, 1);
            // Disabled, not submitting: muted text on a faint fill with a faint border.
            look = OrderSubmitButton::lookFor(colour, State{false, false}, colors);
            EXPECT_EQ(look.label, colors.muted());
            EXPECT_EQ(look.fill, withOpacity(colors.text(), 0.055));
            // Increased contrast strengthens only the border, from 0.075 to 0.3; the fill stays at
            // 0.055 in both.
            EXPECT_EQ(look.border, withOpacity(colors.text(), contrast == Contrast::increased ? 0.3 : 0.075));
            // Disabled while submitting keeps the active look.
            look = OrderSubmitButton::lookFor(colour, State{true, false}, colors);
            EXPECT_EQ(look.fill, colour);
            EXPECT_EQ(look.label, onColour);
            // Pressed: 12 % black over everything and 99 %; with reduce-motion no shrinking.
            look = OrderSubmitButton::lookFor(colour, State{false, true, true}, colors);
            EXPECT_EQ(look.overlay, QColor::fromRgbF(0, 0, 0, 0.12f));
            EXPECT_EQ(look.scale, 0.99);
            look = OrderSubmitButton::lookFor(colour, State{false, true, true, false, true}, colors);
            EXPECT_EQ(look.overlay, QColor::fromRgbF(0, 0, 0, 0.12f));
            EXPECT_EQ(look.scale, 1);
            // Hovered: 8 % white; pressed wins over hovered.
            look = OrderSubmitButton::lookFor(colour, State{false, true, false, true}, colors);
            EXPECT_EQ(look.overlay, QColor::fromRgbF(1, 1, 1, 0.08f));
            look = OrderSubmitButton::lookFor(colour, State{false, true, true, true}, colors);
            // The overlays replace each other and do not add up: pressed and hovered together give
            // the plain 12 % black.
            EXPECT_EQ(look.overlay, QColor::fromRgbF(0, 0, 0, 0.12f));
            // Disabled: neither hover nor press shows.
            const auto idleDisabled = OrderSubmitButton::lookFor(colour, State{false, false}, colors);
            // Compares whole looks, so a press or hover that leaked into the scale, border or
            // label would fail as well as one in the overlay.
            EXPECT_EQ(OrderSubmitButton::lookFor(colour, State{false, false, true, true}, colors), idleDisabled);
        }
    }
}

TEST(OrderSubmitButtonTests, FeedbackAnimatesUnlessReduceMotion) {
    OrderSubmitButton button(QStringLiteral("Sell"), Qt::red, Scheme::light);
    EXPECT_EQ(button.feedbackAnimation().duration(), Motion::fast().durationMs);
    EXPECT_GE(button.sizeHint().height(), 46);
    button.setDown(true);
    // setDown changes the state without sending pressed, so the signal is sent by hand, as a real
    // press would send it.
    Q_EMIT button.pressed();
    EXPECT_EQ(button.feedbackAnimation().state(), QAbstractAnimation::Running);
    // targetLook is where the animation is heading and look is what is shown now. No event loop
    // has run since the press, so the two still differ.
    EXPECT_EQ(button.targetLook().scale, 0.99);
    EXPECT_EQ(button.look().scale, 1) << "the press has only just begun";

    OrderSubmitButton still(QStringLiteral("Sell"), Qt::red, Scheme::light);
    still.setReduceMotion(true);
    still.setDown(true);
    Q_EMIT still.pressed();
    EXPECT_NE(still.feedbackAnimation().state(), QAbstractAnimation::Running);
    // With no animation to carry it there, the shown look must jump to its target at once. The
    // press stays visible through the dark overlay, while the scale remains 1.
    EXPECT_EQ(still.look(), still.targetLook());
    EXPECT_EQ(still.look().overlay, QColor::fromRgbF(0, 0, 0, 0.12f));
    EXPECT_EQ(still.look().scale, 1);
}

TEST(OrderSubmitButtonTests, ClickRunsTheActionAndDisabledStillShowsBusyColour) {
    int clicks = 0;
    OrderSubmitButton button(QStringLiteral("Buy"), Qt::darkGreen, Scheme::light, Contrast::standard, 1,
                             [&] { ++clicks; });
    // The fixed size puts the pixel read below, (6, 23), at mid-height near the left edge.
    button.resize(240, 46);
    button.click();
    EXPECT_EQ(clicks, 1);
    button.setSubmitting(true);
    button.setEnabled(false);
    // Submitting keeps the solid fill although the button is disabled, and an opaque fill hides
    // the white beneath, so the colour matches exactly.
    EXPECT_EQ(pixelOver(button, 6, 23), QColor(Qt::darkGreen));
    button.setSubmitting(false);
    // The button is still disabled, so once submitting ends the faint disabled fill takes over.
    EXPECT_NE(pixelOver(button, 6, 23), QColor(Qt::darkGreen));
}

} // namespace
} // namespace veltrane
