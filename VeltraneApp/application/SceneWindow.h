#pragma once

// What the application's three top-level windows share: the colour scheme and text scale of the
// stored settings applied to the whole window (its pane colours, the 13-point base font and the scale
// carried down to every view), and the quit command. A window whose colour scheme changes builds its
// content again, since views take their colours when they are made. Main thread only.

#include <functional>

#include <QPalette>
#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"

class QAction;

namespace veltrane {

class SceneWindow : public QWidget {
    Q_OBJECT

public:
    // `palette` in the scheme's colours: the window, text and control roles, and in the dark scheme the
    // bevel roles too, so the toolkit's own parts (scroll bars) are not drawn in light colours.
    static QPalette coloured(QPalette palette, ColorScheme scheme);

    // The identifier of the scene ("workspace", "execution", "settings").
    SceneWindow(QString id, ColorScheme scheme, double scale, QWidget* parent = nullptr);
    ~SceneWindow() override;

    const QString& id() const { return id_; }
    ColorScheme colorScheme() const { return scheme_; }
    double textScale() const { return scale_; }

    // Applies a new scheme or scale; nothing when both are unchanged.
    void setAppearance(ColorScheme scheme, double scale);
    // The desktop's request for less motion, carried down to the animated views; nothing when unchanged.
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return reduceMotion_; }
    // Called by the quit command (Ctrl+Q) of the window.
    void setQuitAction(std::function<void()> quit);
    // The window's quit command (Ctrl+Q), which a menu bar's File menu shows too.
    QAction* quitAction() const { return quitAction_; }
    // Whether the window closes on Escape and Ctrl+W (a secondary window).
    bool closesOnCommand() const { return closesOnEscape_; }

protected:
    // Builds the content again for the current scheme and scale.
    virtual void rebuildContent() = 0;
    // The scale alone changed (the views re-apply it themselves).
    virtual void scaleChanged() {}
    // The motion preference changed (a rebuilt content takes it when it is made).
    virtual void motionChanged() {}

    void applyColours();

    // A secondary window (Settings, quick execution) closes on Ctrl+W, and on an Escape that no
    // control of the window took for itself (a sheet, an open menu or a field's completion).
    void enableCloseCommands();
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString id_;
    ColorScheme scheme_;
    double scale_;
    bool reduceMotion_ = false;
    bool closesOnEscape_ = false;
    std::function<void()> quit_;
    QAction* quitAction_ = nullptr;
};

} // namespace veltrane
