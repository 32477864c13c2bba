#pragma once

// The depth mode of the L4 book column: a price-level ladder (caption row, asks above a spread row,
// bids below, a status footer) in which one level can be expanded in place to the individual orders
// resting at its price. Changed levels flash briefly.
//
// It holds no market data: everything comes from its inputs, rebuilt by its owner (the L4 inline book
// view) at every redraw, and every action is a callback to the owner. Its own state is the ladder's
// flash state and, per level row (keyed by its price text), the row's flash. How many levels it shows
// per side follows from its height. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "VeltraneApp/book/DepthFlashState.h"
#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/venue/Market.h"

class QLabel;
class QScrollArea;

namespace veltrane {

class SecondaryButton;

class L4DepthSurface : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<Market> market;
        std::optional<OrderBook> book;
        std::optional<MarketDataStamp> stamp;
        std::optional<L4DisplayedLevel> expandedLevel;
        std::optional<L4OrderPage> preview;
        bool quoteUnits = false;
        bool usable = false;
        std::optional<std::string> statusDetail;
        std::optional<std::string> selectedWallet;
        std::set<std::uint64_t> accountOrderIDs;

        bool operator==(const Inputs&) const = default;
    };
    struct Actions {
        std::function<void(const L4DisplayedLevel&)> onExpand;
        std::function<void(const std::string&)> onPrice;
        std::function<void(const L4DisplayedLevel&)> onInspectOrders;
        std::function<void(const std::string&)> onSelectWallet;
    };
    // Seconds of the system's uptime (the clock of the flashes).
    using Uptime = std::function<double()>;

    // What the ladder shows, top to bottom (for the owner's tests and accessibility checks).
    struct Item {
        enum class Kind { level, order, viewAll, loading, spread, status };
        Kind kind;
        QWidget* widget;
        // The level's price text, the order's id, or the text shown.
        QString text;
    };

    L4DepthSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers, Uptime uptime = {},
                   QWidget* parent = nullptr);
    ~L4DepthSurface() override;

    void setInputs(Inputs inputs, Actions actions);
    void setEnvironment(BookViewEnvironment environment);
    const Inputs& inputs() const { return inputs_; }
    const DepthFlashState& flashes() const { return flashes_; }

    // Levels per side for a height and text scale: (h − 68·s) / (52·s), truncated, within 0...20.
    static std::int64_t levelsPerSide(double height, double scale);
    std::int64_t levelsPerSide() const;
    // The caption's size unit.
    QString unit() const;
    QString captionSizeText() const;
    QString footerBlockText() const;
    bool footerShowsStale() const;
    std::vector<Item> items() const;
    // A level row's flash opacity (for its price text on a side); none when the row is not shown.
    std::optional<double> levelFlashOpacity(L4OrderIdentity::Side side, const std::string& px) const;

    void applyWorkspaceTextScale(double scale) override;

    // Points at 100 % text size.
    static constexpr double captionHeight = 18;
    static constexpr double footerHeight = 22;
    static constexpr double levelHeight = 26;
    static constexpr double spreadHeight = 28;
    static constexpr double loadingHeight = 60;
    static constexpr double viewAllHeight = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class LevelRow;
    class Ladder;

    void rebuild();
    void takeBook(bool force);

    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    Uptime uptime_;
    Inputs inputs_;
    Actions actions_;
    DepthFlashState flashes_;
    bool seenBook_ = false;
    // Whether the surface was built since its size or look last changed, and the texts it drew then.
    struct DrawnTexts {
        QString caption;
        QString footer;
        bool stale = false;
    };
    bool built_ = false;
    DrawnTexts drawn_;
    std::int64_t levels_ = -1;
    QScrollArea* scroll_ = nullptr;
    Ladder* ladder_ = nullptr;
};

} // namespace veltrane
