// The coin icons in the design gallery: USDC's logo from the resources and the lettered placeholders.

#include <memory>

#include <QWidget>

#include "VeltraneApp/design/CoinIcon.h"
#include "VeltraneApp/design/CoinIconLoader.h"
#include "VeltraneApp/design/gallery/Gallery.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/support/Clock.h"

namespace veltrane {
namespace {

// The gallery never reaches the network: its loader's web app is a closed local port, so every coin
// but USDC keeps its placeholder, as it does until its logo arrives.
CoinIconLoader& galleryLoader() {
    static auto* loader =
        new CoinIconLoader(MainExecutor::main(), HTTPTransport(), "https://127.0.0.1:1", Clock::system());
    return *loader;
}

const GalleryRegistration coinIcons{
    "Design", "CoinIcon", [](ColorScheme, double scale) -> QWidget* {
        auto* row = new QWidget();
        auto* stack = new WorkspaceHStack(Qt::AlignVCenter, 8, scale, row);
        applyWorkspacePadding(stack, workspaceAllEdges, 8, scale);
        for (double size : {16.0, 24.0}) {
            for (const char* symbol : {"USDC", "BTC", "dex:ABC", "kPEPE", ""}) {
                stack->add(new CoinIcon(QString::fromUtf8(symbol), size, scale, row, &galleryLoader()));
            }
        }
        return row;
    }};

} // namespace
} // namespace veltrane
