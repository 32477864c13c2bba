#pragma once

// The parts of the funding sheet's editor (one layout per mode) and its two balance blocks, as the
// sheet keeps them to update in place. Absent parts of the current layout are null.

#include <optional>
#include <string>

#include <QColor>
#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QToolButton;

namespace veltrane {

class Field;
class FundingAddressDisplay;
class FundingAddressField;
class FundingBrandIcon;
class FundingDetails;
class FundingIconPicker;
class FundingSummaryRow;
class SecondaryButton;
class SegmentedPicker;

// A balance line: label, the value (a small progress indicator while loading, "—" without a value),
// a refresh button; and an error line below when there is an error.
class FundingBalanceBlock final : public QWidget {
    Q_OBJECT

public:
    struct State {
        QString label;
        bool loading = false;
        std::optional<QString> value;  // "1.5 BTC"
        std::optional<QString> error;
        QColor errorColor;
        bool canRefresh = false;
        QString refreshHelp;
    };

    FundingBalanceBlock(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    void show(const State& state);

    QLabel* label() const { return label_; }
    QLabel* value() const { return value_; }
    QProgressBar* loading() const { return loading_; }
    QToolButton* refreshButton() const { return refresh_; }
    QLabel* error() const { return error_; }

private:
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QLabel* error_ = nullptr;
    QColor muted_;
    QColor text_;
};

struct FundingEditorViews {
    QWidget* root = nullptr;
    QLabel* walletNotice = nullptr;
    // Deposit
    FundingIconPicker* assetPicker = nullptr;
    FundingIconPicker* networkPicker = nullptr;
    FundingBrandIcon* networkIcon = nullptr;
    QLabel* networkName = nullptr;
    SegmentedPicker* sourcePicker = nullptr;  // "Receive into" (deposit) or "Send from" (send)
    FundingSummaryRow* minimumRow = nullptr;
    QLabel* minimumValue = nullptr;
    QLabel* gasHint = nullptr;
    SecondaryButton* documentationLink = nullptr;
    FundingAddressDisplay* sendingWallet = nullptr;
    FundingAddressDisplay* sourceWallet = nullptr;
    FundingAddressField* sourceAddress = nullptr;
    QLabel* assetHint = nullptr;
    QLabel* zcashHint = nullptr;
    FundingAddressDisplay* depositAddress = nullptr;
    QLabel* depositAddressError = nullptr;
    FundingBalanceBlock* depositBalance = nullptr;
    FundingDetails* details = nullptr;
    // Withdraw
    FundingSummaryRow* toRow = nullptr;
    FundingAddressDisplay* receivingAddress = nullptr;
    FundingBalanceBlock* withdrawBalance = nullptr;
    QLabel* withdrawalHint = nullptr;
    // Send
    QComboBox* tokenPicker = nullptr;
    QToolButton* tokenRefresh = nullptr;
    FundingAddressField* destination = nullptr;
    QLabel* sendHint = nullptr;
    // Every mode
    Field* amount = nullptr;
};

} // namespace veltrane
