#pragma once

// Keeps the connected wallet's approval of the app's builder fee in step with the configured fee, and
// gates trading on it. It reads the approved maximum from the venue on demand (never polled; concurrent
// reads for one connection share one request), has the wallet sign an approval and posts it when the
// maximum is below the fee, refuses trading while the approval does not cover the fee, and checks that
// an order action about to be signed with the trading-session key carries exactly the configured
// builder entry.
//
// Fees, limits and maxima are whole tenths of a basis point (1000 = 1 %). Confined to the main thread:
// the operations and their tasks run there and interleave only at awaits. Every operation carries the
// context token (`operation`) and the wallet connection it started with, and checks both after each
// await: a wallet change or a cancelled authorization makes every running read and approval change
// nothing more. Once an approval has been posted (or its posting failed in a way that may have reached
// the venue), no new one is signed until a read shows a covering maximum or the wallet changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/signing/BuilderFeeApproval.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class TypedDataSigner;
class VeltraneAPI;
class WorkspaceWallet;

class BuilderFeeService final : public ChangeNotifier {
    Q_OBJECT

public:
    enum class State { idle, checking, required, approving, submitting, unverified, ready, unavailable };

    // The service's reach into the venue and the wallet; each runs on the main thread.
    struct Operations {
        // The venue's approved maximum for the owner and builder (addresses), as its JSON reply.
        std::function<Task<JSONValue>(std::string owner, std::string builder)> readApproval;
        // Whether the builder account may be approved.
        std::function<Task<bool>(std::string builder)> eligibleBuilder;
        // The connected wallet's signature of the approval's typed data.
        std::function<Task<WalletSignature>(BuilderFeeApproval approval, WalletConnection connection)> signApproval;
        // Posts a signed request body to the venue's exchange endpoint; its reply.
        std::function<Task<JSONValue>(std::string body)> postApproval;

        // The venue client's "maxBuilderFee" read and exchange post, the builder's eligibility from its
        // account value and mode, and the signature of `signer`.
        static Operations venue(std::shared_ptr<VeltraneAPI> api, std::shared_ptr<TypedDataSigner> signer);
    };

    struct Options {
        // The main thread's executor, where the shared read runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The wall clock of nonces and their freshness; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Where the service's changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
    };

    // The most milliseconds between an approval's nonce time and the test before it is posted.
    static constexpr std::int64_t kFreshMilliseconds = 119'999;

    // `fee` absent means the configuration is invalid: nothing is ever ready. The wallet must outlive
    // the service.
    BuilderFeeService(std::optional<BuilderFee> fee, NetworkEnvironment environment, WorkspaceWallet& wallet,
                      Operations operations);
    BuilderFeeService(std::optional<BuilderFee> fee, NetworkEnvironment environment, WorkspaceWallet& wallet,
                      Operations operations, Options options);
    ~BuilderFeeService() override;
    BuilderFeeService(const BuilderFeeService&) = delete;
    BuilderFeeService& operator=(const BuilderFeeService&) = delete;

    const std::optional<BuilderFee>& fee() const { return fee_; }
    NetworkEnvironment environment() const { return environment_; }

    // MARK: Published

    State state() const { return *state_; }
    // The approved maximum last read for `verifiedConnection` (0...1000).
    const std::optional<std::int64_t>& approvedLimit() const { return *approvedLimit_; }
    const std::optional<WalletConnection>& verifiedConnection() const { return *verifiedConnection_; }
    const std::optional<std::string>& detail() const { return *detail_; }
    bool authorizing() const { return *authorizing_; }
    bool checking() const { return *checking_; }

    // MARK: Operations

    // Whether trading may proceed for this connection: a fee is configured, the connection is the one
    // verified, the state is ready (or a re-read is running) and the approved maximum covers the fee.
    bool ready(const std::optional<WalletConnection>& connection) const;
    // Forgets everything verified and cancels the running read.
    void walletChanged();
    // Re-reads the approved maximum for the wallet's connection (not during an approval run).
    Task<void> refresh();
    // Reads the approved maximum and, when it is below the fee, has the wallet sign an approval and
    // posts it; whether the maximum covers the fee at the end. Never throws.
    Task<bool> authorizeIfNeeded();
    // Abandons the running read or approval; nothing while the approval is being posted.
    void cancelAuthorization();
    // Requires the owner (the wallet's address, letter case included) to have approved the fee.
    Task<void> validateForTrading(std::string owner);
    // Requires an order action to end with exactly the configured builder entry (or carry none when no
    // order is charged), then validateForTrading. Other actions pass untested.
    Task<void> validateOrderAction(WireValue action, std::string owner);

    static std::string_view rawValue(State state);

private:
    friend struct BuilderFeeServiceTestAccess;

    struct Read;
    struct Run;

    static Task<std::int64_t> limit(QPointer<BuilderFeeService> weak, WalletConnection connection);
    static Task<void> refreshTask(QPointer<BuilderFeeService> weak);
    static Task<bool> authorizeTask(QPointer<BuilderFeeService> weak);
    static Task<bool> authorizeSteps(QPointer<BuilderFeeService> weak, Run& run);
    static Task<void> validateForTradingTask(QPointer<BuilderFeeService> weak, std::string owner);
    static Task<void> validateOrderActionTask(QPointer<BuilderFeeService> weak, WireValue action, std::string owner);
    static Task<std::int64_t> readLimit(Operations operations, std::string owner, std::string builder);

    // The context check: the token is still `operation` and the wallet's connection is this one.
    bool current(const boost::uuids::uuid& token, const WalletConnection& connection) const;
    void setVerifiedConnection(std::optional<WalletConnection> connection);
    void stopRead();

    const std::optional<BuilderFee> fee_;
    const NetworkEnvironment environment_;
    WorkspaceWallet& wallet_;
    const Operations operations_;
    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;

    Published<State> state_{*this, State::idle};
    Published<std::optional<std::int64_t>> approvedLimit_{*this, std::nullopt};
    Published<std::optional<WalletConnection>> verifiedConnection_{*this, std::nullopt};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<bool> authorizing_{*this, false};
    Published<bool> checking_{*this, false};

    boost::uuids::uuid operation_{};
    bool uncertainApproval_ = false;
    std::shared_ptr<Read> readTask_;
};

} // namespace veltrane
