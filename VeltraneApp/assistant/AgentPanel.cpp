#include "VeltraneApp/assistant/AgentPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>

#include "VeltraneApp/assistant/AgentCommands.h"
#include "VeltraneApp/assistant/AgentResponseSurface.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/design/CommandPanelParts.h"
#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/text/l10n/CommandPanels.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/venue/ReceiptClock.h"

namespace veltrane {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toUtf8(const QString& text) { return text.toStdString(); }

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

// Removes a part that may be running its own click handler right now: it leaves the panel at once and
// is deleted once control is back in the event loop.
void discard(QWidget* part) {
    if (part == nullptr) return;
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

QLabel* label(const QString& text, double size, WorkspaceFontWeight weight, const QColor& color, double scale) {
    QLabel* made = plainTextLabel(nullptr);
    made->setText(text);
    made->setWordWrap(true);
    applyWorkspaceFont(made, size, weight, WorkspaceFontDesign::default_, scale);
    setTextColor(made, color);
    return made;
}

// The question row's rounded fill.
class QuestionRow final : public QWidget {
public:
    explicit QuestionRow(const QColor& fill) : fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill_);
    }

private:
    QColor fill_;
};

} // namespace

std::vector<std::string> AgentPanel::examplePrompts() {
    return {L10n::CommandPanels::whatIsTheRiskOfMyEthPosition(),
            L10n::CommandPanels::whatWouldMyPositionPnlBeIfEthReaches4200(),
            L10n::CommandPanels::reduceMyEthPositionBy25(),
            L10n::CommandPanels::howHasBtcFundingBeenRecently(),
            L10n::CommandPanels::whatIsTheOpenInterestForEth(),
            L10n::CommandPanels::whatIsTheVolatilityOfEth(),
            L10n::CommandPanels::whatAreMyOpenOrders(),
            L10n::CommandPanels::showLargeTradesObservedOverThePastHour(),
            L10n::CommandPanels::setAnEthStopLossAt4180()};
}

QColor AgentPanel::errorColor(ColorScheme scheme) {
    return AgentResponseSurface::cautionColor(scheme);
}

AgentPanel::AgentPanel(AgentPieces pieces, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                       QWidget* parent, std::function<double()> now, const NumberFormattingPreferences* numbers)
    : QWidget(parent), pieces_(std::move(pieces)), scheme_(scheme), contrast_(contrast), scale_(scale),
      now_(now ? std::move(now) : std::function<double()>([] { return ReceiptClock::now(); })), numbers_(numbers) {
    setObjectName(QStringLiteral("agentPanel"));
    if (numbers_ == nullptr) {
        ownNumbers_ = std::make_unique<NumberFormattingPreferences>(pieces_.preferences);
        numbers_ = ownNumbers_.get();
    }
    if (const auto& reply = pieces_.agent.reply()) shownReplyID_ = reply->id;
    build();
    connect(&pieces_.changes, &ChangeNotifier::changed, this, &AgentPanel::refresh);
    // The position context reads the assistant's expiry, the watched account, the catalog and whether a
    // trade is in progress: a change of any of them draws the context again.
    if (auto* agent = dynamic_cast<ChangeNotifier*>(&pieces_.agent)) {
        connect(agent, &ChangeNotifier::changed, this, &AgentPanel::refresh);
    }
    for (QObject* source : pieces_.contextSources) {
        if (auto* notifier = qobject_cast<ChangeNotifier*>(source)) {
            connect(notifier, &ChangeNotifier::changed, this, &AgentPanel::refreshContext);
        }
    }
}

AgentPanel::~AgentPanel() {
    // Closed without being hidden first (the sheet is torn down): a running question is abandoned.
    if (appeared_ && isVisible()) pieces_.agent.cancel(false);
}

QWidget* AgentPanel::part(const QString& name) const { return findChild<QWidget*>(name); }

void AgentPanel::build() {
    builtFor_.reset();
    surface_ = nullptr;
    const Palette colors{scheme_, contrast_};
    const double scale = scale_;
    auto* root = new WorkspaceVStack(Qt::Alignment(), 22, scale, this);
    applyWorkspacePadding(root, workspaceAllEdges, 25, scale);

    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    header->add(new SymbolImage(QStringLiteral("sparkle"), 13, colors.text(), scale));
    header->add(label(fromUtf8(L10n::Common::workspaceAgent()), 13, WorkspaceFontWeight::semibold, colors.text(), scale));
    header->addStretch(1);
    headerControlHost_ = new QWidget;
    auto* hostLayout = new QHBoxLayout(headerControlHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    header->add(headerControlHost_);
    QLabel* context = label(fromUtf8(L10n::Common::localContext()), 10, WorkspaceFontWeight::medium, colors.muted(), scale);
    context->setWordWrap(false);
    QFont tracked = context->font();
    applyWorkspaceTracking(tracked, 1, scale);
    context->setFont(tracked);
    header->add(context);
    header->add(closePanelButton(pieces_.changes, pieces_.closePanel, scheme_, contrast_, scale));
    root->add(header);

    QColor fill = colors.text();
    fill.setAlphaF(0.045f);
    auto* question = new QuestionRow(fill);
    auto* questionLayout = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale, question);
    applyWorkspacePadding(questionLayout, workspaceAllEdges, 14, scale);
    field_ = commandField(QStringLiteral("agentQuestion"),
                          fromUtf8(L10n::CommandPanels::askAboutPositionsRiskOrPrepareAnAction()), 15, scheme_,
                          contrast_, scale);
    // A question is at most this long: a longer paste is cut here.
    field_->setMaxLength(WorkspaceAgent::kMaximumQuestionLength);
    field_->setAccessibleName(fromUtf8(L10n::Common::askAgent()));
    connect(field_, &QLineEdit::returnPressed, this, &AgentPanel::ask);
    questionLayout->add(field_, 1);
    send_ = new QuietButton(QString(), true, scheme_, contrast_, scale);
    send_->setObjectName(QStringLiteral("send"));
    send_->setAccessibleName(fromUtf8(L10n::Common::send()));
    send_->setLabel(new SymbolImage(QStringLiteral("arrow.up"), 13, colors.text(), scale));
    connect(send_, &QAbstractButton::clicked, this, &AgentPanel::ask);
    questionLayout->add(send_);
    root->add(question);

    answer_ = makeColumnScroll(QStringLiteral("answerArea"));
    answer_->setMaximumHeight(qRound(workspaceLength(kMaximumAnswerHeight, scale)));
    answer_->viewport()->installEventFilter(this);
    root->add(answer_);

    error_ = label({}, 11, WorkspaceFontWeight::regular, errorColor(scheme_), scale);
    error_->setObjectName(QStringLiteral("preparationError"));
    root->add(error_);
    root->add(label(fromUtf8(L10n::CommandPanels::intentPreviewConfirmExecute()), 10, WorkspaceFontWeight::regular,
                    colors.muted(), scale));
    refresh();
}

void AgentPanel::refresh() {
    const Palette colors{scheme_, contrast_};
    const double scale = scale_;
    WorkspaceAgent& agent = pieces_.agent;
    const bool busy = agent.busy();
    const std::optional<AgentReply>& reply = agent.reply();

    // A new reply, or none any more: the last preparation error no longer applies.
    const std::optional<std::string> replyID = reply ? std::optional(reply->id) : std::nullopt;
    if (replyID != shownReplyID_) {
        shownReplyID_ = replyID;
        preparationError_.reset();
    }

    const std::pair<bool, std::optional<std::string>> content(busy, replyID);
    if (builtFor_ == content) {
        // The same question or reply: only its context may have changed.
        refreshContext();
        error_->setVisible(preparationError_.has_value());
        error_->setText(preparationError_ ? fromUtf8(*preparationError_) : QString());
        return;
    }
    builtFor_ = content;

    discard(headerControl_);
    headerControl_ = nullptr;
    if (busy) {
        auto* stop = new QuietButton(fromUtf8(L10n::Common::stop()), false, scheme_, contrast_, scale);
        stop->setObjectName(QStringLiteral("stop"));
        connect(stop, &QAbstractButton::clicked, this, [this] { pieces_.agent.cancel(false); });
        headerControl_ = stop;
    } else if (reply) {
        auto* refreshButton = new QuietButton(QString(), false, scheme_, contrast_, scale);
        refreshButton->setObjectName(QStringLiteral("refreshAnswer"));
        refreshButton->setLabel(new SymbolImage(QStringLiteral("arrow.clockwise"), 13, colors.text(), scale));
        refreshButton->setToolTip(fromUtf8(L10n::Common::refreshThisAnswer()));
        refreshButton->setAccessibleName(fromUtf8(L10n::Common::refreshAnswer()));
        connect(refreshButton, &QAbstractButton::clicked, this, [this] {
            const auto& current = pieces_.agent.reply();
            if (!current) return;
            field_->setText(fromUtf8(current->question));
            ask();
        });
        headerControl_ = refreshButton;
    }
    if (headerControl_ != nullptr) headerControlHost_->layout()->addWidget(headerControl_);
    send_->setEnabled(!busy);

    surface_ = nullptr;
    auto* area = new QWidget;
    area->setAutoFillBackground(false);
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 18, scale, area);
    if (busy) {
        QLabel* reading = label(fromUtf8(L10n::Common::readingWorkspace()), 12, WorkspaceFontWeight::regular,
                                colors.muted(), scale);
        reading->setObjectName(QStringLiteral("readingWorkspace"));
        stack->add(reading);
    }
    if (reply) {
        // The command handler keeps the reply it was offered on: a click that comes after the reply was
        // replaced is refused by perform().
        surface_ = new AgentResponseSurface(
            *reply, pieces_.commands.agentPositionContext(*reply, now_()),
            [this, shown = *reply](AgentPositionCommand command) { perform(command, shown); }, *numbers_, scheme_,
            contrast_, scale);
        surface_->setReduceMotion(reduceMotion_);
        stack->add(surface_);
    } else {
        auto* examplesBox = new QWidget;
        examplesBox->setObjectName(QStringLiteral("examplePrompts"));
        auto* examples = new WorkspaceVStack(Qt::AlignLeft, 6, scale, examplesBox);
        for (const std::string& prompt : examplePrompts()) {
            auto* button = new QuietButton(fromUtf8(prompt), false, scheme_, contrast_, scale);
            connect(button, &QAbstractButton::clicked, this, [this, prompt] {
                field_->setText(fromUtf8(prompt));
                ask();
            });
            examples->add(button);
        }
        stack->add(examplesBox);
    }
    stack->addStretch(1);
    discard(answer_->takeWidget());
    answer_->setWidget(area);
    fitAnswerArea();

    error_->setVisible(preparationError_.has_value());
    error_->setText(preparationError_ ? fromUtf8(*preparationError_) : QString());
}

void AgentPanel::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    if (surface_ != nullptr) surface_->setReduceMotion(reduceMotion);
}

void AgentPanel::refreshContext() {
    if (surface_ == nullptr) return;
    const auto& reply = pieces_.agent.reply();
    if (!reply || reply->id != surface_->reply().id) return;  // a new reply is built by refresh()
    auto context = pieces_.commands.agentPositionContext(*reply, now_());
    if (context == surface_->context()) return;
    surface_->setContext(std::move(context));
    fitAnswerArea();
}

void AgentPanel::fitAnswerArea() {
    QWidget* area = answer_->widget();
    if (area == nullptr) return;
    // The answer's wrapped lines need the height they take at the width the area has now (its plain
    // size hint is the height at its preferred width, a few lines short in a narrow panel). Again on
    // every change of the area's width.
    const int width = answer_->viewport()->width();
    int wanted = area->sizeHint().height();
    if (area->hasHeightForWidth() && width > 0) wanted = std::max(wanted, area->heightForWidth(width));
    answer_->setMinimumHeight(std::min(wanted, qRound(workspaceLength(kMaximumAnswerHeight, scale_))));
}

bool AgentPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == answer_->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) fitAnswerArea();
    }
    return QWidget::eventFilter(watched, event);
}

void AgentPanel::ask() {
    const QString question = field_->text();
    if (blank(question)) return;
    if (pieces_.agent.busy()) return;
    // Sent as typed: the assistant trims and folds it itself; the field keeps the text.
    pieces_.commands.askAgent(toUtf8(question));
    refresh();
}

void AgentPanel::perform(AgentPositionCommand command, const AgentReply& reply) {
    const auto& current = pieces_.agent.reply();
    if (!current || current->id != reply.id) {
        // The panel moves on to the current reply (which it may not have drawn yet) and says why the
        // command was refused; the reply change must not wipe that message again.
        shownReplyID_ = current ? std::optional(current->id) : std::nullopt;
        preparationError_ = L10n::CommandPanels::thisQueryResponseWasReplacedUseTheActionsOnThe();
        refresh();
        return;
    }
    if (pieces_.commands.performAgentCommand(command, reply, now_())) {
        // Prepared, but refused as it stands: the answer says so beside the ticket, not only on Place Order.
        preparationError_ = pieces_.draftError();
    } else {
        preparationError_ = pieces_.draftError().value_or(L10n::CommandPanels::unableToOpenThisPosition());
    }
    refresh();
}

void AgentPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // A reply that went stale while the panel was closed is expired at once.
    pieces_.agent.tick(now_());
    refresh();
    field_->setFocus();
}

void AgentPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!appeared_) return;
    appeared_ = false;
    // A running question is abandoned; a shown answer stays for the next opening.
    pieces_.agent.cancel(false);
}

void AgentPanel::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    const QString text = field_->text();
    headerControl_ = nullptr;
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    build();
    field_->setText(text);
}

} // namespace veltrane
