#pragma once

// One individual resting order of the L4 book column. The full form (the orders list) shows the price
// and size on a full-width button that uses the price, then the owner, the order id and a copy
// control; the compact form (under an expanded level of the depth ladder) shows owner, size and copy
// control on one line over a bar of the order's share of its level.
//
// Both forms colour price and size by side, mark the account's own orders with a badge, tint every
// order of the highlighted owner, flash when the order changes while usable, and copy the owner's
// address to the clipboard. Clicks go to the caller's actions; while not usable the price and
// inspection actions are refused, while the owner and copy controls keep working. Owner addresses come
// from the provider and are shown as plain text only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/support/Decimal.h"

class QVariantAnimation;

namespace veltrane {

class L4OrderDetailButton;
class NumberFormattingPreferences;

// The surroundings a book view is drawn in.
struct BookViewEnvironment {
    ColorScheme scheme = ColorScheme::light;
    ColorSchemeContrast contrast = ColorSchemeContrast::standard;
    double scale = 1;
    // The accessibility setting that asks for less motion: no flashes.
    bool reduceMotion = false;
    // The window is the active one: flashes play and the L4 orders are read only then.
    bool active = true;

    bool operator==(const BookViewEnvironment&) const = default;
};

class L4InlineOrderRow : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Inputs {
        L4Order order;
        bool quoteUnits = false;
        bool usable = true;
        std::int64_t sizeDecimals = 8;
        std::optional<std::string> selectedWallet;
        bool isAccountOrder = false;
        std::optional<Decimal> levelTotal;
        bool compact = false;
    };
    struct Actions {
        std::function<void()> onPrice;
        // Empty: the row offers no inspection.
        std::function<void()> onInspectOrders;
        // Empty: the owner is plain text.
        std::function<void(const std::string&)> onSelectWallet;
    };
    // What an entry of the row's context menu does.
    enum class MenuCommand { usePrice, viewAllAtPrice };
    // One entry of the row's context menu.
    struct MenuEntry {
        QString text;
        bool enabled = false;
        std::function<void()> action;
        MenuCommand command = MenuCommand::usePrice;
    };

    L4InlineOrderRow(Inputs inputs, Actions actions, BookViewEnvironment environment,
                     const NumberFormattingPreferences& numbers, QWidget* parent = nullptr);
    ~L4InlineOrderRow() override;

    // The next redraw's inputs: a changed order flashes while usable, a changed owner forgets the copy.
    void setInputs(Inputs inputs, Actions actions);
    void setEnvironment(BookViewEnvironment environment);
    const Inputs& inputs() const { return inputs_; }

    bool copied() const { return copied_; }
    double flashOpacity() const { return flashOpacity_; }
    // The context menu's entries, in order.
    std::vector<MenuEntry> menuEntries() const;
    // Runs the command's entry as the row shows it now; nothing while the entry is off.
    void runMenuCommand(MenuCommand command) const;
    // The row of the order `oid` that `scope` is or holds as a direct child; null when there is none
    // (or `scope` is gone). A menu left open looks its order up again this way when an entry is chosen.
    static L4InlineOrderRow* find(const QWidget* scope, std::uint64_t oid);
    // The named accessibility action "View all orders at this price".
    void viewAllAtPrice();
    // Copies the owner's address (what the copy control does).
    void copyOwner();

    QWidget* priceLine() const;
    L4OrderDetailButton* ownerButton() const { return owner_; }
    L4OrderDetailButton* copyButton() const { return copy_; }
    // The tooltip shown at a point of the row.
    QString toolTipAt(const QPoint& point) const;

    // Texts and values of a row.
    static QString sizeText(const L4Order& order, bool quoteUnits, std::int64_t sizeDecimals,
                            const NumberFormattingPreferences& numbers);
    static QString priceText(const L4Order& order, const NumberFormattingPreferences& numbers);
    static std::optional<double> share(const L4Order& order, const std::optional<Decimal>& levelTotal);
    static QString sizeHelp(const L4Order& order, const std::optional<Decimal>& levelTotal,
                            const NumberFormattingPreferences& numbers);
    static QString orderDetails(const L4Order& order);
    static QString shortAddress(const std::string& address);
    // The opacity of the side colour behind the row: the highlighted owner's orders stand out.
    static double tintOpacity(const std::optional<std::string>& selectedWallet, const std::string& owner);
    // Points at 100 % text size.
    static constexpr double fullHeight = 44;
    static constexpr double compactHeight = 30;
    static constexpr double horizontalInset = 15;

    void applyWorkspaceTextScale(double scale) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    class PriceLine;

    void rebuild();
    void relayout();
    void flash();
    bool ownerSelected() const;
    QColor sideColor() const;

    Inputs inputs_;
    Actions actions_;
    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    bool copied_ = false;
    double flashOpacity_ = 0;
    QVariantAnimation* flashAnimation_ = nullptr;
    PriceLine* priceLine_ = nullptr;
    L4OrderDetailButton* owner_ = nullptr;
    L4OrderDetailButton* copy_ = nullptr;
    // Painted parts, in the row's coordinates.
    QRectF ownerText_;
    QRectF badge_;
    QRectF size_;
    QRectF oid_;
    std::string describedOwner_;
    bool describedSelectable_ = false;
};

} // namespace veltrane
