#pragma once

// Where the current order, cancellation or leverage change stands: a status row (the phase's symbol,
// or a small drawn indicator while work is in flight, and the phase title), then, when they exist,
// the followed order's identity, the service's detail sentence, the latest fill, "Check exchange
// status" and, for an unresolved order, the trader's acknowledgement that the account was checked. The view keeps no state of its own: its host hands it a status read from the execution
// service whenever the service changes. The busy indicator repaints from the monotonic clock at most
// 30 times a second, and only while busy, motion is allowed and the window is active. Main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"

class QGraphicsOpacityEffect;
class QTimer;

namespace veltrane {

class ExecutionService;
class QuietButton;
class SymbolImage;

// What the status view shows, read from the execution service.
struct ExecutionStatus {
    struct Order {
        std::string owner;
        std::string coin;
        std::uint64_t oid = 0;
        bool operator==(const Order&) const = default;
    };
    struct Fill {
        std::string size;
        std::string price;
        bool operator==(const Fill&) const = default;
    };
    ExecutionPhase phase = ExecutionPhase::idle;
    std::optional<std::string> detail;
    std::optional<Order> trackedOrder;
    std::optional<std::string> unresolvedAddress;
    std::optional<std::string> unresolvedCoin;
    std::optional<Fill> latestFill;
    bool checkingStatus = false;
    bool busy = false;
    bool needsStatusVerification = false;
    // An order's outcome is unresolved (it keeps new orders blocked until the trader acknowledges it).
    bool unresolved = false;

    static ExecutionStatus of(const ExecutionService& service);
    bool operator==(const ExecutionStatus&) const = default;
};

// The phase's symbol name ("circle.dotted", "checkmark.circle", ...).
QString executionStatusSymbol(ExecutionPhase::Case phase);
// The phase's colour: muted, positive, caution or negative.
QColor executionStatusColor(ExecutionPhase::Case phase, const Palette& colors);
// "BTC · 0xab12…9f3e · Order 42" and its accessible name with the whole address; nothing without an
// order line.
struct ExecutionOrderLine {
    std::string text;
    std::string accessibleName;
};
std::optional<ExecutionOrderLine> executionOrderLine(const ExecutionStatus& status);

// The drawn busy indicator: two dashes closing in on a dot once every 1.2 s.
class ExecutionBusyIndicator : public QWidget {
    Q_OBJECT
public:
    ExecutionBusyIndicator(std::function<double()> seconds, const Palette& colors, double scale, QWidget* parent);
    // The dashes' distance from the centre (points) and opacity at phase t (0 to 1).
    static double spread(double t) { return (1 - t) * 8; }
    static double dashOpacity(double t) { return 0.3 + 0.6 * t; }
    // t at `seconds`.
    static double phaseAt(double seconds);
    void setScale(double scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<double()> seconds_;
    Palette colors_;
    double scale_;
};

class ExecutionStatusView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // `seconds` is the monotonic clock of the busy indicator; `reconcile` runs "Check exchange status".
    ExecutionStatusView(std::function<double()> seconds, std::function<void()> reconcile, ColorScheme scheme,
                        ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    void setStatus(const ExecutionStatus& status);
    // What "I checked the account's orders and fills" does; the button shows only with an action, while
    // an order is unresolved and nothing runs.
    void setAcknowledgeAction(std::function<void()> acknowledge);
    const ExecutionStatus& status() const { return status_; }
    // The desktop's reduce-motion preference.
    void setReduceMotion(bool reduceMotion);

    // Whether the busy indicator is shown and its repaint timer runs.
    bool animating() const;
    const QTimer& frameTimer() const { return *timer_; }
    // The opacity of the column while a phase change fades it in (0.22 s, eased in and out); 1 when
    // no change is animating.
    double transitionOpacity() const;
    // What the frame timer does on each tick.
    void advanceFrame();
    QString title() const;
    QString symbolName() const;
    QLabel* orderLine() const { return order_; }
    QLabel* detailLine() const { return detail_; }
    QLabel* fillLine() const { return fill_; }
    QuietButton* statusButton() const { return button_; }
    QuietButton* acknowledgeButton() const { return acknowledgeButton_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void updateAnimation();
    void updateTransition();

    Palette colors_;
    double scale_;
    bool reduceMotion_ = false;
    ExecutionStatus status_;
    std::function<void()> reconcile_;
    std::function<void()> acknowledge_;
    ScaledFonts fonts_;
    QWidget* box_;
    SymbolImage* symbol_;
    ExecutionBusyIndicator* indicator_;
    QLabel* title_;
    QLabel* order_;
    QLabel* detail_;
    QLabel* fill_;
    QuietButton* button_;
    QuietButton* acknowledgeButton_;
    QTimer* timer_;
    std::function<double()> seconds_;
    QGraphicsOpacityEffect* fade_;
    // When the running phase change began, on `seconds_`.
    std::optional<double> transitionStart_;
};

} // namespace veltrane
