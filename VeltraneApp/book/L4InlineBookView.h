#pragma once

// The order-book column's body while an individual-order (L4) provider feeds the selected market: the
// book toolbar, the depth/orders mode picker and one of two surfaces, the depth ladder with its
// expandable levels or the list of individual orders.
//
// It owns the column's L4 reading state: the mode, the expanded level, the highlighted owner and a
// visible-orders model. A read loop keyed by what must be read (the connection, the request and the
// window's activity) polls every 16 ms, on a precise timer that runs only while the view is shown in
// an active window, and reads a new snapshot when the published book has moved past the held one.
// Clicks become commands of its pieces: a price fills the ticket's limit price, an inspect opens the
// inspection sheet, an owner toggles the highlight. Everything derived is worked out anew at every
// redraw. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/book/BookPieces.h"
#include "VeltraneApp/book/L4DepthSurface.h"
#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneApp/book/L4VisibleOrdersModel.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"

class QTimer;

namespace veltrane {

class BookToolbar;
class FrameChanges;
class L4BookModePicker;
class L4OrdersSurface;

class L4InlineBookView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Options {
        BookViewEnvironment environment;
        // Where reads run: the main thread's executor when empty.
        boost::asio::any_io_executor main;
        // Where the model announces its changes: FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // The flashes' clock: the system's uptime when empty.
        L4DepthSurface::Uptime uptime;
        // The 16 ms poll runs on a timer; tests drive the passes themselves with pollOnce().
        bool pollsOnTimer = true;
    };

    // The expanded level and the connection it was expanded under.
    struct ExpandedSelection {
        L4VisibleOrdersContext context;
        L4DisplayedLevel level;
        bool operator==(const ExpandedSelection&) const = default;
    };

    // `numbers` and the pieces must outlive the view.
    L4InlineBookView(const BookPieces& pieces, const NumberFormattingPreferences& numbers, Options options,
                     QWidget* parent = nullptr);
    ~L4InlineBookView() override;

    // The book column's unit flag: the view shows it and reports the toolbar's toggle.
    bool quoteUnits() const { return quoteUnits_; }
    void setQuoteUnits(bool quoteUnits);
    std::function<void(bool)> onQuoteUnits;

    // The window's activity (and the environment's scheme, scale and motion setting).
    void setEnvironment(BookViewEnvironment environment);

    L4BookDisplayMode mode() const { return mode_; }
    const std::optional<ExpandedSelection>& expandedSelection() const { return expandedSelection_; }
    const std::optional<std::string>& selectedWallet() const { return selectedWallet_; }
    L4VisibleOrdersModel& model() const { return *model_; }

    // Derived values of the last redraw.
    std::optional<L4DisplayedLevel> expandedLevel() const;
    std::optional<L4VisibleOrdersRequest> request() const;
    std::int64_t rowLimit() const;
    bool depthUsable() const;
    bool ordersUsable() const;
    std::set<std::uint64_t> accountOrderIDs() const;

    // Rows that fit a height at a text scale, and the height left for them.
    static double availableHeight(double height, double scale);
    static std::int64_t rowLimit(double height, double scale);

    // Works everything out again from the services and redraws.
    void refresh();
    // One pass of the read loop (the 16 ms timer runs these).
    void pollOnce();
    // Whether the read loop runs: a request, an active window and room for orders.
    bool reading() const;
    bool pollTimerActive() const;
    // Whether a read started by the loop is still awaiting its answer.
    bool readInFlight() const;

    BookToolbar* toolbar() const { return toolbar_; }
    L4BookModePicker* picker() const { return picker_; }
    L4DepthSurface* depthSurface() const { return depth_; }
    L4OrdersSurface* ordersSurface() const { return orders_; }

    // The actions behind the surfaces' callbacks.
    void usePrice(const std::string& price);
    void inspect(const L4DisplayedLevel& level);
    void selectWallet(const std::string& owner);
    void expandOrCollapse(const L4DisplayedLevel& level);
    void setMode(L4BookDisplayMode mode);

    void applyWorkspaceTextScale(double scale) override;

    // Points at 100 % text size.
    static constexpr double reservedHeight = 65;
    static constexpr double minimumReadHeight = 68;
    static constexpr double orderRowSpace = 88;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct ReadIdentity {
        std::optional<L4VisibleOrdersContext> context;
        std::optional<L4VisibleOrdersRequest> request;
        bool active = false;
        bool operator==(const ReadIdentity&) const = default;
    };
    struct Derived;
    struct Reader;

    // Redraws after the current event: an action may come from a row that the redraw replaces.
    void scheduleRefresh();
    void restartReading(const ReadIdentity& identity);
    void stopReading();

    BookPieces pieces_;
    const NumberFormattingPreferences& numbers_;
    Options options_;
    bool quoteUnits_ = false;
    L4BookDisplayMode mode_ = L4BookDisplayMode::depth;
    std::optional<ExpandedSelection> expandedSelection_;
    std::optional<std::string> selectedWallet_;
    std::unique_ptr<L4VisibleOrdersModel> model_;
    std::unique_ptr<Derived> derived_;
    std::unique_ptr<Reader> reader_;
    bool firstDisplay_ = true;
    bool refreshScheduled_ = false;
    std::optional<L4VisibleOrdersContext> lastContext_;
    std::optional<OrderBook> lastDisplayedBook_;

    BookToolbar* toolbar_ = nullptr;
    L4BookModePicker* picker_ = nullptr;
    L4DepthSurface* depth_ = nullptr;
    L4OrdersSurface* orders_ = nullptr;
    QTimer* poll_ = nullptr;
};

} // namespace veltrane
