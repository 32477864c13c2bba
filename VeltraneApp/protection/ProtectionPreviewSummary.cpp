/*
 * Builds, once and in the constructor, the labels that show a prepared batch. The preview is moved
 * into the widget first and the batch is then read from that member, so the labels and preview()
 * describe the same data. Legs are drawn in batch order, each in its own block, and notes that
 * hold for the whole batch follow below them. Parts without data are not created, and their
 * pointers stay null. Later text scale changes go through fonts_, which takes part in making each
 * label.
 */
#include "VeltraneApp/protection/ProtectionPreviewSummary.h"

#include <QLabel>

#include "VeltraneApp/execution/BuilderFeeEstimateCaption.h"
#include "VeltraneApp/protection/ProtectionResultsView.h"
#include "VeltraneApp/ticket/OrderRiskMetrics.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/OrderLabels.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/ProtectionPanel.h"

namespace veltrane {
namespace {

// fromStdString reads the bytes as UTF-8, which the middle dots and the dash used below need.
QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

std::string ProtectionPreviewSummary::modeTitle(ProtectionBatch::Mode mode) {
    switch (mode) {
    case ProtectionBatch::Mode::position: return L10n::Labels::protectionBatchModePosition();
    case ProtectionBatch::Mode::bracket: return L10n::Labels::protectionBatchModeBracket();
    case ProtectionBatch::Mode::modify: return L10n::Labels::protectionBatchModeModify();
    }
    // A mode that matches no case gives an empty heading instead of undefined behaviour.
    return {};
}

std::string ProtectionPreviewSummary::detailLine(const OrderIntent& intent) {
    const std::string side =
        asciiUppercased(intent.side == OrderSide::buy ? L10n::Labels::orderSideBuy() : L10n::Labels::orderSideSell());
    // A leg sized to the entire position ignores intent.size: a sell leg of that kind reads side,
    // phrase, execution title, with no number.
    const std::string quantity = intent.protectionSizing == ProtectionSizing::entirePosition
                                     ? L10n::ExecutionService::entirePositionAtTrigger()
                                     : intent.size;
    return side + " · " + quantity + " · " + localizedExecutionTitle(intent);
}

ProtectionPreviewSummary::ProtectionPreviewSummary(ProtectionPreview preview, const NumberFormattingPreferences& numbers,
                                                   ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                                   QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)), colors_{scheme, contrast} {
    setObjectName(QStringLiteral("protectionPreviewSummary"));
    fonts_.setScale(scale);
    // Read from preview_, not from the parameter: the initializer list has already moved the
    // parameter away, so its legs and fees can no longer be relied on here.
    const ProtectionBatch& batch = preview_.batch;
    auto* column = new WorkspaceVStack({}, 14, scale, this);
    mode_ = ticketLabel(fonts_, qt(modeTitle(batch.mode)), 22, WorkspaceFontWeight::medium, colors_.text(), this);
    column->add(mode_);
    // batch.market() is asked only when there are legs. An empty batch still gets a label, with no
    // text, so marketLabel() is not null after construction.
    market_ = wrapping(ticketLabel(fonts_, batch.legs.empty() ? QString() : qt(batch.market().title()), 14,
                                   WorkspaceFontWeight::medium, colors_.text(), this));
    column->add(market_);

    for (std::size_t i = 0; i < batch.legs.size(); ++i) {
        const ProtectionLeg& leg = batch.legs[i];
        const OrderIntent& intent = leg.intent;
        auto* block = new QWidget(this);
        auto* stack = new WorkspaceVStack({}, 6, scale, block);
        // The pointers are borrowed. Each label has block as its parent and block has this widget,
        // so Qt's parent chain is what ends their lives.
        LegLabels labels;
        std::string header = ProtectionResultsView::roleLabel(leg.role);
        // Only a leg that replaces a resting order gets the suffix with that order's id; otherwise
        // the role stands alone.
        if (const auto original = leg.originalOID()) header += L10n::ProtectionPanel::replacing(*original);
        labels.header = wrapping(ticketLabel(fonts_, qt(header), 13, WorkspaceFontWeight::medium, colors_.text(), block));
        stack->add(labels.header);
        labels.detail = wrapping(ticketLabel(fonts_, qt(detailLine(intent)), 12, WorkspaceFontWeight::regular,
                                             colors_.text(), block));
        stack->add(labels.detail);
        if (intent.trigger) {
            labels.trigger = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::markTriggerUsdc(*intent.trigger)), 12,
                                                  WorkspaceFontWeight::regular, colors_.text(), block));
            stack->add(labels.trigger);
        }
        // The service stores one estimate per leg; a shorter list would be its fault, shown as no fee.
        const OrderFeeEstimate* fee = i < preview_.fees.size() ? &preview_.fees[i] : nullptr;
        const std::string feeText = fee ? Format::fee(numbers, *fee) : std::string("—");
        labels.bound = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::priceBoundUsdcFeeEstimate(intent.price, feeText)),
                                            11, WorkspaceFontWeight::regular, colors_.muted(), block));
        stack->add(labels.bound);
        if (fee) {
            if (const auto caption = BuilderFeeEstimateCaption::text(*fee, numbers.selection())) {
                labels.builderFee = wrapping(ticketLabel(fonts_, qt(*caption), 11, WorkspaceFontWeight::regular,
                                                         colors_.muted(), block));
                stack->add(labels.builderFee);
            }
        }
        column->add(block);
        // The struct is copied by value, so it is stored only after the optional labels have been
        // filled in. Stored earlier, the copy would keep null for them.
        legs_.push_back(labels);
    }

    owner_ = wrapping(ticketLabel(fonts_, qt(batch.owner), 11, WorkspaceFontWeight::regular, colors_.text(), this,
                                  WorkspaceFontDesign::monospaced));
    owner_->setObjectName(QStringLiteral("protectionPreviewOwner"));
    // Both flags are needed for the account text to be selected with the mouse and with the
    // keyboard.
    owner_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    owner_->setCursor(Qt::IBeamCursor);
    column->add(owner_);
    // The symbol comes from batch.market(), so the same guard as for the market label applies: a
    // risk estimate on a batch without legs is not drawn.
    if (preview_.risk && !batch.legs.empty()) {
        risk_ = new OrderRiskMetrics(OrderRiskFigures::of(*preview_.risk), batch.market().symbol, numbers.selection(),
                                     scheme, contrast, scale, this);
        column->add(risk_);
    }
    signature_ = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::oneSignatureApprovesThisBatchEachOrderCanSucceedOr()),
                                      12, WorkspaceFontWeight::regular, colors_.caution(), this));
    column->add(signature_);
    if (batch.mode == ProtectionBatch::Mode::modify) {
        modify_ = wrapping(ticketLabel(fonts_, qt(L10n::ProtectionPanel::aNewTriggerOrderMayBePlacedEvenIfIts()), 11,
                                       WorkspaceFontWeight::regular, colors_.muted(), this));
        column->add(modify_);
    }
    // A linked parent counts whatever the mode is. A modify batch with linkedParent gets the note
    // on child activation, while a position batch without one gets the note on whole-position
    // sizing.
    const bool children = batch.mode == ProtectionBatch::Mode::bracket || batch.linkedParent.has_value();
    sizing_ = wrapping(ticketLabel(
        fonts_,
        qt(children ? L10n::ProtectionPanel::childrenActivateAfterFullParentFillOrAfterAPartial()
                    : L10n::ProtectionPanel::wholePositionQuantityFollowsThePositionAtTriggerTimeMarket()),
        11, WorkspaceFontWeight::regular, colors_.muted(), this));
    column->add(sizing_);
    // Called from a constructor, this resolves to the class's own override even if a subclass has
    // another one.
    applyWorkspaceTextScale(scale);
}

// Changes the label fonts alone; the texts and the set of labels stay as the constructor made
// them.
void ProtectionPreviewSummary::applyWorkspaceTextScale(double scale) { fonts_.apply(scale); }

} // namespace veltrane
