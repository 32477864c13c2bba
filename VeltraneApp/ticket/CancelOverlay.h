#pragma once

// The review sheet for cancelling one resting order: the order's market and terms, the execution
// status, one confirm button while nothing has been attempted, and "Done", which holds the keyboard
// focus from the start. Confirming re-checks that the review still matches the account, the wallet
// and the order (the workspace's cancellationTarget), cancels through the execution service and records the
// outcome in the event feed, only when the cancellation actually ran (a refusal at its preconditions
// leaves the phase idle and records nothing). Outside text (the coin, the venue's detail) is shown as
// plain text. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/platform/CoalescedRefresh.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneApp/workspace/TicketPieces.h"

class QLabel;
class QScrollArea;

namespace veltrane {

class ActionButton;
class ExecutionStatusView;
class QuietButton;
class SectionCaption;
class TaskHandle;

class CancelOverlay : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double kWidth = 450;
    static constexpr double kHeight = 360;

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // Where the cancellation runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The status view's busy indicator clock; the monotonic clock when empty.
        std::function<double()> seconds;
    };

    CancelOverlay(const TicketPieces& pieces, OpenOrder order, std::optional<std::string> expectedAddress,
                  Options options, QWidget* parent = nullptr);
    ~CancelOverlay() override;

    // The market's title, or the order's coin when no market of the catalog has it.
    std::string title() const;
    // "<size or Entire position at trigger> at <price> · Order <id>".
    std::string orderLine() const;
    // The confirm button's title for the session's state.
    std::string confirmTitle() const;

    // The confirm button's action: cancels and, once the attempt ran, records its outcome.
    void confirm();
    // Closes the sheet (refused by the workspace while the execution service is busy).
    void done();
    void refresh();

    SectionCaption* caption() const { return caption_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* orderLabel() const { return orderLabel_; }
    ExecutionStatusView* statusView() const { return status_; }
    QWidget* confirmGroup() const { return confirmGroup_; }
    ActionButton* confirmButton() const { return confirm_; }
    QLabel* changedLabel() const { return changed_; }
    QuietButton* doneButton() const { return done_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // `alive` watches the workspace's own object: `workspace` is used only while it is set.
    static Task<void> cancel(QPointer<QObject> alive, TicketPieces pieces, OpenOrder order,
                             std::optional<std::string> address);

    TicketPieces pieces_;
    const OpenOrder order_;
    const std::optional<std::string> expectedAddress_;
    Options options_;
    Palette colors_;
    ScaledFonts fonts_;
    std::vector<std::shared_ptr<TaskHandle>> tasks_;
    CoalescedRefresh refreshes_{this, [this] { refresh(); }};

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    SectionCaption* caption_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* orderLabel_ = nullptr;
    ExecutionStatusView* status_ = nullptr;
    QWidget* confirmGroup_ = nullptr;
    ActionButton* confirm_ = nullptr;
    QLabel* changed_ = nullptr;
    QuietButton* done_ = nullptr;
};

} // namespace veltrane
