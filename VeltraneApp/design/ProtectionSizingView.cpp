#include "VeltraneApp/design/ProtectionSizingView.h"

#include <QLabel>
#include <QPalette>

#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ProtectionSizingView.h"

namespace veltrane {

ProtectionSizingView::ProtectionSizingView(ProtectionSizing sizing, const QString& quantity, const QString& symbol,
                                           ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                           QWidget* parent)
    : QWidget(parent), sizing_(sizing) {
    setObjectName(QStringLiteral("protectionSizingView"));
    auto* column = new WorkspaceVStack(Qt::AlignLeft, 7, scale, this);
    metric_ = new Metric(title(sizing), quantity + QLatin1Char(' ') + symbol, std::nullopt, scheme, contrast, scale, this);
    note_ = new QLabel(note(sizing), this);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    QPalette colors = note_->palette();
    // The note stays in the standard muted colour under increased contrast.
    colors.setColor(QPalette::WindowText, Palette{scheme, ColorSchemeContrast::standard}.muted());
    note_->setPalette(colors);
    column->add(metric_);
    // The note takes the whole width: placed by the left alignment it would get its own hint's
    // narrower width, wrap onto more lines than its height was measured for, and lose the last ones.
    column->addWidget(note_);
    applyWorkspaceTextScale(scale);
}

QString ProtectionSizingView::title(ProtectionSizing sizing) {
    return QString::fromStdString(sizing == ProtectionSizing::entirePosition ? L10n::Common::currentPositionSnapshot()
                                                                             : L10n::Common::protectionQuantity());
}

QString ProtectionSizingView::note(ProtectionSizing sizing) {
    return QString::fromStdString(
        sizing == ProtectionSizing::entirePosition
            ? L10n::ProtectionSizingView::attemptsToCloseTheEntirePositionAtTriggerQuantityAnd()
            : L10n::ProtectionSizingView::fixedQuantityThisProtectionDoesNotResizeWithLaterPosition());
}

void ProtectionSizingView::setValues(ProtectionSizing sizing, const QString& quantity, const QString& symbol) {
    sizing_ = sizing;
    metric_->titleLabel()->setText(title(sizing));
    metric_->setValue(quantity + QLatin1Char(' ') + symbol);
    note_->setText(note(sizing));
}

void ProtectionSizingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The note wraps onto as many lines as it needs at the width it is given, never cut off.
    note_->setMinimumHeight(note_->heightForWidth(width()));
}

void ProtectionSizingView::applyWorkspaceTextScale(double scale) {
    applyWorkspaceFont(note_, 10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
}

} // namespace veltrane
