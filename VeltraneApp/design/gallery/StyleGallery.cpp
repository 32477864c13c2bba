// The shared palette, buttons, captions, metrics, empty states and fields in the design gallery.

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/gallery/Gallery.h"

namespace veltrane {
namespace {

using Contrast = ColorSchemeContrast;

// A column on the scheme's background, so each component shows on the surface it is made for.
QWidget* column(ColorScheme scheme, std::initializer_list<QWidget*> children) {
    auto* root = new QWidget;
    // A plain child widget does not paint its Window colour by default; without this the parent
    // would show through.
    root->setAutoFillBackground(true);
    QPalette colors = root->palette();
    colors.setColor(QPalette::Window, Palette{scheme, Contrast::standard}.background());
    root->setPalette(colors);
    // Adding a widget to this layout makes root its parent, so the factories can pass children
    // without one. An empty list gives a bare column that the caller fills through root->layout().
    auto* layout = new QVBoxLayout(root);
    layout->setSpacing(8);
    for (QWidget* child : children) layout->addWidget(child);
    // The height is measured after the children are in. The width of 360 does not grow with the
    // text scale.
    root->resize(360, root->sizeHint().height());
    return root;
}

// Shows the ten colours of the scheme twice, once per contrast, with a caption above each block.
// The column behind both blocks keeps the standard-contrast background.
const GalleryRegistration palette{"Design", "Palette", [](ColorScheme scheme, double scale) -> QWidget* {
    auto* root = column(scheme, {});
    auto* grid = new QGridLayout;
    // The cast relies on column installing a QVBoxLayout; addLayout is not part of the QLayout
    // base class. Nesting the grid there makes root the parent of the widgets added to it.
    static_cast<QVBoxLayout*>(root->layout())->addLayout(grid);
    // Runs on through both blocks: captions land in rows 0 and 11, swatches in rows 1 to 10 and 12
    // to 21.
    int row = 0;
    for (Contrast contrast : {Contrast::standard, Contrast::increased}) {
        const Palette colors{scheme, contrast};
        const std::pair<const char*, QColor> swatches[] = {
            {"text", colors.text()},          {"muted", colors.muted()},
            {"marketBadgeText", colors.marketBadgeText()}, {"marketBadgeBackground", colors.marketBadgeBackground()},
            {"positive", colors.positive()},  {"negative", colors.negative()},
            {"caution", colors.caution()},    {"background", colors.background()},
            {"surface", colors.surface()},    {"raised", colors.raised()}};
        // The caption spans both columns, so its width does not stretch the narrow swatch column
        // alone.
        grid->addWidget(new SectionCaption(contrast == Contrast::standard ? "Standard contrast" : "Increased contrast",
                                           scheme, contrast, scale),
                        row++, 0, 1, 2);
        for (const auto& [name, colour] : swatches) {
            auto* swatch = new QLabel;
            // Scaled by hand along with the text: 24 by 16 becomes 36 by 24 at 1.5.
            swatch->setFixedSize(qRound(24 * scale), qRound(16 * scale));
            // The border keeps the background swatch visible where its fill equals the column
            // behind it. name() gives the colour as #rrggbb without alpha, so a translucent colour
            // would appear opaque here.
            swatch->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;")
                                      .arg(colour.name(), colors.muted().name()));
            auto* label = new QLabel(QString::fromLatin1(name));
            label->setFont(workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
            // Changes only the role QLabel draws its text with, so each name is shown in the text
            // colour of its own block's contrast.
            QPalette text = label->palette();
            text.setColor(QPalette::WindowText, colors.text());
            label->setPalette(text);
            grid->addWidget(swatch, row, 0);
            grid->addWidget(label, row++, 1);
        }
    }
    // Measured again because column sized root while its layout was still empty.
    root->resize(360, root->sizeHint().height());
    return root;
}};

const GalleryRegistration quiet{"Design", "QuietButton", [](ColorScheme scheme, double scale) -> QWidget* {
    auto* pressed = new QuietButton("Pressed", false, scheme, Contrast::standard, scale);
    // Holds the pressed look without a mouse, so that a still screenshot can show it. The other
    // button entries do the same.
    pressed->setDown(true);
    return column(scheme, {new QuietButton("Market", true, scheme, Contrast::standard, scale),
                           new QuietButton("Limit", false, scheme, Contrast::standard, scale), pressed});
}};

// Covers the three sizes and the pressed and disabled states. The one labelled "Compact" is built
// with increased contrast, so it differs from the pressed and disabled ones in contrast as well as
// in state.
const GalleryRegistration secondary{"Design", "SecondaryButton", [](ColorScheme scheme, double scale) -> QWidget* {
    auto* disabled = new SecondaryButton("Disabled", SecondaryButton::Size::compact, scheme, Contrast::standard, scale);
    disabled->setEnabled(false);
    auto* pressed = new SecondaryButton("Pressed", SecondaryButton::Size::compact, scheme, Contrast::standard, scale);
    pressed->setDown(true);
    return column(scheme, {new SecondaryButton("Regular", SecondaryButton::Size::regular, scheme, Contrast::standard,
                                               scale),
                           new SecondaryButton("Compact", SecondaryButton::Size::compact, scheme, Contrast::increased,
                                               scale),
                           new SecondaryButton("Close", SecondaryButton::Size::table, scheme, Contrast::standard, scale),
                           pressed, disabled});
}};

const GalleryRegistration action{"Design", "ActionButton", [](ColorScheme scheme, double scale) -> QWidget* {
    // This button takes a ready colour and no contrast, so the standard palette is consulted here
    // to choose one for each example.
    const Palette colors{scheme, Contrast::standard};
    auto* pressed = new ActionButton("Pressed", colors.negative(), scheme, scale);
    pressed->setDown(true);
    return column(scheme, {new ActionButton("Confirm", colors.positive(), scheme, scale),
                           new ActionButton("Cancel all", colors.caution(), scheme, scale), pressed});
}};

const GalleryRegistration submit{"Design", "OrderSubmitButton", [](ColorScheme scheme, double scale) -> QWidget* {
    const Palette colors{scheme, Contrast::standard};
    auto* buy = new OrderSubmitButton("Buy / Long", colors.positive(), scheme, Contrast::standard, scale);
    auto* disabled = new OrderSubmitButton("Sell / Short", colors.negative(), scheme, Contrast::standard, scale);
    disabled->setEnabled(false);
    // The submitting example is also disabled, while the unlocking one below stays enabled; the
    // two flags are set apart from the enabled state, so a change to either look should be checked
    // against both.
    auto* submitting = new OrderSubmitButton("Buy / Long", colors.positive(), scheme, Contrast::standard, scale);
    submitting->setSubmitting(true);
    submitting->setEnabled(false);
    auto* unlocking = new OrderSubmitButton("Sell / Short", colors.negative(), scheme, Contrast::standard, scale);
    unlocking->setUnlocking(true);
    return column(scheme, {buy, disabled, submitting, unlocking});
}};

// The same component in both contrasts, one above the other, for comparison within one screenshot.
const GalleryRegistration caption{"Design", "SectionCaption", [](ColorScheme scheme, double scale) -> QWidget* {
    return column(scheme, {new SectionCaption("Order type", scheme, Contrast::standard, scale),
                           new SectionCaption("Risk", scheme, Contrast::increased, scale)});
}};

const GalleryRegistration metric{"Design", "Metric", [](ColorScheme scheme, double scale) -> QWidget* {
    const Palette colors{scheme, Contrast::standard};
    // The third argument is an optional colour: nullopt in the first example, a palette colour in
    // the others. The figures are fixed text, so they do not vary between runs.
    return column(scheme, {new Metric("Mark price", "64,210.5", std::nullopt, scheme, Contrast::standard, scale),
                           new Metric("Unrealised PnL", "+1,204.18", colors.positive(), scheme, Contrast::standard,
                                      scale),
                           new Metric("Liquidation", "58,001.0", colors.negative(), scheme, Contrast::standard, scale)});
}};

const GalleryRegistration empty{"Design", "EmptyState", [](ColorScheme scheme, double scale) -> QWidget* {
    // Starts from a bare column because the two panes need heights of their own before they are
    // added.
    auto* root = column(scheme, {});
    auto* tall = new EmptyState("tray", "No open orders",
                                "Orders you place appear here until they fill or are cancelled.", scheme,
                                Contrast::standard, scale);
    // The same component is shown with ample and with tight height: at scale 2.0 this pane has at
    // least 440 and the one below exactly 140.
    tall->setMinimumHeight(qRound(220 * scale));
    auto* shortPane = new EmptyState("tray", "No fills yet", "Trades appear here as your orders fill.", scheme,
                                     Contrast::standard, scale);
    shortPane->setFixedHeight(qRound(70 * scale));
    root->layout()->addWidget(tall);
    root->layout()->addWidget(shortPane);
    // Replaces column's size, which was taken before the panes were added, and here the width
    // follows the scale: 720 at 1.5.
    root->resize(qRound(480 * scale), root->sizeHint().height());
    return root;
}};

const GalleryRegistration field{"Design", "Field", [](ColorScheme scheme, double scale) -> QWidget* {
    // The examples cover a full field, one with an empty second text and one with an empty third.
    return column(scheme, {new Field("Size", "0.25", "BTC", scheme, Contrast::standard, scale),
                           new Field("Limit price", "", "USDC", scheme, Contrast::standard, scale),
                           new Field("Leverage", "10", "", scheme, Contrast::standard, scale)});
}};

} // namespace
} // namespace veltrane
