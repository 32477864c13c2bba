/*
 * Builds the whole widget tree once in the constructor, with three blocks in one scrolling column,
 * and afterwards only toggles and refills it. Data flows one way: refresh() reads the service,
 * picks a State, shows that block and hands it to the matching present method. Button presses
 * don't touch the widgets; they change the service or workspace, whose change notice brings
 * refresh() back through refreshes_. The workspace is reached through pieces() and service(),
 * which turn null once it is gone, so handlers check them first. Hiding and destruction both end
 * in closed().
 */
#include "VeltraneApp/margin/IsolatedMarginPanel.h"

#include <algorithm>

#include <QHideEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SegmentAccessible.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/margin/IsolatedMarginReviewSurface.h"
#include "VeltraneApp/margin/IsolatedMarginService.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/window/OverlayPanelPresentation.h"
#include "VeltraneApp/workspace/MarginCommands.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/IsolatedMarginPanel.h"

namespace veltrane {
namespace {

// The bytes are read as UTF-8, which is what QString::fromStdString expects.
QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// One busy service is enough to refuse, whichever it is. Since margins is among them, a running
// preview or confirmation also closes this gate, and the buttons that depend on it need no busy
// test of their own.
bool IsolatedMarginPanel::walletOperationAllowed(const WalletServices& services) {
    if (services.margins.busy() || services.execution.busy() || services.transfers.busy() || services.session.busy()) {
        return false;
    }
    const auto& connection = services.wallet.connection();
    // An absent connection becomes nullopt so it can be compared with the watched address
    // directly. With nothing connected and nothing watched the result is true; with an address
    // watched but no wallet connected it is false.
    const std::optional<std::string> connected = connection ? std::optional(connection->address()) : std::nullopt;
    return services.account.address() == connected;
}

// The colours and scale are read from options_, not from the options parameter, which has been
// moved from by then. This works because options_ is declared before colors_ and scale_ in the
// class, and members are initialised in declaration order.
IsolatedMarginPanel::IsolatedMarginPanel(MarginPieces pieces, Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), workspaceAlive_(&pieces.changes),
      options_(std::move(options)), colors_{options_.scheme, options_.contrast}, scale_(options_.scale) {
    setObjectName(QStringLiteral("isolatedMarginPanel"));
    main_ = options_.main ? options_.main : boost::asio::any_io_executor(MainExecutor::main());
    numbers_ = options_.numbers;
    // A preferences object passed in is only borrowed and has to outlive the panel. Otherwise the
    // panel makes its own, and ownNumbers_ keeps it alive behind the raw pointer numbers_ that the
    // drawing code uses.
    if (numbers_ == nullptr) {
        ownNumbers_ = std::make_unique<NumberFormattingPreferences>(pieces.preferences);
        numbers_ = ownNumbers_.get();
    }
    fonts_.setScale(scale_);
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeContentHeightScroll(QStringLiteral("isolatedMarginScroll"), this);
    outer->addWidget(scroll_);
    // Created without a parent because the scroll area takes ownership in setWidget() below. That
    // call comes after the column has its layout and contents, as QScrollArea needs the layout in
    // place to size the widget properly.
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("isolatedMarginColumn"));
    auto* column = new WorkspaceVStack({}, 16, scale_, column_);
    applyWorkspacePadding(column, workspaceAllEdges, 25, scale_);

    auto* header = new QWidget(column_);
    auto* headerRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale_, header);
    header_ = ticketLabel(fonts_, qt(L10n::Common::isolatedMargin()), 15, WorkspaceFontWeight::semibold, colors_.text(),
                          header);
    headerRow->add(header_);
    headerRow->addStretch(1);
    done_ = new QuietButton(qt(L10n::Common::done()), false, scheme, contrast, scale_, header);
    done_->setObjectName(QStringLiteral("marginDone"));
    headerRow->add(done_);
    column->add(header);

    // The result review.
    WorkspaceVStack* reviewStack = nullptr;
    // stackedBlock() hands back the block's layout through its last argument, so reviewStack is
    // usable only after this call. The other two blocks are built the same way.
    reviewBlock_ = stackedBlock(column_, 12, scale_, reviewStack);
    reviewBlock_->setObjectName(QStringLiteral("marginReviewBlock"));
    // Labels made with empty text here get their content from the present methods on each refresh.
    reviewCoin_ = ticketLabel(fonts_, {}, 22, WorkspaceFontWeight::medium, colors_.text(), reviewBlock_);
    reviewCoin_->setObjectName(QStringLiteral("marginReviewCoin"));
    reviewStack->add(reviewCoin_);
    reviewOwner_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.text(), reviewBlock_,
                               WorkspaceFontDesign::monospaced);
    reviewOwner_->setObjectName(QStringLiteral("marginReviewOwner"));
    // Lets the user select and copy the owner's address by mouse or keyboard.
    reviewOwner_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reviewStack->add(reviewOwner_);
    reviewWarning_ = wrapping(ticketLabel(
        fonts_, qt(L10n::IsolatedMarginPanel::theSubmissionResultIsUnverifiedReviewTheOriginalAccountS()), 12,
        WorkspaceFontWeight::regular, colors_.caution(), reviewBlock_));
    reviewWarning_->setObjectName(QStringLiteral("marginReviewWarning"));
    reviewStack->add(reviewWarning_);
    viewPositions_ = new QuietButton(qt(L10n::IsolatedMarginPanel::viewPositionsAndBalances()), true, scheme, contrast,
                                     scale_, reviewBlock_);
    viewPositions_->setObjectName(QStringLiteral("marginViewPositions"));
    reviewStack->add(viewPositions_);
    // Without an alignment the layout would stretch the button over the full width of the column.
    reviewStack->setAlignment(viewPositions_, Qt::AlignLeft);
    reviewed_ = new QuietButton(qt(L10n::IsolatedMarginPanel::iReviewedThePositionAndBalances()), false, scheme,
                                contrast, scale_, reviewBlock_);
    reviewed_->setObjectName(QStringLiteral("marginReviewed"));
    reviewStack->add(reviewed_);
    reviewStack->setAlignment(reviewed_, Qt::AlignLeft);
    column->add(reviewBlock_);

    // The prepared adjustment; its surface is made for each intent.
    WorkspaceVStack* previewStack = nullptr;
    previewBlock_ = stackedBlock(column_, 16, scale_, previewStack);
    previewBlock_->setObjectName(QStringLiteral("marginPreviewBlock"));
    // The confirm and edit buttons are permanent; presentPreview() later inserts the review
    // surface above them at index 0.
    confirm_ = new ActionButton(qt(L10n::IsolatedMarginPanel::confirmInMainWallet()), colors_.positive(), scheme, scale_,
                                previewBlock_);
    confirm_->setObjectName(QStringLiteral("marginConfirm"));
    previewStack->add(confirm_);
    edit_ = new QuietButton(qt(L10n::Common::editAdjustment()), false, scheme, contrast, scale_, previewBlock_);
    edit_->setObjectName(QStringLiteral("marginEdit"));
    previewStack->add(edit_);
    previewStack->setAlignment(edit_, Qt::AlignLeft);
    column->add(previewBlock_);

    // The form.
    WorkspaceVStack* formStack = nullptr;
    formBlock_ = stackedBlock(column_, 14, scale_, formStack);
    formBlock_->setObjectName(QStringLiteral("marginForm"));
    title_ = wrapping(ticketLabel(fonts_, {}, 22, WorkspaceFontWeight::medium, colors_.text(), formBlock_));
    title_->setObjectName(QStringLiteral("marginTitle"));
    formStack->add(title_);
    // Both direction buttons sit in one widget so that presentForm() can disable them together
    // while the service is busy, leaving remove_ its own additional condition.
    direction_ = new QWidget(formBlock_);
    direction_->setObjectName(QStringLiteral("marginDirection"));
    auto* directionRow = new WorkspaceHStack(Qt::AlignVCenter, 4, scale_, direction_);
    add_ = new QuietButton(qt(L10n::Common::addMargin()), true, scheme, contrast, scale_, direction_);
    add_->setObjectName(QStringLiteral("marginAdd"));
    remove_ = new QuietButton(qt(L10n::Common::removeMargin()), false, scheme, contrast, scale_, direction_);
    remove_->setObjectName(QStringLiteral("marginRemove"));
    // A choice of one: a screen reader hears which direction is chosen.
    markSegment(add_, true);
    markSegment(remove_, false);
    directionRow->add(add_);
    directionRow->add(remove_);
    directionRow->addStretch(1);
    formStack->add(direction_);
    amount_ = new Field(qt(L10n::Common::amount()), {}, QStringLiteral("USDC"), scheme, contrast, scale_, nullptr, {},
                        formBlock_);
    amount_->setObjectName(QStringLiteral("marginAmount"));
    formStack->add(amount_);
    note_ = wrapping(ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), formBlock_));
    note_->setObjectName(QStringLiteral("marginNote"));
    formStack->add(note_);
    preview_ = new QuietButton(qt(L10n::Common::previewAdjustment()), true, scheme, contrast, scale_, formBlock_);
    preview_->setObjectName(QStringLiteral("marginPreview"));
    formStack->add(preview_);
    formStack->setAlignment(preview_, Qt::AlignLeft);
    stop_ = new QuietButton(qt(L10n::Common::stop()), false, scheme, contrast, scale_, formBlock_);
    stop_->setObjectName(QStringLiteral("marginStop"));
    formStack->add(stop_);
    formStack->setAlignment(stop_, Qt::AlignLeft);
    column->add(formBlock_);

    // Placed in the column and not in a block, so the service's message stays visible whichever of
    // the three blocks is showing.
    status_ = wrapping(ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), column_));
    status_->setObjectName(QStringLiteral("marginStatus"));
    column->add(status_);
    column->addStretch(1);
    scroll_->setWidget(column_);

    // Only closes the overlay. Dropping a pending preview is left to hideEvent() and the
    // destructor, so every way of closing behaves alike. The local name needs this->pieces()
    // because it hides the method.
    connect(done_, &QPushButton::clicked, this, [this] {
        auto* pieces = this->pieces();
        if (pieces && pieces->router.overlay()) pieces->router.setOverlay(std::nullopt);
    });
    connect(viewPositions_, &QPushButton::clicked, this, [this] { viewPositions(); });
    connect(reviewed_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service()) service->acknowledgeReview();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] { launch(Press::confirm); });
    // Going back to the form needs no widget work: once the service has no preview, the next
    // refresh() chooses State::form.
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service()) service->dismiss();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service()) service->setAdding(true);
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service()) service->setAdding(false);
    });
    // Edits reported while refresh() is drawing are ignored, so text that came from the service is
    // not sent back to it as if the user had typed it.
    connect(amount_, &Field::valueEdited, this, [this](const QString& text) {
        if (auto* service = this->service(); service && !presenting_) service->setAmount(text.toStdString());
    });
    connect(preview_, &QPushButton::clicked, this, [this] { launch(Press::preview); });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service()) service->dismiss();
    });

    // The guard reads the workspace's other wallet operations and the watched account as well.
    const WalletServices& services = pieces.services;
    // These are the sources of everything walletOperationAllowed() reads, plus the workspace's own
    // notifier. A service added to that guard must be added here too, or the buttons would keep
    // their old enabled state until something else changed. The dynamic casts look for the QObject
    // behind each service type.
    std::vector<QObject*> sources{&pieces.changes,
                                  dynamic_cast<QObject*>(&services.margins),
                                  dynamic_cast<QObject*>(&services.execution),
                                  dynamic_cast<QObject*>(&services.session),
                                  dynamic_cast<QObject*>(&services.transfers),
                                  dynamic_cast<QObject*>(&services.account),
                                  static_cast<QObject*>(services.wallet.changes())};
    for (QObject* source : sources) refreshes_.observe(source);
    applyWorkspaceTextScale(scale_);
    // Observing reports only later changes, so the first drawing is made directly.
    refresh();
}

// The call is needed here as well as in hideEvent(): when the QWidget base is destroyed this
// class's override no longer runs. A panel hidden first and then destroyed calls dismiss() twice.
IsolatedMarginPanel::~IsolatedMarginPanel() { closed(); }

// Null in two cases: the workspace is gone, or its margins object is not an IsolatedMarginService.
// Look it up for each use instead of storing it, as the workspace can go away while the panel
// remains.
IsolatedMarginService* IsolatedMarginPanel::service() const {
    const MarginPieces* pieces = this->pieces();
    return pieces ? dynamic_cast<IsolatedMarginService*>(&pieces->services.margins) : nullptr;
}

// MARK: Drawing

void IsolatedMarginPanel::refresh() {
    const MarginPieces* pieces = this->pieces();
    if (!pieces) return;
    // Set for the whole drawing and cleared at the end, so the amount field's handler can tell the
    // panel's own writes from typing. A return added between the two must clear it, or typed
    // amounts would be ignored from then on.
    presenting_ = true;
    IsolatedMarginService* service = this->service();
    const bool allowed = walletOperationAllowed(pieces->services);
    // The order sets the priority: an unverified result wins over a prepared preview, and the form
    // is what remains. If unknown() and preview() both hold, the review is shown and the preview
    // cannot be confirmed from here.
    if (service == nullptr) {
        state_ = State::form;
    } else if (service->unknown()) {
        state_ = State::review;
    } else if (service->preview()) {
        state_ = State::preview;
    } else {
        state_ = State::form;
    }
    reviewBlock_->setVisible(state_ == State::review);
    previewBlock_->setVisible(state_ == State::preview);
    formBlock_->setVisible(state_ == State::form);
    if (service != nullptr) {
        switch (state_) {
        case State::review: presentReview(*service); break;
        case State::preview: presentPreview(*service, allowed); break;
        case State::form: presentForm(*service, allowed); break;
        }
    } else {
        // Without the margin subsystem's service the form stays empty and inert.
        title_->setText(qt(L10n::IsolatedMarginPanel::selectAnIsolatedPosition()));
        note_->setText(qt(L10n::IsolatedMarginPanel::removingMarginIsUnavailableForThisMarket()));
        // Disabling the block covers every control inside it. presentForm() enables it again when
        // a service is present.
        formBlock_->setEnabled(false);
        stop_->setVisible(false);
    }

    // No detail hides the line altogether, so it takes no space in the column; the empty string
    // set then is never seen.
    const std::optional<std::string> detail = service ? service->detail() : std::nullopt;
    status_->setVisible(detail.has_value());
    status_->setText(qt(detail.value_or(std::string())));
    setTextColor(status_, service && service->unknown() ? colors_.caution() : colors_.muted());
    // Done is blocked only while a confirmation is running. During a preparation it stays usable,
    // and closing then drops the work.
    done_->setEnabled(!(service && service->confirming()));
    // Switching blocks or texts changes the content's height, so the layout is told to ask the
    // scroll area for its size again.
    scroll_->updateGeometry();
    presenting_ = false;
}

void IsolatedMarginPanel::presentReview(IsolatedMarginService& service) {
    // Coin and owner may each be missing; the coin then falls back to a general word and the owner
    // line is left blank.
    reviewCoin_->setText(qt(service.reviewCoin().value_or(L10n::Common::position2())));
    reviewOwner_->setText(qt(service.reviewOwner().value_or(std::string())));
}

void IsolatedMarginPanel::presentPreview(IsolatedMarginService& service, bool allowed) {
    // Dereferenced without a test because refresh() calls this only in State::preview, which it
    // chooses only when preview() holds a value.
    const IsolatedMarginIntent& intent = *service.preview();
    // The surface is rebuilt only for a new intent id. Three refreshes of one intent build it
    // once; an intent with another id replaces it. Anything that changes under the same id,
    // including the number style chosen at creation, does not reach the existing surface.
    if (surface_ == nullptr || surface_->intent().id != intent.id) {
        // Deleting the widget also takes it out of the layout, so index 0 is free for its
        // successor. On the first preview surface_ is null and the delete does nothing.
        delete surface_;
        surface_ = new IsolatedMarginReviewSurface(intent, numbers_->selection(), options_.scheme, options_.contrast,
                                                   scale_, previewBlock_);
        static_cast<QBoxLayout*>(previewBlock_->layout())->insertWidget(0, surface_);
    }
    const bool busy = service.busy();
    confirm_->setText(qt(busy ? L10n::Common::awaitingWallet() : L10n::IsolatedMarginPanel::confirmInMainWallet()));
    // While the wallet is being awaited, allowed is already false because the guard counts the
    // margin service's own work, so the button shows the waiting text and cannot be pressed again.
    confirm_->setEnabled(allowed);
    edit_->setEnabled(!busy);
}

void IsolatedMarginPanel::presentForm(IsolatedMarginService& service, bool allowed) {
    const bool busy = service.busy();
    const auto& market = service.market();
    // False without a market too, so remove_ is disabled and the note says removal is unavailable
    // until a market that permits it is selected.
    const bool removable = market && market->allowsIsolatedMarginRemoval();
    formBlock_->setEnabled(true);
    title_->setText(qt(market ? market->title() : L10n::IsolatedMarginPanel::selectAnIsolatedPosition()));
    direction_->setEnabled(!busy);
    add_->setSelected(service.adding());
    remove_->setSelected(!service.adding());
    remove_->setEnabled(removable);
    // A field being typed into already shows the service's text; setting it again would move the cursor.
    if (amount_->value().toStdString() != service.amount()) amount_->setValue(qt(service.amount()));
    amount_->setEnabled(!busy);
    note_->setText(qt(removable ? L10n::IsolatedMarginPanel::removingMarginReducesTheBufferAgainstLiquidationTheCurrentTransfer()
                                : L10n::IsolatedMarginPanel::removingMarginIsUnavailableForThisMarket()));
    preview_->setText(qt(busy ? L10n::Common::checkingPosition() : L10n::Common::previewAdjustment()));
    // canPrepare() answers for the service, allowed for the rest of the workspace; both are
    // needed. An order running elsewhere disables the button even when the amount is fine.
    preview_->setEnabled(service.canPrepare() && allowed);
    // Offered only during a preparation. When busy and confirming are both true it is hidden,
    // since a confirmation is not to be dropped from here.
    stop_->setVisible(busy && !service.confirming());
}

// MARK: Actions

void IsolatedMarginPanel::launch(Press press) {
    auto* service = this->service();
    if (service == nullptr || !pieces()) return;
    // Not kept: the press's work ends on its own, whether or not the panel is still there.
    // The pointers are the workspace's own, which the guard says is still there.
    (void)TaskHandle::spawn(main_, [press, alive = workspaceAlive_, services = &pieces_.services,
                                    commands = &pieces_.margin]() -> Task<void> {
        // Tested again inside the task, which may start after the press has returned and the
        // workspace has gone. The QPointer is captured by value, so the test does not depend on
        // the panel, and no panel member may be used in this body.
        if (!alive) co_return;
        auto* margins = dynamic_cast<IsolatedMarginService*>(&services->margins);
        if (margins == nullptr) co_return;
        // A preview goes straight to the margin service, while a confirmation goes through the
        // workspace's margin commands.
        switch (press) {
        case Press::preview: co_await margins->makePreview(); break;
        case Press::confirm: co_await commands->confirmMargin(); break;
        }
    });
}

void IsolatedMarginPanel::viewPositions() {
    const MarginPieces* pieces = this->pieces();
    if (!pieces) return;
    if (auto* service = this->service()) {
        const auto& owner = service->reviewOwner();
        const auto& watched = pieces->services.account.address();
        // Switches the watched account only when it differs, so the positions shown belong to the
        // account under review. With owner A and nothing watched, or B watched, A becomes watched;
        // with A already watched nothing is called.
        if (owner && (!watched || *watched != *owner)) {
            pieces->services.account.watch(*owner, AccountWatchSource::manual);
        }
    }
    // Each setter is called only if the value would change, which avoids needless change notices.
    if (pieces->panels.activity() != ActivityTab::positions) pieces->panels.setActivity(ActivityTab::positions);
    if (!pieces->panels.showActivity()) pieces->panels.setShowActivity(true);
    // Kept last because closing the overlay takes this panel away, and nothing of it is used
    // afterwards.
    if (pieces->router.overlay()) pieces->router.setOverlay(std::nullopt);
}

void IsolatedMarginPanel::closed() {
    if (auto* service = this->service()) service->dismiss();
}

void IsolatedMarginPanel::hideEvent(QHideEvent* event) {
    // Qt also sends a non-spontaneous hide when the program hides a parent widget, so closing the
    // surrounding sheet reaches closed() too.
    QWidget::hideEvent(event);
    // A window minimised or moved to another desktop hides the panel without closing it.
    if (!event->spontaneous()) closed();
}

void IsolatedMarginPanel::applyWorkspaceTextScale(double scale) {
    // Stored because a review surface made later takes its scale from scale_; options_.scale keeps
    // the starting value.
    scale_ = scale;
    fonts_.apply(scale);
    WorkspaceFrame frame;
    // Caps the height only, so a short block keeps the panel small and a longer one scrolls.
    frame.maxHeight = kMaximumHeight;
    applyWorkspaceFrame(scroll_, frame, scale);
}

// MARK: Presentation

WorkspacePresentationView::ContentFactory marginPresentations(boost::asio::any_io_executor main) {
    return overlayPanelPresentation<IsolatedMarginPanel, MarginPieces>(Overlay::margin, std::move(main));
}

} // namespace veltrane
