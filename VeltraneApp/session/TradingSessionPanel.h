#pragma once

// The panel in which the user manages the trading session of the connected wallet: whose session it
// is and in which state, when its authorisation expires, and every action the user can take (choose
// a duration and enable or renew trading, approve or cancel a prepared approval, lock and unlock the
// local session, revoke it at the venue, check a registration or a revocation). It holds no session
// logic: everything it shows is the service's published state, drawn again whenever the service
// changes; every control calls one service operation (the long ones as the service's managed
// operation), so a press never waits. Only the expiry line redraws by time, on its own 30 s timer.
// Texts that come from outside (the service's detail) are plain text. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/signing/SessionApproval.h"

class QTimer;

namespace veltrane {

class Clock;
class TradingSessionService;

class TradingSessionPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    // The expiry line's schedule.
    static constexpr int kExpiryInterval = 30'000;
    static constexpr double kDetailsHeight = 220;

    // The panel's three colours of state (sRGB, by scheme).
    static QColor green(ColorScheme scheme);
    static QColor amber(ColorScheme scheme);
    static QColor red(ColorScheme scheme);

    // `ownerAddress` is shown in the status row (else the authority's owner); `onEnableTrading`, when
    // set, is what the primary button does while no authority exists. `clock` (the system's when null)
    // tells the expiry line whether its instant has passed.
    TradingSessionPanel(TradingSessionService& service, bool showsHeading, std::optional<std::string> ownerAddress,
                        std::function<void()> onEnableTrading, ColorScheme scheme, ColorSchemeContrast contrast,
                        double scale, std::shared_ptr<Clock> clock = nullptr, QWidget* parent = nullptr);
    ~TradingSessionPanel() override;

    // The badge's text and colour for the service's state.
    static std::string badgeText(const TradingSessionService& service);
    static QColor statusColor(const TradingSessionService& service, ColorScheme scheme);
    // The typed data of an approval as the details box shows it: pretty-printed JSON with sorted keys
    // and plain slashes; empty when it cannot be written.
    static std::string authorizationData(const SessionApproval& approval);

    bool authorizationDetailsExpanded() const { return detailsExpanded_; }
    QTimer* expiryTimer() const { return expiryTimer_; }
    // A part of the panel by its object name.
    QWidget* part(const QString& name) const;

    // Draws the panel again from the service (done on each change it announces).
    void refresh();
    // Redraws the expiry line for the time now (the timer's work).
    void refreshExpiry();

    void applyWorkspaceTextScale(double scale) override;

private:
    QWidget* buildStatusRow();
    QWidget* buildApprovalSection(const SessionApproval& preview);
    QWidget* buildAuthoritySection(const SessionApproval& authority);
    QWidget* buildRevocationCheck();
    QWidget* buildSessionControls();
    QWidget* buildPrimaryButton();
    QWidget* buildLockAndRevokeRow();
    QWidget* buildExpiryLine(std::uint64_t validUntil);
    bool walletConnected() const;
    std::uint64_t now() const;

    TradingSessionService& service_;
    bool showsHeading_;
    std::optional<std::string> ownerAddress_;
    std::function<void()> onEnableTrading_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    std::shared_ptr<Clock> clock_;
    bool detailsExpanded_ = true;
    std::optional<boost::uuids::uuid> shownPreview_;
    QWidget* content_ = nullptr;
    QTimer* expiryTimer_ = nullptr;
};

} // namespace veltrane
