#pragma once

// The content of the main workspace window. It arranges the panels of the other subsystems into one
// trading window: the toolbar on top; below it three columns (the market sidebar, the centre column
// and the trading column with the order ticket) above the status bar, all inside the text viewport
// (at text sizes above 100 % the window scrolls instead of squeezing the columns). The centre column
// holds the market header above the chart beside the book-and-tape column, and the activity panel
// below them. Over everything lie the event ribbon and the workspace's sheet, which is given the
// measured size of the content as the room it may take.
//
// Panels whose subsystems are not built yet are empty slots of their sizes; setting a panel's view
// replaces its slot. The chart's expanded state leaves only the header and the chart. The pane sizes
// of the chart/book split and of the activity split are kept under the workspace's layout names.
// Main thread only.

#include <functional>
#include <memory>
#include <vector>
#include <string_view>

#include <QPointer>
#include <QScrollArea>
#include <QSizeF>
#include <QSplitter>
#include <QUrl>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

class Clock;
class MarketHeaderView;
class NumberFormattingPreferences;
class SplitPersistence;
class WorkspaceEventRibbon;
class WorkspaceSheetHost;
class Workspace;
class WorkspaceColumnsLayout;
class WorkspaceStatusBar;
class WorkspaceTextViewport;
class WorkspaceToolbar;
class SettingsStore;

// The book and the trade tape stacked with a hairline between them: the tape is
// min(max(85 × s, 0.33 × H), 205 × s) high for a column H high, the book takes the rest.
class BookTapeColumn : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    BookTapeColumn(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    static double tapeHeight(double columnHeight, double scale);

    QWidget* book() const { return book_; }
    QWidget* tape() const { return tape_; }
    QWidget* hairline() const { return hairline_; }
    // Replace (and delete) the slot's view; the column owns the new one.
    void setBook(QWidget* view);
    void setTape(QWidget* view);

    QSize sizeHint() const override;
    void applyWorkspaceTextScale(double scale) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    double scale_;
    QWidget* book_;
    QWidget* hairline_;
    QWidget* tape_;
};

class WorkspaceView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Actions {
        // Opens (or brings forward) the window with the identifier ("execution", "settings").
        std::function<void(std::string_view)> openWindow;
        // Opens a web page in the user's browser.
        std::function<void(const QUrl&)> openURL;
    };

    // The smallest content at 100 % text (the text viewport's minimum): none. The columns fit
    // themselves into the window's width and the centre and the ticket into its height, so the window
    // never scrolls: the market header, the ticket and the status bar stay in view at every text size.
    static constexpr QSizeF kMinimumContent{0, 0};
    // The container size before the first measurement.
    static constexpr QSizeF kDefaultContainerSize{1080, 700};

    WorkspaceView(Workspace& workspace, SettingsStore& preferences, std::shared_ptr<Clock> clock,
                  boost::asio::any_io_executor main, NumberFormattingPreferences& numbers, ColorScheme scheme,
                  ColorSchemeContrast contrast, double scale, Actions actions, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    Workspace& workspace() const { return workspace_; }
    WorkspaceToolbar* toolbar() const { return toolbar_; }
    WorkspaceStatusBar* statusBar() const { return statusBar_; }
    WorkspaceTextViewport* viewport() const { return viewport_; }
    WorkspaceColumnsLayout* columns() const { return columns_; }
    SplitPersistence* columnsPersistence() const { return columnsPersistence_; }

    // The centre column's parts.
    QWidget* centre() const { return centre_; }
    // The centre's column: it scrolls sideways only where the window is too narrow for its panes.
    QScrollArea* centreScroll() const { return centreScroll_; }
    QWidget* upperPane() const { return upper_; }
    MarketHeaderView* header() const { return header_; }
    QSplitter* chartBookSplit() const { return chartBook_; }
    QSplitter* activitySplit() const { return activitySplit_; }
    QWidget* chart() const { return chart_; }
    // Whether the chart has folded away to leave its column to the book and tape.
    bool chartFolded() const { return chartFolded_; }
    BookTapeColumn* bookTape() const { return bookTape_; }
    QWidget* activity() const { return activity_; }
    SplitPersistence* chartBookPersistence() const { return chartBookPersistence_; }
    SplitPersistence* activityPersistence() const { return activityPersistence_; }

    // Replace (and delete) the slot's view.
    void setChart(QWidget* view);
    void setActivity(QWidget* view);

    // What lies over the content: the workspace's sheet and the event ribbon.
    WorkspaceSheetHost* sheetHost() const { return sheetHost_; }
    WorkspaceEventRibbon* ribbon() const { return ribbon_; }
    // The desktop's reduce-motion preference, for the header's crossfade and the ribbon's slide.
    void setReduceMotion(bool reduceMotion);

    // The last measured size of the content with both sides above zero (1080 × 700 before any).
    const QSizeF& containerSize() const { return containerSize_; }
    // A measured size: kept when both sides are above zero and it differs from the last one.
    void reportContainerSize(const QSizeF& size);

    void applyWorkspaceTextScale(double scale) override;

    // The regions in reading order: the toolbar, the sidebar, the market header, the chart, the book
    // and trade tape, the activity tables, the order ticket, the status bar and the event ribbon.
    std::vector<QWidget*> readingRegions() const;

Q_SIGNALS:
    void containerSizeChanged(const QSizeF& size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab go through the regions in reading order, each region's controls in their own
    // order, round from the last to the first; a control outside the regions (an open sheet) keeps
    // the toolkit's order. The control reached is brought into view in every scroll area it lies in,
    // with its focus mark's room round it.
    bool focusNextPrevChild(bool next) override;
    static constexpr int kFocusMargin = 4;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followWorkspace();
    // Fits the centre's minimums into the width its column gives it: the chart gives up its width
    // first, then folds away, then the book narrows; wide enough, both keep their own minimums.
    void fitCentreWidth();
    // Fits the centre's minimums into the height its column gives it: the activity tables give up
    // their height first, down to their tabs, then the chart and book, down to their least below the
    // header; tall enough, both keep their own minimums.
    void fitCentreHeight();
    // The narrowest the centre may be beside a shown sidebar.
    int contentLeastWidth() const;

    Workspace& workspace_;
    SettingsStore& preferences_;
    Palette colors_;
    double scale_;
    Actions actions_;
    WorkspaceToolbar* toolbar_;
    WorkspaceStatusBar* statusBar_;
    WorkspaceTextViewport* viewport_;
    WorkspaceColumnsLayout* columns_;
    QWidget* centre_;
    QScrollArea* centreScroll_ = nullptr;
    QSplitter* activitySplit_;
    QWidget* upper_;
    MarketHeaderView* header_;
    QSplitter* chartBook_;
    QWidget* chart_;
    // The chart is folded away: its column is too narrow for it beside the book.
    bool chartFolded_ = false;
    BookTapeColumn* bookTape_;
    QWidget* activity_;
    SplitPersistence* columnsPersistence_;
    SplitPersistence* chartBookPersistence_;
    SplitPersistence* activityPersistence_;
    WorkspaceSheetHost* sheetHost_ = nullptr;
    WorkspaceEventRibbon* ribbon_ = nullptr;
    QSizeF containerSize_ = kDefaultContainerSize;
};

} // namespace veltrane
