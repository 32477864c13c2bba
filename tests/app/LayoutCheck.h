#pragma once

// The checks every screenshot run makes of the scene it photographs, whatever the view: a trader must
// be able to read, see and reach everything the scene shows, at every text size and in both schemes.
//  - No text widget is shorter than its text: a wrapping label at least as tall as its height for its
//    width, any other label as tall as its one line block, a button, field or picker as tall as a line.
//  - No visible widget lies outside the scene, unless it sits in a scroll area's viewport (scrolled away).
//  - Every visible, enabled control that takes focus is in the keyboard order (takes Tab focus), and so
//    is every visible, enabled button (the toolkit's own tab-bar arrows aside); a member of an exclusive
//    group is reached through the member Tab reaches, from which the arrow keys move.
//  - Text the toolkit draws in the palette's colour (labels, fields and their placeholders, pickers,
//    check boxes, plain buttons) contrasts with the background it is drawn on by at least 4.5:1, or 3:1
//    for large text (24 px, or 18.66 px bold); disabled controls, a view fading in, the controls a
//    sheet's dimmed backdrop covers (out of reach while it shows) and the chart's faint product word
//    (a decoration, not a text to read) are exempt.
//    The text colour is the widget's palette colour; the background is the colour most of the widget's
//    area shows in a picture of the whole scene.
//  - No scroll area shows a vertical scroll bar for content that fits: content whose height follows
//    its width, as tall as the area or less at the area's whole width.
//  - Texts a view paints itself (a ladder's titles and cells) never run together: two on one line keep
//    at least a quarter of their font's size between them.
// checkLayout() adds a test failure for each fault found, naming the scene and the widget.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGraphicsEffect>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/design/PaintedTextRuns.h"
#include "tests/app/ScreenshotFile.h"
#include "VeltraneApp/shell/SheetOverlay.h"

namespace veltrane::test {

namespace layout_check {

inline double channel(double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The colour seen where `over` (perhaps translucent) is drawn on the opaque `under`.
inline QColor blended(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// The text's own words, for naming a widget in a finding; empty for a widget without text.
inline QString textOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    }
    if (const auto* picker = qobject_cast<const QComboBox*>(widget)) return picker->currentText();
    return {};
}

inline QString describe(const QWidget* widget, const QWidget* root) {
    const QPoint at = widget->mapTo(root, QPoint(0, 0));
    QString text = textOf(widget).simplified();
    if (text.size() > 48) text = text.left(47) + QChar(0x2026);
    return QStringLiteral("%1 '%2' \"%3\" at %4,%5 %6x%7")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text)
        .arg(at.x())
        .arg(at.y())
        .arg(widget->width())
        .arg(widget->height());
}

// Whether `widget` lies in the viewport of a scroll area between it and `root`.
inline bool scrolled(const QWidget* widget, const QWidget* root) {
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != root; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget())) {
            if (area->viewport() == up) return true;
        }
    }
    return false;
}

// The part of `widget` the scene shows, in the root's coordinates (clipped by every ancestor).
inline QRect shownRect(const QWidget* widget, const QWidget* root) {
    QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        shown &= QRect(up->mapTo(root, QPoint(0, 0)), up->size());
        if (up == root) break;
    }
    return shown;
}

// The colour most of `area` shows in the scene's picture: of the pixels sampled on a grid of about 4000
// points, the colour seen most often (between two seen equally often, the one that got there first).
// Samples are read straight off the picture's scan lines and counted a run of equal neighbours at a
// time: a scene's regions are mostly flat, so a whole picture costs a few table look-ups per line
// instead of one per pixel.
inline QColor dominant(const QImage& picture, const QRect& area) {
    const double ratio = picture.devicePixelRatio();
    const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                       qRound(area.height() * ratio));
    const QRect inside = pixels & picture.rect();
    if (inside.isEmpty()) return QColor::fromRgb(0);
    const int step = std::max(1, int(std::sqrt(double(inside.width()) * inside.height() / 4000.0)));
    const int columns = (inside.width() + step - 1) / step;
    const int rows = (inside.height() + step - 1) / step;

    // Colours and their counts in an open-addressed table at most half full.
    std::size_t capacity = 16;
    while (capacity < 2 * std::size_t(columns) * std::size_t(rows)) capacity *= 2;
    std::vector<QRgb> colours(capacity);
    std::vector<int> counts(capacity, 0);
    const auto slot = [&](QRgb colour) {
        std::size_t at = (std::size_t(colour) * 0x9E3779B1u) & (capacity - 1);
        while (counts[at] != 0 && colours[at] != colour) at = (at + 1) & (capacity - 1);
        colours[at] = colour;
        return at;
    };

    // The formats a widget's picture comes in are read directly; any other through the toolkit's own
    // conversion, as QImage::pixel() gives it.
    const QImage::Format format = picture.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                        format == QImage::Format_ARGB32_Premultiplied;
    const QRgb opaque = format == QImage::Format_RGB32 ? 0xff000000u : 0u;
    std::vector<QRgb> line(std::size_t(columns), 0);
    QRgb best = 0;
    int most = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        if (direct) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int i = 0, x = inside.left(); i < columns; ++i, x += step) line[std::size_t(i)] = opaque | row[x];
        } else {
            for (int i = 0, x = inside.left(); i < columns; ++i, x += step) line[std::size_t(i)] = picture.pixel(x, y);
        }
        for (int i = 0; i < columns;) {
            const QRgb colour = line[std::size_t(i)];
            int run = 1;
            while (i + run < columns && line[std::size_t(i + run)] == colour) ++run;
            i += run;
            // Counting the run at once crowns the same colour as counting its pixels one by one: no
            // other colour's count moves in between.
            const int count = counts[slot(colour)] += run;
            if (count > most) {
                most = count;
                best = colour;
            }
        }
    }
    return QColor::fromRgb(best);
}

inline double pixelSize(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

inline bool large(const QFont& font) {
    const double size = pixelSize(font);
    return size >= 24 || (size >= 18.66 && font.weight() >= QFont::Bold);
}

// Whether the toolkit draws the widget's text in its palette's colour: labels, fields, pickers, check
// boxes and plain buttons. Buttons of the views' own drawing are left out (their texts are labels
// inside them, or drawn in colours the palette does not hold).
inline bool paletteText(const QWidget* widget) {
    const QByteArray name = widget->metaObject()->className();
    return qobject_cast<const QLabel*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QCheckBox*>(widget) != nullptr ||
           qobject_cast<const QRadioButton*>(widget) != nullptr || name == "QPushButton" || name == "QToolButton" ||
           name == "veltrane::WorkspaceCheckBox" || name == "veltrane::MenuPickerButton";
}

// Whether the widget is drawn faded for an animation under way (an opacity effect below 1).
inline bool fading(const QWidget* widget) {
    for (const QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
        if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(up->graphicsEffect())) {
            if (effect->isEnabled() && effect->opacity() < 1) return true;
        }
    }
    return false;
}

// Whether a sheet's backdrop, shown above the widget (a later sibling of it or of one of its ancestors
// up to `root`), covers it: the controls beneath a sheet are dimmed and out of reach while it shows.
inline bool beneathSheet(const QWidget* widget, const QWidget* root) {
    for (const QWidget* up = widget; up != nullptr && up != root; up = up->parentWidget()) {
        const QWidget* parent = up->parentWidget();
        if (parent == nullptr) break;
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(up)) + 1; i > 0 && i < siblings.size(); ++i) {
            const auto* sheet = qobject_cast<const SheetOverlay*>(siblings[i]);
            if (sheet != nullptr && sheet->isVisibleTo(parent) && sheet->geometry().contains(up->geometry())) return true;
        }
    }
    return false;
}

// The chart's product word, drawn faint on purpose under the candles.
inline bool decoration(const QWidget* widget) { return widget->objectName() == QLatin1String("chartWatermark"); }

// The toolkit's own parts that are not in the keyboard order on any desktop (a tab bar's scroll arrows).
inline bool toolkitPart(const QWidget* widget) {
    return qobject_cast<const QTabBar*>(widget->parentWidget()) != nullptr ||
           widget->objectName().startsWith(QLatin1String("qt_"));
}

// Whether the button is in the keyboard order through its exclusive group (a segmented picker, radio
// buttons): the toolkit keeps all members but one out of the Tab order, and the arrow keys move from
// the one Tab reaches to the others.
inline bool reachedThroughGroup(const QWidget* widget, const QSet<const QWidget*>& tabbed) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (button == nullptr) return false;
    QList<QAbstractButton*> members;
    if (const QButtonGroup* group = button->group(); group != nullptr && group->exclusive()) {
        members = group->buttons();
    } else if (button->autoExclusive() && button->parentWidget() != nullptr) {
        for (QAbstractButton* sibling : button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (sibling->autoExclusive()) members << sibling;
        }
    }
    return std::any_of(members.begin(), members.end(),
                       [&](const QAbstractButton* member) { return tabbed.contains(member); });
}

inline bool control(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The pairs of texts `view` painted on one line closer than a quarter of their font's size, or over
// each other.
inline QStringList crowdedTexts(const PaintedTextRuns& view) {
    const std::vector<PaintedTextRun> runs = view.paintedTextRuns();
    QStringList found;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            const QRectF& a = runs[i].box;
            const QRectF& b = runs[j].box;
            const double shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
            if (shared < std::min(a.height(), b.height()) / 2) continue;  // not one line
            const double gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right());
            const double wanted = std::max(runs[i].fontPixelSize, runs[j].fontPixelSize) / 4;
            if (gap + 1e-6 < wanted) {
                found << QStringLiteral("\"%1\" and \"%2\" %3 px apart (at least %4)")
                             .arg(runs[i].text, runs[j].text)
                             .arg(gap, 0, 'f', 1)
                             .arg(wanted, 0, 'f', 1);
            }
        }
    }
    return found;
}

} // namespace layout_check

// The faults of the scene drawn by `root` (see above) in `picture`, a picture of it as it stands now,
// one line each.
inline QStringList layoutFaults(QWidget& root, const QImage& picture) {
    using namespace layout_check;
    QStringList faults;

    // The keyboard order: the widgets Tab reaches from the scene.
    QSet<const QWidget*> tabbed;
    for (QWidget* next = root.nextInFocusChain(); next != nullptr && next != &root; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) tabbed.insert(next);
    }
    if ((root.focusPolicy() & Qt::TabFocus) == Qt::TabFocus) tabbed.insert(&root);

    const QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&root) || widget->width() <= 0 || widget->height() <= 0) continue;
        // Another window (a popup, a sheet of its own) is a scene of its own.
        bool ownWindow = false;
        for (const QWidget* up = widget; up != nullptr && up != &root; up = up->parentWidget()) {
            ownWindow = ownWindow || up->isWindow();
        }
        if (ownWindow) continue;
        const bool inScroll = scrolled(widget, &root);
        const QRect placed(widget->mapTo(&root, QPoint(0, 0)), widget->size());

        // Inside the scene.
        if (!inScroll && !root.rect().contains(placed)) {
            faults << QStringLiteral("outside the scene: %1").arg(describe(widget, &root));
        }

        // No scroll bar for content that fits.
        if (const auto* area = qobject_cast<const QScrollArea*>(widget)) {
            const QWidget* content = area->widget();
            const QSize whole = area->maximumViewportSize();
            if (content != nullptr && area->widgetResizable() && content->hasHeightForWidth() &&
                area->verticalScrollBar()->isVisibleTo(&root) && content->minimumSizeHint().width() <= whole.width() &&
                content->heightForWidth(whole.width()) <= whole.height()) {
                faults << QStringLiteral("needless scroll bar (content %1 px in %2 px): %3")
                              .arg(content->heightForWidth(whole.width()))
                              .arg(whole.height())
                              .arg(describe(widget, &root));
            }
        }

        // Painted texts apart.
        if (const auto* painter = dynamic_cast<const PaintedTextRuns*>(widget)) {
            for (const QString& crowded : crowdedTexts(*painter)) {
                faults << QStringLiteral("texts run together, %1: %2").arg(crowded, describe(widget, &root));
            }
        }

        // In the keyboard order.
        const bool focusable = widget->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(widget);
        if (widget->isEnabled() && focusable && control(widget) && widget->focusProxy() == nullptr &&
            !toolkitPart(widget) && !tabbed.contains(widget) && !reachedThroughGroup(widget, tabbed)) {
            faults << QStringLiteral("not reached by Tab: %1").arg(describe(widget, &root));
        }

        // Tall enough for its text.
        const QString text = textOf(widget);
        if (text.isEmpty()) continue;
        int needed = 0;
        const int line = widget->fontMetrics().height();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->pixmap().isNull() == false) continue;
            needed = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        } else {
            needed = line;
        }
        if (widget->height() < needed) {
            faults << QStringLiteral("cut text (%1 px of %2): %3").arg(widget->height()).arg(needed).arg(describe(widget, &root));
        }

        // Readable against its background.
        if (!widget->isEnabled() || !paletteText(widget) || fading(widget) || decoration(widget) ||
            beneathSheet(widget, &root)) {
            continue;
        }
        const QRect shown = shownRect(widget, &root);
        if (shown.isEmpty()) continue;
        const QColor background = dominant(picture, shown);
        QPalette::ColorRole role = widget->foregroundRole();
        if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            role = field->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text;
        }
        const QColor ink = blended(widget->palette().color(role), background);
        const double lighter = std::max(luminance(ink), luminance(background));
        const double darker = std::min(luminance(ink), luminance(background));
        const double ratio = (lighter + 0.05) / (darker + 0.05);
        const double wanted = large(widget->font()) ? 3.0 : 4.5;
        if (ratio + 1e-6 < wanted) {
            faults << QStringLiteral("low contrast %1:1 (%2 on %3): %4")
                          .arg(ratio, 0, 'f', 2)
                          .arg(ink.name(), background.name(), describe(widget, &root));
        }
    }
    return faults;
}

// The faults of the scene drawn by `root`, once the events posted to it are handled.
inline QStringList layoutFaults(QWidget& root) {
    QApplication::processEvents();
    return layoutFaults(root, root.grab().toImage());
}

// Adds a test failure for every fault of the scene drawn by `root`; `scene` names it in the message.
// Returns the picture the check looked at: a screenshot of the scene saves that one rather than drawing
// the whole scene again.
inline QPixmap checkLayout(QWidget& root, const QString& scene) {
    QApplication::processEvents();
    QPixmap picture = root.grab();
    for (const QString& fault : layoutFaults(root, picture.toImage())) {
        ADD_FAILURE() << scene.toStdString() << ": " << fault.toStdString();
    }
    return picture;
}

// Checks the scene drawn by `widget` (named by the file's name), then saves the picture checked to `file`.
inline bool saveChecked(QWidget& widget, const QString& file) {
    return saveScreenshot(checkLayout(widget, file.section(QLatin1Char('/'), -1)).toImage(), file);
}

} // namespace veltrane::test
