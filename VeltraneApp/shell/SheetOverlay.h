#pragma once

// A sheet inside a window: it covers its host widget with a dimmed backdrop and shows one panel
// centred over it. The workspace's panels and reviews are sheets of this kind rather than dialogs of
// their own, so they stay with the window, never hide behind it and never outlive it.
//
// A host has at most one attached sheet at a time (the last one presented that is still shown); a
// sheet may have a sheet of its own, whose host is the first sheet's panel. The backdrop takes every
// click that reaches it and does nothing with it: the controls beneath a sheet are out of reach while
// it shows. Escape anywhere in the sheet asks for dismissal (`escapePressed`); the sheet never closes
// itself. While it shows, Tab and Shift+Tab go round the panel's controls and never leave for the
// controls beneath; closing it gives the keyboard focus back to where it was when the sheet came up
// (what opened it: the control a click opened it from, else the focused one), if that is still there and
// the focus has not gone elsewhere meanwhile; an opener disabled or hidden while the sheet showed gets it
// as soon as its view brings it back, unless the focus has moved on by then.
// Main thread only.

#include <QPointer>
#include <QWidget>

namespace veltrane {

class SheetOverlay : public QWidget {
    Q_OBJECT

public:
    // A hidden sheet over `host`, which it follows in size. `panel` (which the sheet takes over) is
    // shown centred at its size hint, within the host.
    SheetOverlay(QWidget* host, QWidget* panel);
    ~SheetOverlay() override;

    // Shows the sheet over its host, raised above the host's other children, with the focus in the
    // panel; from then on it is the host's attached sheet.
    void present();
    // Hides the sheet; it is no longer attached. Does not delete it.
    void close();

    // The widget the sheet covers (its parent).
    QWidget* host() const { return parentWidget(); }
    QWidget* panel() const { return panel_; }
    // The panel's rectangle in the sheet's (and the host's) coordinates.
    QRect panelGeometry() const;
    // The opacity of the backdrop's black (the dimming).
    static constexpr double kBackdropOpacity = 0.28;

    // Notes from now on which control each pointer click goes to, so that a sheet a click opens can
    // give the focus back to it (also done by every sheet made).
    static void followClicks();

    // The sheet shown over `host` now, if any.
    static SheetOverlay* attachedSheet(const QWidget* host);
    // The sheet that holds `widget` (the nearest one up its parents, `widget` itself included).
    static SheetOverlay* enclosingSheet(const QWidget* widget);
    // The sheet shown over this one's panel, if any.
    SheetOverlay* nestedSheet() const { return attachedSheet(panel_); }

Q_SIGNALS:
    void escapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanel();

    QPointer<QWidget> panel_;
    // Where the keyboard focus was when the sheet came up.
    QPointer<QWidget> opener_;
};

} // namespace veltrane
