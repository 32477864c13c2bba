#pragma once

// The order-inspection sheet: one page at a time of the individual orders resting at one price level
// of the L4 book (order id, owner address, size), with a side and price the user may change, paging
// forward and back, and a line that says why the orders cannot be read.
//
// L4OrderInspectionView is the owner: it makes the inspection model with its loader (the market data
// service's order inspection), works out the content's inputs from the pieces it is made with at
// every redraw, refreshes once when first shown, and tells the model when the book's context changes,
// when the book becomes unreadable and when the sheet goes away. L4OrderInspectionContent is the
// sheet's layout, 620 points wide; the sheet's host (the workspace window's presentation) places it.
// Owner addresses come from the provider and are shown as plain text. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/book/BookPieces.h"
#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneApp/book/L4OrderInspectionModel.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/Market.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;

namespace veltrane {

class BookSymbolButton;
class QuietButton;
class SecondaryButton;
class SegmentedPicker;

// The wallet column's cell: the address and a button that copies it.
class InspectionWalletCell : public QWidget {
    Q_OBJECT
public:
    InspectionWalletCell(const std::string& address, BookViewEnvironment environment, QWidget* parent = nullptr);

    const std::string& address() const { return address_; }
    // Another order's address forgets the copy.
    void setAddress(const std::string& address);
    bool copied() const { return copied_; }
    void copy();
    QLabel* addressLabel() const { return label_; }
    BookSymbolButton* copyButton() const { return button_; }

private:
    void refresh();

    std::string address_;
    bool copied_ = false;
    QLabel* label_ = nullptr;
    BookSymbolButton* button_ = nullptr;
};

class L4OrderInspectionContent : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        NetworkEnvironment environment = NetworkEnvironment::mainnet;
        std::string unit;
        std::int64_t sizeDecimals = 8;
        bool canRead = false;
        bool contextCurrent = false;
        bool canClose = true;
    };

    // `model` and `numbers` must outlive the content. Its operations run on `main`.
    L4OrderInspectionContent(L4OrderInspectionModel& model, BookViewEnvironment environment,
                             const NumberFormattingPreferences& numbers, boost::asio::any_io_executor main,
                             QWidget* parent = nullptr);
    ~L4OrderInspectionContent() override;

    void setInputs(Inputs inputs, std::function<void()> onClose);
    const Inputs& inputs() const { return inputs_; }
    // Draws the model's state.
    void refresh();

    // The line under the result, empty when there is none.
    QString issueText() const;

    // Points at 100 % text size (the table's column widths are not scaled).
    static constexpr double sheetWidth = 620;
    static constexpr double inset = 24;
    static constexpr double pickerWidth = 140;
    static constexpr double tableHeight = 240;
    static constexpr double placeholderHeight = 220;

    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QuietButton* closeButton() const { return close_; }
    SegmentedPicker* sidePicker() const { return side_; }
    QLineEdit* priceField() const { return price_; }
    SecondaryButton* refreshButton() const { return refresh_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* summarySide() const { return summarySide_; }
    QLabel* summaryLevel() const { return summaryLevel_; }
    QLabel* snapshotLine() const { return snapshot_; }
    QTableWidget* table() const { return table_; }
    QLabel* emptyPage() const { return empty_; }
    QLabel* issueLine() const { return issue_; }
    SecondaryButton* previousButton() const { return previous_; }
    QLabel* pageSummary() const { return pageSummary_; }
    QProgressBar* progress() const { return progress_; }
    SecondaryButton* nextButton() const { return next_; }
    QLabel* footnote() const { return footnote_; }
    InspectionWalletCell* walletCell(int row) const;

    enum class Step { refresh, previous, next };
    // Starts one of the model's operations on the main thread; the content neither keeps nor cancels it.
    void start(Step step);

private:

    L4OrderInspectionModel& model_;
    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    boost::asio::any_io_executor main_;
    Inputs inputs_;
    std::function<void()> onClose_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QuietButton* close_ = nullptr;
    QWidget* query_ = nullptr;
    SegmentedPicker* side_ = nullptr;
    QLineEdit* price_ = nullptr;
    SecondaryButton* refresh_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* summarySide_ = nullptr;
    QLabel* summaryLevel_ = nullptr;
    QLabel* snapshot_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* issue_ = nullptr;
    SecondaryButton* previous_ = nullptr;
    QLabel* pageSummary_ = nullptr;
    QProgressBar* progress_ = nullptr;
    SecondaryButton* next_ = nullptr;
    QLabel* footnote_ = nullptr;
};

class L4OrderInspectionView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        BookViewEnvironment environment;
        // Where the model's reads run: the main thread's executor when empty.
        boost::asio::any_io_executor main;
        // Where the model announces its changes: FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
    };

    // `numbers` and the pieces must outlive the view.
    L4OrderInspectionView(const BookPieces& pieces, L4OrderInspectionTarget target,
                          const NumberFormattingPreferences& numbers, Options options, QWidget* parent = nullptr);
    ~L4OrderInspectionView() override;

    const L4OrderInspectionTarget& target() const { return target_; }
    L4OrderInspectionModel& model() const { return *model_; }
    L4OrderInspectionContent* content() const { return content_; }

    // The market of the target: the catalog's market of its coin, else the selected market when coin and
    // asset id agree.
    std::optional<Market> market() const;
    // Works the inputs out again and tells the model of a changed context or an unreadable book.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    BookPieces pieces_;
    const L4OrderInspectionTarget target_;
    Options options_;
    std::unique_ptr<L4OrderInspectionModel> model_;
    L4OrderInspectionContent* content_ = nullptr;
    bool shown_ = false;
    bool lastContextCurrent_ = false;
    bool lastCanRead_ = false;
    struct Opening;
    std::unique_ptr<Opening> opening_;
};

} // namespace veltrane
