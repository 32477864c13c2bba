#include "application/SettingsWindow.h"

#include <cmath>

#include <QTabWidget>
#include <QVBoxLayout>

#include "text/L10n.h"
#include "workspace/Workspace.h"

namespace veltrane {

SettingsWindow::SettingsWindow(Workspace& workspace, SettingsStore& preferences, ColorScheme scheme, double scale)
    : SceneWindow(QStringLiteral("settings"), scheme, scale), workspace_(workspace), preferences_(preferences) {
    setWindowTitle(QString::fromStdString(L10n::Common::settings()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuildContent();
    scaleChanged();
}

SettingsWindow::~SettingsWindow() = default;

QSize SettingsWindow::sizeAt(double scale) {
    return {static_cast<int>(std::lround(kWidth * scale)), static_cast<int>(std::lround(kHeight * scale))};
}

void SettingsWindow::scaleChanged() { setFixedSize(sizeAt(textScale())); }

void SettingsWindow::rebuildContent() {
    delete content_;
    auto* tabs = new QTabWidget(this);
    for (const std::string* title : {&L10n::Common::general(), &L10n::MarketDataSettings::tabTitle(),
                                     &L10n::Common::notifications(), &L10n::Privacy::title()}) {
        tabs->addTab(new QWidget(tabs), QString::fromStdString(*title));
    }
    content_ = tabs;
    layout()->addWidget(content_);
}

} // namespace veltrane
