// The screenshot runs' layout check finds each kind of fault it looks for, and nothing in a sound scene.

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"
#include "tests/app/ScreenshotFile.h"

namespace veltrane {
namespace {

// Two texts painted side by side, `gap` pixels apart, as a ladder paints its column titles.
class PaintedPair : public QWidget, public PaintedTextRuns {
public:
    PaintedPair(double gap, QWidget* parent) : QWidget(parent), gap_(gap) {}
    // Holds what the last paint recorded, so it is empty until the widget has been painted once.
    std::vector<PaintedTextRun> paintedTextRuns() const override { return runs_; }

protected:
    // Draws both texts and records each box as it goes, so the runs that a check reads are the
    // places where the texts really were painted.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        // A repaint starts over; without this each further paint would add the same two texts
        // again.
        runs_.clear();
        double left = 0;
        for (const QString& text : {QStringLiteral("Size (ETH)"), QStringLiteral("Total (ETH)")}) {
            // The box is exactly as wide as the text's advance, with no padding, so the gap counts
            // from the end of one text to the start of the next.
            const QRectF box(left, 0, metrics.horizontalAdvance(text), height());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
            runs_.push_back({text, box, metrics.height()});
            // QRectF::right() is left plus width, without the one-pixel offset of QRect. A gap of
            // 0 therefore starts the second text where the first ends, and -6 starts it 6 pixels
            // inside the first.
            left = box.right() + gap_;
        }
    }

private:
    double gap_;
    std::vector<PaintedTextRun> runs_;
};

// Joins the faults one to a line, so a scene without faults gives an empty string and a failed
// expectation prints them all.
QString faultText(QWidget& scene) { return test::layoutFaults(scene).join(QLatin1Char('\n')); }

void paint(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    // A child widget does not fill its own background by default; without this the Window colour
    // set above would not show behind a panel placed in another widget.
    widget->setAutoFillBackground(true);
}

TEST(LayoutCheck, ASoundSceneHasNoFault) {
    QWidget scene;
    paint(&scene, Qt::white, Qt::black);
    auto* layout = new QVBoxLayout(&scene);
    auto* label = new QLabel(QStringLiteral("A sentence long enough to wrap over a few lines in a narrow scene."));
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addWidget(new QPushButton(QStringLiteral("Place order")));
    layout->addWidget(new QCheckBox(QStringLiteral("Reduce only")));
    // A segmented choice: Tab reaches one segment, the arrows the other.
    auto* group = new QButtonGroup(&scene);
    for (const char* name : {"Depth", "Orders"}) {
        auto* segment = new QPushButton(QString::fromLatin1(name));
        segment->setCheckable(true);
        group->addButton(segment);
        layout->addWidget(segment);
    }
    // A button group is exclusive by default, so checking the first segment leaves the other
    // unchecked.
    group->buttons().front()->setChecked(true);
    // Painted texts a space apart.
    layout->addWidget(new PaintedPair(QFontMetricsF(scene.font()).horizontalAdvance(QLatin1Char(' ')) * 2, nullptr));
    // The pair above has a gap two spaces wide, so it is the sound counterpart of the touching and
    // overlapping pairs in FindsEachFault.
    scene.resize(260, 400);
    scene.show();
    EXPECT_EQ(faultText(scene), QString());
}

TEST(LayoutCheck, FindsEachFault) {
    // `build` fills an empty scene with one fault, and `expected` is a piece of the message that
    // the check must report for it.
    struct Case {
        const char* name;
        std::function<void(QWidget&)> build;
        const char* expected;
    };
    const Case cases[] = {
        {"a wrapped label given one line",
         [](QWidget& scene) {
             auto* label = new QLabel(QStringLiteral("A sentence long enough to wrap over a few lines."), &scene);
             label->setWordWrap(true);
             // The height is that of a single line, while at 120 pixels wide the sentence needs
             // several, so the lines after the wrap have no room.
             label->setGeometry(0, 0, 120, label->fontMetrics().height());
         },
         "cut text"},
        {"a widget past the scene's edge",
         [](QWidget& scene) { (new QPushButton(QStringLiteral("Place order"), &scene))->setGeometry(150, 0, 100, 30); },
         "outside the scene"},
        {"a button out of the keyboard order",
         [](QWidget& scene) {
             auto* button = new QPushButton(QStringLiteral("BTC"), &scene);
             button->setFocusPolicy(Qt::NoFocus);
             button->setGeometry(0, 0, 80, 30);
         },
         "not reached by Tab"},
        {"a segmented choice no segment of which Tab reaches",
         [](QWidget& scene) {
             auto* group = new QButtonGroup(&scene);
             for (int i = 0; i < 2; ++i) {
                 auto* segment = new QPushButton(i == 0 ? QStringLiteral("Depth") : QStringLiteral("Orders"), &scene);
                 segment->setCheckable(true);
                 segment->setGeometry(i * 90, 0, 80, 30);
                 group->addButton(segment);
             }
             group->buttons().front()->setChecked(true);
             // ClickFocus has no Tab part, and it is set on both segments after one is checked.
             // Leaving Tab on a single segment would make this the sound choice of the test above.
             for (QAbstractButton* segment : group->buttons()) segment->setFocusPolicy(Qt::ClickFocus);
         },
         "not reached by Tab"},
        {"painted texts that touch",
         [](QWidget& scene) { (new PaintedPair(0, &scene))->setGeometry(0, 0, 190, 30); },
         "texts run together"},
        {"painted texts over each other",
         [](QWidget& scene) { (new PaintedPair(-6, &scene))->setGeometry(0, 0, 190, 30); },
         "texts run together"},
        {"grey on white",
         [](QWidget& scene) {
             auto* label = new QLabel(QStringLiteral("Faint"), &scene);
             QPalette palette = label->palette();
             // On the scene's white this grey has a contrast of about 1.9 to 1 by the WCAG
             // formula.
             palette.setColor(QPalette::WindowText, QColor(0xbb, 0xbb, 0xbb));
             label->setPalette(palette);
             label->setGeometry(0, 0, 100, 30);
         },
         "low contrast"},
        {"a faint placeholder",
         [](QWidget& scene) {
             auto* field = new QLineEdit(&scene);
             field->setPlaceholderText(QStringLiteral("0.00"));
             QPalette palette = field->palette();
             palette.setColor(QPalette::Base, Qt::black);
             // The field is left without text, so the placeholder is what it draws: about 1.7 to 1
             // on the black base by the WCAG formula.
             palette.setColor(QPalette::PlaceholderText, QColor(0x33, 0x33, 0x33));
             field->setPalette(palette);
             field->setGeometry(0, 0, 100, 30);
         },
         "low contrast"},
    };
    for (const Case& c : cases) {
        QWidget scene;
        paint(&scene, Qt::white, Qt::black);
        // The cases place their widgets by hand against this size. The button at x 150 with a
        // width of 100 ends at 250, 50 pixels past the edge, while the painted pairs, 190 wide,
        // stay inside.
        scene.resize(200, 100);
        // Children are built before show(), because a child added to a parent that is already
        // visible stays hidden until it is shown itself.
        c.build(scene);
        scene.show();
        const QString faults = faultText(scene);
        // Looks for the expected words anywhere in the report, so a case may raise other faults as
        // well without failing.
        EXPECT_TRUE(faults.contains(QLatin1String(c.expected))) << c.name << ": " << faults.toStdString();
    }
}

TEST(LayoutCheck, TextBeneathASheetsBackdropIsNotReadButThePanelsIs) {
    // The dimmed window under a sheet is out of reach; the sheet's own panel is what the trader reads.
    for (const bool faintPanel : {false, true}) {
        QWidget scene;
        paint(&scene, Qt::white, Qt::black);
        scene.resize(300, 200);
        auto* beneath = new QLabel(QStringLiteral("Order size"), &scene);
        QPalette faint = beneath->palette();
        // On plain white this grey has a contrast of about 6.3 to 1, far above the faint panel's
        // 1.4 to 1, so the label is readable until something is drawn over it.
        faint.setColor(QPalette::WindowText, QColor(0x59, 0x61, 0x63));
        beneath->setPalette(faint);
        beneath->setGeometry(0, 0, 120, 30);
        auto* panel = new QLabel(QStringLiteral("Watch an address"));
        paint(panel, Qt::white, faintPanel ? QColor(0xdd, 0xdd, 0xdd) : QColor(Qt::black));
        auto* sheet = new SheetOverlay(&scene, panel);
        scene.show();
        sheet->present();
        // Lets the events queued by presenting the sheet run before the scene is checked.
        QApplication::processEvents();
        const QString faults = faultText(scene);
        EXPECT_FALSE(faults.contains(QLatin1String("Order size"))) << faults.toStdString();
        // Works both ways: with the black text no low contrast may be reported anywhere, and with
        // the faint text it must be, which shows that the panel is still read while the sheet is
        // up.
        EXPECT_EQ(faults.contains(QLatin1String("low contrast")), faintPanel) << faults.toStdString();
    }
}

TEST(LayoutCheck, AScrolledAwayWidgetIsNotOutside) {
    QWidget scene;
    paint(&scene, Qt::white, Qt::black);
    auto* layout = new QVBoxLayout(&scene);
    auto* scroll = new QScrollArea;
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    // Thirty rows in a scene 150 pixels high would leave 5 pixels for each, so most of them lie
    // below the visible part and past the scene's bottom edge.
    for (int i = 0; i < 30; ++i) stack->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    scene.resize(200, 150);
    scene.show();
    EXPECT_EQ(faultText(scene), QString());
}

// The background colour as first defined: every sampled pixel counted one by one through
// QImage::pixel(), the colour whose count first reached the highest one.
QColor countedOneByOne(const QImage& picture, const QRect& area) {
    std::map<QRgb, int> counts;
    const double ratio = picture.devicePixelRatio();
    // The area is in logical pixels and the picture in device pixels. Position and size are
    // rounded separately: at a ratio of 1.5 the area 10,10 1x1 becomes 15,15 2x2.
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    // An area that misses the picture, or is empty, leaves an empty rectangle; the loops then do
    // not run and the result is black.
    const QRect inside = pixels & picture.rect();
    // Spaces the samples so that a large area gives roughly 4000 of them: 420x260 is 109200
    // pixels, the root of 27.3 is cut to 5, and 84x52 = 4368 pixels are read. Small areas keep a
    // step of 1 and are read whole. The product is taken as a double, so it cannot overflow an
    // int.
    const int step = std::max(1, int(std::sqrt(double(inside.width()) * inside.height() / 4000.0)));
    QRgb best = 0;
    int most = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        for (int x = inside.left(); x <= inside.right(); x += step) {
            const QRgb pixel = picture.pixel(x, y);
            const int count = ++counts[pixel];
            // Strictly greater, so on a tie the colour that got there first stays. For the samples
            // A, B, B, A the answer is B, which reached 2 before A did. The result thus depends on
            // reading row by row, left to right.
            if (count > most) {
                most = count;
                best = pixel;
            }
        }
    }
    // Alpha takes part in the counting, since the key is the whole QRgb, but fromRgb() ignores it
    // and returns an opaque colour.
    return QColor::fromRgb(best);
}

// A picture like a scene's: flat panels, a gradient, text, and speckles of a few colours that tie.
QImage sceneLikePicture(QImage::Format format, double ratio) {
    // Drawn in one format whatever was asked for and converted at the end, so the formats differ
    // only by what the conversion does to the same picture.
    QImage picture(qRound(420 * ratio), qRound(260 * ratio), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0xf4, 0xf5, 0xf7));
    {
        // The inner block ends the painter before setPixel() and the conversion work on the
        // picture.
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, picture.width() / 3, picture.height()), QColor(0x17, 0x1a, 0x21));
        QLinearGradient fade(0, 0, picture.width(), 0);
        fade.setColorAt(0, QColor(0x20, 0x60, 0xd0));
        fade.setColorAt(1, QColor(0xe0, 0x40, 0x30, 0x80));
        painter.fillRect(QRect(0, picture.height() / 2, picture.width(), picture.height() / 4), fade);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(qRound(14 * ratio));
        painter.setFont(font);
        for (int line = 0; line < 6; ++line) {
            painter.drawText(QPoint(qRound(150 * ratio), qRound((20 + 18 * line) * ratio)), QStringLiteral("Order size 0.25 BTC"));
        }
    }
    // A fixed seed, and a generator whose output the C++ standard defines, give the same speckles
    // on every run.
    std::mt19937 random(11);
    const QRgb speckles[] = {qRgb(255, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 255), qRgba(10, 10, 10, 128)};
    // At 420x260 this is 18200 speckles over the 420x86 pixels at the bottom, with four colours
    // drawn about equally often, so their counts come close and ties can occur. Later speckles may
    // overwrite earlier ones.
    for (int i = 0; i < picture.width() * picture.height() / 6; ++i) {
        const int x = int(random() % unsigned(picture.width()));
        const int y = int(random() % unsigned(picture.height() / 3));
        picture.setPixel(x, picture.height() - 1 - y, speckles[random() % 4]);
    }
    QImage converted = picture.convertToFormat(format);
    // Set last, so that all the drawing above is in device pixels, scaled by hand with `ratio`.
    converted.setDevicePixelRatio(ratio);
    return converted;
}

TEST(LayoutCheck, TheBackgroundIsTheColourCountedOneByOneInEveryFormatAndRatio) {
    struct Case {
        const char* name;
        QImage::Format format;
        double ratio;
    };
    const Case cases[] = {
        {"RGB32", QImage::Format_RGB32, 1},
        {"RGB32 at 2x", QImage::Format_RGB32, 2},
        {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, 1},
        {"ARGB32 premultiplied at 2x", QImage::Format_ARGB32_Premultiplied, 2},
        {"ARGB32", QImage::Format_ARGB32, 1},
        {"RGB888 (read through the toolkit)", QImage::Format_RGB888, 1},
        {"RGB16 at 1.5x (read through the toolkit)", QImage::Format_RGB16, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = sceneLikePicture(c.format, c.ratio);
        // Turns the size back into logical pixels, the unit of the areas: 630x390 at 1.5 gives
        // 420x260.
        const QSize logical(qRound(picture.width() / c.ratio), qRound(picture.height() / c.ratio));
        // The whole picture, an empty area, two that stick out at opposite corners, a single
        // pixel, and the bottom quarter, which lies wholly among the speckles.
        std::vector<QRect> areas = {QRect(QPoint(0, 0), logical), QRect(), QRect(-30, -30, 40, 40),
                                    QRect(logical.width() - 5, logical.height() - 5, 50, 50), QRect(10, 10, 1, 1),
                                    QRect(0, logical.height() * 3 / 4, logical.width(), logical.height() / 4)};
        std::mt19937 random(5);
        for (int i = 0; i < 40; ++i) {
            // Starts between 20 pixels before the picture and 19 past its far edge, so some areas
            // are clipped or miss it altogether.
            const int x = int(random() % unsigned(logical.width() + 40)) - 20;
            const int y = int(random() % unsigned(logical.height() + 40)) - 20;
            // Every eighth area may be as long as the picture is wide, so that steps above 1 can
            // come up too; the others have sides of at most 40.
            const int limit = i % 8 == 0 ? logical.width() : 40;
            areas.emplace_back(x, y, 1 + int(random() % unsigned(limit)), 1 + int(random() % unsigned(limit)));
        }
        for (const QRect& area : areas) {
            // Compared as text, alpha included, so that a failure prints both colours.
            EXPECT_EQ(test::layout_check::dominant(picture, area).name(QColor::HexArgb).toStdString(),
                      countedOneByOne(picture, area).name(QColor::HexArgb).toStdString())
                << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        }
    }
}

// A screenshot is a PNG that reads back pixel for pixel, and compressed: well under its raw size.
TEST(LayoutCheck, AScreenshotIsACompressedPNGOfTheSamePixels) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage picture = sceneLikePicture(QImage::Format_RGB32, 2);
    const QString file = folder.filePath(QStringLiteral("scene-light-200.png"));
    ASSERT_TRUE(test::saveScreenshot(picture, file));
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    // QImage's comparison also compares formats, and the reader chooses its own, so both sides are
    // brought to one format first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
    // The raw picture is 840x520 pixels of 4 bytes, 1747200 bytes, so the file must stay below
    // 873600.
    EXPECT_LT(QFile(file).size(), qint64(picture.sizeInBytes()) / 2);
}

} // namespace
} // namespace veltrane
