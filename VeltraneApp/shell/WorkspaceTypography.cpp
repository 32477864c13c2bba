#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <cmath>
#include <limits>
#include <vector>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace veltrane {

namespace {

// Qt resolves a font's point size against the logical DPI; a point of ours is a logical pixel.
double logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

QFont::Weight qtWeight(WorkspaceFontWeight weight) {
    switch (weight) {
    case WorkspaceFontWeight::light: return QFont::Light;
    case WorkspaceFontWeight::regular: return QFont::Normal;
    case WorkspaceFontWeight::medium: return QFont::Medium;
    case WorkspaceFontWeight::semibold: return QFont::DemiBold;
    case WorkspaceFontWeight::bold: return QFont::Bold;
    }
    return QFont::Normal;
}

// The families the program asks for by name, from Debian's fonts-dejavu-core (the package depends on
// it), so that the look does not follow whatever else a machine has installed. Characters they lack
// (CJK among them) come from fontconfig's fallback, fonts-noto-cjk on a Debian desktop. When a family
// is missing the font keeps the desktop's generic family. Asked once: the answer holds for the run.
const QString& namedFamily(WorkspaceFontDesign design) {
    static const QString text = QFontDatabase::hasFamily(QString::fromLatin1(kWorkspaceTextFamily))
                                    ? QString::fromLatin1(kWorkspaceTextFamily)
                                    : QString();
    static const QString figures = QFontDatabase::hasFamily(QString::fromLatin1(kWorkspaceFiguresFamily))
                                       ? QString::fromLatin1(kWorkspaceFiguresFamily)
                                       : QString();
    return design == WorkspaceFontDesign::monospaced ? figures : text;
}

int wholePixels(double length) {
    if (!std::isfinite(length) || length >= QWIDGETSIZE_MAX) return QWIDGETSIZE_MAX;
    return length <= 0 ? 0 : static_cast<int>(std::lround(length));
}

} // namespace

double workspaceTextScale(const QWidget* widget) {
    for (auto* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(workspaceTextScaleProperty);
        if (value.isValid()) {
            bool ok = false;
            const double scale = value.toDouble(&ok);
            if (ok && std::isfinite(scale) && scale > 0) return scale;
        }
    }
    return 1.0;
}

void setWorkspaceTextScale(QWidget* root, double scale) {
    root->setProperty(workspaceTextScaleProperty, scale);
    if (auto* scaled = dynamic_cast<WorkspaceTextScaled*>(root)) scaled->applyWorkspaceTextScale(scale);
    // Depth first, each object before its own children. A view may rebuild or drop its own children
    // while it applies the scale, so the list is held weakly and what went meanwhile is skipped; what
    // a view builds meanwhile reads the scale from its ancestors.
    const QList<QObject*> children = root->findChildren<QObject*>();
    std::vector<QPointer<QObject>> pending(children.begin(), children.end());
    for (const QPointer<QObject>& child : pending) {
        if (!child) continue;
        if (auto* scaled = dynamic_cast<WorkspaceTextScaled*>(child.data())) scaled->applyWorkspaceTextScale(scale);
    }
}

QFont workspaceFont(double size, WorkspaceFontWeight weight, WorkspaceFontDesign design, double scale) {
    QFont font = design == WorkspaceFontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                           : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (design == WorkspaceFontDesign::monospaced) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    if (const QString& family = namedFamily(design); !family.isEmpty()) font.setFamilies({family});
    font.setPointSizeF(workspaceLength(size, scale) * 72.0 / logicalDpi());
    font.setWeight(qtWeight(weight));
    return font;
}

void applyWorkspaceApplicationFont() {
    const QString& family = namedFamily(WorkspaceFontDesign::default_);
    if (family.isEmpty()) return;
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    QGuiApplication::setFont(font);
}

double workspaceFontPixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

void applyWorkspaceTracking(QFont& font, double tracking, double scale) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, workspaceLength(tracking, scale));
}

void applyWorkspaceFont(QWidget* widget, double size, WorkspaceFontWeight weight, WorkspaceFontDesign design,
                        double scale) {
    widget->setFont(workspaceFont(size, weight, design, scale));
}

QMarginsF workspacePadding(WorkspaceEdges edges, std::optional<double> length, double scale) {
    const double inset = workspaceLength(length.value_or(workspaceDefaultPadding), scale);
    return QMarginsF(edges.testFlag(WorkspaceEdge::leading) ? inset : 0, edges.testFlag(WorkspaceEdge::top) ? inset : 0,
                     edges.testFlag(WorkspaceEdge::trailing) ? inset : 0,
                     edges.testFlag(WorkspaceEdge::bottom) ? inset : 0);
}

void applyWorkspacePadding(QLayout* layout, WorkspaceEdges edges, std::optional<double> length, double scale) {
    const QMarginsF padding = workspacePadding(edges, length, scale);
    QMargins margins = layout->contentsMargins();
    if (edges.testFlag(WorkspaceEdge::leading)) margins.setLeft(wholePixels(padding.left()));
    if (edges.testFlag(WorkspaceEdge::top)) margins.setTop(wholePixels(padding.top()));
    if (edges.testFlag(WorkspaceEdge::trailing)) margins.setRight(wholePixels(padding.right()));
    if (edges.testFlag(WorkspaceEdge::bottom)) margins.setBottom(wholePixels(padding.bottom()));
    layout->setContentsMargins(margins);
}

WorkspaceFrame WorkspaceFrame::fixed(std::optional<double> width, std::optional<double> height) {
    return WorkspaceFrame{width, width, width, height, height, height};
}

WorkspaceFrame scaled(const WorkspaceFrame& frame, double scale) {
    // Infinity times a positive scale stays infinity, so an unlimited maximum stays unlimited.
    const auto times = [scale](std::optional<double> bound) -> std::optional<double> {
        if (!bound) return std::nullopt;
        return workspaceLength(*bound, scale);
    };
    return WorkspaceFrame{times(frame.minWidth),  times(frame.idealWidth),  times(frame.maxWidth),
                          times(frame.minHeight), times(frame.idealHeight), times(frame.maxHeight)};
}

void applyWorkspaceFrame(QWidget* widget, const WorkspaceFrame& frame, double scale) {
    const WorkspaceFrame bounds = scaled(frame, scale);
    if (bounds.minWidth) widget->setMinimumWidth(wholePixels(*bounds.minWidth));
    if (bounds.maxWidth) widget->setMaximumWidth(wholePixels(*bounds.maxWidth));
    if (bounds.minHeight) widget->setMinimumHeight(wholePixels(*bounds.minHeight));
    if (bounds.maxHeight) widget->setMaximumHeight(wholePixels(*bounds.maxHeight));
}

} // namespace veltrane
