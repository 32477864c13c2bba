/*
 * Builds the small widgets and colours that ticket views are assembled from. Labels made by
 * ticketLabel are registered in the caller's ScaledFonts, so one later apply() restyles them
 * together; labelValueRow builds on the same path. Colours are set once at creation, so a change
 * of scheme or contrast needs the widgets coloured again.
 */
#include "VeltraneApp/ticket/TicketParts.h"

#include <QPalette>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"

namespace veltrane {

// Channels are fractions from 0 to 1. In each of the three colours the dark scheme gets the
// lighter tone, so the text stands out from the sheet.
QColor ticketBuyColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.51f, 0.73f, 0.64f) : QColor::fromRgbF(0.17f, 0.45f, 0.34f);
}

QColor ticketSellColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.80f, 0.52f, 0.49f) : QColor::fromRgbF(0.66f, 0.28f, 0.24f);
}

QColor ticketCautionColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.76f, 0.62f, 0.39f) : QColor::fromRgbF(0.52f, 0.36f, 0.13f);
}

// The font is applied at once with the scale held now, so a view that starts at another scale
// calls setScale() first. The entry keeps the unscaled size: 11 stays 11 however often the scale
// changes, and rounding never builds up.
void ScaledFonts::add(QWidget* widget, double size, WorkspaceFontWeight weight, WorkspaceFontDesign design) {
    entries_.push_back(Entry{widget, size, weight, design});
    applyWorkspaceFont(widget, size, weight, design, scale_);
}

void ScaledFonts::apply(double scale) {
    scale_ = scale;
    for (const Entry& entry : entries_) {
        // The QPointer turns null when Qt destroys the widget, so a label deleted before its
        // ScaledFonts is skipped.
        if (entry.widget) applyWorkspaceFont(entry.widget, entry.size, entry.weight, entry.design, scale);
    }
}

QLabel* ticketLabel(ScaledFonts& fonts, const QString& text, double size, WorkspaceFontWeight weight,
                    const QColor& color, QWidget* parent, WorkspaceFontDesign design) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    fonts.add(label, size, weight, design);
    setTextColor(label, color);
    return label;
}

LabelValueRow labelValueRow(ScaledFonts& fonts, const QString& title, const QColor& muted, const QColor& text,
                            double scale, QWidget* parent) {
    // `scale` reaches only the row's stack; both labels take their size from the scale held in
    // `fonts`, so the two should agree. The value starts empty and the caller fills it through the
    // returned struct.
    LabelValueRow row;
    row.row = new QWidget(parent);
    auto* line = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale, row.row);
    row.title = ticketLabel(fonts, title, 11, WorkspaceFontWeight::regular, muted, row.row);
    row.value = ticketLabel(fonts, {}, 11, WorkspaceFontWeight::regular, text, row.row, WorkspaceFontDesign::monospaced);
    line->add(row.title);
    line->addStretch(1);
    line->add(row.value);
    return row;
}

QWidget* ticketSeparator(const QColor& text, ColorSchemeContrast contrast, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("ticketSeparator"));
    line->setFixedHeight(1);
    // A plain child QWidget doesn't paint its Window colour by itself; without this the line would
    // be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window,
                     withOpacity(text, contrast == ColorSchemeContrast::increased ? 0.3 : 0.075));
    line->setPalette(palette);
    return line;
}

void schemeControl(QWidget* control, const Palette& colors) {
    // Starting from the control's own palette keeps the roles not set below.
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, colors.raised());
    palette.setColor(QPalette::WindowText, colors.text());
    palette.setColor(QPalette::Base, colors.surface());
    palette.setColor(QPalette::AlternateBase, colors.raised());
    palette.setColor(QPalette::Text, colors.text());
    palette.setColor(QPalette::Button, colors.raised());
    palette.setColor(QPalette::ButtonText, colors.text());
    palette.setColor(QPalette::PlaceholderText, colors.muted());
    if (colors.scheme == ColorScheme::dark) {
        // Bevel and frame shades are derived for dark only. In Qt, lighter(130) multiplies the
        // brightness by 1.3 and darker(130) divides it by 1.3, so Light stays above Midlight.
        palette.setColor(QPalette::Light, colors.raised().lighter(130));
        palette.setColor(QPalette::Midlight, colors.raised().lighter(115));
        palette.setColor(QPalette::Mid, colors.background().lighter(120));
        palette.setColor(QPalette::Dark, colors.background().darker(130));
        palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    }
    control->setPalette(palette);
}

QLabel* wrapping(QLabel* label) {
    // Returns the same label, so the call can wrap a ticketLabel() expression in place.
    label->setWordWrap(true);
    return label;
}

QWidget* stackedBlock(QWidget* parent, double spacing, double scale, WorkspaceVStack*& stack) {
    auto* widget = new QWidget(parent);
    stack = new WorkspaceVStack({}, spacing, scale, widget);
    return widget;
}

} // namespace veltrane
