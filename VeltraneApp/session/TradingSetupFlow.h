#pragma once

// Enabling trading as one guided run of two steps: the API-wallet step (the session's agent key is
// checked, resumed, or prepared and approved by the wallet) and then the builder-fee step (the app's
// fee limit approved by the wallet, when the session service has a fee service). It holds no signing
// of its own: it drives the trading-session service and publishes each step's progress for the
// enable-trading sheet.
//
// A main-thread object. A run is a task of its own; every suspension of the run is followed by a check
// that its token, its wallet connection and the unlocked device still hold, so a run that was reset,
// replaced or overtaken by a wallet change never writes its state again. A cancelled caller of
// `enable()` cancels the run.

#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class TradingSessionService;
class TradingSessionWallet;

class TradingSetupFlow final : public ChangeNotifier, public WorkspaceTradingSetup {
    Q_OBJECT

public:
    struct Options {
        // Where runs execute; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
    };

    // The session and the wallet outlive the flow.
    TradingSetupFlow(TradingSessionService& session, const TradingSessionWallet& wallet, Options options);
    ~TradingSetupFlow() override;

    TradingSessionService& session() const { return session_; }

    Step apiStep() const override { return *apiStep_; }
    Step feeStep() const override { return *feeStep_; }
    bool busy() const override { return *busy_; }
    bool completed() const override { return *completed_; }
    bool checkingApproval() const override { return *checkingApproval_; }
    std::optional<std::string> detail() const override { return *detail_; }

    // Starts a run unless the flow or the session is busy, the flow completed, the device is locked, a
    // revocation is pending or being prepared, or no wallet is connected; returns when it ended.
    Task<void> enable() override;
    // Abandons the run; false (and nothing changes) while an approval is being posted.
    bool cancel() override;
    // Abandons any run and resets every published value.
    void clearOperation() override;

private:
    Task<void> runEnable(boost::uuids::uuid token, WalletConnection connection);
    Task<bool> enableAPI(boost::uuids::uuid token, WalletConnection connection);
    bool current(const boost::uuids::uuid& token, const WalletConnection& connection);
    void fail(const std::string& text, bool fee);
    bool feeReady() const;

    TradingSessionService& session_;
    const TradingSessionWallet& wallet_;
    boost::asio::any_io_executor main_;

    Published<Step> apiStep_{*this, Step::pending};
    Published<Step> feeStep_{*this, Step::pending};
    Published<bool> busy_{*this, false};
    Published<bool> completed_{*this, false};
    Published<bool> checkingApproval_{*this, false};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    boost::uuids::uuid operation_;
    std::optional<TaskHandle> activationTask_;
    bool restoredAPI_ = false;
    // Ends with the flow: runs check it before touching the flow again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
