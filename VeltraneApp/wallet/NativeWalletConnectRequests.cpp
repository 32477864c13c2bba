// The native WalletConnect provider's wallet requests (one at a time, answered, failed or timed out
// exactly once), the network switch within the session's approved chains, and stopping.

#include "VeltraneApp/wallet/NativeWalletConnect.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/NativeWalletConnect.h"
#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

bool NativeWalletConnect::waitsOnTrader(std::string_view method) {
    return method == kSignTypedData || method == kSendTransaction || method == "wallet_switchEthereumChain";
}

Task<JSONValue> NativeWalletConnect::request(std::string method, JSONValue::Array params, WalletConnection connection) {
    const std::weak_ptr<int> life = life_;
    {
        auto checking = requireConnection(connection);
        co_await std::move(checking);
    }
    if (life.expired()) throw CancellationError();
    requirePermission(method, connection);
    if (pending_) throw WalletError::invalid(L10n::NativeWalletConnect::anotherWalletRequestIsPending());
    const auto client = sdk_;
    WalletConnectRequest record = client->makeRequest(*topic_, method, JSONValue(std::move(params)),
                                                      "eip155:" + std::to_string(connection.chainID()), kRequestSeconds);
    // Each of the wallet requests made here waits on the trader at the wallet: the relay pushes it to a
    // phone wallet that is in the background.
    record.prompt = waitsOnTrader(method);
    const boost::uuids::uuid token = operation_;
    const std::string id = std::to_string(record.id);
    // Whether the request this task made is still the one waiting.
    const auto waiting = [this, life, token, id] {
        return !life.expired() && operation_ == token && pending_ && pending_->id == id;
    };

    if (co_await isCancelled()) throw CancellationError();
    OneShot<JSONValue> continuation;
    pending_ = Pending{id, record.topic, continuation};
    spawn([this, waiting, client, record]() -> Task<void> {
        if (!waiting()) co_return;
        try {
            auto sending = client->request(record);
            co_await std::move(sending);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            if (waiting()) transportUnavailable(OutsideText::message(error.what()));
        }
    });
    const auto clock = setup_.clock;
    spawn([this, waiting, clock]() -> Task<void> {
        {
            auto sleeping = clock->sleep(kResponseTimeout);
            co_await std::move(sleeping);
        }
        if (waiting()) {
            transportUnavailable(L10n::NativeWalletConnect::walletResponseTimedOutCheckAnyTransactionInYourWallet());
        }
    });
    // Only a signature may be abandoned by its caller: a transaction may already be on its way, so its
    // caller keeps waiting for the wallet's answer or the time-out.
    const bool abandonable = method == kSignTypedData;
    JSONValue value;
    {
        auto answered = continuation.waitHandlingCancellation(
            [this, life, abandonable, waiting, continuation](boost::asio::cancellation_type) mutable {
                if (!abandonable || life.expired()) return;
                spawn([this, waiting, continuation]() mutable -> Task<void> {
                    if (!waiting()) co_return;
                    pending_.reset();
                    continuation.fail(CancellationError());
                    co_return;
                });
            });
        value = co_await std::move(answered);
    }
    if (life.expired()) throw CancellationError();
    if (method != kSendTransaction) {
        // The wallet answered for the connection and permissions it had when asked: both must still hold.
        connection.requireCurrent(connection_);
        requirePermission(method, connection);
    }
    co_return value;
}

Task<WalletSignature> NativeWalletConnect::sign(JSONValue typedData, WalletConnection connection) {
    // The one JSON writer's compact form; it writes only well-formed UTF-8.
    const std::string text = typedData.write();
    // The account as the wallet wrote it in the session (checksum case): wallets compare it exactly
    // with their own.
    std::string account = connection.address();
    if (sdk_ && topic_) {
        for (const auto& session : sdk_->sessions()) {
            if (session.topic != *topic_) continue;
            if (const auto given = WalletConnectSessionPolicy::accountAddress(session, connection)) account = *given;
        }
    }
    JSONValue::Array params{JSONValue(account), JSONValue(text)};
    JSONValue result;
    {
        auto requesting = request(std::string(kSignTypedData), std::move(params), connection);
        result = co_await std::move(requesting);
    }
    const auto signature = result.string();
    if (!signature) throw WalletError::invalid(L10n::NativeWalletConnect::walletReturnedNoSignature());
    co_return WalletSignature::parse(*signature);
}

Task<std::string> NativeWalletConnect::sendTransaction(WalletTransaction transaction, WalletConnection connection) {
    if (transaction.from() != connection.address() || transaction.chainID() != connection.chainID()) {
        throw WalletError::invalid(L10n::NativeWalletConnect::transactionDoesNotMatchTheReviewedWalletAndChain());
    }
    JSONValue result;
    {
        auto requesting = request(std::string(kSendTransaction), JSONValue::Array{transaction.json()}, connection);
        result = co_await std::move(requesting);
    }
    const auto hash = result.string();
    if (!hash) throw WalletError::invalid(L10n::NativeWalletConnect::walletReturnedNoTransactionHash());
    co_return WalletTransaction::requireHash(*hash);
}

Task<WalletConnection> NativeWalletConnect::switchNetwork(EVMDepositNetwork network, WalletConnection connection) {
    const std::weak_ptr<int> life = life_;
    {
        auto checking = requireConnection(connection);
        co_await std::move(checking);
    }
    if (life.expired()) throw CancellationError();
    if (connection.chainID() == network.chainID) co_return connection;
    const WalletConnection moved = WalletConnection::make(connection.address(), network.chainID, randomUUID());
    // Nothing is asked of the wallet: the session must already allow both methods on that chain.
    requirePermission(kSignTypedData, moved);
    requirePermission(kSendTransaction, moved);
    connection_ = moved;
    std::string name = "WalletConnect";
    if (sdk_ && topic_) {
        for (const auto& session : sdk_->sessions()) {
            if (session.topic == *topic_) {
                name = OutsideText::name(session.peer.name);
                break;
            }
        }
    }
    emit(WalletEvent{WalletEvent::Kind::connected, moved, name, {}});
    co_return moved;
}

Task<void> NativeWalletConnect::stop(bool preserveSession) {
    const std::optional<std::string> topic = topic_;
    const std::optional<std::string> pairing = pairingTopic_;
    if (!preserveSession) {
        if (topic) disableTopic(*topic);
        if (pairing) disablePairing(*pairing);
    }
    invalidate(std::nullopt);
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
    subscriptions_.clear();
    onEvent = nullptr;
    topic_.reset();
    const auto client = sdk_;
    const std::weak_ptr<int> life = life_;
    if (!preserveSession && topic && client) {
        auto ending = endWithWallet(client, {*topic}, std::nullopt);
        co_await std::move(ending);
    }
    if (!life.expired()) sdk_.reset();
    // A stop never fails: what the wallet or the relay answers is dropped.
    if (pairing && client) {
        auto ending = endWithWallet(client, {}, pairing);
        co_await std::move(ending);
    }
}

} // namespace veltrane
