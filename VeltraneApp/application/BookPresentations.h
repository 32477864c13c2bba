#pragma once

// The view of the workspace's presentation that belongs to the order book: the inspection sheet of the
// individual orders at one price, which the book column opens through the workspace. The workspace
// window chains this factory with the others it hands its sheet host. Main thread only.

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/window/WorkspacePresentationView.h"

namespace veltrane {

class FrameChanges;

struct BookPresentationOptions {
    // Where the inspection's reads run; the main thread's executor when empty.
    boost::asio::any_io_executor main;
    // Where the inspection announces its changes; FrameChanges::main() when null.
    FrameChanges* frames = nullptr;
};

WorkspacePresentationView::ContentFactory bookPresentations(BookPresentationOptions options);

} // namespace veltrane
