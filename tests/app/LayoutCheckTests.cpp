// The screenshot runs' layout check finds each kind of fault it looks for, and nothing in a sound scene.

#include <functional>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"

namespace veltrane {
namespace {

// Two texts painted side by side, `gap` pixels apart, as a ladder paints its column titles.
class PaintedPair : public QWidget, public PaintedTextRuns {
public:
    PaintedPair(double gap, QWidget* parent) : QWidget(parent), gap_(gap) {}
    std::vector<PaintedTextRun> paintedTextRuns() const override { return runs_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        runs_.clear();
        double left = 0;
        for (const QString& text : {QStringLiteral("Size (ETH)"), QStringLiteral("Total (ETH)")}) {
            const QRectF box(left, 0, metrics.horizontalAdvance(text), height());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
            runs_.push_back({text, box, metrics.height()});
            left = box.right() + gap_;
        }
    }

private:
    double gap_;
    std::vector<PaintedTextRun> runs_;
};

QString faultText(QWidget& scene) { return test::layoutFaults(scene).join(QLatin1Char('\n')); }

void paint(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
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
    group->buttons().front()->setChecked(true);
    // Painted texts a space apart.
    layout->addWidget(new PaintedPair(QFontMetricsF(scene.font()).horizontalAdvance(QLatin1Char(' ')) * 2, nullptr));
    scene.resize(260, 400);
    scene.show();
    EXPECT_EQ(faultText(scene), QString());
}

TEST(LayoutCheck, FindsEachFault) {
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
             palette.setColor(QPalette::PlaceholderText, QColor(0x33, 0x33, 0x33));
             field->setPalette(palette);
             field->setGeometry(0, 0, 100, 30);
         },
         "low contrast"},
    };
    for (const Case& c : cases) {
        QWidget scene;
        paint(&scene, Qt::white, Qt::black);
        scene.resize(200, 100);
        c.build(scene);
        scene.show();
        const QString faults = faultText(scene);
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
        faint.setColor(QPalette::WindowText, QColor(0x59, 0x61, 0x63));
        beneath->setPalette(faint);
        beneath->setGeometry(0, 0, 120, 30);
        auto* panel = new QLabel(QStringLiteral("Watch an address"));
        paint(panel, Qt::white, faintPanel ? QColor(0xdd, 0xdd, 0xdd) : QColor(Qt::black));
        auto* sheet = new SheetOverlay(&scene, panel);
        scene.show();
        sheet->present();
        QApplication::processEvents();
        const QString faults = faultText(scene);
        EXPECT_FALSE(faults.contains(QLatin1String("Order size"))) << faults.toStdString();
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
    for (int i = 0; i < 30; ++i) stack->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    scene.resize(200, 150);
    scene.show();
    EXPECT_EQ(faultText(scene), QString());
}

} // namespace
} // namespace veltrane
