/*
 * Turns app-wide options into a factory that builds a new FundingPanel for the funding overlay and
 * returns null otherwise, so its caller must accept a null widget.
 */
#include "VeltraneApp/funding/FundingPresentations.h"

#include "VeltraneApp/funding/FundingPanel.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/workspace/WalletServices.h"

namespace veltrane {

WorkspacePresentationView::ContentFactory fundingPresentations(FundingPresentationOptions options) {
    return [options = std::move(options)](const WorkspacePresentationView::Workspaces& workspaces,
                                          const WorkspacePresentation& presentation,
                                          const WorkspacePresentationView::ContentContext& context) -> QWidget* {
        const auto* panel = std::get_if<WorkspacePresentation::Panel>(&presentation.value);
        if (panel == nullptr || panel->overlay != Overlay::funding) return nullptr;
        // The panel needs the concrete service, so a workspace holding another implementation
        // fails this cast and gets no sheet.
        auto* funds = dynamic_cast<FundingService*>(&workspaces.funding.services.funds);
        if (funds == nullptr) return nullptr;
        FundingPanel::Options sheet;
        sheet.scheme = context.scheme;
        sheet.contrast = context.contrast;
        sheet.scale = context.scale;
        // Only the address is passed on, so the preferences object must outlive the panel.
        sheet.numbers = &context.numbers;
        sheet.main = options.main;
        sheet.clock = options.clock;
        sheet.openURL = options.openURL;
        // Made without a parent, so the receiver has to give it one or delete it.
        return new FundingPanel(workspaces.funding, *funds, std::move(sheet));
    };
}

} // namespace veltrane
