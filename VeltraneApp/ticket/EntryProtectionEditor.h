#pragma once

// The entry take-profit/stop-loss editor of the ticket: per row a trigger price field and a gain (or
// loss) field in percent or dollars, each filling in the other. The prices are the workspace's; the
// editor writes them through the setters it is given. While the gain field has focus it keeps exactly
// what was typed; otherwise it shows the gain of the current price. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/design/EntryProtection.h"
#include "VeltraneCore/venue/Market.h"

class QLineEdit;
class QToolButton;

namespace veltrane {

class Field;

// What the editor is drawn from; its host hands a new one on every change.
struct EntryProtectionInputs {
    std::string takeProfit;
    std::string stopLoss;
    EntryProtectionUnit unit = EntryProtectionUnit::percent;
    std::optional<Market> market;
    EntryProtectionCalculation calculation;
    bool operator==(const EntryProtectionInputs&) const = default;
};

class EntryProtectionRow : public QWidget {
    Q_OBJECT
public:
    EntryProtectionRow(bool takeProfit, const Palette& colors, double scale, ScaledFonts& fonts, QWidget* parent);

    bool takeProfit() const { return takeProfit_; }
    Field* priceField() const { return price_; }
    QLineEdit* gainField() const { return gain_; }
    QToolButton* unitMenu() const { return unit_; }
    const std::string& gainInput() const { return gainInput_; }
    bool gainFocused() const { return gainFocused_; }
    // The gain of the current price as shown; empty without one.
    std::string formattedGain() const;

    // Writes the trigger price for a typed gain (the host stores it).
    std::function<void(std::string)> onPrice;
    std::function<void(EntryProtectionUnit)> onUnit;

    void update(const std::string& price, const EntryProtectionInputs& inputs);
    void updatePrice(const std::string& gainText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resetGainInput();
    void show(const std::string& text);

    bool takeProfit_;
    Palette colors_;
    std::string price_text_;
    EntryProtectionInputs inputs_;
    std::string gainInput_;
    bool gainFocused_ = false;
    bool shown_ = false;
    Field* price_;
    QLineEdit* gain_;
    QToolButton* unit_;
};

class EntryProtectionEditor : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    EntryProtectionEditor(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    void setInputs(const EntryProtectionInputs& inputs);
    EntryProtectionRow* takeProfitRow() const { return takeProfit_; }
    EntryProtectionRow* stopLossRow() const { return stopLoss_; }

    std::function<void(std::string)> onTakeProfit;
    std::function<void(std::string)> onStopLoss;
    std::function<void(EntryProtectionUnit)> onUnit;

    void applyWorkspaceTextScale(double scale) override;

private:
    ScaledFonts fonts_;
    EntryProtectionRow* takeProfit_;
    EntryProtectionRow* stopLoss_;
};

} // namespace veltrane
