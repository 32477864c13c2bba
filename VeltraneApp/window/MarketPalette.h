#pragma once

// The market palette: the command overlay that switches the selected market from the keyboard. A
// search field, a ranked list of at most 40 markets with price, 24-hour change, volume, open interest
// and funding, a favourite star per row, and a footer with key hints and the size of the catalog.
// Every opening is a new palette: empty query, first row highlighted. The list is searched afresh
// from the query and the catalog of the moment whenever either changes; rows are kept and refilled,
// never rebuilt per keystroke. Choosing (Return, a click, "Open market", a screen reader's press of
// the result) selects the market through the workspace, which closes the overlay. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Market.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace veltrane {

class MarketPaletteRow;
class NumberFormattingPreferences;
class QuietButton;
class Workspace;

// The texts of one result row; "—" stands for a missing value.
struct MarketPaletteFigures {
    std::string price;
    std::string change;
    // The change is drawn in the rise colour (also without a context), else in the fall colour.
    bool rises = true;
    std::string volume;
    std::string openInterest;
    std::string funding;
    bool operator==(const MarketPaletteFigures&) const = default;
};

class MarketPalette : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr std::size_t kMaximumRows = 40;

    MarketPalette(Workspace& workspace, const NumberFormattingPreferences& numbers, ColorScheme scheme,
                  ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    ~MarketPalette() override;

    // The figures of a market's row with its asset context (none when the catalog has none).
    static MarketPaletteFigures figures(const Market& market, const AssetContext* context,
                                        const NumberFormattingPreferences& numbers);
    // The list's height: rows × 64 held within 100...400, times the text scale.
    static double listHeight(std::size_t rows, double scale);
    static QColor riseColor(ColorScheme scheme);
    static QColor fallColor(ColorScheme scheme);
    static QColor warningColor(ColorScheme scheme);

    // The search over the whole catalog for the current query, cut to the first 40.
    std::vector<Market> results() const;
    const QString& query() const { return query_; }
    std::size_t index() const { return index_; }
    // Selects the highlighted market; nothing when no row is highlighted.
    void choose();

    QLineEdit* field() const { return field_; }
    QScrollArea* list() const { return list_; }
    QLabel* footerCount() const { return count_; }
    QLabel* emptyText() const { return empty_; }
    // The visible rows, in order.
    std::vector<MarketPaletteRow*> rows() const;

    void applyWorkspaceTextScale(double scale) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // Refills the rows from a fresh search; resets the highlight when the listed coins changed.
    void refresh();
    void setIndex(std::size_t index);
    void scrollToRow(std::size_t row);

    Workspace& workspace_;
    const NumberFormattingPreferences& numbers_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    QString query_;
    std::size_t index_ = 0;
    std::vector<std::string> shownCoins_;
    QLineEdit* field_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* listContent_ = nullptr;
    std::vector<MarketPaletteRow*> rows_;
    QLabel* empty_ = nullptr;
    QLabel* warning_ = nullptr;
    QuietButton* retry_ = nullptr;
    QLabel* count_ = nullptr;
    std::vector<TaskHandle> reloads_;
};

// One result row: the favourite star and the market button with its figures. A screen reader sees
// a list item named by the market, whose press opens it, holding the star's button.
class MarketPaletteRow : public QWidget {
    Q_OBJECT

public:
    MarketPaletteRow(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                     QWidget* parent = nullptr);

    void fill(const Market& market, const MarketPaletteFigures& figures, bool favorite, bool highlighted);
    const Market& market() const { return market_; }
    bool highlighted() const { return highlighted_; }
    QWidget* star() const { return star_; }
    QWidget* button() const { return button_; }
    QLabel* title() const { return title_; }
    QLabel* price() const { return price_; }
    QLabel* change() const { return change_; }
    QLabel* volume() const { return volume_; }
    QLabel* openInterest() const { return openInterest_; }
    QLabel* funding() const { return funding_; }
    // Opens the row's market, as a click on it does.
    void open();
    // The context menu's two entries, as shown for this row now.
    QStringList menuEntries() const;
    // Runs a context-menu entry by its position.
    void runMenuEntry(int position);

private:
    Workspace& workspace_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    Market market_;
    bool favorite_ = false;
    bool highlighted_ = false;
    QWidget* star_ = nullptr;
    QWidget* button_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* badges_ = nullptr;
    QLabel* price_ = nullptr;
    QLabel* change_ = nullptr;
    QLabel* volume_ = nullptr;
    QLabel* openInterest_ = nullptr;
    QLabel* funding_ = nullptr;
};

} // namespace veltrane
