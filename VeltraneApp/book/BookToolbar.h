#pragma once

// The thin bar at the top of the order-book column: on the left the price-grouping menu (each
// grouping shown as the price step it gives for the market at the reference price), on the right the
// button that switches sizes and totals between the base token and the quote currency. It holds no
// state: the owner passes everything in and receives the user's choices through two callbacks.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OrderBook.h"

class QMenu;

namespace veltrane {

class BookSymbolButton;

class BookToolbar : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<Market> market;
        std::optional<OrderBook> book;
        std::optional<double> mark;
        BookGrouping grouping = BookGrouping::full;
        bool quoteUnits = false;
        std::string caption;
        bool allowsGrouping = true;
    };
    struct Actions {
        std::function<void(BookGrouping)> onGrouping;
        std::function<void()> onToggleUnit;
    };

    BookToolbar(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                QWidget* parent = nullptr);
    ~BookToolbar() override;

    void setInputs(Inputs inputs, Actions actions);
    void setEnvironment(BookViewEnvironment environment);

    // The price the steps are measured at: the mark, else the best bid, else (without any bid) the best
    // ask; none without a book. A best bid that does not read as a number gives none.
    static std::optional<double> referencePrice(const std::optional<OrderBook>& book, std::optional<double> mark);
    static std::string unitText(const std::optional<Market>& market, bool quoteUnits);
    // The grouping's step at the price for the market, or "Auto" when there is none.
    static QString stepText(BookGrouping grouping, const std::optional<Market>& market, std::optional<double> price,
                            const NumberFormattingPreferences& numbers);
    // The menu's groupings: `full` alone without a price or market; otherwise each grouping whose step
    // exists and differs from the steps of those listed before it.
    static std::vector<BookGrouping> options(std::optional<double> price, const std::optional<Market>& market);

    QWidget* groupingButton() const;
    QMenu* groupingMenu() const { return menu_; }
    QWidget* unitButton() const;
    QString groupingLabel() const;
    QString unitLabel() const;

    static constexpr double barHeight = 31;

    void applyWorkspaceTextScale(double scale) override;

private:
    void rebuild();
    void refreshControls();

    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    Inputs inputs_;
    Actions actions_;
    BookSymbolButton* grouping_ = nullptr;
    BookSymbolButton* unit_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<std::pair<BookGrouping, QString>> shownOptions_;
    std::optional<BookGrouping> shownGrouping_;
    QString shownTip_;
};

} // namespace veltrane
