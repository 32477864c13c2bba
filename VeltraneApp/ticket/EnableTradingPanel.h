#pragma once

// The sheet in which the user turns trading on: the API wallet (the trading session's agent key,
// approved for a chosen duration) and, when the session has a builder-fee service, the builder-fee
// approval, as two numbered steps; one status line; the duration picker; and the action button. The
// content decides everything from a plain reading of the setup flow, the session, the builder fee and
// the wallet (EnableTradingState); it starts the flow and closes the sheet only through the actions it
// is given. Texts from the services (their details) are shown as plain text. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneApp/workspace/TicketPieces.h"

class QComboBox;
class QLabel;
class QScrollArea;

namespace veltrane {

class ActionButton;
class SecondaryButton;
class SymbolImage;
class TaskHandle;


// What the panel reads, at one moment.
struct EnableTradingState {
    // The setup flow.
    bool busy = false;
    bool completed = false;
    bool checkingApproval = false;
    std::optional<std::string> detail;
    TradingSetupStep apiStep = TradingSetupStep::pending;
    TradingSetupStep feeStep = TradingSetupStep::pending;
    // The trading session.
    bool sessionActive = false;
    bool canResume = false;
    bool sessionBusy = false;
    bool deviceLocked = false;
    // A revocation is pending, or the previewed approval revokes.
    bool revocationPending = false;
    std::optional<std::string> sessionDetail;
    std::uint64_t duration = 2'592'000'000;
    // The builder-fee service, when the session has one: its fee (tenths of a basis point) and detail.
    bool builderFees = false;
    std::optional<std::int64_t> fee;
    std::optional<std::string> feeDetail;
    // The wallet and the sheet.
    bool walletConnected = false;
    bool dismissDisabled = false;

    bool operator==(const EnableTradingState&) const = default;
};

// The panel's decisions.
struct EnableTradingContent {
    bool showsFeeStep = false;
    std::string feeDescription;
    bool showsDurationAndHelp = true;
    bool durationEnabled = true;
    // The status line and whether it is in the warning colour.
    std::optional<std::string> status;
    bool statusWarns = false;
    std::string actionTitle;
    bool actionSpinner = false;
    bool actionDisabled = false;
    // The action closes the sheet (else it starts the flow).
    bool actionCloses = false;
    std::string closeName;
    bool closeEnabled = true;

    bool operator==(const EnableTradingContent&) const = default;

    static EnableTradingContent of(const EnableTradingState& state);
    // The status line while the flow runs.
    static std::string progressText(const EnableTradingState& state);
    // A step's badge number in the user's number style.
    static std::string badge(int number, NumberFormattingStyle style);
};

// The status label of a step: its text (none for the spinner), symbol and colour role.
struct TradingSetupStepLabel {
    std::optional<std::string> text;
    std::optional<std::string> symbol;
    enum class Tone { muted, plain, success, warning } tone = Tone::muted;
    bool spinner = false;
    bool operator==(const TradingSetupStepLabel&) const = default;

    static TradingSetupStepLabel of(TradingSetupStep step);
};

class EnableTradingContentView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> enable;
        std::function<void()> close;
        std::function<void(std::uint64_t milliseconds)> chooseDuration;
    };

    EnableTradingContentView(Actions actions, NumberFormattingStyle style, ColorScheme scheme,
                             ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    void setState(const EnableTradingState& state);
    const EnableTradingState& state() const { return state_; }
    const EnableTradingContent& content() const { return content_; }

    SecondaryButton* closeButton() const { return close_; }
    ActionButton* actionButton() const { return action_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* badge(int step) const { return step == 1 ? badge1_ : badge2_; }
    QLabel* stepStatus(int step) const { return step == 1 ? apiStatus_ : feeStatus_; }
    QWidget* feeStep() const { return feeCard_; }
    QLabel* feeDescription() const { return feeDescription_; }
    QComboBox* durationPicker() const { return picker_; }
    QWidget* durationRow() const { return durationRow_; }
    QLabel* helpLabel() const { return help_; }
    // The action button's opacity: 0.45 while disabled.
    double actionOpacity() const;

    void applyWorkspaceTextScale(double scale) override;

private:
    QWidget* stepCard(int number, const std::string& title, QLabel*& badge, QLabel*& status, QLabel*& description,
                      SymbolImage*& symbol);
    void presentStep(const TradingSetupStepLabel& label, QLabel* status, SymbolImage* symbol);

    Actions actions_;
    NumberFormattingStyle style_;
    Palette colors_;
    double scale_;
    ScaledFonts fonts_;
    EnableTradingState state_;
    EnableTradingContent content_;
    bool presenting_ = false;
    SecondaryButton* close_ = nullptr;
    QLabel* badge1_ = nullptr;
    QLabel* badge2_ = nullptr;
    QLabel* apiStatus_ = nullptr;
    QLabel* feeStatus_ = nullptr;
    SymbolImage* apiSymbol_ = nullptr;
    SymbolImage* feeSymbol_ = nullptr;
    QLabel* apiDescription_ = nullptr;
    QLabel* feeDescription_ = nullptr;
    QWidget* feeCard_ = nullptr;
    QWidget* durationRow_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* help_ = nullptr;
    QLabel* status_ = nullptr;
    ActionButton* action_ = nullptr;
};

// The panel on the workspace: its content in a scroll area at most 600 points high, fed from the
// workspace's session, setup flow and wallet.
class EnableTradingPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double kMaximumHeight = 600;

    EnableTradingPanel(const TicketPieces& pieces, NumberFormattingStyle style, ColorScheme scheme,
                       ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    ~EnableTradingPanel() override;

    // What the workspace's services offer of the panel's state now.
    static EnableTradingState read(const TicketPieces& pieces);
    void refresh();
    EnableTradingContentView* content() const { return content_; }
    void applyWorkspaceTextScale(double scale) override;

private:
    TicketPieces pieces_;
    QScrollArea* scroll_ = nullptr;
    EnableTradingContentView* content_ = nullptr;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};
    // The setup run the action started; it ends with the panel.
    std::unique_ptr<TaskHandle> run_;
};

} // namespace veltrane
