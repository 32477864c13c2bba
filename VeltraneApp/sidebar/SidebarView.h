#pragma once

// The market list column of the workspace window: the "Markets" caption with the button that opens
// the market palette, the Favorites and Markets items, the search field (it filters this list only),
// the "Last account snapshot" caption of a stale positions list, the list of the current scope with
// its empty-list text (and, in Favorites, the zone that takes markets to the end), and the button
// that asks for an account to watch. It keeps only the search text; everything else it reads from
// the pieces it is made with and changes through them. Main thread only.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/workspace/SidebarPieces.h"

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace veltrane {

class Clock;
class NumberFormattingPreferences;
class QuietButton;
class SectionCaption;
class SidebarListView;
class SidebarNavigationItem;
class SymbolImage;

class SidebarView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    SidebarView(const SidebarPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
                ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    ~SidebarView() override;

    // The sidebar's background, fixed per scheme.
    static QColor background(ColorScheme scheme);

    SectionCaption* caption() const { return caption_; }
    QuietButton* findButton() const { return find_; }
    const std::vector<SidebarNavigationItem*>& scopeItems() const { return items_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* staleCaption() const { return stale_; }
    SidebarListView* list() const { return list_; }
    QuietButton* watchButton() const { return watch_; }
    // The empty-list text shown now; none while markets are listed.
    std::optional<QString> emptyMessage() const { return emptyMessage_; }

    void setReduceMotion(bool reduceMotion);
    void applyWorkspaceTextScale(double scale) override;

    // Reads the workspace again (it does so on every change it announces).
    void follow();

private:
    void applyScale();

    SidebarPieces pieces_;
    NumberFormattingPreferences& numbers_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    std::optional<QString> emptyMessage_;
    std::optional<std::vector<std::string>> shownOrder_;
    // What the shown list was computed from: a publication of new prices alone repaints the rows
    // without computing the list again.
    struct ListInputs {
        SidebarScope scope;
        SharedList<Market> catalog;
        std::set<std::string> favorites;
        std::vector<std::string> favoriteOrder;
        std::vector<std::string> recent;
        std::vector<Position> positions;
        SharedList<OpenOrder> orders;
        std::string query;
        bool watching;
        bool operator==(const ListInputs&) const = default;
    };
    std::optional<ListInputs> shownInputs_;

    QHBoxLayout* header_ = nullptr;
    SectionCaption* caption_ = nullptr;
    QuietButton* find_ = nullptr;
    SymbolImage* plus_ = nullptr;
    std::vector<SidebarNavigationItem*> items_;
    QVBoxLayout* itemsLayout_ = nullptr;
    QHBoxLayout* searchRow_ = nullptr;
    SymbolImage* magnifier_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* stale_ = nullptr;
    QVBoxLayout* staleLayout_ = nullptr;
    SidebarListView* list_ = nullptr;
    QuietButton* watch_ = nullptr;
    QHBoxLayout* watchLayout_ = nullptr;
};

} // namespace veltrane
