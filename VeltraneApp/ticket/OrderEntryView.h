#pragma once

// The order ticket: the panel in which the user composes an order on the selected market and submits
// it, in the main window's ticket slot and, detached, alone in the quick-execution window. Both read
// and write the one draft of the shared workspace; the view holds only its focus and slippage-editor
// state. It repaints when the workspace or a service it reads announces a change (at most once per
// frame), keeps the trading-limit watch on the account and market shown, moves the keyboard focus
// when the workspace asks for this window's ticket, and from the quick-execution window brings the
// main window forward for a new order review or leverage editor. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneApp/workspace/TicketPieces.h"

class QCheckBox;
class QPushButton;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace veltrane {

class Clock;
class EntryProtectionEditor;
class ExecutionStatusView;
class Field;
class FocusBinding;
class NumberFormattingPreferences;
class OrderFocusAnchor;
class OrderSubmitButton;
class ProtectionSizingView;
class QuietButton;
class SlippageEditor;
class TaskHandle;
class TicketAccountSummary;

class OrderEntryView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Actions {
        // Opens (or brings forward) the window with the identifier ("workspace", "execution").
        std::function<void(std::string_view)> openWindow;
    };

    // `main` runs the submit and status-check tasks; `clock` gives the wall time of the trading-limit
    // check and the monotonic time of the busy indicator.
    OrderEntryView(const TicketPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
                   boost::asio::any_io_executor main, bool detached, ColorScheme scheme, ColorSchemeContrast contrast, double scale, Actions actions,
                   QWidget* parent = nullptr);
    ~OrderEntryView() override;

    OrderTicket& ticket() { return ticket_; }
    bool detached() const { return detached_; }

    // Draws the current state now (otherwise at the next change).
    void refresh();
    // The focus rule the anchor runs: trigger for a protect draft, limit price for a limit draft,
    // else the size.
    void runFocusAction();
    bool sizeFocused() const;
    bool triggerFocused() const;
    bool priceFocused() const;
    // The desktop's reduce-motion preference.
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return reduceMotion_; }

    // The slippage editor's state.
    bool showsSlippageEditor() const { return showsSlippageEditor_; }
    bool slippageHovered() const { return slippageHovered_; }
    void openSlippageEditor();
    SlippageEditor* slippageEditor() const { return slippageEditor_; }

    // MARK: Parts, for tests and screenshots

    QWidget* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The view the order's terms (kind to estimates) scroll in, between the sides and the action.
    QScrollArea* termsScrollArea() const { return termsScroll_; }
    QPushButton* leverageButton() const { return leverageButton_; }
    QuietButton* detachButton() const { return detachButton_; }
    QWidget* builderNotice() const { return builderNotice_; }
    QWidget* ticketGroup() const { return ticketGroup_; }
    QPushButton* sideButton(OrderSide side) const;
    QuietButton* kindButton(OrderKind kind) const;
    QWidget* positionNote() const { return positionNote_; }
    QLabel* purposeLabel() const { return purposeLabel_; }
    QLabel* reverseNote() const { return reverseNote_; }
    QWidget* sizingPicker() const { return sizingPicker_; }
    QuietButton* sizingButton(ProtectionSizing sizing) const;
    ProtectionSizingView* sizingCaption() const { return sizingCaption_; }
    QWidget* modificationNote() const { return modificationNote_; }
    QLabel* modificationTitle() const { return modificationTitle_; }
    QWidget* triggerGroup() const { return triggerGroup_; }
    QuietButton* triggerExecutionButton(TriggerExecution execution) const;
    Field* triggerField() const { return triggerField_; }
    Field* priceField() const { return priceField_; }
    QWidget* timeInForceRow() const { return timeInForceRow_; }
    QToolButton* timeInForceMenu() const { return timeInForceMenu_; }
    QWidget* sizeSection() const { return sizeSection_; }
    QPushButton* unitToggle() const { return unitToggle_; }
    QLineEdit* sizeField() const { return sizeField_; }
    QLabel* sizeUnit() const { return sizeUnit_; }
    QuietButton* quickSizeButton(int percentage) const;
    QLabel* capacityCaption() const { return capacityCaption_; }
    QCheckBox* reduceOnly() const { return reduceOnly_; }
    QCheckBox* entryProtection() const { return entryProtection_; }
    EntryProtectionEditor* entryEditor() const { return entryEditor_; }
    using EstimateRow = LabelValueRow;
    const EstimateRow& estimatedValueRow() const { return estimatedValue_; }
    const EstimateRow& priceLimitRow() const { return priceLimit_; }
    const EstimateRow& leverageRow() const { return leverageRow_; }
    const EstimateRow& triggerSlippageRow() const { return triggerSlippage_; }
    const EstimateRow& feeRow() const { return fee_; }
    QWidget* slippageRow() const { return slippageRow_; }
    QPushButton* slippageButton() const { return slippageButton_; }
    // The size and price that will be signed, when they are not what was typed.
    QLabel* signedValuesLine() const { return signedValues_; }
    QLabel* errorLine() const { return error_; }
    QLabel* setupDetailLine() const { return setupDetail_; }
    OrderSubmitButton* submitButton() const { return submit_; }
    QuietButton* reviewButton() const { return review_; }
    // What holds orders back while a result is unverified, and the way to its review.
    QLabel* reviewNotice() const { return reviewNotice_; }
    QuietButton* pendingReviewButton() const { return pendingReview_; }
    QWidget* signingNotice() const { return signingNotice_; }
    ExecutionStatusView* statusView() const { return status_; }
    QWidget* statusSeparator() const { return statusSeparator_; }
    TicketAccountSummary* accountSummary() const { return account_; }
    OrderFocusAnchor* focusAnchor() const { return anchor_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The gaps between the ticket's sections, in points at 100 % text: the usual one, and the closer one
    // they give way to when the column is shorter than the ticket at the usual gaps.
    static constexpr double sectionGap = 22;
    static constexpr double compactSectionGap = 14;
    // The least height of the order terms' view, in points at 100 % text: a row of the kind buttons.
    static constexpr double termsLeastHeight = 44;
    bool compactSections() const { return compact_; }

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildBuilderNotice();
    QWidget* buildTicketGroup();
    QWidget* buildSideButtons();
    QWidget* buildKindButtons();
    QWidget* buildPositionNote();
    QWidget* buildModificationNote();
    QWidget* buildTriggerGroup();
    QWidget* buildTimeInForce();
    QWidget* buildSizeSection();
    QWidget* buildEstimates();
    QWidget* buildSigningNotice();
    void followWindowHooks();
    // Runs a workspace command on the main executor; the view cancels what still runs when it goes.
    void run(std::function<Task<void>()> work);

    TicketPieces pieces_;
    OrderTicket ticket_;
    boost::asio::any_io_executor main_;
    std::vector<std::shared_ptr<TaskHandle>> tasks_;
    bool detached_;
    Palette colors_;
    double scale_;
    Actions actions_;
    ScaledFonts fonts_;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};
    bool reduceMotion_ = false;
    // The slippage editor's state: open, pointer over the button.
    bool showsSlippageEditor_ = false;
    bool slippageHovered_ = false;
    // The trading-limit watch's key, and the review and leverage identifiers last seen.
    std::optional<std::string> watchKey_;
    std::optional<boost::uuids::uuid> previewID_;
    std::optional<boost::uuids::uuid> adjustmentID_;

    FocusBinding* sizeFocus_;
    FocusBinding* triggerFocus_;
    FocusBinding* priceFocus_;
    OrderFocusAnchor* anchor_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    // The stacks whose gaps give way on a short column, and whether they have.
    std::vector<WorkspaceVStack*> sectionStacks_;
    bool compact_ = false;
    void fitSections();
    // The height of the order terms' view: all of them, or what the column leaves between the sides
    // and the action.
    void fitTerms();
    int termsWidth() const;
    QScrollArea* termsScroll_ = nullptr;
    QWidget* terms_ = nullptr;
    QPushButton* leverageButton_ = nullptr;
    QuietButton* detachButton_ = nullptr;
    QWidget* builderNotice_ = nullptr;
    QWidget* ticketGroup_ = nullptr;
    QPushButton* buy_ = nullptr;
    QPushButton* sell_ = nullptr;
    std::map<OrderKind, QuietButton*> kinds_;
    QWidget* positionNote_ = nullptr;
    QLabel* purposeLabel_ = nullptr;
    QLabel* reverseNote_ = nullptr;
    QWidget* sizingPicker_ = nullptr;
    std::map<ProtectionSizing, QuietButton*> sizings_;
    ProtectionSizingView* sizingCaption_ = nullptr;
    QWidget* modificationNote_ = nullptr;
    QLabel* modificationTitle_ = nullptr;
    QWidget* triggerGroup_ = nullptr;
    std::map<TriggerExecution, QuietButton*> triggerExecutions_;
    Field* triggerField_ = nullptr;
    Field* priceField_ = nullptr;
    QWidget* timeInForceRow_ = nullptr;
    QToolButton* timeInForceMenu_ = nullptr;
    QWidget* sizeSection_ = nullptr;
    QPushButton* unitToggle_ = nullptr;
    QLineEdit* sizeField_ = nullptr;
    QLabel* sizeUnit_ = nullptr;
    std::map<int, QuietButton*> quickSizes_;
    QLabel* capacityCaption_ = nullptr;
    QCheckBox* reduceOnly_ = nullptr;
    QCheckBox* entryProtection_ = nullptr;
    EntryProtectionEditor* entryEditor_ = nullptr;
    EstimateRow estimatedValue_;
    EstimateRow priceLimit_;
    EstimateRow leverageRow_;
    EstimateRow triggerSlippage_;
    EstimateRow fee_;
    QWidget* slippageRow_ = nullptr;
    QPushButton* slippageButton_ = nullptr;
    SlippageEditor* slippageEditor_ = nullptr;
    QLabel* signedValues_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* setupDetail_ = nullptr;
    OrderSubmitButton* submit_ = nullptr;
    QuietButton* review_ = nullptr;
    QLabel* reviewNotice_ = nullptr;
    QuietButton* pendingReview_ = nullptr;
    QWidget* signingNotice_ = nullptr;
    QWidget* separator_ = nullptr;
    ExecutionStatusView* status_ = nullptr;
    QWidget* statusSeparator_ = nullptr;
    TicketAccountSummary* account_ = nullptr;
};

} // namespace veltrane
