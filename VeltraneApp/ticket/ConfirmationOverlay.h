#pragma once

// The sheet in which the user confirms a previewed order. It is built for one intent of the
// workspace's preview and reads the workspace's review, execution, session and wallet state every
// time one of them changes (the decisions are ConfirmationOverlayContent's). The order goes out by a
// click on the confirm button, or from the keyboard with Return or keypad Enter: held for 0.7 s
// (completing within 1.05 s of the press) while the setting "holdEnterToConfirm" is true or absent,
// on the press itself when it is false. The setting is read afresh at every press.
//
// Keyboard confirmation also needs the overlay to hold the focus, its window to be active, the
// review to be ready for this intent, nothing else presented, this intent not submitted already, no
// earlier order unresolved, and the intent younger than 30 s on the receipt clock (the clock the
// review and the execution service date intents on, which a change of the wall clock does not move).
// A press that fails any of that is swallowed and does nothing until the key is released. A modifier,
// a click, another key, the window or application losing activation, sleep, a change of the text
// size, of the setting or of the previewed intent, or the review no longer being ready abandons a
// running hold. The hold ring is repainted only while a hold runs. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ConfirmationGestureDriver.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/ConfirmationOverlayContent.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneApp/workspace/TicketPieces.h"

class QLabel;
class QScrollArea;
class QTimer;

namespace veltrane {

class ActionButton;
class ConfirmationInput;
class ConfirmationWindowSession;
class ExecutionStatusView;
class Metric;
class NumberFormattingPreferences;
class OpenInterestStatusView;
class OrderModificationSummaryView;
class OrderRiskMetrics;
class ProtectionSizingView;
class QuietButton;
class SecondaryButton;
class SectionCaption;
class SessionLockMonitor;
class SymbolImage;
class TaskHandle;
struct ConfirmationKeyEvent;

// The 16-point ring that fills while the confirming key is held.
class HoldProgressRing : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    HoldProgressRing(std::function<double()> progress, const QColor& arc, const Palette& colors, double scale,
                     QWidget* parent = nullptr);
    double progress() const { return progress_ ? progress_() : 0; }
    int paints() const { return paints_; }
    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<double()> progress_;
    QColor arc_;
    Palette colors_;
    double scale_;
    int paints_ = 0;
};

class ConfirmationOverlay : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double kWidth = 450;
    static constexpr double kHeight = 640;
    // Seconds an intent may be confirmed from the keyboard after it was made.
    static constexpr double kKeyboardFreshness = 30;
    // The settings key, and its default when absent or unreadable.
    static constexpr const char* kRequireHoldKey = "holdEnterToConfirm";

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // Opens or brings forward the window with an identifier ("execution").
        std::function<void(const QString&)> openWindow;
        // Where the confirm task runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // Receipt-clock seconds (the intent's age); ReceiptClock::now when empty.
        std::function<double()> receiptClock;
        // The hold's monotonic seconds and its completion timer; the system's uptime and a precise timer
        // when empty.
        ConfirmationGestureDriver::TimeSource uptime;
        std::unique_ptr<HoldTimer> holdTimer;
        // Sleep abandons a hold; no sleep signal without one.
        SessionLockMonitor* lock = nullptr;
        // The ring's repaint interval while a hold runs.
        int ringIntervalMilliseconds = 16;
    };

    ConfirmationOverlay(const TicketPieces& pieces, OrderIntent intent, const NumberFormattingPreferences& numbers,
                        Options options, QWidget* parent = nullptr);
    ~ConfirmationOverlay() override;

    const OrderIntent& intent() const { return intent_; }

    // The order may be executed now.
    bool reviewReady() const;
    // A Return or keypad Enter press may confirm now.
    bool keyboardEligible() const;
    // The key monitor's handler: whether the event is consumed.
    bool handleKey(const ConfirmationKeyEvent& event);
    void cancelHold();
    // Hands the intent to the workspace unless the execution service is busy or the review is not ready.
    void confirm();
    // Closes the preview unless the execution service is busy.
    void dismiss();

    // Reads the workspace again and shows what it reads.
    void refresh();
    ConfirmationOverlayState readState() const;
    const ConfirmationOverlayContent& content() const { return content_; }

    bool requireHold() const;
    bool focused() const { return focused_; }
    bool holding() const { return driver_->isHolding(); }
    const ConfirmationGestureDriver& driver() const { return *driver_; }
    const QTimer& ringTimer() const { return *ringTimer_; }
    double detailsHeight() const { return detailsHeight_; }
    // A height measured for the details (finite and above 0 to count).
    void reportDetailsHeight(double height);
    // The details area's height in points.
    double detailsAreaHeight() const;

    // The controls, for the tests.
    SectionCaption* titleCaption() const { return title_; }
    QuietButton* closeButton() const { return close_; }
    QLabel* sideLabel() const { return side_; }
    QLabel* valueLabel() const { return value_; }
    QScrollArea* detailsArea() const { return detailsArea_; }
    ActionButton* confirmButton() const;
    QLabel* confirmLabel() const { return confirmText_; }
    SymbolImage* confirmArrow() const { return arrow_; }
    HoldProgressRing* holdRing() const { return ring_; }
    QLabel* hintLabel() const { return hint_; }
    QuietButton* bottomButton() const { return bottom_; }
    ActionButton* connectButton() const { return connect_; }
    SecondaryButton* sessionButton() const { return session_; }
    QuietButton* refreshButton() const { return refresh_; }
    ExecutionStatusView* statusView() const { return status_; }
    OrderRiskMetrics* riskMetrics() const { return risk_; }
    OrderModificationSummaryView* modificationSummary() const { return modification_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildDetails();
    QWidget* buildReadiness();
    void present(const ConfirmationOverlayState& state);
    void focusChanged(QWidget* now);
    void holdChanged();
    void run(std::function<Task<void>()> work);

    TicketPieces pieces_;
    const OrderIntent intent_;
    const NumberFormattingPreferences& numbers_;
    Options options_;
    Palette colors_;
    double scale_;
    ScaledFonts fonts_;
    ConfirmationGestureDriver* driver_;
    ConfirmationInput* input_ = nullptr;
    std::shared_ptr<ConfirmationWindowSession> windowSession_;
    std::vector<std::shared_ptr<TaskHandle>> tasks_;
    ConfirmationOverlayContent content_;
    bool focused_ = false;
    bool lastReviewReady_ = false;
    std::optional<bool> lastRequireHold_;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};
    double detailsHeight_ = 340;

    QScrollArea* outer_ = nullptr;
    QWidget* column_ = nullptr;
    SectionCaption* title_ = nullptr;
    QuietButton* close_ = nullptr;
    QLabel* side_ = nullptr;
    QLabel* value_ = nullptr;
    QScrollArea* detailsArea_ = nullptr;
    QWidget* details_ = nullptr;
    OrderModificationSummaryView* modification_ = nullptr;
    Metric* order_ = nullptr;
    Metric* size_ = nullptr;
    Metric* leverage_ = nullptr;
    ProtectionSizingView* sizing_ = nullptr;
    Metric* slippage_ = nullptr;
    Metric* priceBound_ = nullptr;
    Metric* reduceOnly_ = nullptr;
    Metric* fee_ = nullptr;
    Metric* valueOverLeverage_ = nullptr;
    QLabel* builderCaption_ = nullptr;
    Metric* configured_ = nullptr;
    Metric* timing_ = nullptr;
    QLabel* finalFees_ = nullptr;
    OpenInterestStatusView* openInterest_ = nullptr;
    QLabel* leverageNotice_ = nullptr;
    QWidget* capacity_ = nullptr;
    Metric* available_ = nullptr;
    Metric* capacityMetric_ = nullptr;
    QLabel* capacityRefresh_ = nullptr;
    QLabel* capacityConditional_ = nullptr;
    OrderRiskMetrics* risk_ = nullptr;
    QWidget* riskHost_ = nullptr;
    QLabel* riskNote_ = nullptr;
    QWidget* problem_ = nullptr;
    QLabel* problemText_ = nullptr;
    QuietButton* refresh_ = nullptr;
    QLabel* reverse_ = nullptr;
    ExecutionStatusView* status_ = nullptr;
    QLabel* resolve_ = nullptr;
    QWidget* connectGroup_ = nullptr;
    ActionButton* connect_ = nullptr;
    QWidget* sessionGroup_ = nullptr;
    SecondaryButton* session_ = nullptr;
    QWidget* confirmGroup_ = nullptr;
    ActionButton* confirm_ = nullptr;
    QLabel* confirmText_ = nullptr;
    SymbolImage* arrow_ = nullptr;
    HoldProgressRing* ring_ = nullptr;
    QLabel* hint_ = nullptr;
    QuietButton* bottom_ = nullptr;
    QTimer* ringTimer_ = nullptr;
};

} // namespace veltrane
