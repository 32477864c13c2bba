/*
 * Builds the whole panel once in the constructor and afterwards only rewrites it.
 * PositionCloseChoices::prepare turns the position and the market into texts and enabled states,
 * and present copies these into the existing widgets, so a new position never replaces a button.
 * Clicks travel the other way, through the stored callbacks to the owner. Row 0 is market and row
 * 1 is limit in rowLabels_, views_ and each loop over them, and a column's index is the index of
 * its percentage.
 */
#include "VeltraneApp/design/PositionClosePicker.h"

#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneCore/text/l10n/Common.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSpacerItem>
#include <QTextDocument>

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

PositionClosePicker::PositionClosePicker(Position position, Market market, OnChoose onChoose, Palette palette,
                                         double scale, QWidget* parent)
    : QWidget(parent), position_(std::move(position)), market_(std::move(market)), onChoose_(std::move(onChoose)),
      palette_(palette), title_(plainTextLabel(this)), side_(plainTextLabel(this)), footer_(plainTextLabel(this)) {
    // A child widget does not paint its Window colour unless asked to; without this the panel
    // would not be opaque.
    setAutoFillBackground(true);
    // The constructor's parameter hides the widget's palette() method, hence the explicit this.
    QPalette background = this->palette();
    background.setColor(QPalette::Window, PositionClosePicker::background(palette_.scheme));
    // Labels that get no colour of their own, such as the title, inherit this one.
    background.setColor(QPalette::WindowText, palette_.text());
    setPalette(background);
    setTextColor(side_, palette_.muted());
    setTextColor(footer_, palette_.muted());

    auto* stack = new WorkspaceVStack(Qt::AlignLeft, 14, scale, this);
    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    header->add(title_);
    // Takes up the free width between title and side label. The pointer is kept because the gap's
    // minimum width follows the text scale.
    headerSpace_ = new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    header->addSpacerItem(headerSpace_);
    header->add(side_);
    stack->add(header);

    for (int row = 0; row < 2; ++row) {
        const bool limit = row == 1;
        auto* line = new WorkspaceHStack(Qt::AlignVCenter, 3, scale);
        QLabel* label = plainTextLabel(this);
        label->setText(qt(limit ? L10n::Common::limit() : L10n::Common::market()));
        setTextColor(label, palette_.muted());
        rowLabels_[row] = label;
        line->add(label);
        for (std::size_t i = 0; i < PositionCloseChoices::percentages.size(); ++i) {
            const int percentage = PositionCloseChoices::percentages[i];
            ChoiceView& view = views_[row][i];
            view.button = new QuietButton(QString(), false, palette_.scheme, palette_.contrast, scale, this);
            // Gives names such as "market-25" or "limit-100", by which a button can be found among
            // the panel's children.
            view.button->setObjectName(QStringLiteral("%1-%2").arg(limit ? u"limit" : u"market").arg(percentage));
            view.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // The percentage takes the quiet style's label font and colour; the quantity under it sets
            // its own font and keeps the style's colour.
            auto* label = new QWidget;
            view.lines = new WorkspaceVStack(Qt::AlignHCenter, 4, scale, label);
            view.percentage = plainTextLabel(label);
            view.percentage->setText(QStringLiteral("%1%").arg(percentage));
            view.size = plainTextLabel(label);
            for (QLabel* part : {view.percentage, view.size}) {
                view.lines->add(part);
            }
            view.button->setLabel(label);
            // The quiet style has no disabled look of its own: a choice that cannot be prepared fades.
            view.button->setGraphicsEffect(new QGraphicsOpacityEffect(view.button));
            // The percentage and the row kind are captured by value, since both are locals of the
            // loops and are gone when the click comes.
            QObject::connect(view.button, &QPushButton::clicked, this, [this, percentage, limit] {
                if (onChoose_) onChoose_(percentage, limit);
            });
            line->add(view.button, 1);
        }
        stack->add(line);
    }
    stack->add(footer_);
    protect_ = new QuietButton(qt(L10n::Common::tpSl()), false, palette_.scheme, palette_.contrast, scale, this);
    protect_->setObjectName(QStringLiteral("protect"));
    // Hidden until setOnProtect supplies something to call.
    protect_->setVisible(false);
    QObject::connect(protect_, &QPushButton::clicked, this, [this] {
        if (onProtect_) onProtect_();
    });
    stack->add(protect_);

    // Both calls walk the finished widget tree and use headerSpace_, the row labels and the views
    // without null checks, so they must stay after everything above.
    applyWorkspaceTextScale(scale);
    present(PositionCloseChoices::prepare(position_, market_));
}

QColor PositionClosePicker::background(ColorScheme scheme) {
    // The dark grey is about 32, 34 and 36 on the 0 to 255 scale.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.125f, 0.133f, 0.141f) : QColor(Qt::white);
}

void PositionClosePicker::setPosition(Position position) {
    // The market stays the one given at construction; only the position changes, and choices()
    // follows with the texts on screen.
    position_ = std::move(position);
    present(PositionCloseChoices::prepare(position_, market_));
}

void PositionClosePicker::setOnProtect(std::function<void()> onProtect) {
    onProtect_ = std::move(onProtect);
    // Tests the member, because the parameter has just been moved from. Passing an empty function
    // hides the button again.
    protect_->setVisible(static_cast<bool>(onProtect_));
}

QuietButton* PositionClosePicker::choiceButton(int percentage, bool limit) const {
    for (std::size_t i = 0; i < PositionCloseChoices::percentages.size(); ++i) {
        // A percentage that is not offered, such as 60, falls through to nullptr, so a caller must
        // check before using the result.
        if (PositionCloseChoices::percentages[i] == percentage) return views_[limit ? 1 : 0][i].button;
    }
    return nullptr;
}

void PositionClosePicker::present(const PositionCloseChoices& choices) {
    choices_ = choices;
    title_->setText(qt(choices.title));
    side_->setText(qt(choices.sideLabel));
    footer_->setText(qt(choices.footer));
    for (int row = 0; row < 2; ++row) {
        // The prepared rows must list their choices in the order of
        // PositionCloseChoices::percentages: the button at index i reports the percentage it was
        // built with, whatever text is written on it here.
        const auto& line = row == 1 ? choices.limitRow : choices.marketRow;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const PositionCloseChoices::Choice& choice = line[i];
            ChoiceView& view = views_[row][i];
            view.size->setText(qt(choice.sizeText));
            view.button->setEnabled(choice.enabled());
            // The cast is unchecked and holds because the constructor gave each choice button an
            // opacity effect. Installing another kind of effect on one would break it.
            static_cast<QGraphicsOpacityEffect*>(view.button->graphicsEffect())
                ->setOpacity(choice.enabled() ? 1.0 : disabledOpacity);
            // Escapes the text, so a "<" in a reason shows as written, while the result is still
            // rich text, which lets a long tooltip wrap.
            view.button->setToolTip(Qt::convertFromPlainText(qt(choice.help), Qt::WhiteSpaceNormal));
            view.button->setAccessibleName(qt(choice.accessibilityLabel));
        }
    }
}

void PositionClosePicker::applyWorkspaceTextScale(double scale) {
    setFixedWidth(qRound(workspaceLength(panelWidth, scale)));
    if (auto* stack = layout()) {
        applyWorkspacePadding(stack, workspaceAllEdges, padding, scale);
    }
    // changeSize resets the policies as well, so the expanding one is repeated; left out, it would
    // default to Minimum and the gap would stop expanding.
    headerSpace_->changeSize(qRound(workspaceLength(8, scale)), 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    title_->setFont(workspaceFont(13, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale));
    side_->setFont(workspaceFont(10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale));
    footer_->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    for (QLabel* label : rowLabels_) {
        label->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
        // One fixed width for both row labels, so "Market" and "Limit" leave the same room and the
        // two rows of buttons line up.
        label->setFixedWidth(qRound(workspaceLength(rowLabelWidth, scale)));
    }
    for (auto& row : views_) {
        for (ChoiceView& view : row) {
            view.button->applyWorkspaceTextScale(scale);
            view.lines->applyWorkspaceTextScale(scale);
            // Set on the quantity label itself, where it outranks a font inherited from the
            // button's label.
            view.size->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, scale));
        }
    }
}

} // namespace veltrane
