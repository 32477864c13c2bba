/*
 * Lays out one reply from top to bottom: question, explanation, position summary, metrics, source,
 * answer and commands. The reply stays as constructed; what changes is the position context, which
 * enters through setContext(). The summary and the command rows are built once, when a context is
 * first present, and are hidden rather than removed if it goes away. The metric grid is rebuilt
 * whenever a context appears or disappears, because the summary takes over some of its figures. A
 * click on a row goes to the owner's callback, and the context's flags decide which rows are
 * enabled.
 */
#include "VeltraneApp/assistant/AgentResponseSurface.h"

#include <cmath>
#include <string>

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "VeltraneApp/assistant/AgentCommandRow.h"
#include "VeltraneApp/assistant/AgentPositionSummary.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* textLabel(const QString& name, double size, WorkspaceFontWeight weight, const QColor& color, double scale) {
    QLabel* label = plainTextLabel(nullptr);
    label->setObjectName(name);
    label->setWordWrap(true);
    applyWorkspaceFont(label, size, weight, WorkspaceFontDesign::default_, scale);
    setTextColor(label, color);
    return label;
}

} // namespace

QColor AgentResponseSurface::cautionColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.76f, 0.62f, 0.39f) : QColor::fromRgbF(0.52f, 0.36f, 0.13f);
}

// With a context, the figures already shown by the summary are left out and the rest keep their
// order. They are recognised by their localized title, so a metric has to carry exactly the same
// wording to be dropped.
std::vector<AgentMetric> AgentResponseSurface::detailMetrics(const AgentReply& reply, bool hasContext) {
    if (!hasContext) return reply.metrics;
    const std::string& value = L10n::Common::positionValue();
    const std::string& pnl = L10n::Common::unrealizedPnl();
    const std::string& distance = L10n::Common::liquidationDistance();
    std::vector<AgentMetric> kept;
    for (const AgentMetric& metric : reply.metrics) {
        if (metric.title == value || metric.title == pnl || metric.title == distance) continue;
        kept.push_back(metric);
    }
    return kept;
}

// Shortens the account to its first six and last four characters, so "abcdefghijklmnop" becomes
// "abcdef…mnop". A reply without an account shows its source alone.
std::string AgentResponseSurface::sourceCaption(const AgentReply& reply) {
    if (!reply.accountAddress) return reply.source;
    const QString address = fromUtf8(*reply.accountAddress);
    const QString shortened = address.left(6) + QChar(0x2026) + address.right(4);
    return reply.source + " \u00B7 " + shortened.toStdString();
}

// The reply and context parameters are moved into members, so the body must read reply_ and
// context_ instead.
AgentResponseSurface::AgentResponseSurface(AgentReply reply, std::optional<AgentPositionContext> context,
                                           OnCommand onCommand, const NumberFormattingPreferences& numbers,
                                           ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                           QWidget* parent)
    : QWidget(parent), reply_(std::move(reply)), context_(std::move(context)), onCommand_(std::move(onCommand)),
      numbers_(numbers), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setObjectName(QStringLiteral("agentResponseSurface"));
    setAutoFillBackground(false);
    const Palette colors{scheme, contrast};
    stack_ = new WorkspaceVStack(Qt::Alignment(), 18, scale, this);

    question_ = textLabel(QStringLiteral("question"), 11, WorkspaceFontWeight::medium, colors.muted(), scale);
    question_->setText(fromUtf8(reply_.question));
    stack_->addWidget(question_);

    explanation_ = textLabel(QStringLiteral("explanation"), 11, WorkspaceFontWeight::regular, cautionColor(scheme), scale);
    explanation_->hide();
    stack_->addWidget(explanation_);

    source_ = textLabel(QStringLiteral("source"), 10, WorkspaceFontWeight::regular, colors.muted(), scale);
    source_->setText(fromUtf8(sourceCaption(reply_)));
    stack_->addWidget(source_);

    // A text edit is used so that the answer can be selected. Both scroll bars are off because
    // fitAnswer() makes the widget as tall as its document; scrolling is left to whatever contains
    // the surface.
    answer_ = new QTextEdit;
    answer_->setObjectName(QStringLiteral("answer"));
    answer_->setReadOnly(true);
    // The answer is read under the question it answers, the surface's own heading.
    answer_->setAccessibleName(fromUtf8(reply_.question));
    answer_->setAcceptRichText(false);
    answer_->setFrameShape(QFrame::NoFrame);
    answer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    answer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Selectable and copyable, without a caret of its own.
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    answer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    answer_->viewport()->setAutoFillBackground(false);
    answer_->setFont(workspaceFont(13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    QPalette palette = answer_->palette();
    palette.setColor(QPalette::Text, colors.text());
    palette.setColor(QPalette::Base, Qt::transparent);
    answer_->setPalette(palette);
    // Without the document's default margin the answer lines up with the labels above it.
    answer_->document()->setDocumentMargin(0);
    // Set as plain text: whatever the answer holds is never read as markup.
    answer_->setPlainText(fromUtf8(reply_.answer));
    // Line spacing is a property of text blocks, so it is merged over the whole document after the
    // text is set; done earlier, it would miss the paragraphs that setPlainText() creates.
    QTextCursor cursor(answer_->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(workspaceLength(6, scale), QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);
    // Rewrapping at another width changes the document's height, and this keeps the widget in
    // step. The text was set before the connection, so the constructor fits the height once
    // itself.
    connect(answer_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF&) { fitAnswer(); });
    stack_->addWidget(answer_);

    // context_ already holds its value, so the setContext() call below sees no change of presence
    // and builds nothing. Grid and position parts must therefore be built here first; that call
    // then fills in the explanation, visibility and enablement.
    buildGrid();
    buildPositionParts();
    setContext(context_);
    fitAnswer();
}

AgentResponseSurface::~AgentResponseSurface() = default;

void AgentResponseSurface::buildGrid() {
    if (grid_ != nullptr) {
        // Hidden and detached at once, which also takes the old grid out of the layout, while its
        // deletion waits for the event loop, so that nothing still running in it is cut short.
        grid_->hide();
        grid_->setParent(nullptr);
        grid_->deleteLater();
        grid_ = nullptr;
    }
    const std::vector<AgentMetric> metrics = detailMetrics(reply_, context_.has_value());
    // grid_ stays null when no metric is left, so an empty grid adds no extra spacing to the
    // stack.
    if (metrics.empty()) return;
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("metricGrid"));
    auto* layout = new QGridLayout(grid_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(qRound(workspaceLength(14, scale_)));
    const int minimum = qRound(workspaceLength(10, scale_));
    for (int column = 0; column < 2; ++column) {
        layout->setColumnStretch(column, 1);
        layout->setColumnMinimumWidth(column, minimum);
    }
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        auto* cell = new Metric(fromUtf8(metrics[i].title), fromUtf8(metrics[i].value), std::nullopt, scheme_, contrast_,
                                scale_);
        cell->setObjectName(fromUtf8(metrics[i].id()));
        // Fills the two columns row by row: the fifth metric, index 4, lands in row 2, column 0.
        layout->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2), Qt::AlignLeft | Qt::AlignTop);
    }
    // Placed relative to the source line rather than at a fixed index, because the summary may or
    // may not be in the stack already.
    stack_->insertWidget(stack_->indexOf(source_), grid_);
}

// Does nothing without a context or when the parts exist, so a context that returns finds the same
// rows again. That works because the action they were built from belongs to the reply, which does
// not change.
void AgentResponseSurface::buildPositionParts() {
    if (!context_ || summary_ != nullptr) return;
    summary_ = new AgentPositionSummary(context_->readout, numbers_, scheme_, contrast_, scale_);
    stack_->insertWidget(stack_->indexOf(explanation_) + 1, summary_);

    commands_ = new QWidget;
    commands_->setObjectName(QStringLiteral("commands"));
    auto* column = new WorkspaceVStack(Qt::Alignment(), 2, scale_, commands_);
    // Adds a row and its entry in rowCommands_ together; applyEnablement() pairs the two lists by
    // index, so neither may grow alone. The helper captures by reference and is used within this
    // method, but the click handler outlives it and so copies the command.
    const auto add = [&](const std::string& title, const char* symbol, AgentPositionCommand command, bool prepares) {
        auto* row = new AgentCommandRow(fromUtf8(title), QString::fromLatin1(symbol), false,
                                        [this, command] {
                                            if (onCommand_) onCommand_(command);
                                        },
                                        scheme_, contrast_, scale_);
        // Motion may have been set before the rows existed, so the remembered value is applied to
        // each new one.
        row->setReduceMotion(reduceMotion_);
        column->add(row);
        rows_.push_back(row);
        rowCommands_.push_back({command, prepares});
    };
    // A proposed action replaces the two general preparing commands with a single row of its own.
    // Viewing the position is offered in both cases and depends on a different flag.
    if (reply_.action) {
        add(commandTitle(*reply_.action, numbers_.selection()), "arrow.turn.down.right", AgentPositionCommand::requested,
            true);
    } else {
        add(L10n::Common::reduce25(), "minus.circle", AgentPositionCommand::reduce25, true);
        add(L10n::Common::setStopLoss(), "shield", AgentPositionCommand::stopLoss, true);
    }
    add(L10n::Common::viewPosition(), "arrow.up.right", AgentPositionCommand::viewPosition, false);
    stack_->addWidget(commands_);
}

void AgentResponseSurface::setContext(std::optional<AgentPositionContext> context) {
    // Compared before the assignment overwrites the old context. Changes within a present context
    // skip the rebuild and just refresh texts, colours and enablement.
    const bool presenceChanged = context.has_value() != context_.has_value();
    context_ = std::move(context);
    if (presenceChanged) {
        buildGrid();
        buildPositionParts();
    }
    const bool explained = context_ && context_->explanation;
    explanation_->setText(explained ? fromUtf8(*context_->explanation) : QString());
    explanation_->setVisible(explained);
    if (summary_ != nullptr) {
        // Without a context the summary keeps its last readout but is hidden, and the rebuilt grid
        // shows the full list of metrics again.
        summary_->setVisible(context_.has_value());
        if (context_) summary_->setReadout(context_->readout);
    }
    if (commands_ != nullptr) commands_->setVisible(context_.has_value());
    applyEnablement();
}

void AgentResponseSurface::applyEnablement() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // No context disables every row. With canPrepare false and canView true, the row for
        // viewing the position remains the enabled one.
        const bool enabled =
            context_ && (rowCommands_[i].prepares ? context_->canPrepare : context_->canView);
        rows_[i]->setRowEnabled(enabled);
    }
}

void AgentResponseSurface::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    for (AgentCommandRow* row : rows_) row->setReduceMotion(reduceMotion);
}

// Rounds up, so a document height of 61.2 gives 62 and the last line is not clipped. Setting the
// height can lead back here through a resize, and the comparison ends that round. The minimum
// height is compared too, because the current height may match by chance before it has been fixed.
void AgentResponseSurface::fitAnswer() {
    const int height = static_cast<int>(std::ceil(answer_->document()->size().height()));
    if (answer_->height() != height || answer_->minimumHeight() != height) answer_->setFixedHeight(height);
}

// The surface's width decides where the answer wraps, so its height is taken again after a resize.
void AgentResponseSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitAnswer();
}

} // namespace veltrane
