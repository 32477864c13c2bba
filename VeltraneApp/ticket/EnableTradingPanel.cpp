/*
 * Shows the setup that authorizes trading: an API step, a builder-fee step when the session has
 * one, a duration picker and one main button. Data runs one way: the panel reads the services into
 * an EnableTradingState, a pure function turns that into texts and flags, and the content view
 * applies them to widgets built once in its constructor. Clicks go back through three callbacks
 * supplied by the panel, which reach the router, the session or the setup flow. The view does not
 * change its own state on a click; the result appears with the next refresh.
 */
#include "VeltraneApp/ticket/EnableTradingPanel.h"

#include <chrono>

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/StyledButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"
#include "VeltraneCore/text/l10n/TradingSetup.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Applied to the main button through its opacity effect whenever the action is disabled.
constexpr double kDisabledOpacity = 0.45;

std::string durationTitle(TradingAuthorizationDuration duration) {
    switch (duration) {
    case TradingAuthorizationDuration::hour: return L10n::Common::value1Hour();
    case TradingAuthorizationDuration::day: return L10n::Common::value1Day();
    case TradingAuthorizationDuration::week: return L10n::Common::value7Days();
    case TradingAuthorizationDuration::month: return L10n::TradingSessionPersistence::value1Month30Days();
    case TradingAuthorizationDuration::threeMonths: return L10n::TradingSessionPersistence::value3Months90Days();
    case TradingAuthorizationDuration::sixMonths: return L10n::TradingSessionPersistence::value6Months180Days();
    }
    return {};
}

// A step's card: a faint rounded fill behind its row.
class StepCard final : public QWidget {
public:
    StepCard(const Palette& colors, QWidget* parent) : QWidget(parent), colors_(colors) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill is the text colour at very low opacity, so it follows the colour scheme without
        // a colour of its own.
        fillRounded(painter, QRectF(rect()), 10, withOpacity(colors_.text(), 0.035));
    }

private:
    Palette colors_;
};

// The step number on a faint circle.
class StepBadge final : public QLabel {
public:
    StepBadge(const Palette& colors, QWidget* parent) : QLabel(parent), colors_(colors) {
        setAlignment(Qt::AlignCenter);
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colors_.text(), 0.08));
        // Insetting by half a pixel keeps the antialiased edge inside the widget: a 24-pixel badge
        // gets a circle from 0.5 to 23.5.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The painter must end before the base class paints the number, because a widget can have
        // only one active painter at a time. Painting the circle first keeps it behind the text.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    Palette colors_;
};

} // namespace

// MARK: Decisions

std::string EnableTradingContent::progressText(const EnableTradingState& state) {
    // The approval check is named first. After that the fee text applies as soon as the API step
    // is no longer working and the session has builder fees; otherwise the session's own detail is
    // used, with a general authorizing text when it has none.
    if (state.checkingApproval) return L10n::TradingSetup::checking();
    if (state.apiStep != TradingSetupStep::working && state.builderFees) {
        return state.feeDetail.value_or(L10n::BuilderFees::approving());
    }
    return state.sessionDetail.value_or(L10n::TradingSetup::authorizingAPI());
}

std::string EnableTradingContent::badge(int number, NumberFormattingStyle style) {
    // The step number goes through the number formatter, so the badge follows the chosen number
    // style.
    return NumberDisplay{style}.number(number, {0, 0});
}

EnableTradingContent EnableTradingContent::of(const EnableTradingState& state) {
    // Status text and button label are chosen by two separate chains with different precedence, so
    // a change to one must not be copied blindly to the other.
    EnableTradingContent content;
    content.showsFeeStep = state.builderFees;
    content.feeDescription = state.fee ? L10n::BuilderFees::explanation(BuilderFeeAction::percentageText(*state.fee))
                                       : L10n::BuilderFees::invalidConfiguration();
    content.showsDurationAndHelp = !state.completed;
    // The duration can be chosen only before an authorization exists: a running flow, an active
    // session or one that can be resumed locks the picker.
    content.durationEnabled = !(state.busy || state.sessionActive || state.canResume);
    // The flow's own detail comes before everything, even while it runs.
    if (state.detail) {
        content.status = state.detail;
        content.statusWarns = true;
    } else if (state.busy) {
        content.status = progressText(state);
    } else if (state.completed) {
        content.status = L10n::TradingSetup::saved();
    } else if (state.revocationPending) {
        // Reached only when idle and not completed. If no branch applies the status stays empty
        // and setState hides its label.
        content.status = L10n::TradingSetup::resolveRevocation();
        content.statusWarns = true;
    }
    // For the label a running flow comes before its detail.
    if (state.completed) {
        content.actionTitle = L10n::Common::done();
    } else if (state.busy) {
        // With both busy and detail set, the status shows the detail as a warning while the button
        // still says it is awaiting approval.
        content.actionTitle = L10n::Common::awaitingApproval();
    } else if (state.detail) {
        content.actionTitle = L10n::TradingSetup::retry();
    } else {
        content.actionTitle = L10n::Common::enableTrading();
    }
    content.actionSpinner = state.busy;
    // After completion the same button closes the panel; the view's click handler reads this flag
    // to pick its callback.
    content.actionCloses = state.completed;
    if (state.completed) {
        // A finished setup needs nothing but permission to dismiss, so a locked device or a
        // disconnected wallet no longer disables the button.
        content.actionDisabled = state.dismissDisabled;
    } else {
        // Every one of these blocks starting: a flow or session already at work, a locked device,
        // a revocation still to be resolved, or no wallet to sign with.
        content.actionDisabled = state.busy || state.sessionBusy || state.deviceLocked || state.revocationPending ||
                                 !state.walletConnected;
    }
    // Only the name changes while busy; the click runs the same close callback, and
    // dismissDisabled alone decides whether it is enabled.
    content.closeName = state.busy ? L10n::Common::cancel() : L10n::Common::close();
    content.closeEnabled = !state.dismissDisabled;
    return content;
}

TradingSetupStepLabel TradingSetupStepLabel::of(TradingSetupStep step) {
    using Tone = TradingSetupStepLabel::Tone;
    switch (step) {
    case TradingSetupStep::pending: return {L10n::TradingSetup::notSigned(), std::nullopt, Tone::muted, false};
    // Working carries no text or symbol, only the spinner flag, which presentStep turns into an
    // ellipsis with an accessible name.
    case TradingSetupStep::working: return {std::nullopt, std::nullopt, Tone::plain, true};
    case TradingSetupStep::approved:
        return {L10n::TradingSetup::authorized(), "checkmark.circle.fill", Tone::success, false};
    case TradingSetupStep::existing:
        return {L10n::TradingSetup::alreadyAuthorized(), "checkmark.circle.fill", Tone::success, false};
    case TradingSetupStep::failed:
        return {L10n::TradingSetup::incomplete(), "exclamationmark.circle", Tone::warning, false};
    }
    return {};
}

// MARK: Content view

EnableTradingContentView::EnableTradingContentView(Actions actions, NumberFormattingStyle style, ColorScheme scheme,
                                                   ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), style_(style), colors_{scheme, contrast}, scale_(scale) {
    // The widgets are created once here, top to bottom, and later changes go through setState.
    // Texts that depend on state start empty and are filled by the call at the end.
    setObjectName(QStringLiteral("enableTradingContent"));
    fonts_.setScale(scale);
    auto* column = new WorkspaceVStack({}, 18, scale, this);
    applyWorkspacePadding(column, workspaceAllEdges, 28, scale);

    auto* header = new QWidget(this);
    auto* headerRow = new WorkspaceHStack(Qt::AlignTop, std::nullopt, scale, header);
    headerRow->add(ticketLabel(fonts_, qt(L10n::Common::enableTrading()), 22, WorkspaceFontWeight::semibold,
                               colors_.text(), header));
    headerRow->addStretch(1);
    close_ = new SecondaryButton({}, SecondaryButton::Size::compact, scheme, contrast, scale, header);
    close_->setObjectName(QStringLiteral("enableTradingClose"));
    // The button has no text, only this glyph, so setState gives it an accessible name and a
    // tooltip.
    auto* xmark = new SymbolImage(QStringLiteral("xmark"), 11, colors_.text(), scale, close_);
    auto* closeLayout = new QVBoxLayout(close_);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->addWidget(xmark, 0, Qt::AlignCenter);
    connect(close_, &QPushButton::clicked, this, [this] {
        // Callbacks may be left empty, and calling an empty std::function throws, so each is
        // tested before use.
        if (actions_.close) actions_.close();
    });
    headerRow->add(close_);
    column->add(header);

    // stepCard stores the new labels in the members passed to it. The API description is fixed and
    // set once; the fee description depends on the state and is written by setState.
    QWidget* api = stepCard(1, L10n::TradingSetup::apiWallet(), badge1_, apiStatus_, apiDescription_, apiSymbol_);
    apiDescription_->setText(qt(L10n::TradingSetup::apiDescription()));
    column->add(api);
    feeCard_ = stepCard(2, L10n::TradingSetup::builderApproval(), badge2_, feeStatus_, feeDescription_, feeSymbol_);
    column->add(feeCard_);

    durationRow_ = new QWidget(this);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale, durationRow_);
    row->add(ticketLabel(fonts_, qt(L10n::Common::authorizationDuration()), 13, WorkspaceFontWeight::regular,
                         colors_.muted(), durationRow_));
    row->addStretch(1);
    picker_ = new QComboBox(durationRow_);
    picker_->setObjectName(QStringLiteral("authorizationDuration"));
    picker_->setAccessibleName(qt(L10n::Common::authorizationDuration()));
    fonts_.add(picker_, 13, WorkspaceFontWeight::regular);
    for (const TradingAuthorizationDuration duration : kTradingAuthorizationDurations) {
        // Each item carries its raw duration as data. The change handler passes that number on and
        // setState finds the selection by it, so the titles can be translated freely. Adding the
        // first item selects it, which goes unnoticed because the handler is connected only
        // afterwards.
        picker_->addItem(qt(durationTitle(duration)), QVariant::fromValue<qulonglong>(rawValue(duration)));
    }
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // presenting_ is true while setState moves the selection; without this test, showing the
        // stored duration would send it back as if the user had chosen it. An index of -1 means
        // nothing is selected.
        if (presenting_ || index < 0 || !actions_.chooseDuration) return;
        actions_.chooseDuration(picker_->itemData(index).toULongLong());
    });
    row->add(picker_);
    column->add(durationRow_);
    help_ = ticketLabel(fonts_,
                        qt(L10n::TradingSetup::sessionManagementHelp(L10n::Common::manageSessionAuthorization2())), 11,
                        WorkspaceFontWeight::regular, colors_.muted(), this);
    help_->setWordWrap(true);
    column->add(help_);
    status_ = ticketLabel(fonts_, {}, 12, WorkspaceFontWeight::regular, colors_.muted(), this);
    status_->setObjectName(QStringLiteral("enableTradingStatus"));
    status_->setWordWrap(true);
    column->add(status_);
    action_ = new ActionButton({}, ticketBuyColor(scheme), scheme, scale, this);
    action_->setObjectName(QStringLiteral("enableTradingAction"));
    // The button takes ownership of the effect. setState and actionOpacity find it again through
    // graphicsEffect(), so no member is kept for it.
    action_->setGraphicsEffect(new QGraphicsOpacityEffect(action_));
    connect(action_, &QPushButton::clicked, this, [this] {
        // Chosen at click time from the content last applied, so one connection serves both
        // enabling and closing.
        const auto& act = content_.actionCloses ? actions_.close : actions_.enable;
        if (act) act();
    });
    column->add(action_);
    // Fills every label from the initial state, so the view is complete before its owner supplies
    // a real one.
    setState(state_);
}

// Builds one step's row: the badge on the left, then a column with the title line above the
// description. The pointers are passed by reference and set here, so the caller's members are
// valid only after this returns. Everything hangs under the returned card, and hiding the card
// hides the whole step.
QWidget* EnableTradingContentView::stepCard(int number, const std::string& title, QLabel*& badge, QLabel*& status,
                                            QLabel*& description, SymbolImage*& symbol) {
    auto* card = new StepCard(colors_, this);
    auto* row = new WorkspaceHStack(Qt::AlignTop, 12, scale_, card);
    applyWorkspacePadding(row, workspaceAllEdges, 14, scale_);
    auto* circle = new StepBadge(colors_, card);
    circle->setObjectName(QStringLiteral("stepBadge%1").arg(number));
    fonts_.add(circle, 12, WorkspaceFontWeight::semibold);
    setTextColor(circle, colors_.text());
    const int side = qRound(workspaceLength(24, scale_));
    circle->setFixedSize(side, side);
    circle->setAccessibleName({});
    badge = circle;
    row->add(circle);
    auto* texts = new QWidget(card);
    auto* stack = new WorkspaceVStack({}, 4, scale_, texts);
    auto* titleRow = new WorkspaceHStack(Qt::AlignVCenter, 6, scale_);
    titleRow->add(ticketLabel(fonts_, qt(title), 13, WorkspaceFontWeight::semibold, colors_.text(), texts));
    titleRow->addStretch(1);
    symbol = new SymbolImage(QStringLiteral("checkmark.circle.fill"), 12, colors_.muted(), scale_, texts);
    titleRow->add(symbol);
    status = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::medium, colors_.muted(), texts);
    // The status shares a line with the title and must stay on one line; the description below it
    // may wrap.
    status->setWordWrap(false);
    titleRow->add(status);
    stack->add(titleRow);
    description = ticketLabel(fonts_, {}, 12, WorkspaceFontWeight::regular, colors_.muted(), texts);
    description->setWordWrap(true);
    stack->add(description);
    // The stretch gives the text column the width left beside the fixed badge.
    row->add(texts, 1);
    return card;
}

// Text and symbol take the same tone colour, so a failed step shows both in the caution colour and
// an approved one both in the buy colour.
void EnableTradingContentView::presentStep(const TradingSetupStepLabel& label, QLabel* status, SymbolImage* symbol) {
    QColor color = colors_.muted();
    switch (label.tone) {
    case TradingSetupStepLabel::Tone::muted: color = colors_.muted(); break;
    case TradingSetupStepLabel::Tone::plain: color = colors_.text(); break;
    case TradingSetupStepLabel::Tone::success: color = ticketBuyColor(colors_.scheme); break;
    case TradingSetupStepLabel::Tone::warning: color = ticketCautionColor(colors_.scheme); break;
    }
    // While the wallet is asked, a small ellipsis stands for the spinner; its name says what it waits for.
    status->setText(label.spinner ? QStringLiteral("\u2026") : qt(label.text.value_or(std::string())));
    setAccessibleNameIfChanged(status, label.spinner ? qt(L10n::Common::awaitingApproval()) : QString());
    setTextColor(status, color);
    symbol->setVisible(label.symbol.has_value());
    // A label without a symbol only hides the widget. The name and colour last used stay on it and
    // are replaced before it is shown with another symbol.
    if (label.symbol) {
        symbol->setName(qt(*label.symbol));
        symbol->setColor(color);
    }
}

void EnableTradingContentView::setState(const EnableTradingState& state) {
    // Set before any widget changes and cleared on the last line, so the picker's handler stays
    // quiet throughout. An early return in between would leave it set and the user's later
    // duration choices would be ignored.
    presenting_ = true;
    state_ = state;
    // Replaced as a whole before the widgets are updated, because the main button's click handler
    // reads it.
    content_ = EnableTradingContent::of(state);
    close_->setEnabled(content_.closeEnabled);
    close_->setAccessibleName(qt(content_.closeName));
    close_->setToolTip(qt(content_.closeName));
    badge1_->setText(qt(EnableTradingContent::badge(1, style_)));
    badge2_->setText(qt(EnableTradingContent::badge(2, style_)));
    presentStep(TradingSetupStepLabel::of(state.apiStep), apiStatus_, apiSymbol_);
    presentStep(TradingSetupStepLabel::of(state.feeStep), feeStatus_, feeSymbol_);
    feeCard_->setVisible(content_.showsFeeStep);
    feeDescription_->setText(qt(content_.feeDescription));
    durationRow_->setVisible(content_.showsDurationAndHelp);
    help_->setVisible(content_.showsDurationAndHelp);
    durationRow_->setEnabled(content_.durationEnabled);
    // The selection moves to the item whose raw value equals the state's duration. If none
    // matches, the picker keeps its present selection.
    for (int i = 0; i < picker_->count(); ++i) {
        if (picker_->itemData(i).toULongLong() == state.duration) picker_->setCurrentIndex(i);
    }
    status_->setText(qt(content_.status.value_or(std::string())));
    status_->setVisible(content_.status.has_value());
    setTextColor(status_, content_.statusWarns ? ticketCautionColor(colors_.scheme) : colors_.muted());
    action_->setText(qt(content_.actionTitle));
    action_->setEnabled(!content_.actionDisabled);
    // The fade follows the same flag as setEnabled, so the look and the behaviour of the button
    // change together.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(action_->graphicsEffect())) {
        effect->setOpacity(content_.actionDisabled ? kDisabledOpacity : 1.0);
    }
    presenting_ = false;
}

// Reads the opacity actually applied to the button, not the one the content implies; without an
// effect the button counts as fully opaque.
double EnableTradingContentView::actionOpacity() const {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(action_->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

void EnableTradingContentView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    fonts_.apply(scale);
    // The badges have a fixed size, so they do not grow with their font and must be resized here.
    // The 24 must stay equal to the one in stepCard, or the badges would change size at the first
    // scale change.
    const int side = qRound(workspaceLength(24, scale));
    badge1_->setFixedSize(side, side);
    badge2_->setFixedSize(side, side);
}

// MARK: Panel

EnableTradingPanel::EnableTradingPanel(const TicketPieces& pieces, NumberFormattingStyle style, ColorScheme scheme,
                                       ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), pieces_(pieces) {
    setObjectName(QStringLiteral("enableTradingPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeColumnScroll({}, this);
    outer->addWidget(scroll_);
    EnableTradingContentView::Actions actions;
    actions.close = [this] {
        // Closing goes through the router, which owns the presentation; the panel does not hide or
        // delete itself.
        pieces_.router.dismissPresentation(WorkspacePresentation::ID{Overlay::enableTrading});
    };
    actions.chooseDuration = [this](std::uint64_t milliseconds) {
        // The duration belongs to the concrete session service, not to the interface held here.
        // With another implementation the cast gives null and the choice is ignored.
        if (auto* session = dynamic_cast<TradingSessionService*>(&pieces_.services.session)) session->setDuration(milliseconds);
    };
    actions.enable = [this] {
        // Tested before run_ is assigned, so a click during a running flow neither starts a second
        // one nor replaces the handle of the first.
        if (pieces_.services.tradingSetup.busy()) return;
        WorkspaceTradingSetup* setup = &pieces_.services.tradingSetup;
        // The handle is kept in the panel. The task captures only the setup service, not the
        // panel, so its body uses no widget; progress comes back through the state that read()
        // collects.
        run_ = std::make_unique<TaskHandle>(
            TaskHandle::spawn(MainExecutor::main(), [setup]() -> Task<void> { co_await setup->enable(); }));
    };
    content_ = new EnableTradingContentView(std::move(actions), style, scheme, contrast, scale);
    // The scroll area takes ownership of the content, which is why it was created without a
    // parent.
    scroll_->setWidget(content_);
    // Must follow setWidget, because QScrollArea turns background filling on for the widget it is
    // given.
    content_->setAutoFillBackground(false);
    applyWorkspaceTextScale(scale);
    // These are the sources read() draws on: the workspace, the session, the wallet and the setup
    // flow. A new source in read() needs its notifier here too, or the panel could show stale
    // values.
    for (QObject* notifier : {static_cast<QObject*>(&pieces_.changes),
                              dynamic_cast<QObject*>(&pieces_.services.session),
                              static_cast<QObject*>(pieces_.services.wallet.changes()),
                              dynamic_cast<QObject*>(&pieces_.services.tradingSetup)}) {
        refreshes_.observe(notifier);
    }
    // The first fill does not wait for a notification.
    refresh();
}

// Defined here, where TaskHandle is a complete type, as the unique_ptr that holds the running task
// needs in order to delete it.
EnableTradingPanel::~EnableTradingPanel() = default;

// Gathers one snapshot from the services without changing them, so the content is decided from
// values read together.
EnableTradingState EnableTradingPanel::read(const TicketPieces& pieces) {
    EnableTradingState state;
    const WorkspaceTradingSetup& setup = pieces.services.tradingSetup;
    state.busy = setup.busy();
    state.completed = setup.completed();
    state.checkingApproval = setup.checkingApproval();
    state.detail = setup.detail();
    state.apiStep = setup.apiStep();
    state.feeStep = setup.feeStep();
    state.sessionActive = pieces.services.session.active();
    state.sessionBusy = pieces.services.session.busy();
    // These fields exist only on the concrete session service; with another session type they keep
    // the defaults of EnableTradingState.
    if (const auto* session = dynamic_cast<const TradingSessionService*>(&pieces.services.session)) {
        state.canResume = session->canResume();
        state.deviceLocked = session->deviceLocked();
        // Counts both a revocation left pending and one being previewed now. The preview is tested
        // before it is dereferenced.
        state.revocationPending =
            session->pendingRevocation().has_value() || (session->preview() && session->preview()->revoking);
        state.sessionDetail = session->detail();
        state.duration = session->duration();
        // Only the presence of a builder-fee service is recorded; it decides whether the second
        // card shows and whether progress can speak of the fee.
        state.builderFees = session->builderFees().has_value();
    }
    state.walletConnected = pieces.services.wallet.connection().has_value();
    // One router flag governs both the close button and the main button once setup is complete.
    state.dismissDisabled = pieces.router.presentationDismissDisabled();
    return state;
}

// Rereads everything and applies it in full, with no comparison to the previous state, so an extra
// call only repeats work.
void EnableTradingPanel::refresh() { content_->setState(read(pieces_)); }

void EnableTradingPanel::applyWorkspaceTextScale(double scale) {
    WorkspaceFrame frame;
    // The limit is on the scroll area, so content taller than this scrolls instead of stretching
    // the panel.
    frame.maxHeight = kMaximumHeight;
    applyWorkspaceFrame(scroll_, frame, scale);
}

} // namespace veltrane
