/*
 * Lays out a leverage editor once, in the panel's constructor, and from then on redraws it through
 * refresh(). Slider moves write value_ and call refresh(); changes announced by the observed
 * services reach the same function through refreshes_. Confirm starts the update as a separate
 * task, and its progress comes back only through the execution service's phase and detail. Methods
 * that use the workspace's services first ask pieces(), because the workspace can go away before
 * the panel does. A small accessibility class gives the slider its spoken value, and a factory
 * function builds the panel for leverage presentations.
 */
#include "VeltraneApp/margin/LeverageAdjustmentPanel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/LeverageAdjustmentPanel.h"

namespace veltrane {
namespace {

// Texts from the core are UTF-8, which is how fromStdString decodes them, so a sign such as the
// one times() appends survives the conversion.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// A whole number of times, as the figure and the scale show it: "10×".
std::string times(std::int64_t value) { return std::to_string(value) + "\u00D7"; }

// The slider answers screen readers with its own value text; the rest is the stock widget's.
class LeverageSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LeverageSliderAccessible(LeverageSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider), slider_(slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Qt asks for the value interface through this untyped pointer. The cast matters: the
        // value interface is the second base, so its address differs from that of the object, and
        // returning plain `this` would hand Qt the wrong address. Without this branch the value
        // methods below would not be reached.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        // Only the value text is replaced. The name, set in the slider's constructor, and the
        // other kinds still come from the stock widget.
        if (kind == QAccessible::Value && slider_) return slider_->accessibleValueText();
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return slider_ ? QVariant(slider_->value()) : QVariant(); }
    void setCurrentValue(const QVariant& value) override {
        // Goes through setValue(), so a change made by a screen reader is held to the slider's
        // range and emits valueChanged like a drag. A disabled slider ignores it; refresh()
        // disables the slider while an update is running.
        if (slider_ && slider_->isEnabled()) slider_->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return slider_ ? QVariant(slider_->maximum()) : QVariant(); }
    QVariant minimumValue() const override { return slider_ ? QVariant(slider_->minimum()) : QVariant(); }
    // Matches the single step of 1 that the panel gives the slider; change both together.
    QVariant minimumStepSize() const override { return QVariant(1); }

private:
    // Clears itself when the slider is destroyed. An accessibility client may still query this
    // object around that time, so the methods here test the pointer first.
    QPointer<LeverageSlider> slider_;
};

QAccessibleInterface* leverageSliderFactory(const QString& className, QObject* object) {
    // Qt passes the class name from the meta-object, namespace included. Renaming the class or
    // moving it to another namespace without changing this text would make the stock interface
    // come back silently. The static_cast below rests on the name match, and a null result lets Qt
    // try other factories.
    if (className == QLatin1String("veltrane::LeverageSlider") && object && object->isWidgetType()) {
        return new LeverageSliderAccessible(static_cast<LeverageSlider*>(object));
    }
    return nullptr;
}

} // namespace

LeverageSlider::LeverageSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // A function-local static is initialised once, so the factory is installed with the first
    // slider and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(leverageSliderFactory);
        return true;
    }();
    (void)installed;
    setAccessibleName(qt(L10n::Common::leverage()));
}

QString LeverageSlider::accessibleValueText() const {
    return qt(L10n::LeverageAdjustmentPanel::times(std::to_string(value())));
}

int LeverageAdjustmentPanel::sliderMaximum(std::int64_t maximum) {
    // A maximum of 50 stays 50, while 1, 0 or a negative number becomes 2, so the range starting
    // at 1 never collapses or turns round. The clamp works in 64 bits before the cast, so a
    // maximum beyond int ends at int's largest value instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(maximum, 2, std::numeric_limits<int>::max()));
}

std::string LeverageAdjustmentPanel::modeText(const std::string& type) {
    // The lower-case copy serves the comparison only; an unknown type is returned with its own
    // letters.
    const std::string lower = asciiLowercased(type);
    if (lower == "cross") return L10n::Common::cross();
    if (lower == "isolated") return L10n::Common::isolated();
    return type;
}

// Members are initialised in the order the header declares them, so colors_, scale_ and value_ can
// read options_ and adjustment_ after the moves. The body must use those members too, as the two
// moved parameters are spent. The parameter `pieces` is copied, not moved, and hides the method of
// the same name inside this constructor.
LeverageAdjustmentPanel::LeverageAdjustmentPanel(MarginPieces pieces, LeverageAdjustment adjustment,
                                                 Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), workspaceAlive_(&pieces.changes),
      adjustment_(std::move(adjustment)), options_(std::move(options)),
      colors_{options_.scheme, options_.contrast}, scale_(options_.scale),
      value_(static_cast<double>(adjustment_.current.value)) {
    setObjectName(QStringLiteral("leverageAdjustmentPanel"));
    main_ = options_.main ? options_.main : boost::asio::any_io_executor(MainExecutor::main());
    fonts_.setScale(scale_);
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;

    auto* column = new WorkspaceVStack({}, 14, scale_, this);
    applyWorkspacePadding(column, workspaceAllEdges, 24, scale_);

    // Header: the title and the close button.
    auto* header = new QWidget(this);
    auto* headerRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale_, header);
    title_ = ticketLabel(fonts_, qt(L10n::Common::adjustLeverage()), 16, WorkspaceFontWeight::semibold, colors_.text(),
                         header);
    title_->setObjectName(QStringLiteral("leverageTitle"));
    headerRow->add(title_);
    headerRow->addStretch(1);
    close_ = new QuietButton(QString(), false, scheme, contrast, scale_, header);
    close_->setObjectName(QStringLiteral("closeLeverageEditor"));
    close_->setLabel(new SymbolImage(QStringLiteral("xmark"), 12, colors_.text(), scale_));
    // The button has an icon and an empty text, so this name is what a screen reader has to
    // announce.
    close_->setAccessibleName(qt(L10n::Common::closeLeverageEditor()));
    headerRow->add(close_);
    column->add(header);

    // The market and its margin mode.
    auto* marketLine = new QWidget(this);
    auto* marketRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale_, marketLine);
    market_ = ticketLabel(fonts_, qt(adjustment_.market.title()), 13, WorkspaceFontWeight::medium, colors_.text(),
                          marketLine);
    market_->setObjectName(QStringLiteral("leverageMarket"));
    marketRow->add(market_);
    marketRow->addStretch(1);
    mode_ = ticketLabel(fonts_, qt(L10n::LeverageAdjustmentPanel::margin(modeText(adjustment_.current.type))), 11,
                        WorkspaceFontWeight::regular, colors_.muted(), marketLine);
    mode_->setObjectName(QStringLiteral("leverageMode"));
    marketRow->add(mode_);
    column->add(marketLine);

    // The chosen value, large, in figures of one width so that it does not jitter while dragging.
    figure_ = ticketLabel(fonts_, {}, 34, WorkspaceFontWeight::semibold, colors_.text(), this);
    figure_->setObjectName(QStringLiteral("leverageFigure"));
    figure_->setAlignment(Qt::AlignCenter);
    column->add(figure_);

    slider_ = new LeverageSlider(this);
    slider_->setObjectName(QStringLiteral("leverageSlider"));
    // The range has to come before the value: a new QSlider spans 0 to 99, and setting a leverage
    // of 125 first would cut it to 99.
    slider_->setRange(1, sliderMaximum(adjustment_.market.maxLeverage));
    slider_->setSingleStep(1);
    // Qt's default page step is 10. With 1, the page keys and clicks in the groove also move by a
    // single step.
    slider_->setPageStep(1);
    // Only the slider is clamped; value_ keeps the current leverage. With a current value of 60
    // and a maximum of 50, the handle stands at 50, the figure reads 60 and Confirm stays disabled
    // until the user moves the slider. The valueChanged handler is connected further down, so this
    // call does not touch value_.
    slider_->setValue(static_cast<int>(std::clamp<std::int64_t>(adjustment_.current.value, 1, slider_->maximum())));
    QPalette sliderColors = slider_->palette();
    sliderColors.setColor(QPalette::Highlight, colors_.muted());
    slider_->setPalette(sliderColors);
    column->add(slider_);

    auto* scaleLine = new QWidget(this);
    auto* scaleRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale_, scaleLine);
    minimum_ = ticketLabel(fonts_, qt(times(1)), 10, WorkspaceFontWeight::regular, colors_.muted(), scaleLine);
    minimum_->setObjectName(QStringLiteral("leverageMinimum"));
    scaleRow->add(minimum_);
    scaleRow->addStretch(1);
    // Shows the market's own maximum, which can be lower than the slider's: for a maximum of 1 the
    // slider spans 1 to 2 while this label says 1.
    maximum_ = ticketLabel(fonts_, qt(L10n::LeverageAdjustmentPanel::max(std::to_string(adjustment_.market.maxLeverage))),
                           10, WorkspaceFontWeight::regular, colors_.muted(), scaleLine);
    maximum_->setObjectName(QStringLiteral("leverageMaximum"));
    scaleRow->add(maximum_);
    column->add(scaleLine);

    // The status, note and detail labels start empty; refresh() fills them and decides which are
    // visible.
    status_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), this);
    status_->setObjectName(QStringLiteral("leverageStatus"));
    column->add(status_);
    note_ = wrapping(ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), this));
    note_->setObjectName(QStringLiteral("leverageNote"));
    column->add(note_);
    detail_ = wrapping(ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.caution(), this));
    detail_->setObjectName(QStringLiteral("leverageDetail"));
    column->add(detail_);

    auto* buttons = new QWidget(this);
    auto* buttonRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale_, buttons);
    leading_ = new QuietButton(qt(L10n::Common::cancel()), false, scheme, contrast, scale_, buttons);
    leading_->setObjectName(QStringLiteral("leverageLeading"));
    buttonRow->add(leading_);
    buttonRow->addStretch(1);
    refresh_ = new QuietButton(qt(L10n::Common::refreshLeverage()), true, scheme, contrast, scale_, buttons);
    refresh_->setObjectName(QStringLiteral("leverageRefresh"));
    buttonRow->add(refresh_);
    confirm_ = new ActionButton(qt(L10n::Common::confirm()), colors_.positive(), scheme, scale_, buttons);
    confirm_->setObjectName(QStringLiteral("leverageConfirm"));
    buttonRow->add(confirm_);
    column->add(buttons);

    connect(close_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(leading_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    connect(refresh_, &QAbstractButton::clicked, this, [this] { refreshLeverage(); });
    connect(confirm_, &QAbstractButton::clicked, this, [this] { confirm(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // Ignores changes that refresh() makes itself. Otherwise its clamped setValue() would
        // write 50 over a value_ of 60, and it would call itself from within its own drawing.
        if (presenting_) return;
        value_ = value;
        refresh();
    });

    // The gate reads every service that can hold the wallet, and the watched account and market.
    const WalletServices& services = pieces.services;
    // The dynamic_casts cross from a service interface to the QObject behind it and give null for
    // an implementation that is not one. They need the complete service types, which is why those
    // headers are included here. A new service that influences what refresh() draws belongs in
    // this list, or the panel will show old state until something else changes.
    std::vector<QObject*> sources{&pieces.changes,
                                  dynamic_cast<QObject*>(&services.execution),
                                  dynamic_cast<QObject*>(&services.session),
                                  dynamic_cast<QObject*>(&services.margins),
                                  dynamic_cast<QObject*>(&services.transfers),
                                  dynamic_cast<QObject*>(&services.funds),
                                  dynamic_cast<QObject*>(&services.protection),
                                  dynamic_cast<QObject*>(&services.account),
                                  static_cast<QObject*>(&pieces.marketDirectory.notifier()),
                                  static_cast<QObject*>(services.wallet.changes())};
    for (QObject* source : sources) refreshes_.observe(source);
    // Needs figure_ to exist, so it comes after the parts are built. It also sets the panel's
    // width.
    applyWorkspaceTextScale(scale_);
    // The first drawing is made directly, as no service has announced a change yet.
    refresh();
}

LeverageAdjustmentPanel::~LeverageAdjustmentPanel() = default;

// The slider stores whole numbers, so rounding normally changes nothing: 10.0 gives 10. llround
// takes halves away from zero, so 2.5 would give 3.
std::int64_t LeverageAdjustmentPanel::chosen() const { return static_cast<std::int64_t>(std::llround(value_)); }

// MARK: Drawing

void LeverageAdjustmentPanel::refresh() {
    // Once the workspace is gone its services must not be read; the panel then keeps its last
    // drawing.
    if (!pieces()) return;
    presenting_ = true;
    const MarginPieces& w = pieces_;
    const WorkspaceExecution& execution = w.services.execution;
    const std::int64_t maximum = adjustment_.market.maxLeverage;
    const std::int64_t value = chosen();
    const bool busy = execution.busy();
    const ExecutionPhase& phase = execution.phase();
    using Case = ExecutionPhase::Case;

    figure_->setText(qt(times(value)));
    // Compares with the unclamped choice, so for a value above the range this runs on each refresh
    // and sets the same clamped position again, which emits nothing.
    if (slider_->value() != value) slider_->setValue(static_cast<int>(std::clamp<std::int64_t>(value, 1, slider_->maximum())));
    // `busy` covers whatever the execution service is doing, including work not started here, so
    // that locks the slider too. A maximum below 2 leaves nothing to choose.
    slider_->setEnabled(maximum >= 2 && !busy);

    // Needs attempted_ as well as busy: progress of an operation that was not confirmed in this
    // panel is not shown as its own.
    status_->setVisible(attempted_ && busy);
    status_->setText(qt(phase.title()));

    std::optional<std::string> note;
    // At most one note is shown, and the wallet prompt wins. The hint about enabling trading
    // appears only while nothing is running and no trading session is active.
    if (attempted_ && phase.kind == Case::wallet) {
        note = L10n::LeverageAdjustmentPanel::approveTheSignatureInYourConnectedWalletOrCancelTo();
    } else if (!w.services.session.active() && !busy) {
        note = L10n::LeverageAdjustmentPanel::thisUpdateRequiresAWalletSignatureEnableTradingToAuthorize();
    }
    note_->setVisible(note.has_value());
    note_->setText(qt(note.value_or(std::string())));

    const auto& detail = execution.detail();
    // The detail belongs to the service rather than to this panel, so it stays hidden until
    // Confirm has been pressed here.
    detail_->setVisible(attempted_ && detail.has_value());
    detail_->setText(qt(detail.value_or(std::string())));

    // Only the wording follows the phase; the button calls dismiss() in either case.
    leading_->setText(qt(phase.kind == Case::submitting ? L10n::Common::close() : L10n::Common::cancel()));
    // When the outcome could not be verified, Refresh takes the place of Confirm, so exactly one
    // of the two is visible and the same change cannot be sent again from this state.
    const bool unverified = attempted_ && phase.kind == Case::leverageUnverified;
    refresh_->setVisible(unverified);
    confirm_->setVisible(!unverified);
    confirm_->setText(qt(busy ? L10n::Common::updating() : L10n::Common::confirm()));
    // Checks against the market's maximum and not the slider's, which may be higher. For a maximum
    // of 1, a choice of 1 passes and 2 does not; for a maximum of 0 nothing passes.
    confirm_->setEnabled(w.walletGate.canRequestWalletOperation() && value >= 1 && value <= maximum);
    // Cleared last. The early return above comes before the flag is set, so it cannot leave the
    // slider's handler switched off.
    presenting_ = false;
}

// MARK: Actions

void LeverageAdjustmentPanel::dismiss() {
    if (!pieces()) return;
    // Names the presentation by this adjustment's id, so the request is about this editor and not
    // about whatever the sheet shows at the moment.
    pieces_.router.dismissPresentation(
        WorkspacePresentation::ID{WorkspacePresentation::ID::LeverageChange{adjustment_.id}});
}

void LeverageAdjustmentPanel::confirm() {
    if (!pieces()) return;
    // Never reset in this panel. It is set before the refresh() below, which needs it to show the
    // status, detail and wallet note.
    attempted_ = true;
    // Not kept: the update ends on its own, whether or not the editor is still open.
    (void)TaskHandle::spawn(main_, [alive = workspaceAlive_, commands = &pieces_.leverage, adjustment = adjustment_,
                                    value = chosen()]() -> Task<void> {
        // The workspace is tested when the task starts, which may be later than the press. The
        // adjustment and the value were copied at the press, so moving the slider afterwards does
        // not alter what is confirmed.
        if (alive) co_await commands->confirmLeverageAdjustment(adjustment, value);
    });
    refresh();
}

void LeverageAdjustmentPanel::refreshLeverage() {
    if (!pieces()) return;
    // The dismissal may take the panel down: the workspace is held apart.
    QPointer<QObject> alive = workspaceAlive_;
    const MarginPieces* pieces = &pieces_;
    dismiss();
    if (!alive) return;
    pieces->tradingLimits.watch(pieces->services.account.address(), pieces->marketDirectory.selected(), true);
}

void LeverageAdjustmentPanel::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    fonts_.apply(scale);
    // The figure keeps one width per digit, whatever the face.
    figure_->setFont(monospacedDigitFont(34, WorkspaceFontWeight::semibold, scale));
    // Only the width is fixed. The height is left open, as the wrapped note and detail come and
    // go.
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(kWidth, std::nullopt), scale);
}

// MARK: Presentation

WorkspacePresentationView::ContentFactory leveragePresentations(boost::asio::any_io_executor main) {
    // The executor is captured by copy because the returned function runs later, once for each
    // presentation it is asked about.
    return [main](const WorkspacePresentationView::Workspaces& workspaces, const WorkspacePresentation& presentation,
                  const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const auto* leverage = std::get_if<WorkspacePresentation::Leverage>(&presentation.value);
        if (leverage == nullptr) return nullptr;
        LeverageAdjustmentPanel::Options options;
        options.scheme = context.scheme;
        options.contrast = context.contrast;
        options.scale = context.scale;
        options.main = main;
        // Created without a parent, so whoever called the factory has to take the widget over.
        return new LeverageAdjustmentPanel(workspaces.margin, leverage->adjustment, std::move(options));
    };
}

} // namespace veltrane
