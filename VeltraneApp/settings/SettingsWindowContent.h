#pragma once

// What the Settings window shows: four tabs (General, Market Data, Notifications, Privacy), each pane in
// a vertical scroll view, the whole exactly 640 × 620 points at the text scale. The selected tab is the
// stored "settings.section" (General when nothing valid is stored) and is written back as the user
// switches tabs. Notifications and Privacy are empty slots until their panes are set.
//
// The colour scheme is fixed when the content is built: the window builds it again when the appearance
// changes. Main thread only.

#include <functional>

#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/settings/SettingsSection.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QScrollArea;
class QTabWidget;

namespace veltrane {

class GeneralSettingsView;
class MarketDataSettingsGate;
class MarketDataSettingsService;
class MarketDataSettingsView;
class NumberFormattingPreferences;
class SettingsStore;

class SettingsWindowContent : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    static constexpr double width = 640;
    static constexpr double height = 620;
    static constexpr double fontSize = 13;

    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // Where the market-data pane's operations run: the main thread's executor when empty.
        boost::asio::any_io_executor main;
    };

    // Every reference must outlive the content. `onResetLayout` resets the workspace's panel layout.
    SettingsWindowContent(SettingsStore& preferences, NumberFormattingPreferences& numbers,
                          MarketDataSettingsService& marketDataSettings, MarketDataSettingsGate& gate,
                          std::function<void()> onResetLayout, Options options, QWidget* parent = nullptr);
    ~SettingsWindowContent() override;

    // 640 × 620 points at the text scale: the window's size where the screen has room for it. The
    // content takes any smaller size its window is given; the panes scroll.
    QSize sizeHint() const override;

    SettingsSection section() const;
    // Shows the tab and stores it.
    void setSection(SettingsSection section);

    QTabWidget* tabs() const { return tabs_; }
    GeneralSettingsView* general() const { return general_; }
    MarketDataSettingsView* marketData() const { return marketData_; }
    // The scroll view of a tab, and the pane inside it (an empty slot for Notifications and Privacy
    // until set).
    QScrollArea* scrollArea(SettingsSection section) const;
    QWidget* pane(SettingsSection section) const;
    // Puts a pane into the Notifications or Privacy tab, replacing (and deleting) the slot or the pane
    // before it; the content owns it.
    void setNotificationsPane(QWidget* pane);
    void setPrivacyPane(QWidget* pane);

    void applyWorkspaceTextScale(double scale) override;

Q_SIGNALS:
    void sectionChanged(SettingsSection section);

private:
    SettingsStore& preferences_;
    Options options_;
    QTabWidget* tabs_ = nullptr;
    GeneralSettingsView* general_ = nullptr;
    MarketDataSettingsView* marketData_ = nullptr;
};

} // namespace veltrane
