#pragma once

#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/signing/TradingSessionRecovery.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrane {

// The six states of a trading session.
enum class SessionState { inactive, prepared, authorizing, unverified, active, expired };

std::string_view rawValue(SessionState state);
std::optional<SessionState> parseSessionState(std::string_view text);

// The agent-key session that signs orders without a wallet prompt. An actor: it owns the agent key,
// the current approval, the state and the nonce high-water mark, and every operation runs to its end
// on the actor's strand without suspending, so concurrent callers always receive distinct, strictly
// increasing nonces. The agent key never leaves it except sealed.
//
// All times are wall-clock milliseconds since 1970 supplied by the caller (`now`).
class TradingSession : public Actor, public std::enable_shared_from_this<TradingSession> {
public:
    static std::shared_ptr<TradingSession> create(const boost::asio::any_io_executor& executor);

    Task<SessionState> state();
    Task<std::optional<SessionApproval>> approval();

    // A fresh agent key and the approval preview for it; state `prepared`.
    Task<SessionApproval> prepare(std::string owner, std::uint64_t chainID, NetworkEnvironment environment,
                                  std::uint64_t now, boost::uuids::uuid id, std::uint64_t duration);
    // The user confirmed the preview (same id, owner and chain, younger than 30 s); state `authorizing`.
    Task<SessionApproval> beginApproval(boost::uuids::uuid id, std::string owner, std::uint64_t chainID,
                                        std::uint64_t now);
    // After the approval request was posted: `authorizing` becomes `unverified` for the same id.
    Task<void> markUnverified(boost::uuids::uuid id);
    // Checks the venue's reply to the approval request; state `unverified` when acknowledged.
    Task<void> acknowledge(boost::uuids::uuid id, JSONValue receipt);
    // Checks the venue's list of API wallets of the owner; state `active` when the agent is listed.
    Task<void> verifyRegistration(boost::uuids::uuid id, JSONValue agents, std::uint64_t now);
    // Signs an order, cancel, batch modification or leverage change with the agent key and returns the
    // compact JSON body for the exchange endpoint.
    Task<std::string> signedRequest(WireValue action, std::string owner, NetworkEnvironment environment,
                                    std::uint64_t now);
    // Drops key, approval, recovery key and binding; state `inactive`.
    Task<void> end();
    // The same, only when the current approval has this id.
    Task<void> end(boost::uuids::uuid id);

    // Keeps a 256-bit recovery key and non-empty binding bytes and returns a sealed record.
    Task<TradingSessionRecovery> enableRecovery(std::span<const std::uint8_t> key, Bytes binding, std::uint64_t now);
    Task<void> disableRecovery();
    // A new sealed record carrying the current last nonce.
    Task<TradingSessionRecovery> encryptedRecovery(std::uint64_t now);
    // Restores a session from a stored record; state `unverified` until the registration is checked.
    Task<SessionApproval> restore(TradingSessionRecovery recovery, std::span<const std::uint8_t> key, Bytes binding,
                                  NetworkEnvironment environment, std::uint64_t now);

    // The wall clock in whole milliseconds since 1970.
    static std::uint64_t timestamp(const Clock& clock);
    // Succeeds only for {"status": "ok", "response": {"type": "default"}}; "status" "err" throws
    // ExchangeRejection, anything else APIError::malformed("Unverified session authorization response").
    static void requireAcknowledgement(const JSONValue& reply);
    // The approval that removes the agent named "VeltraneX" from the owner's account.
    static SessionApproval revocation(std::string_view owner, std::uint64_t chainID, NetworkEnvironment environment,
                                      std::uint64_t nonce);

private:
    explicit TradingSession(const boost::asio::any_io_executor& executor) : Actor(executor) {}

    // The operations themselves; each runs on the strand only.
    SessionApproval prepareNow(const std::string& owner, std::uint64_t chainID, NetworkEnvironment environment,
                               std::uint64_t now, const boost::uuids::uuid& id, std::uint64_t duration);
    SessionApproval beginApprovalNow(const boost::uuids::uuid& id, const std::string& owner, std::uint64_t chainID,
                                     std::uint64_t now);
    void markUnverifiedNow(const boost::uuids::uuid& id);
    void acknowledgeNow(const boost::uuids::uuid& id, const JSONValue& receipt);
    void verifyRegistrationNow(const boost::uuids::uuid& id, const JSONValue& agents, std::uint64_t now);
    // What signing needs of an action, worked out before the hop onto the strand: none of it depends
    // on the nonce, so callers encode in parallel and the strand only hashes and signs.
    struct EncodedAction {
        std::optional<std::string> type; // the first "type" entry of a map, when it holds a text
        Bytes messagePack;
        std::string json;
        std::exception_ptr jsonError; // raised where the body is written, after the nonce is taken
    };
    static EncodedAction encode(const WireValue& action);
    std::string signedRequestNow(const EncodedAction& action, const std::string& owner, NetworkEnvironment environment,
                                 std::uint64_t now);
    void endNow();
    TradingSessionRecovery enableRecoveryNow(std::optional<LockedBytes> key, Bytes binding, std::uint64_t now);
    TradingSessionRecovery encryptedRecoveryNow(std::uint64_t now) const;
    SessionApproval restoreNow(const TradingSessionRecovery& recovery, const std::optional<LockedBytes>& key,
                               const Bytes& binding, NetworkEnvironment environment, std::uint64_t now);

    bool holdsSessionState() const;

    SessionState state_ = SessionState::inactive;
    std::optional<SessionApproval> approval_;
    std::unique_ptr<EphemeralSigningKey> key_;
    std::uint64_t lastNonce_ = 0;
    std::optional<LockedBytes> recoveryKey_;
    std::optional<Bytes> recoveryBinding_;
};

} // namespace veltrane
