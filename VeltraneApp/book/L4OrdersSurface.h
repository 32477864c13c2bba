#pragma once

// The orders mode of the L4 book column: the best individual resting orders of each side around the
// spread, one full order row per order (asks above the spread, nearest last; bids below, nearest
// first), with a header, a spread line and a footer, or a message while nothing can be listed. It
// owns no data: the owner hands it everything at every redraw. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/venue/Market.h"

class QLabel;

namespace veltrane {

class L4OrdersSurface : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<Market> market;
        std::optional<L4VisibleOrdersSnapshot> snapshot;
        std::int64_t limit = 0;
        bool quoteUnits = false;
        bool usable = false;
        std::optional<std::string> statusDetail;
        std::optional<std::string> selectedWallet;
        std::set<std::uint64_t> accountOrderIDs;
    };
    struct Actions {
        std::function<void(const std::string&)> onPrice;
        // Empty: rows offer no inspection.
        std::function<void(const L4Order&)> onInspectOrders;
        // Empty: owners are plain text.
        std::function<void(const std::string&)> onSelectWallet;
    };

    L4OrdersSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                    QWidget* parent = nullptr);
    ~L4OrdersSurface() override;

    void setInputs(Inputs inputs, Actions actions);
    void setEnvironment(BookViewEnvironment environment);
    const Inputs& inputs() const { return inputs_; }

    QString unit() const;
    QString headerSizeText() const;
    QString spreadText() const;
    // The message shown in place of the orders; empty while orders are listed.
    QString message() const;
    bool messageIsWarning() const;
    QString footerSummary() const;
    bool footerShowsStale() const;
    // The rows top to bottom; the spread line sits after `asksShown` of them.
    std::vector<L4InlineOrderRow*> rows() const;
    std::size_t asksShown() const { return asksShown_; }

    void applyWorkspaceTextScale(double scale) override;

    static constexpr double headerHeight = 18;
    static constexpr double spreadHeight = 28;
    static constexpr double footerHeight = 22;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    void relayout();
    bool showsOrders() const;

    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    Inputs inputs_;
    Actions actions_;
    std::map<std::uint64_t, L4InlineOrderRow*> byID_;
    std::vector<L4InlineOrderRow*> order_;
    std::size_t asksShown_ = 0;
    QLabel* message_ = nullptr;
    double spreadTop_ = 0;
};

} // namespace veltrane
