/*
 * Maps a workspace presentation to the ticket view that shows it. The returned factory tests which
 * alternative the presentation holds, copies the look from the context and the task settings from
 * the captured options, and builds a new view on each matching call.
 */
#include "VeltraneApp/ticket/TicketPresentations.h"

#include "VeltraneApp/ticket/CancelOverlay.h"
#include "VeltraneApp/ticket/ConfirmationOverlay.h"
#include "VeltraneApp/ticket/EnableTradingPanel.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"

namespace veltrane {

WorkspacePresentationView::ContentFactory ticketPresentations(TicketPresentationOptions options) {
    // The options are captured by value, so the factory can outlive this call. The lock monitor is
    // copied only as a pointer and must outlive the views that receive it.
    return [options](const WorkspacePresentationView::Workspaces& workspaces,
                     const WorkspacePresentation& presentation,
                     const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const TicketPieces& pieces = workspaces.ticket;
        if (const auto* order = std::get_if<WorkspacePresentation::Order>(&presentation.value)) {
            // Only the order confirmation takes the receipt clock, the lock monitor and
            // openWindow.
            ConfirmationOverlay::Options made;
            made.scheme = context.scheme;
            made.contrast = context.contrast;
            made.scale = context.scale;
            made.openWindow = context.openWindow;
            made.main = options.main;
            made.receiptClock = options.receiptClock;
            made.lock = options.lock;
            return new ConfirmationOverlay(pieces, order->intent, context.numbers, std::move(made));
        }
        if (const auto* cancellation = std::get_if<WorkspacePresentation::Cancellation>(&presentation.value)) {
            CancelOverlay::Options made;
            made.scheme = context.scheme;
            made.contrast = context.contrast;
            made.scale = context.scale;
            made.main = options.main;
            return new CancelOverlay(pieces, cancellation->order, cancellation->address, std::move(made));
        }
        // The variant alone doesn't decide here: a panel with any overlay other than enableTrading
        // falls through to the null result.
        if (const auto* panel = std::get_if<WorkspacePresentation::Panel>(&presentation.value);
            panel != nullptr && panel->overlay == Overlay::enableTrading) {
            return new EnableTradingPanel(pieces, context.numbers.selection(), context.scheme, context.contrast,
                                          context.scale);
        }
        // Null means the presentation isn't one of the ticket's, which lets the caller use its own
        // view.
        return nullptr;
    };
}

} // namespace veltrane
