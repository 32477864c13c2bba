#pragma once

// One trade tape: a header (the title, the market caption, the limited-coverage warning and the
// stream's status dot), the column titles and below them the rows, or "Waiting for trades" while there
// are none. With s the text scale and w × h its size, the content is max(0, w − 30·s) wide and the
// rows get what is left below 52·s. It keeps no state of its own. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneApp/book/TradeTapeRows.h"
#include "VeltraneApp/design/PaintedTextRuns.h"

namespace veltrane {

class ChartDateFormat;
class NumberFormattingPreferences;

class TradeTapeSurface : public QWidget, public WorkspaceTextScaled, public PaintedTextRuns {
    Q_OBJECT
public:
    struct Inputs {
        SharedList<Trade> trades;
        bool live = false;
        // The stream's state in words: the dot's spoken label.
        std::string status;
        std::string caption;
        std::int64_t sizeDecimals = 0;
        bool alertsLimited = false;
        SharedValue<TradeTapeRows::LinkMap> explorerURLs;
        std::string tokenSymbol;
    };

    TradeTapeSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                     std::shared_ptr<const ChartDateFormat> dates, QWidget* parent = nullptr);
    ~TradeTapeSurface() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    void setEnvironment(BookViewEnvironment environment);
    void setDates(std::shared_ptr<const ChartDateFormat> dates);

    // max(0, width − 30·s).
    double contentWidth() const;
    TradeTapeRows* rows() const { return rows_; }
    QWidget* statusDot() const;
    // Present only while alerts are limited.
    QWidget* warning() const;
    // The titles of the columns, as shown.
    QString sizeTitle() const;
    // Whether the waiting text shows instead of the rows.
    bool waiting() const { return inputs_.trades.empty(); }

    void applyWorkspaceTextScale(double scale) override;
    // The header's and the column titles' texts as the last paint drew them.
    std::vector<PaintedTextRun> paintedTextRuns() const override { return painted_; }

    static constexpr double headerHeight = 34;
    static constexpr double titlesHeight = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Dot;
    class Warning;
    void place();

    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    Inputs inputs_;
    std::vector<PaintedTextRun> painted_;
    TradeTapeRows* rows_ = nullptr;
    Dot* dot_ = nullptr;
    Warning* warning_ = nullptr;
};

} // namespace veltrane
