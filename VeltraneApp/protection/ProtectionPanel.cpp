/*
 * Builds a column of take-profit and stop-loss controls once, then shows or hides its blocks as
 * the protection service moves between editing, previewing and holding results. Data goes down
 * through refresh(), which picks one state and hands the service to the matching present method.
 * It goes up through widget handlers that call the service's setters, and through launch(), which
 * runs the slower commands as tasks. The presenting_ flag separates the two directions: while
 * refresh() writes to the widgets, the field and picker handlers return early, so drawing a value
 * is not mistaken for a user's edit. Construction order matters, because each block is the parent
 * of the widgets made after it and some handlers are connected to buttons that a helper creates.
 */
#include "VeltraneApp/protection/ProtectionPanel.h"

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SegmentAccessible.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/protection/ProtectionPreviewSummary.h"
#include "VeltraneApp/protection/ProtectionResultsView.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/ProtectionPanel.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/window/OverlayPanelPresentation.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"

namespace veltrane {
namespace {

// fromStdString decodes UTF-8, which the non-ASCII characters built into titles here, such as the
// middle dot and the dash, depend on.
QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// MARK: Choice

ProtectionChoice::ProtectionChoice(const QString& label, const QString& firstTitle, const QString& secondTitle,
                                   ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                   std::function<void(bool chosenSecond)> choose, QWidget* parent)
    : QWidget(parent) {
    // The group label names this widget and is repeated below as each button's description, so a
    // screen reader that lands on either button also hears which question it answers.
    setAccessibleName(label);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 4, scale, this);
    // The first button starts as the chosen one, which agrees with second_ starting as false. A
    // caller that needs the other start has to call setSecond(true).
    first_ = new QuietButton(firstTitle, true, scheme, contrast, scale, this);
    secondButton_ = new QuietButton(secondTitle, false, scheme, contrast, scale, this);
    // A choice of one: a screen reader hears which is chosen.
    markSegment(first_, true);
    markSegment(secondButton_, false);
    first_->setAccessibleDescription(label);
    secondButton_->setAccessibleDescription(label);
    row->add(first_);
    row->add(secondButton_);
    row->addStretch(1);
    // A press only reports the choice through the callback; nothing in this handler updates
    // second_ or the buttons. The owner is expected to store the choice and come back through
    // setSecond(), so the group shows what the service holds and not what was last pressed. The
    // callback may be empty.
    connect(first_, &QPushButton::clicked, this, [choose] {
        if (choose) choose(false);
    });
    connect(secondButton_, &QPushButton::clicked, this, [choose] {
        if (choose) choose(true);
    });
}

void ProtectionChoice::setSecond(bool chosenSecond) {
    // Makes no call to the choose callback itself, so the panel can use it for drawing. The flag
    // and both buttons are set together to keep exactly one of them selected.
    second_ = chosenSecond;
    first_->setSelected(!chosenSecond);
    secondButton_->setSelected(chosenSecond);
}

// MARK: Decisions

bool ProtectionPanel::originalExecution(const ProtectionService& service, bool tp) {
    // Originals given with the batch lock both legs, whatever the modifying flag says, so this
    // test has to come first.
    if (service.originals()) return true;
    if (!service.modifying()) return false;
    // Each leg is judged alone. With a take-profit original chosen and no stop-loss original, the
    // call with tp true gives true and the call with tp false gives false, so only the first
    // picker is locked.
    return tp ? service.selectedTP().has_value() : service.selectedSL().has_value();
}

std::string ProtectionPanel::originalTitle(const OpenOrder& order) {
    // triggerPx is optional text and goes in unparsed, so the price appears exactly as the order
    // carries it. The oid comes first because two orders can share a trigger price and would
    // otherwise look alike in the picker.
    return "#" + std::to_string(order.oid) + " · " + order.triggerPx.value_or("—");
}

// MARK: Building

ProtectionPanel::ProtectionPanel(ProtectionPieces pieces, Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), options_(std::move(options)), colors_{options_.scheme, options_.contrast},
      scale_(options_.scale) {
    // The initialisers of colors_ and scale_ read options_, not the parameter, which has been
    // moved from by then. This works because options_ is declared before both members; reordering
    // the declarations would make them read an unconstructed object.
    setObjectName(QStringLiteral("protectionPanel"));
    // A default-constructed any_io_executor tests as false, so leaving out the option selects the
    // main executor. Every task the panel spawns goes through main_.
    main_ = options_.main ? options_.main : boost::asio::any_io_executor(MainExecutor::main());
    numbers_ = options_.numbers;
    // ownNumbers_ exists only to keep the fallback alive; all readers go through numbers_. When
    // the caller passes its own object, it has to outlive the panel, since only the pointer is
    // kept.
    if (numbers_ == nullptr) {
        ownNumbers_ = std::make_unique<NumberFormattingPreferences>(pieces_.preferences);
        numbers_ = ownNumbers_.get();
    }
    // The scale is set before the first label is registered with fonts_, since every text made
    // below goes through it.
    fonts_.setScale(scale_);
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeContentHeightScroll(QStringLiteral("protectionScroll"), this);
    outer->addWidget(scroll_);

    // Created without a parent because setWidget() further down hands it to the scroll area, which
    // then owns it.
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("protectionColumn"));
    column_->setAutoFillBackground(false);
    auto* column = new WorkspaceVStack({}, 18, scale_, column_);
    applyWorkspacePadding(column, workspaceAllEdges, 25, scale_);

    auto* header = new QWidget(column_);
    auto* headerRow = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, header);
    title_ = ticketLabel(fonts_, qt(L10n::Common::tpSl3()), 25, WorkspaceFontWeight::medium, colors_.text(), header);
    headerRow->add(title_);
    headerRow->addStretch(1);
    network_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), header);
    headerRow->add(network_);
    column->add(header);

    // The main block: one of the four is visible at a time.
    WorkspaceVStack* resultsStack = nullptr;
    // stackedBlock returns the block and fills in its layout through the last argument. The block
    // is the parent for widgets, while the layout is what they are added to.
    resultsBlock_ = stackedBlock(column_, 18, scale_, resultsStack);
    resultsBlock_->setObjectName(QStringLiteral("protectionResultsBlock"));
    check_ = new QuietButton(qt(L10n::Common::checkEachOrder()), true, scheme, contrast, scale_, resultsBlock_);
    check_->setObjectName(QStringLiteral("protectionCheck"));
    viewOrders_ = new QuietButton(qt(L10n::ProtectionPanel::viewOriginalAccountOrders()), false, scheme, contrast,
                                  scale_, resultsBlock_);
    viewOrders_->setObjectName(QStringLiteral("protectionViewOrders"));
    // Starts without text because its wording depends on whether the results still need a review;
    // presentResults() fills it in. The confirm and preview buttons are left blank for the same
    // reason.
    review_ = new QuietButton({}, false, scheme, contrast, scale_, resultsBlock_);
    review_->setObjectName(QStringLiteral("protectionReview"));
    auto* resultButtons = new WorkspaceVStack(Qt::AlignLeft, 8, scale_);
    resultButtons->add(check_);
    resultButtons->add(viewOrders_);
    resultButtons->add(review_);
    resultsStack->add(resultButtons);
    column->add(resultsBlock_);

    WorkspaceVStack* previewStack = nullptr;
    previewBlock_ = stackedBlock(column_, 18, scale_, previewStack);
    previewBlock_->setObjectName(QStringLiteral("protectionPreviewBlock"));
    // Only the two buttons are added now. The summary is inserted above them at index 0 once there
    // is a preview to describe, and the results view is placed in its own block in the same way.
    confirm_ = new ActionButton({}, colors_.positive(), scheme, scale_, previewBlock_);
    confirm_->setObjectName(QStringLiteral("protectionConfirm"));
    previewStack->add(confirm_);
    edit_ = new QuietButton(qt(L10n::Common::editTpSl()), false, scheme, contrast, scale_, previewBlock_);
    edit_->setObjectName(QStringLiteral("protectionEdit"));
    previewStack->add(edit_, 0);
    previewStack->setAlignment(edit_, Qt::AlignLeft);
    column->add(previewBlock_);

    placeholder_ = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::chooseAPositionEntryDraftOrLinkedOrderToManage()),
                                        12, WorkspaceFontWeight::regular, colors_.muted(), column_));
    placeholder_->setObjectName(QStringLiteral("protectionPlaceholder"));
    column->add(placeholder_);

    // Has to run after column_ exists, since the editor is parented to it, and before the
    // connections below, since it creates preview_.
    buildEditor();
    column->add(editor_);

    status_ = wrapping(ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), column_));
    status_->setObjectName(QStringLiteral("protectionStatus"));
    column->add(status_);
    done_ = new QuietButton(qt(L10n::Common::done()), false, scheme, contrast, scale_, column_);
    done_->setObjectName(QStringLiteral("protectionDone"));
    column->add(done_);
    column->setAlignment(done_, Qt::AlignLeft);
    column->addStretch(1);

    scroll_->setWidget(column_);

    connect(check_, &QPushButton::clicked, this, [this] { launch(Press::check); });
    connect(viewOrders_, &QPushButton::clicked, this, [this] { viewOriginalOrders(); });
    connect(review_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service()) service->acknowledgeResults();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] { launch(Press::confirm); });
    // The busy test is repeated here although the button is disabled while busy: the disabling
    // happens at the next redraw, so a press can arrive in between.
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (auto* service = this->service(); service && !service->busy()) service->discardPreview();
    });
    connect(preview_, &QPushButton::clicked, this, [this] { launch(Press::preview); });
    // Closing means clearing the router's overlay; the panel does not hide or delete itself.
    connect(done_, &QPushButton::clicked, this, [this] { pieces_.router.setOverlay(std::nullopt); });

    // The gates read the workspace's other wallet operations as well as the service.
    const WalletServices& services = pieces_.services;
    // The services are held as interfaces, so dynamic_cast is needed to reach the QObject that
    // sends their change signals. It gives null for an implementation that is not a QObject.
    std::vector<QObject*> sources{&pieces_.changes,
                                  dynamic_cast<QObject*>(&services.protection),
                                  dynamic_cast<QObject*>(&services.execution),
                                  dynamic_cast<QObject*>(&services.session),
                                  dynamic_cast<QObject*>(&services.margins),
                                  dynamic_cast<QObject*>(&services.funds),
                                  dynamic_cast<QObject*>(&services.transfers),
                                  dynamic_cast<QObject*>(&services.account),
                                  static_cast<QObject*>(services.wallet.changes())};
    for (QObject* source : sources) refreshes_.observe(source);
    // This sets the scroll area's height limit as well as the fonts, so it needs scroll_ to exist.
    applyWorkspaceTextScale(scale_);
    // The first draw is made directly, so the right block is visible and state() is correct as
    // soon as the constructor returns, without waiting for a change to be announced.
    refresh();
}

ProtectionPanel::~ProtectionPanel() {
    // The load is the only task with a handle here. Tasks started by launch() are not reached by
    // this and run on after the panel is gone.
    if (load_) load_->cancel();
}

void ProtectionPanel::buildEditor() {
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    WorkspaceVStack* stack = nullptr;
    editor_ = stackedBlock(column_, 18, scale_, stack);
    editor_->setObjectName(QStringLiteral("protectionEditor"));
    market_ = wrapping(ticketLabel(fonts_, {}, 16, WorkspaceFontWeight::medium, colors_.text(), editor_));
    market_->setObjectName(QStringLiteral("protectionMarket"));
    stack->add(market_);

    WorkspaceVStack* entryStack = nullptr;
    // The entry block, the linked label and the mode block take the same place in the editor.
    // presentEditor() shows at most one of them.
    entryBlock_ = stackedBlock(editor_, 6, scale_, entryStack);
    entry_ = wrapping(ticketLabel(fonts_, {}, 12, WorkspaceFontWeight::regular, colors_.text(), entryBlock_));
    entry_->setObjectName(QStringLiteral("protectionEntry"));
    entryStack->add(entry_);
    entryNote_ = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::bothChildrenHaveTheEntrySFixedQuantityEntryPrice()),
                                      11, WorkspaceFontWeight::regular, colors_.muted(), entryBlock_));
    entryStack->add(entryNote_);
    stack->add(entryBlock_);

    linked_ = wrapping(ticketLabel(fonts_, {}, 12, WorkspaceFontWeight::regular, colors_.text(), editor_));
    linked_->setObjectName(QStringLiteral("protectionLinked"));
    stack->add(linked_);

    WorkspaceVStack* modeStack = nullptr;
    modeBlock_ = stackedBlock(editor_, 10, scale_, modeStack);
    mode_ = new ProtectionChoice(qt(L10n::Common::protectionAction()), qt(L10n::Common::createPair()),
                                 qt(L10n::Common::modifyPair()), scheme, contrast, scale_,
                                 [this](bool modify) {
                                     // Only the service is told. Unlike the execution picker's
                                     // handler, this one does not redraw at once, so the notes and
                                     // selectors change with the next refresh.
                                     if (auto* service = this->service(); service && !presenting_) service->setModifying(modify);
                                 },
                                 modeBlock_);
    mode_->setObjectName(QStringLiteral("protectionMode"));
    modeStack->add(mode_);
    createNote_ = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::bothOrdersProtectTheEntirePositionAtTriggerTimeAdding()),
                                       11, WorkspaceFontWeight::regular, colors_.muted(), modeBlock_));
    modeStack->add(createNote_);
    // Needs modeBlock_ as its parent and sets selectors_, which the next line adds to the layout,
    // so the three steps have to stay in this order.
    originalSelectors();
    modeStack->add(selectors_);
    stack->add(modeBlock_);

    // The flag, not the role text, decides which service setters the leg's handlers call. Swapping
    // the flags would still show the right labels but write each price to the other leg.
    tp_ = triggerEditor(L10n::Common::takeProfit2(), true);
    stack->add(tp_.widget);
    sl_ = triggerEditor(L10n::Common::stopLoss2(), false);
    stack->add(sl_.widget);

    preview_ = new ActionButton({}, colors_.positive(), scheme, scale_, editor_);
    preview_->setObjectName(QStringLiteral("protectionPreview"));
    stack->add(preview_);
}

// Builds one leg and returns its widgets by value. The handlers capture this and tp but not the
// local struct, which is gone by the time they run.
ProtectionTriggerEditor ProtectionPanel::triggerEditor(const std::string& role, bool tp) {
    ProtectionTriggerEditor editor;
    WorkspaceVStack* stack = nullptr;
    editor.widget = stackedBlock(editor_, 10, scale_, stack);
    editor.widget->setObjectName(tp ? QStringLiteral("protectionTakeProfit") : QStringLiteral("protectionStopLoss"));
    const QString usdc = QStringLiteral("USDC");
    editor.trigger = new Field(qt(role + L10n::Common::markTrigger()), {}, usdc, options_.scheme, options_.contrast,
                               scale_, nullptr, {}, editor.widget);
    stack->add(editor.trigger);
    editor.execution = new ProtectionChoice(
        qt(role + L10n::Common::execution2()), qt(L10n::Labels::triggerExecutionMarket()),
        qt(L10n::Labels::triggerExecutionLimit()), options_.scheme, options_.contrast, scale_,
        [this, tp](bool limit) {
            auto* service = this->service();
            // While refresh() is drawing, a change in a widget comes from the service, so sending
            // it back would be an echo.
            if (service == nullptr || presenting_) return;
            const TriggerExecution execution = limit ? TriggerExecution::limit : TriggerExecution::market;
            if (tp) {
                service->setTakeProfitExecution(execution);
            } else {
                service->setStopLossExecution(execution);
            }
            // The limit field appears (or goes) with the press, not a frame later.
            refresh();
        },
        editor.widget);
    stack->add(editor.execution);
    editor.limit = new Field(qt(role + L10n::Common::limitPrice2()), {}, usdc, options_.scheme, options_.contrast,
                             scale_, nullptr, {}, editor.widget);
    stack->add(editor.limit);
    // Text is passed on as typed, with no parsing or range check here, so the service can receive
    // partial input such as "33." or an empty string.
    connect(editor.trigger, &Field::valueEdited, this, [this, tp](const QString& text) {
        auto* service = this->service();
        if (service == nullptr || presenting_) return;
        if (tp) {
            service->setTakeProfit(text.toStdString());
        } else {
            service->setStopLoss(text.toStdString());
        }
    });
    connect(editor.limit, &Field::valueEdited, this, [this, tp](const QString& text) {
        auto* service = this->service();
        if (service == nullptr || presenting_) return;
        if (tp) {
            service->setTakeProfitLimit(text.toStdString());
        } else {
            service->setStopLossLimit(text.toStdString());
        }
    });
    return editor;
}

void ProtectionPanel::originalSelectors() {
    WorkspaceVStack* stack = nullptr;
    selectors_ = stackedBlock(modeBlock_, 10, scale_, stack);
    selectors_->setObjectName(QStringLiteral("protectionSelectors"));
    // The helper captures by reference because it is only called inside this function. The handler
    // connected within it outlives the call and therefore captures box and takeProfit by value.
    const auto picker = [&](const std::string& label, const char* name, bool takeProfit) {
        auto* row = new QWidget(selectors_);
        auto* line = new WorkspaceHStack(Qt::AlignVCenter, 10, scale_, row);
        line->add(ticketLabel(fonts_, qt(label), 12, WorkspaceFontWeight::regular, colors_.text(), row));
        line->addStretch(1);
        auto* box = new QComboBox(row);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(qt(label));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        fonts_.add(box, 12, WorkspaceFontWeight::regular);
        schemeControl(box, colors_);
        line->add(box);
        stack->add(row);
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, takeProfit](int index) {
            auto* service = this->service();
            // Qt reports index -1 when the box becomes empty, which clear() causes during a
            // rebuild. That is not a choice, so it must not reach the service.
            if (service == nullptr || presenting_ || index < 0) return;
            const QVariant data = box->itemData(index);
            // The prompt at index 0 was added without data, so its QVariant is invalid and becomes
            // nullopt: picking the prompt clears the selection. Any other item carries its oid.
            const std::optional<std::int64_t> chosen =
                data.isValid() ? std::optional<std::int64_t>(data.toLongLong()) : std::nullopt;
            // selectOriginals() takes both legs at once, so the leg that was not touched is passed
            // back with its present value. Passing nullopt for it would drop the other picker's
            // choice.
            if (takeProfit) {
                service->selectOriginals(chosen, service->selectedSL());
            } else {
                service->selectOriginals(service->selectedTP(), chosen);
            }
            // Redraws at once because the choice can lock or release that leg's execution picker.
            refresh();
        });
        return box;
    };
    tpOriginals_ = picker(L10n::Common::originalTakeProfit(), "protectionOriginalTakeProfit", true);
    slOriginals_ = picker(L10n::Common::originalStopLoss(), "protectionOriginalStopLoss", false);
    modifyNote_ = wrapping(ticketLabel(fonts_,
                                       qt(L10n::ProtectionPanel::selectTheTwoOriginalsExplicitlyEachReplacementHasAnIndependent()),
                                       11, WorkspaceFontWeight::regular, colors_.muted(), selectors_));
    stack->add(modifyNote_);
}

// MARK: Drawing

ProtectionService* ProtectionPanel::service() const {
    // Gives null when the workspace was wired with another implementation of the protection
    // interface. Callers test for that: refresh() falls back to the placeholder and the handlers
    // do nothing.
    return dynamic_cast<ProtectionService*>(&pieces_.services.protection);
}

void ProtectionPanel::refresh() {
    // Set before any widget is touched and cleared as the last step. An early return added in
    // between would leave it set, and the field and picker handlers would then ignore all further
    // input.
    presenting_ = true;
    ProtectionService* service = this->service();
    const bool canExecute = pieces_.walletGate.canExecuteProtection();
    const NetworkEnvironment environment = service ? service->environment() : pieces_.environment;
    network_->setText(qt(environment == NetworkEnvironment::testnet ? L10n::Labels::networkEnvironmentTestnet()
                                                                    : L10n::Labels::networkEnvironmentMainnet()));
    // The order of the tests is the priority. If the service holds results and a market together,
    // the results are shown and the editor stays out of reach until they are cleared; a preview
    // hides the editor in the same way.
    if (service == nullptr) {
        state_ = State::placeholder;
    } else if (!service->results().empty()) {
        state_ = State::results;
    } else if (service->preview()) {
        state_ = State::preview;
    } else if (!service->market()) {
        state_ = State::placeholder;
    } else {
        state_ = State::editor;
    }
    const bool busy = service != nullptr && service->busy();
    resultsBlock_->setVisible(state_ == State::results);
    previewBlock_->setVisible(state_ == State::preview);
    placeholder_->setVisible(state_ == State::placeholder);
    editor_->setVisible(state_ == State::editor);
    // Only the visible block is updated. Hidden blocks keep their old contents, so a state has to
    // be drawn through its present method each time it comes into view.
    switch (state_) {
    case State::results: presentResults(*service); break;
    case State::preview: presentPreview(*service, canExecute); break;
    case State::editor: presentEditor(*service, canExecute); break;
    case State::placeholder: break;
    }

    const std::optional<std::string> detail = service ? service->detail() : std::nullopt;
    // Visibility follows whether there is a detail, not whether it has text, so an empty detail
    // still shows an empty label.
    status_->setVisible(detail.has_value());
    status_->setText(qt(detail.value_or(std::string())));
    setTextColor(status_, service && service->needsReview() ? colors_.caution() : colors_.muted());
    done_->setEnabled(!busy);
    // With nothing on screen to confirm or review, a running load or preview locks the whole column.
    const bool locked = busy && state_ != State::results && state_ != State::preview;
    column_->setEnabled(!locked);
    // The scroll area follows its content's height (up to its maximum).
    scroll_->updateGeometry();
    presenting_ = false;
}

void ProtectionPanel::presentEditor(ProtectionService& service, bool canExecute) {
    const bool busy = service.busy();
    market_->setText(qt(service.market() ? service.market()->title() : std::string()));
    // The three cases exclude each other, in this order: a draft entry wins over a linked parent,
    // and the position case is what remains when no originals were given either. With given
    // originals and neither of the others, all three parts are hidden and only the two legs and
    // the preview button are left.
    const bool entry = service.parentDraft().has_value();
    const bool linked = !entry && service.linkedParent().has_value();
    const bool position = !entry && !linked && !service.originals().has_value();
    entryBlock_->setVisible(entry);
    if (entry) {
        const OrderIntent& draft = *service.parentDraft();
        const std::string side = asciiUppercased(draft.side == OrderSide::buy ? L10n::Labels::orderSideBuy()
                                                                              : L10n::Labels::orderSideSell());
        entry_->setText(qt(L10n::ProtectionPanel::entryAt(side, draft.size, draft.price)));
    }
    linked_->setVisible(linked);
    if (linked) linked_->setText(qt(L10n::ProtectionPanel::linkedToParent(service.linkedParent()->oid)));
    modeBlock_->setVisible(position);
    if (position) {
        mode_->setSecond(service.modifying());
        createNote_->setVisible(!service.modifying());
        selectors_->setVisible(service.modifying());
        // The pickers are filled only while modifying, since selectors_ is hidden otherwise.
        if (service.modifying()) {
            presentOriginals(tpOriginals_, service.positionOrders(), true, service.selectedTP());
            presentOriginals(slOriginals_, service.positionOrders(), false, service.selectedSL());
        }
    }
    presentTrigger(tp_, service.takeProfit(), service.takeProfitExecution(), service.takeProfitLimit(),
                   originalExecution(service, true));
    presentTrigger(sl_, service.stopLoss(), service.stopLossExecution(), service.stopLossLimit(),
                   originalExecution(service, false));
    preview_->setText(qt(busy ? L10n::Common::checkingAccount2() : L10n::Common::previewCompleteBatch()));
    // canExecute was read at the start of this refresh and only decides how the button looks.
    // launch() reads the gate again when the preview task runs.
    preview_->setEnabled(!busy && canExecute);
}

void ProtectionPanel::presentOriginals(QComboBox* picker, const std::vector<OpenOrder>& orders, bool takeProfit,
                                       const std::optional<std::int64_t>& selected) {
    std::vector<std::pair<QString, qlonglong>> items;
    for (const OpenOrder& order : orders) {
        // An order without a type cannot be assigned to a leg, so it is left out of both pickers.
        if (!order.orderType) continue;
        // Matching on the start of the type takes in its variants: "Take Profit Market" and "Take
        // Profit Limit" both go to the first picker. The test is case-sensitive.
        const bool matches = takeProfit ? order.orderType->starts_with("Take Profit") : order.orderType->starts_with("Stop");
        if (matches) items.emplace_back(qt(originalTitle(order)), static_cast<qlonglong>(order.oid));
    }
    // The box holds the prompt plus one row per order, so two matching orders need a count of 3,
    // and order i sits at row i + 1. A box that was never filled has count 0, which differs even
    // from an empty list's 1, so the prompt is still added.
    bool same = picker->count() == static_cast<int>(items.size()) + 1;
    for (std::size_t i = 0; same && i < items.size(); ++i) {
        same = picker->itemText(static_cast<int>(i) + 1) == items[i].first &&
               picker->itemData(static_cast<int>(i) + 1).toLongLong() == items[i].second;
    }
    // Rebuilding only on a difference keeps an open list from being emptied under the user by a
    // refresh that changed nothing. The index changes caused by clear() and addItem() are ignored
    // through presenting_.
    if (!same) {
        picker->clear();
        picker->addItem(qt(takeProfit ? L10n::Common::selectTakeProfit() : L10n::Common::selectStopLoss()));
        for (const auto& [title, oid] : items) picker->addItem(title, QVariant::fromValue(oid));
    }
    int index = 0;
    if (selected) {
        // The oid is cast to qlonglong because that is the type the items were stored with. If the
        // selected order is no longer listed, findData() gives -1 and the prompt is shown, while
        // the service's own selection stays as it was.
        const int found = picker->findData(QVariant::fromValue(static_cast<qlonglong>(*selected)));
        if (found >= 0) index = found;
    }
    picker->setCurrentIndex(index);
}

void ProtectionPanel::presentTrigger(ProtectionTriggerEditor& editor, const std::string& trigger,
                                     TriggerExecution execution, const std::string& limit, bool locked) {
    // A field being typed into already shows the service's text; setting it again would move the cursor.
    if (editor.trigger->value().toStdString() != trigger) editor.trigger->setValue(qt(trigger));
    // The limit text is kept current even while its field is hidden, so switching to limit
    // execution shows the service's value straight away.
    if (editor.limit->value().toStdString() != limit) editor.limit->setValue(qt(limit));
    editor.execution->setSecond(execution == TriggerExecution::limit);
    // The lock covers the execution picker only. Trigger and limit prices stay editable for a
    // replacement order.
    editor.execution->setEnabled(!locked);
    editor.limit->setVisible(execution == TriggerExecution::limit);
}

void ProtectionPanel::presentPreview(ProtectionService& service, bool canExecute) {
    const bool busy = service.busy();
    // The summary is built for one preview and replaced when the service's preview differs.
    // Comparing first avoids rebuilding it on every refresh, for example when only busy has
    // changed. It is kept while hidden, so returning to an equal preview reuses it.
    if (summary_ == nullptr || summary_->preview() != *service.preview()) {
        delete summary_;
        summary_ = new ProtectionPreviewSummary(*service.preview(), *numbers_, options_.scheme, options_.contrast, scale_,
                                                previewBlock_);
        // Index 0 places it above the confirm and edit buttons. The cast relies on stackedBlock
        // giving the block a box layout.
        static_cast<QBoxLayout*>(previewBlock_->layout())->insertWidget(0, summary_);
    }
    // In this state busy is presented as waiting for approval, so text and colour change together
    // while the button is disabled.
    confirm_->setText(qt(busy ? L10n::Common::awaitingApproval() : L10n::Common::confirmCompleteBatch()));
    confirm_->setColor(busy ? colors_.caution() : colors_.positive());
    confirm_->setEnabled(!busy && canExecute);
    edit_->setEnabled(!busy);
}

void ProtectionPanel::presentResults(ProtectionService& service) {
    const bool busy = service.busy();
    const std::string owner = service.resultOwner().value_or(std::string());
    // The view depends on both the rows and the owner, so a change in either one rebuilds it.
    // Comparing the rows alone would leave a view made for the previous owner in place.
    if (results_ == nullptr || results_->rows() != service.results() || results_->owner() != owner) {
        delete results_;
        results_ = new ProtectionResultsView(service.results(), owner, options_.scheme, options_.contrast, scale_,
                                             resultsBlock_);
        static_cast<QBoxLayout*>(resultsBlock_->layout())->insertWidget(0, results_);
    }
    check_->setText(qt(busy ? L10n::Common::checkingOrders() : L10n::Common::checkEachOrder()));
    review_->setText(qt(service.needsReview() ? L10n::ProtectionPanel::iReviewedAllOrderResults()
                                              : L10n::Common::prepareAnotherReview()));
    for (QuietButton* button : {check_, viewOrders_, review_}) button->setEnabled(!busy);
}

// MARK: Actions

void ProtectionPanel::launch(Press press) {
    auto* service = this->service();
    if (service == nullptr) return;
    // Not kept: the press's work ends on its own, whether or not the panel is still there.
    // The workspace is the notifier it announces its changes on: `alive` clears when it goes.
    // The gate and the commands are the workspace's own, which the guard says is still there.
    (void)TaskHandle::spawn(main_, [press, service, alive = QPointer<QObject>(&pieces_.changes),
                                    gate = &pieces_.walletGate, commands = &pieces_.commands]() -> Task<void> {
        // Tested when the task starts, before service, gate or commands is used. These are plain
        // pointers into the workspace, which may have gone between the press and this moment.
        if (!alive) co_return;
        switch (press) {
        case Press::preview:
            // The gate is read again when the task runs: something may have taken the wallet since.
            if (gate->canExecuteProtection()) co_await service->makePreview();
            break;
        case Press::confirm: co_await commands->confirmProtection(); break;
        case Press::check: co_await service->checkResults(); break;
        }
    });
}

void ProtectionPanel::viewOriginalOrders() {
    if (auto* service = this->service()) {
        // The account is switched only when the results have an owner. Without one, the orders tab
        // still opens, for whichever account is being watched already.
        if (const auto& owner = service->resultOwner()) {
            pieces_.services.account.watch(*owner, AccountWatchSource::manual);
        }
    }
    // The tab is chosen before the activity panel is shown, so it opens on the orders, and the
    // overlay is closed last to uncover it.
    pieces_.panels.setActivity(ActivityTab::orders);
    pieces_.panels.setShowActivity(true);
    pieces_.router.setOverlay(std::nullopt);
}

void ProtectionPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    auto* service = this->service();
    if (service == nullptr || (load_ && !load_->isFinished())) return;
    // The work uses only the service and writes nothing to the panel. Loaded orders become visible
    // when a refresh reads positionOrders().
    load_ = std::make_unique<TaskHandle>(
        TaskHandle::spawn(main_, [service]() -> Task<void> { co_await service->loadOrders(); }));
}

void ProtectionPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (load_) load_->cancel();
}

void ProtectionPanel::applyWorkspaceTextScale(double scale) {
    // Stored as well as applied, because the summary and results views are created later and take
    // their scale from this member.
    scale_ = scale;
    fonts_.apply(scale);
    WorkspaceFrame frame;
    // The limit is given unscaled, with the scale passed alongside it. It has to be applied again
    // on each change of scale, or the scroll area would keep the limit worked out for the previous
    // one.
    frame.maxHeight = kMaximumHeight;
    applyWorkspaceFrame(scroll_, frame, scale);
}

// MARK: Presentation

WorkspacePresentationView::ContentFactory protectionPresentations(boost::asio::any_io_executor main) {
    return overlayPanelPresentation<ProtectionPanel, ProtectionPieces>(Overlay::protection, std::move(main));
}

} // namespace veltrane
