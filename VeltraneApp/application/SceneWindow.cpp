#include "VeltraneApp/application/SceneWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/LineEditAccessible.h"
#include "VeltraneApp/design/PickerAccessible.h"
#include "VeltraneApp/design/ReturnActivatesButtons.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

constexpr double kBaseFontSize = 13;

// A screen reader finds a top-level window by its frame role and its title; a plain widget would be
// told as a filler. A secondary window (Settings, quick execution) offers its closing as an action, the
// one a keyboard user has in Escape and Ctrl+W: a screen reader or a switch-access tool finds no other
// way to close it (its frame's close button is the desktop's).
class SceneWindowElement final : public QAccessibleWidget {
public:
    explicit SceneWindowElement(SceneWindow* window) : QAccessibleWidget(window, QAccessible::Window) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (scene()->closesOnCommand()) names.push_back(closeAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name != closeAction() || !scene()->closesOnCommand()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // The window is deleted as it closes: after the reader's call has returned.
        QTimer::singleShot(0, widget(), [window = QPointer<QWidget>(widget())] {
            if (window) window->close();
        });
    }
    QString localizedActionName(const QString& name) const override {
        return name == closeAction() ? closeAction() : QAccessibleWidget::localizedActionName(name);
    }

    static QString closeAction() { return QString::fromStdString(L10n::Common::close()); }

private:
    SceneWindow* scene() const { return static_cast<SceneWindow*>(widget()); }
};

QAccessibleInterface* sceneWindowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("veltrane::SceneWindow") && object && object->isWidgetType()) {
        return new SceneWindowElement(static_cast<SceneWindow*>(object));
    }
    return nullptr;
}

} // namespace

SceneWindow::SceneWindow(QString id, ColorScheme scheme, double scale, QWidget* parent)
    : QWidget(parent, Qt::Window), id_(std::move(id)), scheme_(scheme), scale_(scale) {
    static const bool accessible = [] {
        QAccessible::installFactory(sceneWindowAccessible);
        installPickerAccessible();
        installLineEditAccessible();
        installReturnActivatesButtons();
        return true;
    }();
    (void)accessible;
    setObjectName(id_);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* quit = new QAction(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("quit"));
    // Ctrl+Q also where the desktop's key scheme names no quit key (the menu shows the first).
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) quitKeys.push_back(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcuts(quitKeys);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, [this] {
        if (quit_) quit_();
    });
    addAction(quit);
    quitAction_ = quit;
    applyColours();
    setProperty(workspaceTextScaleProperty, scale_);
    applyWorkspaceFont(this, kBaseFontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
}

SceneWindow::~SceneWindow() = default;

void SceneWindow::enableCloseCommands() {
    closesOnEscape_ = true;
    auto* closing = new QAction(this);
    closing->setObjectName(QStringLiteral("closeWindow"));
    closing->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    closing->setShortcutContext(Qt::WindowShortcut);
    connect(closing, &QAction::triggered, this, &QWidget::close);
    addAction(closing);
}

void SceneWindow::keyPressEvent(QKeyEvent* event) {
    if (closesOnEscape_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SceneWindow::setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

QPalette SceneWindow::coloured(QPalette palette, ColorScheme scheme) {
    const Palette colours{scheme, ColorSchemeContrast::standard};
    palette.setColor(QPalette::Window, colours.background());
    palette.setColor(QPalette::WindowText, colours.text());
    palette.setColor(QPalette::Base, colours.surface());
    palette.setColor(QPalette::Text, colours.text());
    palette.setColor(QPalette::Button, colours.raised());
    palette.setColor(QPalette::ButtonText, colours.text());
    // Placeholders in the scheme's secondary text colour: the toolkit's own grey is made for light
    // fields and all but vanishes on dark ones.
    palette.setColor(QPalette::PlaceholderText, colours.muted());
    // The colours above hold for every state; a disabled text (a menu's unavailable entry, a disabled
    // field) is drawn faded towards the window, as the toolkit's own palettes do, or it reads as enabled.
    const QColor background = colours.background();
    const QColor text = colours.text();
    constexpr double disabledOpacity = 0.45;
    const QColor faded = QColor::fromRgbF(
        float(text.redF() * disabledOpacity + background.redF() * (1 - disabledOpacity)),
        float(text.greenF() * disabledOpacity + background.greenF() * (1 - disabledOpacity)),
        float(text.blueF() * disabledOpacity + background.blueF() * (1 - disabledOpacity)));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, faded);
    }
    if (scheme == ColorScheme::dark) {
        const QColor raised = colours.raised();
        palette.setColor(QPalette::Light, raised.lighter(130));
        palette.setColor(QPalette::Midlight, raised.lighter(115));
        palette.setColor(QPalette::Mid, colours.background().lighter(120));
        palette.setColor(QPalette::Dark, colours.background().darker(130));
        palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    }
    return palette;
}

void SceneWindow::applyColours() {
    setPalette(coloured(palette(), scheme_));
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
