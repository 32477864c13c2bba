#pragma once

// The funding sheet: deposit (USDC over CCTP, or another asset through a verified bridge deposit
// address), withdraw USDC to Arbitrum, or send to another Veltrane account. A view over the funding
// service and the workspace: the editors write the service's inputs, the buttons call its operations
// and the workspace's three funding commands, and everything shown is read from the service on every
// change. It holds no funding logic; it only decides, from the workspace's other services, whether a
// wallet operation may start now.
//
// Layout: header (network, close, mode picker), a scrolling body whose height follows its measured
// content (none before the first measurement) within the sheet's 560 points, a divider, and the
// action area (progress, detail line, buttons). The body is rebuilt when what it holds changes shape
// (preview, review, mode, asset, wallet, source, tokens) and otherwise updated in place, so a field
// keeps its focus and cursor while the user types.
//
// The balance task follows the service's balance refresh key: each change cancels the running read
// and starts another; for a typed (non-EVM) source address the read waits 0.3 s on the injected clock
// first, so only a pause in typing reads. The explorer link of a pending transaction is offered only
// for a hash of "0x" and 64 hex digits on the network's https explorer. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/workspace/FundingPieces.h"
#include "VeltraneCore/support/TaskHandle.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace veltrane {

class ActionButton;
class Clock;
class FundingService;
class NumberFormattingPreferences;
class QuietButton;
class SecondaryButton;
class SegmentedPicker;
struct FundingEditorViews;
struct FundingPendingRecord;
struct FundingPreview;

class FundingPanel final : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // The user's number style (comma-dot when null); must outlive the panel.
        const NumberFormattingPreferences* numbers = nullptr;
        // Where the panel's tasks run (the main thread's executor).
        boost::asio::any_io_executor main;
        // The balance read's wait; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Opens a link in the browser (QDesktopServices when empty).
        std::function<void(const QUrl&)> openURL;
        // The documentation sites of the venue and of the bridge (settings).
        QString venueDocumentation = QStringLiteral("https://docs.veltrane.xyz/");
        QString bridgeDocumentation = QStringLiteral("https://docs.unit.xyz/");
    };

    static constexpr double kMaximumHeight = 560;
    static constexpr double kWidth = 480;
    static constexpr double kTypingPause = 0.3;

    FundingPanel(FundingPieces pieces, FundingService& funds, Options options, QWidget* parent = nullptr);
    ~FundingPanel() override;

    // Reads the services again (also done on each of their changes).
    void refresh();
    void applyWorkspaceTextScale(double scale) override;

    // Whether another wallet operation of the workspace is in flight or unresolved.
    bool unavailable() const;
    // The funding flow is busy: a phase other than idle and failed.
    bool busy() const;

    // Titles of the confirm and prepare buttons.
    static std::string confirmationTitle(const FundingPreview& preview);
    // The review block's text: the service's detail, else the pending-approval or the general notice.
    static std::string reviewText(const std::optional<std::string>& detail, bool approvalPending);
    std::string preparationTitle() const;
    // What a pending record says, for the review block: its action, amount and token, and the two
    // accounts (bounded, as they come from the disk).
    static std::string recordSummary(const FundingPendingRecord& record);

    // The explorer page of a pending transaction: the network's https explorer and "tx/" and the hash,
    // or an empty URL unless the hash is "0x" and 64 hex digits.
    static QUrl transactionLink(const std::string& explorer, const std::optional<std::string>& hash);

    // Sheet caution amber and action green for a scheme.
    static QColor caution(ColorScheme scheme);
    static QColor actionGreen(ColorScheme scheme);

    // MARK: Parts, for tests and accessibility tools

    QLabel* networkLabel() const { return network_; }
    QuietButton* closeButton() const { return close_; }
    SegmentedPicker* modePicker() const { return mode_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* body() const { return body_; }
    // The last measured content height (0 before the first measurement).
    double contentHeight() const { return contentHeight_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* phaseLabel() const { return phaseLabel_; }
    QLabel* detailLabel() const { return detail_; }
    SecondaryButton* backButton() const { return back_; }
    SecondaryButton* acknowledgeButton() const { return acknowledge_; }
    SecondaryButton* editButton() const { return edit_; }
    ActionButton* confirmButton() const { return confirm_; }
    ActionButton* addressButton() const { return getAddress_; }
    ActionButton* prepareButton() const { return prepare_; }
    // The review block's text and link (null while not shown).
    QLabel* reviewLabel() const { return reviewText_; }
    // The pending record's summary in the review block (null while not shown; hidden without a record).
    QLabel* recordLabel() const { return recordText_; }
    SecondaryButton* transactionButton() const { return transaction_; }
    const FundingEditorViews* editor() const { return editor_.get(); }
    // The balance task's run count and whether one is waiting or reading.
    int balanceRuns() const { return balanceRuns_; }
    bool balanceTaskRunning() const { return !balanceTask_.isFinished(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSoon();
    void build();
    void rebuildBody();
    std::string bodyShape() const;
    void buildEditor(QWidget* parent, class QBoxLayout* stack);
    void syncEditor();
    void syncActions();
    void followBalanceKey();
    void measure();
    void open(const QUrl& url);
    void run(std::function<Task<void>()> work);

    FundingPieces pieces_;
    QPointer<FundingService> funds_;
    Options options_;
    double scale_;

    QLabel* network_ = nullptr;
    QuietButton* close_ = nullptr;
    SegmentedPicker* mode_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* actions_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* phaseLabel_ = nullptr;
    QLabel* detail_ = nullptr;
    SecondaryButton* back_ = nullptr;
    SecondaryButton* acknowledge_ = nullptr;
    SecondaryButton* edit_ = nullptr;
    ActionButton* confirm_ = nullptr;
    ActionButton* getAddress_ = nullptr;
    ActionButton* prepare_ = nullptr;
    QLabel* reviewText_ = nullptr;
    QLabel* recordText_ = nullptr;
    SecondaryButton* transaction_ = nullptr;
    std::unique_ptr<FundingEditorViews> editor_;

    std::string shape_;
    std::optional<std::string> balanceKey_;
    TaskHandle balanceTask_;
    int balanceRuns_ = 0;
    double contentHeight_ = 0;
    bool refreshing_ = false;
    // Every service's change of one frame, and a body control's choice: one refresh after them.
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};
};

} // namespace veltrane
