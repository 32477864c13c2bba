/*
 * Builds and drives the funding sheet: a fixed header and action area around a scrolling body that
 * shows an editor, a preview of the operation, or a review of an unverified result. The state
 * lives in FundingService; controls write to it, and its change notices, like those of the
 * workspace services, lead back to refresh(). That call rebuilds the body only when its shape
 * string differs, then copies current values into the widgets, sets the action buttons and starts
 * a balance read if the balance key has changed. Work that takes time is spawned on the main
 * executor with guarded pointers, so it can outlive the sheet.
 */
#include "VeltraneApp/funding/FundingPanel.h"

#include <algorithm>
#include <chrono>

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "VeltraneApp/book/SegmentedPicker.h"
#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/funding/FundingAddressViews.h"
#include "VeltraneApp/funding/FundingEditorViews.h"
#include "VeltraneApp/funding/FundingIconPicker.h"
#include "VeltraneApp/funding/FundingPreviewSummary.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/BalanceTransferPanel.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/FundingPanel.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/FundingCommands.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"

namespace veltrane {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Stands in for a value that is absent: a balance that has not been read, or the receiving address
// when no wallet is connected.
const QString kDash = QStringLiteral("\u2014");

// Accepts "0x" plus 64 hex digits of either case, 66 characters in all; an uppercase "0X" is
// refused. The length is tested first, so an empty or one-character string returns before its
// characters are read.
bool isTransactionHash(const std::string& hash) {
    if (hash.size() != 66 || hash[0] != '0' || hash[1] != 'x') return false;
    return std::all_of(hash.begin() + 2, hash.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::string modeLabel(FundingMode mode) {
    switch (mode) {
    case FundingMode::deposit: return L10n::Labels::fundingModeDeposit();
    case FundingMode::withdraw: return L10n::Labels::fundingModeWithdraw();
    case FundingMode::send: return L10n::Labels::fundingModeSend();
    }
    // Reached only for a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when a new mode lacks a label.
    return {};
}

// The button carries just an icon, so the same text serves as tooltip and accessible name. An
// empty help text is allowed when the caller sets both later, as FundingBalanceBlock::show() does.
QToolButton* makeRefreshButton(const QString& help, const QColor& color, double scale, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), color));
    const int side = qRound(workspaceLength(12, scale));
    button->setIconSize(QSize(side, side));
    button->setAutoRaise(false);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// A horizontal box (a widget) for a row of the editor.
QWidget* rowOf(QWidget* parent, double spacing, double scale, Qt::Alignment alignment, QBoxLayout** layout) {
    // The box layout is handed back through the out pointer, which is written without a test and
    // so must not be null. With a null parent the row belongs to nobody until the caller places it
    // in another widget.
    auto* row = new QWidget(parent);
    auto* box = new WorkspaceHStack(alignment, spacing, scale, row);
    *layout = box;
    return row;
}

// The body's scroll area: as tall as the measured content (when there is a measurement), so the sheet
// is as tall as its content up to its limit.
class MeasuredScrollArea final : public QScrollArea {
public:
    explicit MeasuredScrollArea(QWidget* parent) : QScrollArea(parent) {}
    // Content height in pixels, or 0 while nothing has been measured, in which case the ordinary
    // size hint applies. It is a plain field: whoever writes it must also call updateGeometry(),
    // or the surrounding layout keeps using the old hint. FundingPanel::measure() does both.
    int measured = 0;
    QSize sizeHint() const override {
        const QSize hint = QScrollArea::sizeHint();
        return measured > 0 ? QSize(hint.width(), measured) : hint;
    }
};

} // namespace

// MARK: Balance block

FundingBalanceBlock::FundingBalanceBlock(ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("fundingBalanceBlock"));
    const Palette colors{scheme, contrast};
    // Both colours are kept because show() switches the value between them long after the palette
    // object here is gone.
    muted_ = colors.muted();
    text_ = colors.text();
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 5, scale, this);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 8, scale);
    const QFont font = workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    label_ = plainTextLabel(this);
    label_->setFont(font);
    setTextColor(label_, muted_);
    value_ = plainTextLabel(this);
    value_->setFont(monospacedDigitFont(11, WorkspaceFontWeight::regular, scale));
    loading_ = new QProgressBar(this);
    // An equal minimum and maximum puts a QProgressBar into its busy style, which suits a read
    // whose progress is unknown.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(qRound(workspaceLength(40, scale)), qRound(workspaceLength(6, scale)));
    // The help text stays empty until show(), since it depends on which balance the block
    // displays.
    refresh_ = makeRefreshButton(QString(), colors.text(), scale, this);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(loading_);
    row->addWidget(value_);
    row->addWidget(refresh_);
    stack->addLayout(row);
    error_ = fundingText(QString(), 11, muted_, scale, this);
    error_->setObjectName(QStringLiteral("fundingBalanceError"));
    stack->addWidget(error_);
}

// Applies one complete state, so nothing from an earlier call stays visible. Loading hides the
// value and shows the bar in its place; a missing value becomes a muted dash. The error has its
// own line below and can appear together with a value or with the loading bar.
void FundingBalanceBlock::show(const State& state) {
    label_->setText(state.label);
    loading_->setVisible(state.loading);
    value_->setVisible(!state.loading);
    value_->setText(state.value.value_or(kDash));
    setTextColor(value_, state.value ? text_ : muted_);
    refresh_->setEnabled(state.canRefresh);
    refresh_->setToolTip(state.refreshHelp);
    refresh_->setAccessibleName(state.refreshHelp);
    error_->setVisible(state.error.has_value());
    if (state.error) {
        error_->setText(*state.error);
        setTextColor(error_, state.errorColor);
    }
}

// MARK: Panel

FundingPanel::FundingPanel(FundingPieces pieces, FundingService& funds, Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), funds_(&funds), options_(std::move(options)), scale_(options_.scale) {
    setObjectName(QStringLiteral("fundingPanel"));
    // A caller may leave the clock out. Filling it in here lets the delay in followBalanceKey()
    // use it without a null test, and a caller that supplies one controls that delay.
    if (!options_.clock) options_.clock = Clock::system();
    // The widgets must exist before the first refresh(), which writes to the header and action
    // controls without testing their pointers.
    build();
    refreshes_.observe(&funds);
    refreshes_.observe(&pieces.changes);
    // The services are held as references to their own types, so the QObject side of the object
    // behind each one is looked up at run time. The cast gives null for an object that has none.
    const auto follow = [this](auto& service) { refreshes_.observe(dynamic_cast<QObject*>(&service)); };
    follow(pieces.services.execution);
    follow(pieces.services.transfers);
    follow(pieces.services.session);
    follow(pieces.services.margins);
    follow(pieces.services.protection);
    follow(pieces.services.wallet);
    // build() leaves the body empty and several texts blank; this first pass fills them from the
    // service's current state.
    refresh();
}

// Only the balance read belongs to the sheet and stops with it. Tasks started through run() are
// not held here and carry on.
FundingPanel::~FundingPanel() { balanceTask_.cancel(); }

QColor FundingPanel::caution(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.76f, 0.62f, 0.39f) : QColor::fromRgbF(0.52f, 0.36f, 0.13f);
}

QColor FundingPanel::actionGreen(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.51f, 0.73f, 0.64f) : QColor::fromRgbF(0.17f, 0.45f, 0.34f);
}

// Idle and failed are the two resting phases and everything else counts as busy. A phase added
// later therefore locks the controls until it is listed here.
bool FundingPanel::busy() const {
    const FundingPhase phase = funds_->phase();
    return phase != FundingPhase::idle && phase != FundingPhase::failed;
}

// Asked again on each syncActions() pass, where a refusal disables the confirm, address and
// prepare buttons but leaves back, edit and acknowledge usable.
bool FundingPanel::unavailable() const {
    return !pieces_.commands.fundingAllowed();
}

// Names the step the wallet will be asked for. The preview holds either a transfer or a CCTP
// deposit; any other alternative would make std::get throw.
std::string FundingPanel::confirmationTitle(const FundingPreview& preview) {
    if (const auto* transfer = std::get_if<FundingPreview::Transfer>(&preview.value)) {
        return transfer->intent.operation() == FundingOperation::withdraw ? L10n::Common::withdrawInWallet()
                                                                           : L10n::Common::sendInWallet();
    }
    const auto& cctp = std::get<FundingPreview::CCTP>(preview.value);
    if (cctp.intent.authorization() == CCTPAuthorization::allowance) {
        // An unread allowance counts as -1, below any amount from zero up, so the title asks for
        // approval. Units are divided by a million before the comparison: 25,000,000 units are 25
        // USDC, so an allowance of 10 needs approval, while exactly 25 is enough and falls through
        // to the deposit title.
        const Decimal allowance = cctp.snapshot.allowance.value_or(Decimal(-1));
        if (allowance < Decimal(cctp.intent.units()) / Decimal(1'000'000)) return L10n::FundingPanel::approveUsdcInWallet();
    }
    return L10n::Common::depositInWallet();
}

// The service's own detail wins whenever there is one. The two fallbacks keep a pending approval
// apart from an operation whose outcome is unknown, because in the first case the deposit has not
// been sent.
std::string FundingPanel::reviewText(const std::optional<std::string>& detail, bool approvalPending) {
    if (detail) return *detail;
    return approvalPending ? L10n::FundingPanel::usdcApprovalPendingTheDepositHasNotBeenSent()
                           : L10n::FundingPanel::reviewTheOriginalAccountAndWalletHistoryBeforeSendingAgain();
}

// Describes the stored record of an unverified operation in one sentence. Current and retired
// deposits share a label. The record's own strings pass through OutsideText before they enter the
// sentence, the amount as a message and the token, owner and destination as names.
std::string FundingPanel::recordSummary(const FundingPendingRecord& record) {
    std::string action;
    switch (record.kind) {
    case FundingPendingRecord::Kind::withdraw: action = L10n::Common::withdrawToArbitrum(); break;
    case FundingPendingRecord::Kind::send: action = L10n::Common::sendOnVeltrane(); break;
    case FundingPendingRecord::Kind::cctpApproval: action = L10n::Common::usdcApproval(); break;
    case FundingPendingRecord::Kind::cctpDeposit:
    case FundingPendingRecord::Kind::retiredDeposit: action = L10n::Labels::fundingModeDeposit(); break;
    }
    return L10n::FundingPanel::pendingRecordSummary(action, OutsideText::message(record.amount),
                                                    OutsideText::name(record.token), OutsideText::name(record.owner),
                                                    OutsideText::name(record.destination));
}

// The order of the tests matters. Switching networks is itself a busy phase, so it has to be
// recognised before the general busy text. The network-switch test matches the one in the prepare
// button's handler, which keeps the label and the action in step.
std::string FundingPanel::preparationTitle() const {
    if (funds_->phase() == FundingPhase::switchingNetwork) return L10n::Common::switchingNetwork();
    if (busy()) return L10n::Common::checkingDetails();
    if (funds_->needsDepositNetworkSwitch()) {
        return L10n::Common::switchTo() + CCTPRoute(funds_->environment(), funds_->depositSourceNetwork()).network().name;
    }
    return L10n::FundingPanel::previewMode(modeLabel(funds_->mode()));
}

// Returns an empty URL when either part is unusable, and rebuildBody() then leaves the button out.
// The hash must pass the strict format test, so it can add only hex digits and the "0x" to the
// path. The explorer base must be https with a host, and may not carry user info, a query or a
// fragment.
QUrl FundingPanel::transactionLink(const std::string& explorer, const std::optional<std::string>& hash) {
    if (!hash || !isTransactionHash(*hash)) return {};
    QUrl base(q(explorer), QUrl::StrictMode);
    if (!base.isValid() || base.scheme() != QStringLiteral("https") || base.host().isEmpty() ||
        !base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment()) {
        return {};
    }
    QString path = base.path();
    // Adds the separator only where it is missing: a base path of "/scan" and one of "/scan/" both
    // end up as "/scan/tx/" followed by the hash.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("tx/") + q(*hash));
    return base;
}

// An empty URL is also invalid and is ignored. A caller that supplies openURL takes over the
// opening; otherwise the desktop's default handler gets the address.
void FundingPanel::open(const QUrl& url) {
    if (!url.isValid()) return;
    if (options_.openURL) {
        options_.openURL(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

// Without a main executor nothing runs and the click has no effect. The function is passed on
// uncalled, because a coroutine lambda reads its captures from the lambda object, which has to
// live as long as the coroutine. Since the work can outlast the panel, callers capture guarded
// pointers and never the panel itself.
void FundingPanel::run(std::function<Task<void>()> work) {
    if (!options_.main) return;
    // Not tied to the sheet: closing it does not cancel a funding operation.
    TaskHandle::spawn(options_.main, std::move(work));
}

// Creates the parts that stay in place while the sheet's content changes: header, scroll area,
// divider and action area. It runs at construction and again for each new text scale, and must
// start without a layout or child widgets. The scroll area gets its body from the refresh() that
// follows.
void FundingPanel::build() {
    const Palette colors{options_.scheme, options_.contrast};
    QPalette sheet = palette();
    sheet.setColor(QPalette::WindowText, colors.text());
    sheet.setColor(QPalette::Text, colors.text());
    sheet.setColor(QPalette::PlaceholderText, colors.muted());
    // The platform controls inside (segments, menus, combo boxes, scroll bars) in the sheet's scheme.
    sheet.setColor(QPalette::Button, colors.raised());
    sheet.setColor(QPalette::ButtonText, colors.text());
    sheet.setColor(QPalette::Base, colors.surface());
    sheet.setColor(QPalette::Window, colors.surface());
    sheet.setColor(QPalette::Light, colors.raised());
    sheet.setColor(QPalette::Midlight, colors.raised());
    sheet.setColor(QPalette::Dark, colors.background());
    sheet.setColor(QPalette::Mid, withOpacity(colors.text(), 0.3));
    sheet.setColor(QPalette::Highlight, colors.positive());
    setPalette(sheet);
    auto* root = new WorkspaceVStack(Qt::Alignment(), 0, scale_, this);
    WorkspaceFrame limit;
    // Caps the whole sheet. Since the scroll area is the part with stretch, long content scrolls
    // while the header and the buttons keep their place.
    limit.maxHeight = kMaximumHeight;
    applyWorkspaceFrame(this, limit, scale_);

    // Header.
    auto* header = new QWidget(this);
    auto* headerStack = new WorkspaceVStack(Qt::Alignment(), 12, scale_, header);
    applyWorkspacePadding(headerStack, workspaceHorizontalEdges, 24, scale_);
    applyWorkspacePadding(headerStack, WorkspaceEdge::top, 20, scale_);
    auto* top = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_);
    network_ = plainTextLabel(header);
    network_->setFont(workspaceFont(10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale_));
    setTextColor(network_, colors.muted());
    close_ = new QuietButton(QString(), true, options_.scheme, options_.contrast, scale_, header);
    close_->setObjectName(QStringLiteral("fundingClose"));
    close_->setLabel(new SymbolImage(QStringLiteral("xmark"), 11, colors.muted(), scale_));
    close_->setAccessibleName(q(L10n::Common::closePanel()));
    // Closing is left to the router, which is given the ID of this presentation. refresh()
    // disables the button while the router refuses dismissal.
    connect(close_, &QPushButton::clicked, this, [this] {
        pieces_.router.dismissPresentation(WorkspacePresentation::ID{Overlay::funding});
    });
    top->addWidget(network_);
    top->addStretch(1);
    top->addWidget(close_);
    headerStack->addLayout(top);
    // The labels, the modes array in the handler and the numeric values of FundingMode must keep
    // one order, because refresh() selects a segment by casting the mode to an int. Index 1, for
    // example, has to be withdraw in all three.
    mode_ = new SegmentedPicker(QString(),
                                {q(L10n::Labels::fundingModeDeposit()), q(L10n::Labels::fundingModeWithdraw()),
                                 q(L10n::Labels::fundingModeSend())},
                                0, scale_, header);
    mode_->setObjectName(QStringLiteral("fundingModePicker"));
    mode_->onSelect = [this](int index) {
        static constexpr FundingMode modes[] = {FundingMode::deposit, FundingMode::withdraw, FundingMode::send};
        if (funds_ && index >= 0 && index < 3) funds_->setMode(modes[index]);
        // A direct refresh is possible here because the picker sits in the header, which refresh()
        // does not rebuild. Controls inside the body have to use refreshSoon() instead.
        refresh();
    };
    headerStack->addWidget(mode_);
    root->addWidget(header);

    // Scrolling body.
    scroll_ = new MeasuredScrollArea(this);
    shapeColumnScroll(scroll_, QStringLiteral("fundingScroll"));
    root->addWidget(scroll_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    QPalette line = divider->palette();
    line.setColor(QPalette::WindowText, withOpacity(colors.text(), 0.12));
    divider->setPalette(line);
    root->addWidget(divider);

    // Action area.
    actions_ = new QWidget(this);
    auto* actions = new WorkspaceVStack(Qt::Alignment(), 12, scale_, actions_);
    applyWorkspacePadding(actions, workspaceHorizontalEdges, 24, scale_);
    applyWorkspacePadding(actions, workspaceVerticalEdges, 18, scale_);
    progressRow_ = new QWidget(actions_);
    auto* progressRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale_, progressRow_);
    progress_ = new QProgressBar(progressRow_);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(qRound(workspaceLength(40, scale_)), qRound(workspaceLength(6, scale_)));
    phaseLabel_ = plainTextLabel(progressRow_);
    phaseLabel_->setFont(workspaceFont(12, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale_));
    progressRow->addWidget(progress_);
    progressRow->addWidget(phaseLabel_, 1);
    actions->addWidget(progressRow_);
    detail_ = fundingText(QString(), 11, colors.muted(), scale_, actions_);
    detail_->setObjectName(QStringLiteral("fundingDetail"));
    actions->addWidget(detail_);
    auto* buttons = new WorkspaceHStack(Qt::AlignVCenter, 12, scale_);
    // Buttons appear from left to right in the order of these calls. The secondary ones keep their
    // natural width, while the primary ones have stretch and fill the rest of the row.
    // syncActions() shows at most one primary button at a time, so they do not compete for that
    // space.
    const auto secondary = [&](const std::string& text, const char* name) {
        auto* button = new SecondaryButton(q(text), SecondaryButton::Size::compact, options_.scheme, options_.contrast,
                                           scale_, actions_);
        button->setObjectName(QLatin1String(name));
        buttons->addWidget(button);
        return button;
    };
    const auto primary = [&](const char* name) {
        auto* button = new ActionButton(QString(), actionGreen(options_.scheme), options_.scheme, scale_, actions_);
        button->setObjectName(QLatin1String(name));
        buttons->addWidget(button, 1);
        return button;
    };
    back_ = secondary(L10n::FundingPanel::back(), "fundingBack");
    acknowledge_ = secondary(L10n::BalanceTransferPanel::iCheckedBalancesAndTheAccountLog(), "fundingAcknowledge");
    edit_ = secondary(L10n::Common::editDetails(), "fundingEdit");
    confirm_ = primary("fundingConfirm");
    getAddress_ = primary("fundingGetAddress");
    prepare_ = primary("fundingPrepare");
    actions->addLayout(buttons);
    root->addWidget(actions_);

    // Leaves the sheet by clearing the overlay and does not touch the service, so the unverified
    // result is still there when the sheet is opened again. Only the acknowledge button tells the
    // service that it has been checked.
    connect(back_, &QPushButton::clicked, this, [this] { pieces_.router.setOverlay(std::nullopt); });
    connect(acknowledge_, &QPushButton::clicked, this, [this] {
        if (funds_) funds_->acknowledgeReview();
        refresh();
    });
    // Dropping the preview changes the body shape, so the refresh puts the editor back. Its fields
    // are filled again from the service, which held the values while the editor was gone.
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (funds_) funds_->clearPreview();
        refresh();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // The workspace is the notifier it announces its changes on: the pointer clears when it goes.
        QPointer<QObject> alive(&pieces_.changes);
        // A plain pointer, which may be followed only while the guard above is set. The guard is
        // tested when the task starts, since the workspace can go away between the click and that
        // moment.
        FundingCommands* commands = &pieces_.commands;
        run([alive, commands]() -> Task<void> {
            if (alive) co_await commands->confirmFunding();
        });
    });
    // Asks the service directly rather than the workspace commands. The guarded copy of the
    // pointer is tested when the task starts.
    connect(getAddress_, &QPushButton::clicked, this, [this] {
        QPointer<FundingService> funds = funds_;
        run([funds]() -> Task<void> {
            if (funds) co_await funds->refreshDepositAddress();
        });
    });
    connect(prepare_, &QPushButton::clicked, this, [this] {
        QPointer<QObject> alive(&pieces_.changes);
        FundingCommands* commands = &pieces_.commands;
        QPointer<FundingService> funds = funds_;
        run([alive, commands, funds]() -> Task<void> {
            if (!alive || !funds) co_return;
            // The need for a network switch is asked when the task runs, not taken from the label
            // seen at the click. One click takes one branch: it either prepares the network or
            // requests the preview.
            if (funds->needsDepositNetworkSwitch()) {
                co_await commands->prepareFundingDepositNetwork();
            } else {
                co_await commands->previewFunding();
            }
        });
    });
}

// Deletes the whole content at once, so it must not be called from a signal of one of the panel's
// own controls. An unchanged scale returns early and keeps focus and scroll position. The balance
// key is kept, so rebuilding alone does not start another balance read.
void FundingPanel::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    options_.scale = scale;
    // Every size of the sheet follows the scale: build it again at the new one.
    delete layout();
    // Only direct children are listed. Deleting one takes its descendants with it, so a recursive
    // list would hold pointers to widgets that are already gone.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) delete child;
    editor_.reset();
    // bodyShape() never returns an empty string, so clearing the stored shape forces refresh() to
    // build a new body.
    shape_.clear();
    build();
    refresh();
}

// Describes which widgets the body needs, not what they show. Amounts, addresses and the USDC
// source network are left out, so changing them updates the existing widgets and keeps the cursor
// where it is. For a send from spot with a wallet and one token of index 3 named ABC, the string
// ends in "|wallet|spot|3:ABC". Anything that adds or removes a widget in buildEditor() belongs in
// here.
std::string FundingPanel::bodyShape() const {
    const FundingService& f = *funds_;
    // Preview comes before review, in the same order as the branches of rebuildBody(). The ID
    // makes a new preview replace the old summary even when both would look alike.
    if (f.preview()) return "preview|" + uuidText(f.preview()->id());
    if (f.unknown()) return std::string("review|") + (f.transactionHash() ? *f.transactionHash() : "");
    std::string shape = "editor|" + std::string(rawValue(f.mode())) + "|" + std::string(rawValue(f.depositAsset()));
    shape += pieces_.services.wallet.connection() ? "|wallet" : "|none";
    if (f.mode() == FundingMode::send) {
        shape += f.source() == FundingSource::spot ? "|spot" : "|perp";
        for (const FundingToken& token : f.tokens()) shape += "|" + std::to_string(token.index()) + ":" + token.name();
    }
    return shape;
}

void FundingPanel::refreshSoon() {
    // A control of the body reports a choice from inside its own signal; the refresh may rebuild the
    // body and with it that control, so it runs once the signal has returned.
    refreshes_.schedule();
}

// The one path from service state to widgets. A call that arrives while another is running is
// dropped, which stops a setter's signal from starting a second pass. The flag is cleared only on
// the last line, so an early return added in between would block later refreshes.
void FundingPanel::refresh() {
    if (!funds_ || refreshing_) return;
    refreshing_ = true;
    FundingService& f = *funds_;
    network_->setText(q(f.environment() == NetworkEnvironment::testnet ? L10n::Labels::networkEnvironmentTestnet()
                                                                       : L10n::Labels::networkEnvironmentMainnet()));
    close_->setEnabled(!pieces_.router.presentationDismissDisabled());
    mode_->setSelected(static_cast<int>(f.mode()));
    // The mode is locked during an operation and while a result is unverified. A preview by itself
    // does not lock it.
    mode_->setEnabled(!busy() && !f.unknown());
    // The sheet is named for what it does now; the sheet's container, a focus stop, says it.
    setAccessibleName(q(modeLabel(f.mode())));
    const std::string shape = bodyShape();
    // Rebuilding costs the user focus, cursor and scroll position, so it happens only on a real
    // change of shape. It has to come before syncEditor(), which fills the texts that a new body
    // leaves blank.
    if (shape != shape_) {
        shape_ = shape;
        rebuildBody();
    }
    syncEditor();
    syncActions();
    followBalanceKey();
    refreshing_ = false;
}

// Replaces the body with the view for the present state. The pointers into the old body are
// cleared first, because its widgets are deleted when the scroll area takes the new one, and
// syncEditor() treats a null pointer as a widget that is not shown.
void FundingPanel::rebuildBody() {
    const Palette colors{options_.scheme, options_.contrast};
    editor_.reset();
    reviewText_ = nullptr;
    recordText_ = nullptr;
    transaction_ = nullptr;
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("fundingBody"));
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 20, scale_, body);
    applyWorkspacePadding(stack, workspaceAllEdges, 24, scale_);
    FundingService& f = *funds_;
    if (f.preview()) {
        const NumberFormattingStyle style =
            options_.numbers ? options_.numbers->selection() : NumberFormattingStyle::commaDot;
        stack->addWidget(new FundingPreviewSummary(*f.preview(), style, options_.scheme, options_.contrast, scale_, body));
    } else if (f.unknown()) {
        // Both texts start empty and are set by syncEditor() on each refresh, so a changed detail
        // or record needs no new body.
        reviewText_ = fundingText(QString(), 12, caution(options_.scheme), scale_, body);
        reviewText_->setObjectName(QStringLiteral("fundingReview"));
        stack->addWidget(reviewText_);
        recordText_ = fundingText(QString(), 11, colors.muted(), scale_, body);
        recordText_->setObjectName(QStringLiteral("fundingRecord"));
        stack->addWidget(recordText_);
        const EVMDepositNetwork network = f.transactionNetwork();
        const QUrl link = transactionLink(network.explorerURL, f.transactionHash());
        if (!link.isEmpty()) {
            transaction_ = new SecondaryButton(q(L10n::FundingPanel::viewTransaction(network.name)),
                                               SecondaryButton::Size::compact, options_.scheme, options_.contrast,
                                               scale_, body);
            transaction_->setObjectName(QStringLiteral("fundingTransactionLink"));
            // The hash is present at this point, because transactionLink() returns an empty URL
            // without one.
            transaction_->setToolTip(q(*f.transactionHash()));
            connect(transaction_, &QPushButton::clicked, this, [this, link] { open(link); });
            stack->addWidget(transaction_, 0);
            stack->setAlignment(transaction_, Qt::AlignLeft);
        }
    } else {
        buildEditor(body, stack);
    }
    stack->addStretch(1);
    body->setAutoFillBackground(false);
    // eventFilter() watches the body for layout changes and resizes, and measures it again on
    // either.
    body->installEventFilter(this);
    // measure() skips a height equal to the last one. Resetting it makes sure a new body is
    // measured even if it is exactly as tall as the previous one, and the next line lifts the cap
    // left over from that body.
    contentHeight_ = 0;
    scroll_->setMaximumHeight(QWIDGETSIZE_MAX);
    scroll_->setWidget(body);  // the previous body goes with it
    body_ = body;
    scroll_->verticalScrollBar()->setValue(0);
    (void)colors;
}

// Builds the controls for the current mode and records them in editor_. Each mode fills its own
// subset, so syncEditor() tests the pointers before use. Text fields only pass their text to the
// service, while the pickers also call refreshSoon(), since a choice may change which widgets are
// needed.
void FundingPanel::buildEditor(QWidget* parent, QBoxLayout* stack) {
    FundingService& f = *funds_;
    const Palette colors{options_.scheme, options_.contrast};
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    const double s = scale_;
    editor_ = std::make_unique<FundingEditorViews>();
    FundingEditorViews& e = *editor_;
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("fundingEditor"));
    e.root = root;
    auto* editor = new WorkspaceVStack(Qt::Alignment(), 20, s, root);
    stack->addWidget(root);
    const auto& connection = pieces_.services.wallet.connection();
    if (!connection) {
        e.walletNotice = fundingText(q(L10n::FundingPanel::connectYourWalletFromAccountToMoveFunds()), 12,
                                     colors.muted(), s, root);
        editor->addWidget(e.walletNotice);
    }
    const QString connected = connection ? q(connection->address()) : QString();
    // Callbacks take this guarded copy by value and test it before use, because the service may be
    // gone by the time one of them runs.
    QPointer<FundingService> funds = funds_;
    const NetworkEnvironment environment = f.environment();

    // The initial text and the length limit are set before the signal is connected, so setting up
    // the field does not write back to the service.
    const auto amountField = [&](const std::string& title, const QString& suffix) {
        e.amount = new Field(q(title), q(f.amount()), suffix, scheme, contrast, s, nullptr, {}, root);
        e.amount->setObjectName(QStringLiteral("fundingAmount"));
        e.amount->input()->setMaxLength(kAmountCharacters);
        connect(e.amount, &Field::valueEdited, this, [funds](const QString& text) {
            if (funds) funds->setAmount(text.toStdString());
        });
        return e.amount;
    };
    // Segment 0 is perp and segment 1 is spot, here and in syncEditor(); an index other than 1 is
    // taken as perp. Deposit and send both use this picker and share the one source setting.
    const auto sourcePicker = [&]() {
        e.sourcePicker = new SegmentedPicker(QString(), {q(L10n::Common::perp()), q(L10n::Common::spot())},
                                             f.source() == FundingSource::spot ? 1 : 0, s);
        e.sourcePicker->onSelect = [this, funds](int index) {
            if (funds) funds->setSource(index == 1 ? FundingSource::spot : FundingSource::perp);
            refreshSoon();
        };
        return e.sourcePicker;
    };
    const auto link = [&](const std::string& title, const QString& base, const QString& path) {
        auto* button = new SecondaryButton(q(title), SecondaryButton::Size::compact, scheme, contrast, s);
        button->setObjectName(QStringLiteral("fundingDocumentationLink"));
        QUrl url(base);
        // The path is appended as it stands, with no slash added, so the base address has to end
        // in one.
        url.setPath(url.path() + path);
        connect(button, &QPushButton::clicked, this, [this, url] { open(url); });
        e.documentationLink = button;
        return button;
    };
    // The documentation link at the start of its own line of the details.
    const auto linkLine = [&](const std::string& title, const QString& base, const QString& path) {
        auto* row = new QWidget();
        auto* box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(link(title, base, path));
        box->addStretch(1);
        return row;
    };

    switch (f.mode()) {
    case FundingMode::deposit: {
        QBoxLayout* pickers = nullptr;
        QWidget* pickerRow = rowOf(root, 16, s, Qt::AlignTop, &pickers);
        std::vector<FundingIconPicker::Choice> assets;
        int selectedAsset = 0;
        for (DepositAsset asset : DepositAssets::available(environment)) {
            // The size before the push is the position this asset is about to take: for the third
            // asset offered it is 2. If the current asset is not offered, the index stays 0 here
            // and syncEditor() then clears the selection.
            if (asset == f.depositAsset()) selectedAsset = static_cast<int>(assets.size());
            assets.push_back({std::string(rawValue(asset)), FundingIconSource::token(std::string(rawValue(asset)))});
        }
        e.assetPicker = new FundingIconPicker(q(L10n::Common::token()), assets, selectedAsset, options_.main, scheme,
                                              contrast, s);
        e.assetPicker->setObjectName(QStringLiteral("fundingAssetPicker"));
        e.assetPicker->onSelect = [this, funds, environment](int index) {
            // The list is fetched again for the same environment the picker was built with, so an
            // index refers to the same order. The range test also covers -1, meaning no selection.
            const auto offered = DepositAssets::available(environment);
            if (funds && index >= 0 && index < static_cast<int>(offered.size())) {
                funds->setDepositAsset(offered[static_cast<std::size_t>(index)]);
            }
            refreshSoon();
        };
        pickers->addWidget(new FundingPickerField(q(L10n::Common::token()), e.assetPicker, scheme, contrast, s), 1);
        // USDC can come from several networks and gets a picker. The other assets are each tied to
        // one network, which is shown as an icon and a name that cannot be changed.
        if (f.depositAsset() == DepositAsset::usdc) {
            std::vector<FundingIconPicker::Choice> networks;
            for (USDCSourceNetwork network : kAllUSDCSourceNetworks) {
                networks.push_back({CCTPRoute(environment, network).network().name,
                                    FundingIconSource::network(fundingNetworkSlug(network))});
            }
            e.networkPicker = new FundingIconPicker(q(L10n::Common::sourceNetwork()), networks,
                                                    static_cast<int>(f.depositSourceNetwork()), options_.main, scheme,
                                                    contrast, s);
            e.networkPicker->setObjectName(QStringLiteral("fundingNetworkPicker"));
            e.networkPicker->onSelect = [this, funds](int index) {
                if (funds && index >= 0 && index < static_cast<int>(kAllUSDCSourceNetworks.size())) {
                    funds->setDepositSourceNetwork(kAllUSDCSourceNetworks[static_cast<std::size_t>(index)]);
                }
                refreshSoon();
            };
            pickers->addWidget(
                new FundingPickerField(q(L10n::Common::sourceNetwork()), e.networkPicker, scheme, contrast, s), 1);
        } else {
            QBoxLayout* networkRow = nullptr;
            QWidget* network = rowOf(nullptr, 8, s, Qt::AlignVCenter, &networkRow);
            WorkspaceFrame tall;
            tall.minHeight = 28;
            applyWorkspaceFrame(network, tall, s);
            e.networkIcon = new FundingBrandIcon(FundingIconSource::network(std::string(DepositAssets::chain(f.depositAsset()))),
                                                 q(f.depositNetworkName()), options_.main, s, network);
            e.networkName = plainTextLabel(network);
            e.networkName->setText(q(f.depositNetworkName()));
            e.networkName->setFont(workspaceFont(12, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s));
            networkRow->addWidget(e.networkIcon);
            networkRow->addWidget(e.networkName, 1);
            pickers->addWidget(new FundingPickerField(q(L10n::Common::network()), network, scheme, contrast, s), 1);
        }
        editor->addWidget(pickerRow);

        if (f.depositAsset() == DepositAsset::usdc) {
            // For a deposit the source setting names the account that receives the money; for a
            // send it names the one the money leaves.
            editor->addWidget(new FundingPickerField(q(L10n::Common::receiveInto()), sourcePicker(), scheme, contrast, s));
            auto* amountBox = new QWidget(root);
            auto* amountStack = new WorkspaceVStack(Qt::Alignment(), 8, s, amountBox);
            amountStack->addWidget(amountField(L10n::Common::amount(), QStringLiteral("USDC")));
            e.depositBalance = new FundingBalanceBlock(scheme, contrast, s, amountBox);
            amountStack->addWidget(e.depositBalance);
            editor->addWidget(amountBox);
            e.minimumRow = new FundingSummaryRow(q(L10n::Common::minimumDeposit()),
                                                 q(std::string(DepositAssets::minimum(DepositAsset::usdc)) + " USDC"),
                                                 false, scheme, contrast, s, root);
            editor->addWidget(e.minimumRow);
            e.details = new FundingDetails(scheme, contrast, s, root);
            if (connection) {
                e.sendingWallet = new FundingAddressDisplay(q(L10n::Common::sendingWallet()), connected, scheme, contrast, s);
                e.details->addLine(e.sendingWallet);
            }
            // Left blank because it names the native currency of the chosen network, which can
            // change without a rebuild. syncEditor() writes it.
            e.gasHint = fundingText(QString(), 11, colors.muted(), s);
            e.details->addLine(e.gasHint);
            e.details->addLine(linkLine(L10n::Common::usdcDepositRoutes(), options_.venueDocumentation,
                                        QStringLiteral("veltrane-docs/for-developers/api/usdc")));
            editor->addWidget(e.details);
        } else {
            const DepositAsset asset = f.depositAsset();
            const std::string network = DepositAssets::networkName(asset, environment);
            auto* assetBox = new QWidget(root);
            auto* assetStack = new WorkspaceVStack(Qt::Alignment(), 14, s, assetBox);
            // Three cases: an asset held in an EVM wallet shows the connected address; one without
            // a connected or suitable wallet asks for the source address; ZEC shows neither. An
            // EVM asset with no wallet connected therefore gets the text field too.
            if (DepositAssets::usesEVMWallet(asset) && connection) {
                e.sourceWallet = new FundingAddressDisplay(q(L10n::FundingPanel::sourceWalletOn(network)), connected,
                                                           scheme, contrast, s, assetBox);
                assetStack->addWidget(e.sourceWallet);
            } else if (asset != DepositAsset::zec) {
                e.sourceAddress = new FundingAddressField(q(L10n::FundingPanel::sourceWalletAddressOn(network)),
                                                          QString(), q(f.depositSourceAddress()), scheme, contrast, s,
                                                          assetBox);
                e.sourceAddress->onEdit = [funds](const std::string& text) {
                    if (funds) funds->setDepositSourceAddress(text);
                };
                assetStack->addWidget(e.sourceAddress);
            }
            e.depositBalance = new FundingBalanceBlock(scheme, contrast, s, assetBox);
            assetStack->addWidget(e.depositBalance);
            QBoxLayout* minimum = nullptr;
            QWidget* minimumRow = rowOf(assetBox, 8, s, Qt::AlignVCenter, &minimum);
            const QFont small = workspaceFont(11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s);
            QLabel* minimumTitle = plainTextLabel(minimumRow);
            minimumTitle->setText(q(L10n::Common::minimumDeposit()));
            minimumTitle->setFont(small);
            setTextColor(minimumTitle, colors.muted());
            e.minimumValue = plainTextLabel(minimumRow);
            e.minimumValue->setText(q(std::string(DepositAssets::minimum(asset)) + " " + std::string(rawValue(asset))));
            e.minimumValue->setFont(monospacedDigitFont(11, WorkspaceFontWeight::regular, s));
            minimum->addWidget(minimumTitle);
            minimum->addStretch(1);
            minimum->addWidget(e.minimumValue);
            assetStack->addWidget(minimumRow);
            e.assetHint = fundingText(q(L10n::FundingPanel::assetDepositHint(std::string(rawValue(asset)), network)), 11,
                                      colors.muted(), s, assetBox);
            assetStack->addWidget(e.assetHint);
            if (asset == DepositAsset::zec) {
                e.zcashHint = fundingText(q(L10n::FundingPanel::useAZcashWalletThatSupportsTexAddressesAndSend()), 11,
                                          colors.muted(), s, assetBox);
                e.zcashHint->setObjectName(QStringLiteral("fundingZcashHint"));
                assetStack->addWidget(e.zcashHint);
            }
            // Created empty and hidden by syncEditor() until the service has an address to show.
            e.depositAddress = new FundingAddressDisplay(q(L10n::FundingPanel::depositAddressOn(network)), QString(),
                                                         scheme, contrast, s, assetBox);
            assetStack->addWidget(e.depositAddress);
            e.depositAddressError = fundingText(QString(), 11, caution(scheme), s, assetBox);
            e.depositAddressError->setObjectName(QStringLiteral("fundingDepositAddressError"));
            assetStack->addWidget(e.depositAddressError);
            e.details = new FundingDetails(scheme, contrast, s, assetBox);
            if (connection) {
                e.details->addLine(
                    new FundingAddressDisplay(q(L10n::Common::receivingVeltraneAccount()), connected, scheme, contrast, s));
            }
            e.details->addLine(linkLine(L10n::FundingPanel::depositLimitsAndSupportedNetworks(),
                                        options_.bridgeDocumentation, QStringLiteral("unit/about-unit/supported-assets")));
            assetStack->addWidget(e.details);
            editor->addWidget(assetBox);
        }
        break;
    }
    case FundingMode::withdraw: {
        // The withdrawal target is only displayed, not chosen: Arbitrum One on mainnet and
        // Arbitrum Sepolia otherwise, paid to the connected wallet's own address.
        e.toRow = new FundingSummaryRow(q(L10n::Common::to()),
                                        environment == NetworkEnvironment::mainnet ? QStringLiteral("Arbitrum One")
                                                                                   : QStringLiteral("Arbitrum Sepolia"),
                                        false, scheme, contrast, s, root);
        editor->addWidget(e.toRow);
        e.receivingAddress = new FundingAddressDisplay(q(L10n::Common::receivingAddress()),
                                                       connection ? connected : kDash, scheme, contrast, s, root);
        editor->addWidget(e.receivingAddress);
        auto* amountBox = new QWidget(root);
        auto* amountStack = new WorkspaceVStack(Qt::Alignment(), 8, s, amountBox);
        amountStack->addWidget(amountField(L10n::Common::amountDebited(), QStringLiteral("USDC")));
        e.withdrawBalance = new FundingBalanceBlock(scheme, contrast, s, amountBox);
        amountStack->addWidget(e.withdrawBalance);
        editor->addWidget(amountBox);
        e.withdrawalHint = fundingText(q(L10n::FundingPanel::withdrawalHint()), 11, colors.muted(), s, root);
        editor->addWidget(e.withdrawalHint);
        break;
    }
    case FundingMode::send: {
        editor->addWidget(new FundingPickerField(q(L10n::Common::sendFrom()), sourcePicker(), scheme, contrast, s));
        // Only spot offers a choice of token, so the picker and its refresh button are absent for
        // perp. The source is part of the body shape, which is why switching it brings them in or
        // removes them.
        if (f.source() == FundingSource::spot) {
            QBoxLayout* tokenRow = nullptr;
            QWidget* row = rowOf(root, 12, s, Qt::AlignVCenter, &tokenRow);
            e.tokenPicker = new QComboBox(row);
            e.tokenPicker->setObjectName(QStringLiteral("fundingTokenPicker"));
            e.tokenPicker->setAccessibleName(q(L10n::Common::token()));
            // Each entry carries the token's own index as item data, because that number need not
            // match its row in the list. Reading and selecting both go through the data.
            for (const FundingToken& token : f.tokens()) e.tokenPicker->addItem(q(token.name()), QVariant::fromValue<qlonglong>(token.index()));
            // QComboBox emits activated only for a choice made by the user, so the
            // setCurrentIndex() call in syncEditor() does not come back here as an edit.
            connect(e.tokenPicker, &QComboBox::activated, this, [this, funds](int index) {
                if (!funds || !editor_ || !editor_->tokenPicker) return;
                funds->setTokenIndex(editor_->tokenPicker->itemData(index).toLongLong());
                refreshSoon();
            });
            e.tokenRefresh = makeRefreshButton(q(L10n::FundingPanel::refreshTokensAndBalances()), colors.text(), s, row);
            connect(e.tokenRefresh, &QToolButton::clicked, this, [this, funds] {
                run([funds]() -> Task<void> {
                    if (funds) co_await funds->refreshTokens();
                });
            });
            tokenRow->addWidget(e.tokenPicker, 1);
            tokenRow->addWidget(e.tokenRefresh);
            editor->addWidget(row);
        }
        e.destination = new FundingAddressField(q(L10n::Common::receivingAddress()),
                                                q(L10n::FundingPanel::addressPlaceholder()), q(f.destination()), scheme,
                                                contrast, s, root);
        e.destination->onEdit = [funds](const std::string& text) {
            if (funds) funds->setDestination(text);
        };
        editor->addWidget(e.destination);
        // USDC is just the starting suffix; syncEditor() replaces it with the chosen token's name
        // when sending from spot.
        editor->addWidget(amountField(L10n::Common::amount(), QStringLiteral("USDC")));
        e.sendHint = fundingText(q(L10n::FundingPanel::sendHint()), 11, colors.muted(), s, root);
        editor->addWidget(e.sendHint);
        break;
    }
    }
    // The balance blocks' refresh buttons.
    if (e.depositBalance) {
        connect(e.depositBalance->refreshButton(), &QToolButton::clicked, this, [this, funds] {
            run([funds]() -> Task<void> {
                if (funds) co_await funds->refreshDepositBalance();
            });
        });
    }
    if (e.withdrawBalance) {
        // The withdrawable balance is refreshed by the token refresh, the same call
        // followBalanceKey() makes outside deposit mode.
        connect(e.withdrawBalance->refreshButton(), &QToolButton::clicked, this, [this, funds] {
            run([funds]() -> Task<void> {
                if (funds) co_await funds->refreshTokens();
            });
        });
    }
}

// Copies service state into whichever widgets the current body has. It runs on each refresh, right
// after a rebuild as well as between rebuilds, so it must not create or delete widgets.
void FundingPanel::syncEditor() {
    FundingService& f = *funds_;
    if (reviewText_) {
        reviewText_->setText(q(reviewText(f.detail(), f.approvalPending())));
    }
    if (recordText_) {
        const auto& record = f.submission();
        recordText_->setVisible(record.has_value());
        recordText_->setText(record ? q(recordSummary(*record)) : QString());
    }
    // A preview or review body has no editor; the two review texts above are all there is to
    // update.
    if (!editor_) return;
    FundingEditorViews& e = *editor_;
    const Palette colors{options_.scheme, options_.contrast};
    const bool connected = pieces_.services.wallet.connection().has_value();
    const bool resting = !busy();
    // Disabling the root disables the controls inside it, so the input cannot change while an
    // operation is under way.
    e.root->setEnabled(resting);
    const NumberFormattingStyle style = options_.numbers ? options_.numbers->selection() : NumberFormattingStyle::commaDot;

    if (e.assetPicker) {
        const auto offered = DepositAssets::available(f.environment());
        const auto found = std::find(offered.begin(), offered.end(), f.depositAsset());
        e.assetPicker->setSelected(found == offered.end() ? -1 : static_cast<int>(found - offered.begin()));
    }
    if (e.networkPicker) e.networkPicker->setSelected(static_cast<int>(f.depositSourceNetwork()));
    if (e.sourcePicker) e.sourcePicker->setSelected(f.source() == FundingSource::spot ? 1 : 0);
    // Writes only when the text differs, which leaves the cursor alone while the user types, since
    // the service then already holds what the field shows. A longer stored amount is cut to the
    // field's limit.
    if (e.amount && e.amount->value() != q(f.amount())) e.amount->setValue(q(f.amount()).left(kAmountCharacters));
    if (e.destination) e.destination->setValue(q(f.destination()));
    if (e.sourceAddress) e.sourceAddress->setValue(q(f.depositSourceAddress()));
    if (e.gasHint) {
        e.gasHint->setText(q(L10n::FundingPanel::gasHint(
            CCTPRoute(f.environment(), f.depositSourceNetwork()).network().nativeCurrencySymbol)));
    }
    if (e.networkName) e.networkName->setText(q(f.depositNetworkName()));
    if (e.tokenPicker) {
        // Looks the token up by its index, not by row: with entries 0, 7 and 12, a current index
        // of 7 selects row 1. Without a match, -1 leaves the box with no selection.
        int current = -1;
        for (int i = 0; i < e.tokenPicker->count(); ++i) {
            if (e.tokenPicker->itemData(i).toLongLong() == f.tokenIndex()) current = i;
        }
        e.tokenPicker->setCurrentIndex(current);
        e.tokenRefresh->setEnabled(resting && connected);
    }
    if (e.amount && f.mode() == FundingMode::send) {
        QString suffix = QStringLiteral("USDC");
        if (f.source() == FundingSource::spot) {
            // The general word stays as the suffix when the chosen index is not in the token list,
            // for example while the list is empty.
            suffix = q(L10n::Common::token());
            for (const FundingToken& token : f.tokens()) {
                if (token.index() == f.tokenIndex()) {
                    suffix = q(token.name());
                    break;
                }
            }
        }
        e.amount->suffixLabel()->setText(suffix);
    }
    if (e.depositAddress) {
        e.depositAddress->setVisible(f.depositAddress().has_value());
        if (f.depositAddress()) e.depositAddress->setValue(q(f.depositAddress()->address));
    }
    if (e.depositAddressError) {
        e.depositAddressError->setVisible(f.depositAddressError().has_value());
        e.depositAddressError->setText(q(f.depositAddressError().value_or(std::string())));
    }
    if (e.depositBalance) {
        const DepositAsset asset = f.depositAsset();
        const std::string ticker(rawValue(asset));
        FundingBalanceBlock::State state;
        state.label = DepositAssets::usesEVMWallet(asset) ? q(L10n::FundingPanel::availableOn(f.depositNetworkName()))
                                                          : q(L10n::FundingPanel::availableAtSourceAddress());
        state.loading = f.depositBalanceLoading();
        if (f.depositBalance()) state.value = q(fundingFigure(*f.depositBalance(), style) + " " + ticker);
        if (f.depositBalanceError()) state.error = q(*f.depositBalanceError());
        // An error from a wallet balance is shown in the caution colour, while one that concerns a
        // typed source address stays muted.
        state.errorColor = DepositAssets::usesEVMWallet(asset) ? caution(options_.scheme) : colors.muted();
        // A refresh needs a connected wallet even for assets with a typed source address. It is
        // off during a read or an operation, and for ZEC, which has no source address to query.
        state.canRefresh = !f.depositBalanceLoading() && resting && connected && asset != DepositAsset::zec;
        state.refreshHelp = q(L10n::FundingPanel::refreshBalance(ticker));
        e.depositBalance->show(state);
    }
    if (e.withdrawBalance) {
        FundingBalanceBlock::State state;
        state.label = q(L10n::Common::availableToWithdraw());
        state.loading = f.withdrawBalanceLoading();
        if (f.withdrawBalance()) state.value = q(fundingFigure(*f.withdrawBalance(), style) + " USDC");
        if (f.withdrawBalanceError()) state.error = q(*f.withdrawBalanceError());
        state.errorColor = caution(options_.scheme);
        state.canRefresh = resting && connected;
        state.refreshHelp = q(L10n::FundingPanel::refreshWithdrawableUsdcBalance());
        e.withdrawBalance->show(state);
    }
}

// Chooses the buttons for the three states. An unverified result offers back and acknowledge, a
// preview offers edit and confirm, and the editor offers one of the two starting buttons.
// Visibility follows the state; the enabled flags then add the busy, blocked, wallet and
// configuration conditions.
void FundingPanel::syncActions() {
    FundingService& f = *funds_;
    const Palette colors{options_.scheme, options_.contrast};
    const bool isBusy = busy();
    const bool blocked = unavailable();
    const bool connected = pieces_.services.wallet.connection().has_value();
    progressRow_->setVisible(isBusy);
    phaseLabel_->setText(q(title(f.phase())));
    // A deposit route this build does not configure is said at once, above the button it disables.
    const std::optional<std::string> gap = f.unknown() || f.preview() ? std::nullopt : f.configurationGap();
    // While a result is unverified the detail already appears in the body's review text, and
    // during an operation the phase label takes its place. A configuration gap takes precedence
    // over a detail.
    const bool showDetail = (gap || f.detail().has_value()) && !f.unknown() && !isBusy;
    detail_->setVisible(showDetail);
    if (showDetail) {
        detail_->setText(q(gap ? *gap : *f.detail()));
        setTextColor(detail_, gap || f.phase() == FundingPhase::failed ? caution(options_.scheme) : colors.muted());
    }
    const bool hasPreview = f.preview().has_value();
    back_->setVisible(f.unknown());
    back_->setEnabled(!isBusy);
    // Every unverified result has this way out, whatever its record says or whether it could be read.
    acknowledge_->setVisible(f.unknown());
    acknowledge_->setEnabled(!isBusy);
    edit_->setVisible(hasPreview);
    edit_->setEnabled(!isBusy);
    confirm_->setVisible(hasPreview);
    // The title is read from the preview, so it is only set while there is one; the hidden button
    // keeps its old text.
    if (hasPreview) {
        confirm_->setText(q(isBusy ? L10n::Common::processing() : confirmationTitle(*f.preview())));
    }
    confirm_->setEnabled(!isBusy && !blocked);
    const bool editing = !hasPreview && !f.unknown();
    // Deposits other than USDC are sent by the user to an address, so there is nothing to preview:
    // the button that fetches the address replaces the prepare button.
    const bool addressMode = editing && f.mode() == FundingMode::deposit && f.depositAsset() != DepositAsset::usdc;
    getAddress_->setVisible(addressMode);
    getAddress_->setText(q(f.depositAddressLoading() ? L10n::Common::gettingAddress() : L10n::Common::getDepositAddress()));
    getAddress_->setEnabled(!f.depositAddressLoading() && !isBusy && !blocked && connected && !gap);
    prepare_->setVisible(editing && !addressMode);
    prepare_->setText(q(preparationTitle()));
    prepare_->setEnabled(!isBusy && !blocked && connected && !gap);
    // These labels change with the state, so the accessible name is copied from the text each time
    // and the layout is told that the width may have changed. The cast back to QPushButton holds
    // for these three buttons only because each of them is one.
    for (QWidget* button : {static_cast<QWidget*>(confirm_), static_cast<QWidget*>(getAddress_),
                            static_cast<QWidget*>(prepare_)}) {
        button->setAccessibleName(static_cast<QPushButton*>(button)->text());
        button->updateGeometry();
    }
}

// Starts a balance read when the service's key differs from the last one seen. Refreshes come
// often and for many reasons, and the comparison keeps them from repeating the read. The key is
// stored even when there is no main executor to run it.
void FundingPanel::followBalanceKey() {
    FundingService& f = *funds_;
    const std::string key = f.balanceRefreshID();
    if (balanceKey_ && *balanceKey_ == key) return;
    balanceKey_ = key;
    // The read for the old key is stopped before a new one starts, so at most one belongs to the
    // panel at a time.
    balanceTask_.cancel();
    if (!options_.main) return;
    QPointer<FundingService> funds = funds_;
    // Mode and address type are captured now, so the task acts on the state its key was made from,
    // even if the user switches before it runs.
    const FundingMode mode = f.mode();
    const bool typed = !DepositAssets::usesEVMWallet(f.depositAsset());
    const std::shared_ptr<Clock> clock = options_.clock;
    ++balanceRuns_;
    balanceTask_ = TaskHandle::spawn(options_.main, [funds, mode, typed, clock]() -> Task<void> {
        if (!funds) co_return;
        // Outside deposit mode the balances come with the token list, and no delay is needed
        // because no typed address is involved.
        if (mode != FundingMode::deposit) {
            co_await funds->refreshTokens();
            co_return;
        }
        if (typed) {
            // A keystroke in the source-address field changes the key and cancels this wait.
            co_await clock->sleep(std::chrono::milliseconds(300));
            // The service may have gone away during the wait, so the guard has to be tested a
            // second time.
            if (!funds) co_return;
        }
        co_await funds->refreshDepositBalance();
    });
}

// Finds the height the body needs and gives it to the scroll area as both hint and maximum.
// Content 420 pixels high asks for 420 and never gets more; if the sheet's limit leaves less, the
// body scrolls.
void FundingPanel::measure() {
    if (!body_ || !body_->layout()) return;
    const int width = scroll_->viewport()->width();
    QLayout* layout = body_->layout();
    // Wrapped text grows taller as the width shrinks, so the height is worked out for the
    // viewport's real width. Before the first layout that width can be zero, and the plain size
    // hint is used instead.
    const int height = layout->hasHeightForWidth() && width > 0 ? layout->totalHeightForWidth(width)
                                                                : layout->totalSizeHint().height();
    // Returning on an unchanged height ends the cycle in which a geometry update causes a resize
    // and so another measurement.
    if (height <= 0 || height == static_cast<int>(contentHeight_)) return;
    contentHeight_ = height;
    // The cast relies on build() creating scroll_ as a MeasuredScrollArea; the member is declared
    // with a more general type.
    static_cast<MeasuredScrollArea*>(scroll_)->measured = height;
    scroll_->setMaximumHeight(height);
    scroll_->updateGeometry();
}

// A layout request means the content has changed, for example when a hint appears, and a resize
// can alter how text wraps. The event is only observed: it goes on to the base class, so the body
// still handles it.
bool FundingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        measure();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace veltrane
