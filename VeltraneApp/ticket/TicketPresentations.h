#pragma once

// The views of the workspace's presentations that belong to the order ticket: the order confirmation
// (a previewed intent) and the cancel confirmation (a resting order under review). The workspace
// window hands this factory to its sheet host; the presentation view asks it first and falls back to
// its own views. Main thread only.

#include <functional>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/window/WorkspacePresentationView.h"

namespace veltrane {

class SessionLockMonitor;

struct TicketPresentationOptions {
    // Where the views' tasks run; MainExecutor::main() when empty.
    boost::asio::any_io_executor main;
    // Receipt-clock seconds; ReceiptClock::now when empty.
    std::function<double()> receiptClock;
    // Sleep abandons a running hold.
    SessionLockMonitor* lock = nullptr;
};

WorkspacePresentationView::ContentFactory ticketPresentations(TicketPresentationOptions options);

} // namespace veltrane
