#pragma once

// Closing a sheet by clicking beside it. While its view sits in a shown sheet, a
// SheetBackdropDismissView watches the application's left-button presses (an event filter on the
// application, the first to see every mouse event). A press on the sheet's host beside the sheet runs
// the dismiss action once and is consumed: no control of the window sees it. Everything else goes on
// as usual: presses in the sheet, in other windows and popups, other buttons, moves and releases; and
// every press while another sheet lies on top of this one, or while this sheet is not (or no longer)
// the one attached to its host. Main thread only.

#include <functional>

#include <QObject>
#include <QPointer>

class QMouseEvent;
class QWidget;

namespace veltrane {

class SheetBackdropDismissView : public QObject {
    Q_OBJECT

public:
    // Watches `view`, a widget inside the sheet's panel: while `view` is shown in a sheet, the
    // application's presses are monitored. No action is set yet.
    explicit SheetBackdropDismissView(QWidget* view);
    ~SheetBackdropDismissView() override;

    // The action a press beside the sheet runs, replacing the one before; an empty one consumes the
    // press and runs nothing.
    void setDismiss(std::function<void()> dismiss);
    // Stops monitoring and drops the action (the view stays watched: showing it again monitors again).
    void dismantle();

    // Whether the application's presses are being monitored now.
    bool monitoring() const { return monitoring_; }
    // Whether `event`, received by `receiver`, is a press beside the sheet: the action has then run
    // once and the event is to be consumed (true); false lets it through.
    bool handle(QObject* receiver, QMouseEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Installs the monitor when the view is shown inside a sheet, removes it otherwise.
    void followWindow();
    void removeMonitor();

    QPointer<QWidget> view_;
    std::function<void()> dismiss_;
    bool monitoring_ = false;
};

} // namespace veltrane
