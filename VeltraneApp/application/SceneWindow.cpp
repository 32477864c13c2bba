#include "application/SceneWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QPalette>

#include "design/Palette.h"
#include "shell/WorkspaceTypography.h"

namespace veltrane {

namespace {

constexpr double kBaseFontSize = 13;

} // namespace

SceneWindow::SceneWindow(QString id, ColorScheme scheme, double scale, QWidget* parent)
    : QWidget(parent, Qt::Window), id_(std::move(id)), scheme_(scheme), scale_(scale) {
    setObjectName(id_);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* quit = new QAction(this);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, [this] {
        if (quit_) quit_();
    });
    addAction(quit);
    applyColours();
    setProperty(workspaceTextScaleProperty, scale_);
    applyWorkspaceFont(this, kBaseFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
}

SceneWindow::~SceneWindow() = default;

void SceneWindow::setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

void SceneWindow::applyColours() {
    const Palette colours{scheme_, ColorSchemeContrast::standard};
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colours.background());
    palette.setColor(QPalette::WindowText, colours.text());
    palette.setColor(QPalette::Base, colours.surface());
    palette.setColor(QPalette::Text, colours.text());
    palette.setColor(QPalette::Button, colours.raised());
    palette.setColor(QPalette::ButtonText, colours.text());
    setPalette(palette);
    setAutoFillBackground(true);
}

void SceneWindow::setAppearance(ColorScheme scheme, double scale) {
    if (scheme == scheme_ && scale == scale_) return;
    const bool schemeChanged = scheme != scheme_;
    scheme_ = scheme;
    scale_ = scale;
    applyWorkspaceFont(this, kBaseFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
    if (schemeChanged) {
        applyColours();
        setProperty(workspaceTextScaleProperty, scale_);
        rebuildContent();
    } else {
        setWorkspaceTextScale(this, scale_);
        scaleChanged();
    }
}

void SceneWindow::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == reduceMotion_) return;
    reduceMotion_ = reduceMotion;
    motionChanged();
}

} // namespace veltrane
