#pragma once

// The sheet content of a panel that one workspace overlay shows (protection, margin): the panel is made
// with the sheet's scheme, contrast, text scale and number format, its tasks on `main`, over its view of
// the workspace (`View`). A panel's Options carry those five fields.

#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"

namespace veltrane {

template <class Panel, class View>
WorkspacePresentationView::ContentFactory overlayPanelPresentation(Overlay overlay, boost::asio::any_io_executor main) {
    return [overlay, main](const WorkspacePresentationView::Workspaces& workspaces,
                           const WorkspacePresentation& presentation,
                           const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const auto* panel = std::get_if<WorkspacePresentation::Panel>(&presentation.value);
        if (panel == nullptr || panel->overlay != overlay) return nullptr;
        typename Panel::Options options;
        options.scheme = context.scheme;
        options.contrast = context.contrast;
        options.scale = context.scale;
        options.numbers = &context.numbers;
        options.main = main;
        return new Panel(workspaces.template of<View>(), std::move(options));
    };
}

} // namespace veltrane
