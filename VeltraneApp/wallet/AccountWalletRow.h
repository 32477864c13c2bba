#pragma once

// One line of the account menu for one account wallet: the selection button (active mark, short
// address, read-only tag), the copy button, the trading authorisation's expiry (drawn again every 30
// seconds from the time the row was built) and the disconnect button. The row calls no service: the
// menu hands it its selection and disconnection; copying writes the system clipboard, and the copy
// button keeps its checkmark for the row's life. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"

class QLabel;
class QTimer;

namespace veltrane {

class Clock;
class QuietButton;
class SymbolImage;

class AccountWalletRow : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr int kTickMilliseconds = 30'000;

    struct Inputs {
        WalletService::AccountWallet entry;
        bool isActive = false;
        TradingAuthorizationExpiry expiry;
        bool operationsEnabled = true;
        std::function<void()> select;
        std::function<void()> disconnect;
        // The copy state of the same entry's row before the menu drew it again (false for a new one).
        bool copied = false;
    };

    // `clock` gives the timeline's instants (the system's when null).
    AccountWalletRow(Inputs inputs, std::shared_ptr<Clock> clock, ColorScheme scheme, ColorSchemeContrast contrast,
                     double scale, QWidget* parent = nullptr);

    // "0x" and four hex digits, "…", the last four.
    static QString shortAddress(const std::string& address);

    const Inputs& inputs() const { return inputs_; }
    bool copied() const { return copied_; }
    QuietButton* selectionButton() const { return select_; }
    QuietButton* copyButton() const { return copy_; }
    QuietButton* disconnectButton() const { return disconnect_; }
    SymbolImage* copySymbol() const { return copySymbol_; }
    SymbolImage* activeMark() const { return mark_; }
    QLabel* addressLabel() const { return address_; }
    QLabel* readOnlyTag() const { return readOnly_; }
    QLabel* expiryLabel() const { return expiry_; }
    QTimer* timeline() const { return timeline_; }
    // The instant the expiry was last drawn for, in milliseconds since 1970.
    std::uint64_t drawnAt() const { return drawnAt_; }

    // What the timeline does every 30 seconds: the expiry's text and colour for now.
    void tick();
    void applyWorkspaceTextScale(double scale) override;

private:
    void copyAddress();
    void applyFonts(double scale);

    Inputs inputs_;
    std::shared_ptr<Clock> clock_;
    Palette colors_;
    bool copied_ = false;
    std::uint64_t drawnAt_ = 0;
    WorkspaceHStack* stack_;
    QuietButton* select_;
    SymbolImage* mark_;
    QLabel* address_;
    QLabel* readOnly_ = nullptr;
    QuietButton* copy_;
    SymbolImage* copySymbol_;
    QLabel* expiry_;
    QuietButton* disconnect_;
    SymbolImage* disconnectSymbol_;
    QTimer* timeline_;
};

} // namespace veltrane
