#pragma once

// The optional item in the desktop's tray ("menu bar"): present only while the stored setting
// "menuBarVisible" is on. Clicking it opens a small popover that shows the selected market at a glance
// (market, stream state, price, positions and open orders) with two buttons that bring up the
// workspace or the quick-execution window. The popover follows the workspace's text size and
// appearance; any new configuration closes an open popover, so it never shows an old one. Without a
// tray there is no item and nothing fails. One controller lives as long as the application delegate.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"

class QLabel;

namespace veltrane {

class CoinIcon;
class TrayBackend;
class TrayItem;
class Workspace;

// The popover's content: the selected market's header, price and the account line, and the two
// window buttons.
class MenuBarWorkspace : public QWidget {
    Q_OBJECT

public:
    static constexpr double kWidth = 280;

    MenuBarWorkspace(Workspace& workspace, std::function<void(std::string_view)> onOpenWindow, ColorScheme scheme,
                     double scale, QWidget* parent = nullptr);

    QString title() const;
    QString streamState() const;
    QString price() const;
    QString accountLine() const;
    bool showsIcon() const;
    ColorScheme colorScheme() const { return scheme_; }

    void refresh();

private:
    Workspace& workspace_;
    ColorScheme scheme_;
    double scale_;
    CoinIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* price_ = nullptr;
    QLabel* account_ = nullptr;
};

class WorkspaceMenuBarController : public QObject {
    Q_OBJECT

public:
    // `systemScheme` gives the scheme a "system" appearance follows (light when empty).
    explicit WorkspaceMenuBarController(std::shared_ptr<TrayBackend> backend,
                                        std::function<ColorScheme()> systemScheme = {}, QObject* parent = nullptr);
    ~WorkspaceMenuBarController() override;

    // Applies one configuration: off removes the item (closing an open popover); on makes the item
    // when missing, closes an open popover and keeps what the next popover shows.
    void configure(Workspace* workspace, bool visible, double textScale, const std::string& appearance,
                   std::function<void(std::string_view)> onOpenWindow);
    // What the quit command (Ctrl+Q) does while the popover is open.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }
    // The item's click: opens the popover at the place the tray reported (or at the item, or the
    // pointer, or the centre of the screen), or closes the open one.
    void togglePopover(QPoint reported = QPoint());
    // Where a popover of `size` opens for a click the tray reported at `reported` ((0, 0) when it did
    // not say), on an item at `item` (empty when unknown), with the pointer at `cursor`: at the first of
    // those known (the pointer only on a screen), else centred on the first screen; kept inside the
    // available area of the screen it opens on, upwards from an item near the screen's bottom.
    // `areas` are the screens' available areas, the primary first.
    static QPoint popoverPosition(QPoint reported, const QRect& item, std::optional<QPoint> cursor, QSize size,
                                  const std::vector<QRect>& areas);
    // The item's icon: the product's tile (a mint square with the dark waveform), which reads on light
    // and dark panels alike; the desktop's panel colour is not known to the program.
    static QIcon itemIcon();

    bool hasItem() const { return item_ != nullptr; }
    bool configured() const;
    // The open popover and its content, or null.
    QWidget* popover() const { return popover_; }
    MenuBarWorkspace* content() const { return content_; }

private:
    void closePopover();

    std::shared_ptr<TrayBackend> backend_;
    std::function<ColorScheme()> systemScheme_;
    std::unique_ptr<TrayItem> item_;
    QPointer<Workspace> workspace_;
    double scale_ = 1;
    std::string appearance_ = "system";
    std::function<void(std::string_view)> onOpenWindow_;
    std::function<void()> quit_;
    QPointer<QWidget> popover_;
    QPointer<MenuBarWorkspace> content_;
};

// Hands the workspace window's workspace and the stored settings to the controller at once and then
// whenever the workspace, the item setting, the text scale or the appearance changes. Lives with the
// workspace window; with that window closed the item keeps its last configuration.
class MenuBarWorkspaceRegistration : public QObject {
    Q_OBJECT

public:
    struct Configuration {
        Workspace* workspace = nullptr;
        bool visible = false;
        double scale = 1;
        std::string appearance;
        bool operator==(const Configuration&) const = default;
    };

    MenuBarWorkspaceRegistration(WorkspaceMenuBarController& owner, std::function<Configuration()> read,
                                 std::function<void(std::string_view)> onOpenWindow, QObject* parent);

    // Reads the configuration and hands it over when it differs from the last one.
    void update();

private:
    QPointer<WorkspaceMenuBarController> owner_;
    std::function<Configuration()> read_;
    std::function<void(std::string_view)> onOpenWindow_;
    std::optional<Configuration> last_;
};

} // namespace veltrane
