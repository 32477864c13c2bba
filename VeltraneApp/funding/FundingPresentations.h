#pragma once

// The funding sheet in the workspace window's sheet: the view made for the funding panel's
// presentation, over the workspace's funding service (none when the workspace was built without
// the real one).

#include <functional>
#include <memory>

#include <QUrl>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/window/WorkspacePresentationView.h"

namespace veltrane {

class Clock;

struct FundingPresentationOptions {
    boost::asio::any_io_executor main;
    std::shared_ptr<Clock> clock;
    // Opens a link in the browser (the desktop's handler when empty).
    std::function<void(const QUrl&)> openURL;
};

// Makes the funding sheet for the funding panel's presentation; null for every other one.
WorkspacePresentationView::ContentFactory fundingPresentations(FundingPresentationOptions options);

} // namespace veltrane
