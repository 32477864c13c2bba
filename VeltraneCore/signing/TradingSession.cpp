/*
 * Carries one agent key through its life: created with an approval preview, confirmed, checked
 * against the venue's list, used for signing, then dropped or sealed for a later restore. The
 * asynchronous members capture their arguments and hop through isolated(); the ...Now functions
 * then work on the shared state, approval, key, nonce mark and recovery pair. The usual order is
 * prepare, beginApproval, acknowledge or markUnverified, verifyRegistration, signedRequest. A
 * restored session enters at `unverified`, so it needs verifyRegistration before it can sign. The
 * static functions at the end touch no session state.
 */
#include "VeltraneCore/signing/TradingSession.h"

#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/signing/AESGCM.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"

#include <algorithm>

namespace veltrane {

namespace {

// 2^63, the first value that no longer fits a signed 64-bit number; chain ids and times are kept
// below it.
constexpr std::uint64_t kSignedLimit = 1ULL << 63;
// These bounds equal the shortest and longest TradingAuthorizationDuration, but prepareNow checks
// only the range: two hours, 7'200'000, passes although the enum has no such value.
constexpr std::uint64_t kMinDuration = 3'600'000;       // one hour
constexpr std::uint64_t kMaxDuration = 15'552'000'000;  // 180 days
// Milliseconds between a preview's creation and the moment beginApprovalNow starts to refuse it.
constexpr std::uint64_t kPreviewLifetime = 30'000;
constexpr std::uint64_t kRequestLifetime = 120'000;     // expiry of a signed action after its nonce
// Both the last nonce and the signing time stay below this, so that a nonce one above the last and its
// expiry (nonce + kRequestLifetime) still fit a signed 64-bit number.
constexpr std::uint64_t kNonceCeiling = kSignedLimit - 120'001;
constexpr const char* kZeroAddress = "0x0000000000000000000000000000000000000000";

// A copy of a recovery key in locked memory; absent unless it is exactly 256 bits.
std::optional<LockedBytes> lockedKey(std::span<const std::uint8_t> key) {
    // A wrong length becomes an empty optional instead of an exception here, so the refusal comes
    // from enableRecoveryNow or restoreNow, on the strand and with their own WalletError.
    if (key.size() != AESGCM::kKeySize) return std::nullopt;
    LockedBytes copy(key.size());
    std::copy(key.begin(), key.end(), copy.data());
    return copy;
}

} // namespace

std::string_view rawValue(SessionState state) {
    switch (state) {
    case SessionState::inactive: return "inactive";
    case SessionState::prepared: return "prepared";
    case SessionState::authorizing: return "authorizing";
    case SessionState::unverified: return "unverified";
    case SessionState::active: return "active";
    case SessionState::expired: return "expired";
    }
    // Reached only for a value outside the six enumerators; the switch has no default.
    return {};
}

// Compares against rawValue, so the two functions cannot disagree on a spelling. Matching is
// exact: "Active" or an empty text gives no state. A new state has to be added to this list as
// well as to the switch above.
std::optional<SessionState> parseSessionState(std::string_view text) {
    for (SessionState s : {SessionState::inactive, SessionState::prepared, SessionState::authorizing,
                           SessionState::unverified, SessionState::active, SessionState::expired}) {
        if (rawValue(s) == text) return s;
    }
    return std::nullopt;
}

// The constructor is private, which rules out std::make_shared. Ownership by a shared_ptr is
// required because the asynchronous members call shared_from_this() to keep the session alive
// until their operation has run.
std::shared_ptr<TradingSession> TradingSession::create(const boost::asio::any_io_executor& executor) {
    return std::shared_ptr<TradingSession>(new TradingSession(executor));
}

// --- asynchronous members: hop onto the strand, run the operation there -------------------------------

Task<SessionState> TradingSession::state() {
    return isolated([self = shared_from_this()]() -> Task<SessionState> { co_return self->state_; });
}

Task<std::optional<SessionApproval>> TradingSession::approval() {
    return isolated([self = shared_from_this()]() -> Task<std::optional<SessionApproval>> { co_return self->approval_; });
}

Task<SessionApproval> TradingSession::prepare(std::string owner, std::uint64_t chainID, NetworkEnvironment environment,
                                              std::uint64_t now, boost::uuids::uuid id, std::uint64_t duration) {
    return isolated([self = shared_from_this(), owner = std::move(owner), chainID, environment, now, id,
                     duration]() -> Task<SessionApproval> {
        co_return self->prepareNow(owner, chainID, environment, now, id, duration);
    });
}

Task<SessionApproval> TradingSession::beginApproval(boost::uuids::uuid id, std::string owner, std::uint64_t chainID,
                                                    std::uint64_t now) {
    return isolated([self = shared_from_this(), id, owner = std::move(owner), chainID, now]() -> Task<SessionApproval> {
        co_return self->beginApprovalNow(id, owner, chainID, now);
    });
}

Task<void> TradingSession::markUnverified(boost::uuids::uuid id) {
    return isolated([self = shared_from_this(), id]() -> Task<void> {
        self->markUnverifiedNow(id);
        co_return;
    });
}

Task<void> TradingSession::acknowledge(boost::uuids::uuid id, JSONValue receipt) {
    return isolated([self = shared_from_this(), id, receipt = std::move(receipt)]() -> Task<void> {
        self->acknowledgeNow(id, receipt);
        co_return;
    });
}

Task<void> TradingSession::verifyRegistration(boost::uuids::uuid id, JSONValue agents, std::uint64_t now) {
    return isolated([self = shared_from_this(), id, agents = std::move(agents), now]() -> Task<void> {
        self->verifyRegistrationNow(id, agents, now);
        co_return;
    });
}

// encode(action) runs in the capture list, on the caller's thread and before the hop. An exception
// from its MessagePack step therefore leaves this call directly, with no nonce taken.
Task<std::string> TradingSession::signedRequest(WireValue action, std::string owner, NetworkEnvironment environment,
                                                std::uint64_t now) {
    return isolated([self = shared_from_this(), encoded = encode(action), owner = std::move(owner), environment,
                     now]() -> Task<std::string> { co_return self->signedRequestNow(encoded, owner, environment, now); });
}

Task<void> TradingSession::end() {
    return isolated([self = shared_from_this()]() -> Task<void> {
        self->endNow();
        co_return;
    });
}

Task<void> TradingSession::end(boost::uuids::uuid id) {
    return isolated([self = shared_from_this(), id]() -> Task<void> {
        // An id that is no longer current is ignored without an error, so a late call for an
        // earlier session cannot end the one that replaced it.
        if (self->approval_ && self->approval_->id == id) self->endNow();
        co_return;
    });
}

Task<TradingSessionRecovery> TradingSession::enableRecovery(std::span<const std::uint8_t> key, Bytes binding,
                                                            std::uint64_t now) {
    // The key is copied into locked memory before the hop, so the caller's buffer need not outlive it.
    return isolated([self = shared_from_this(), key = lockedKey(key), binding = std::move(binding),
                     now]() mutable -> Task<TradingSessionRecovery> {
        // The lambda is mutable so that the locked key and the binding can be moved on into the
        // session rather than copied again.
        co_return self->enableRecoveryNow(std::move(key), std::move(binding), now);
    });
}

// Clears only the recovery pair. The session can go on signing, but encryptedRecovery throws until
// enableRecovery supplies a key and binding again.
Task<void> TradingSession::disableRecovery() {
    return isolated([self = shared_from_this()]() -> Task<void> {
        self->recoveryKey_.reset();
        self->recoveryBinding_.reset();
        co_return;
    });
}

Task<TradingSessionRecovery> TradingSession::encryptedRecovery(std::uint64_t now) {
    return isolated([self = shared_from_this(), now]() -> Task<TradingSessionRecovery> {
        co_return self->encryptedRecoveryNow(now);
    });
}

Task<SessionApproval> TradingSession::restore(TradingSessionRecovery recovery, std::span<const std::uint8_t> key,
                                              Bytes binding, NetworkEnvironment environment, std::uint64_t now) {
    return isolated([self = shared_from_this(), recovery = std::move(recovery), key = lockedKey(key), binding = std::move(binding), environment,
                     now]() -> Task<SessionApproval> {
        co_return self->restoreNow(recovery, key, binding, environment, now);
    });
}

// --- the operations --------------------------------------------------------------------------------

bool TradingSession::holdsSessionState() const {
    return state_ == SessionState::prepared || state_ == SessionState::authorizing ||
           state_ == SessionState::unverified || state_ == SessionState::active;
}

// Starts only from `inactive` or `expired`, so a live key is never overwritten by a new preview.
// The `expired` state is set right after endNow, which means no recovery key from the earlier
// session is left over here.
SessionApproval TradingSession::prepareNow(const std::string& owner, std::uint64_t chainID,
                                           NetworkEnvironment environment, std::uint64_t now,
                                           const boost::uuids::uuid& id, std::uint64_t duration) {
    if (state_ != SessionState::inactive && state_ != SessionState::expired) {
        throw WalletError::invalid("End or resolve the existing session first");
    }
    // The range check on duration comes before the subtraction, which therefore cannot wrap. The
    // last condition keeps now + duration at or below 2^63 - 1.
    const bool valid = Address::isValid(owner) && chainID >= 1 && chainID < kSignedLimit &&
                       duration >= kMinDuration && duration <= kMaxDuration && now <= (kSignedLimit - 1) - duration;
    if (!valid) {
        throw WalletError::invalid("Invalid session account or chain");
    }
    // The key is made before any member changes, so a failure here leaves the session as it was.
    auto key = std::make_unique<EphemeralSigningKey>();
    SessionApproval approval;
    approval.id = id;
    // Stored in lower case because later calls lower-case their owner argument and compare the
    // texts for equality.
    approval.owner = asciiLowercased(owner);
    approval.agentAddress = key->address();
    approval.validUntil = now + duration;
    approval.chainID = chainID;
    approval.nonce = now;
    approval.environment = environment;
    approval.createdAt = now;
    approval.revoking = false;

    key_ = std::move(key);
    approval_ = approval;
    // With the mark at 0, the first signed request uses max(1, now), in practice the clock itself.
    lastNonce_ = 0;
    state_ = SessionState::prepared;
    return approval;
}

SessionApproval TradingSession::beginApprovalNow(const boost::uuids::uuid& id, const std::string& owner,
                                                 std::uint64_t chainID, std::uint64_t now) {
    // The test now >= createdAt guards the unsigned subtraction after it. A preview created at
    // 1'000'000 is accepted up to 1'029'999 and refused from 1'030'000. A refusal leaves the state
    // `prepared`, from which prepareNow throws until the session is ended.
    const bool ok = state_ == SessionState::prepared && approval_ && approval_->id == id &&
                    approval_->owner == asciiLowercased(owner) && approval_->chainID == chainID &&
                    now >= approval_->createdAt && now - approval_->createdAt < kPreviewLifetime;
    if (!ok) {
        throw WalletError::invalid("Session preview expired or wallet changed. Create a new preview.");
    }
    state_ = SessionState::authorizing;
    return *approval_;
}

// Does nothing for another id or another state, unlike acknowledgeNow, which throws. A late call
// can therefore not pull an `active` session back to `unverified`.
void TradingSession::markUnverifiedNow(const boost::uuids::uuid& id) {
    if (approval_ && approval_->id == id && state_ == SessionState::authorizing) {
        state_ = SessionState::unverified;
    }
}

void TradingSession::acknowledgeNow(const boost::uuids::uuid& id, const JSONValue& receipt) {
    if (!approval_ || approval_->id != id || state_ != SessionState::authorizing) {
        throw WalletError::invalid("Session changed while authorizing");
    }
    // Throws before the state changes, so after a refused or unreadable reply the session is still
    // `authorizing` and markUnverified can still move it on.
    requireAcknowledgement(receipt);
    state_ = SessionState::unverified;
}

// Tests expiry first, whatever the state, then requires the key and the same id. It may be
// repeated on an `active` session, where it confirms that the agent is still listed.
void TradingSession::verifyRegistrationNow(const boost::uuids::uuid& id, const JSONValue& agents, std::uint64_t now) {
    if (approval_ && approval_->id == id && now >= approval_->validUntil) {
        endNow();
        // Must follow endNow, which sets `inactive`; the other way round the expiry would be lost.
        state_ = SessionState::expired;
        throw WalletError::invalid("Trading session expired");
    }
    if (!approval_ || approval_->id != id ||
        (state_ != SessionState::unverified && state_ != SessionState::active) || !key_) {
        throw WalletError::invalid("Trading session is unavailable or expired");
    }
    // A reply that is not an array says nothing about the registration, so it throws without
    // ending the session.
    if (agents.kind() != JSONValue::Kind::array) {
        throw APIError::malformed("Invalid API-wallet registration response");
    }
    // One entry has to match in address, name and expiry together. An entry with the right address
    // but a different validUntil belongs to another approval and does not count. Only the listed
    // address is lower-cased, so the approval's agentAddress must already be in lower case. The
    // sign test comes before the cast, which would turn a negative expiry into a huge one.
    const bool listed = std::any_of(agents.array().begin(), agents.array().end(), [&](const JSONValue& agent) {
        if (agent.kind() != JSONValue::Kind::object) return false;
        const auto address = agent["address"].string();
        const auto name = agent["name"].string();
        const auto validUntil = agent["validUntil"].int64();
        return address && asciiLowercased(*address) == approval_->agentAddress && name && *name == SessionApproval::name &&
               validUntil && *validUntil >= 0 && static_cast<std::uint64_t>(*validUntil) == approval_->validUntil;
    });
    if (listed) {
        state_ = SessionState::active;
        return;
    }
    // An `active` session that has vanished from the list loses its key at once. An `unverified`
    // one is kept, since its registration may still appear on a later check.
    if (state_ == SessionState::active) {
        endNow();
    }
    throw WalletError::invalid(
        "This session's registration is not confirmed. Check again or end the local session.");
}

TradingSession::EncodedAction TradingSession::encode(const WireValue& action) {
    EncodedAction encoded;
    if (const WireValue::Map* entries = action.mapEntries()) {
        // find_if stops at the first match, so with a repeated "type" entry the later ones have no
        // say. If the first holds something other than text, the type stays empty and
        // signedRequestNow refuses the action.
        const auto type = std::find_if(entries->begin(), entries->end(), [](const auto& e) { return e.key == "type"; });
        if (type != entries->end() && type->value.stringValue() != nullptr) {
            encoded.type = *type->value.stringValue();
        }
    }
    encoded.messagePack = action.messagePack();
    // The JSON failure is stored rather than thrown, so that the session, expiry and policy checks
    // on the strand are reported ahead of it.
    try {
        encoded.json = action.jsonData();
    } catch (...) {
        encoded.jsonError = std::current_exception();
    }
    return encoded;
}

// Checks session, expiry, action type and clock in that order, and only then takes a nonce. The
// MessagePack form is what gets hashed and the JSON form is what gets sent; both come from the
// same action in encode.
std::string TradingSession::signedRequestNow(const EncodedAction& action, const std::string& owner,
                                             NetworkEnvironment environment, std::uint64_t now) {
    if (state_ != SessionState::active || !approval_ || !key_ || approval_->owner != asciiLowercased(owner) ||
        approval_->environment != environment) {
        throw WalletError::invalid("Authorize a trading session for this account and network");
    }
    if (now >= approval_->validUntil) {
        endNow();
        state_ = SessionState::expired;
        throw WalletError::invalid("Trading session expired");
    }
    // Only the four trading actions may ever be signed with the agent key: the first "type" entry of
    // the map decides.
    const bool allowed = action.type && (*action.type == "order" || *action.type == "cancel" ||
                                         *action.type == "batchModify" || *action.type == "updateLeverage");
    if (!allowed) {
        throw WalletError::invalid("Action is outside this client's trading session policy");
    }
    if (lastNonce_ >= kNonceCeiling || now >= kNonceCeiling) {
        throw WalletError::invalid("Signing clock is outside the supported range");
    }
    // Follows the clock but always moves up. With a last nonce of 5'000, a clock at 6'000 gives
    // 6'000, while a clock at 4'990 gives 5'001. The ceiling check above limits the result to 2^63
    // - 120'001, so adding kRequestLifetime reaches at most 2^63 - 1.
    const std::uint64_t nonce = std::max(lastNonce_ + 1, now);
    // The nonce can run ahead of the clock, so it may reach the expiry while now is still below
    // it. The test stands before the assignment, so such a nonce is not recorded.
    if (nonce >= approval_->validUntil) {
        throw WalletError::invalid("Trading session expired");
    }
    // Consumed before hashing and signing: a later failure never lets the nonce be reused.
    lastNonce_ = nonce;
    // A request never outlives its session: with nonce 1'000'000 and validUntil 1'050'000 the
    // result is 1'050'000, not 1'120'000.
    const std::uint64_t expiresAfter = std::min(approval_->validUntil, nonce + kRequestLifetime);
    // The nonce and expiry hashed here must be the same values passed to the request body below,
    // or the signature would not match what is sent.
    const EthereumSigning::Word hash =
        SigningPayload::actionHashOfMessagePack(action.messagePack, nonce, std::nullopt, expiresAfter);
    const WalletSignature signature = key_->sign(EthereumSigning::agentDigest(hash, environment));
    if (action.jsonError) {
        std::rethrow_exception(action.jsonError);
    }
    return SigningPayload::requestWithActionJSON(action.json, signature, nonce, expiresAfter);
}

// Returns every member to its initial value. Callers that want `expired` set it afterwards. Sealed
// records already handed out are separate values and are not affected.
void TradingSession::endNow() {
    key_.reset();
    approval_.reset();
    state_ = SessionState::inactive;
    lastNonce_ = 0;
    recoveryKey_.reset();
    recoveryBinding_.reset();
}

// An empty key means that lockedKey refused its length. A second call replaces the earlier key and
// binding, and later records are sealed with the new pair.
TradingSessionRecovery TradingSession::enableRecoveryNow(std::optional<LockedBytes> key, Bytes binding,
                                                         std::uint64_t now) {
    if (!holdsSessionState() || !key_ || !key || binding.empty()) {
        throw WalletError::invalid("Prepare a session before enabling protected recovery");
    }
    recoveryKey_ = std::move(key);
    recoveryBinding_ = std::move(binding);
    return encryptedRecoveryNow(now);
}

TradingSessionRecovery TradingSession::encryptedRecoveryNow(std::uint64_t now) const {
    if (!approval_ || !key_ || !recoveryKey_ || !recoveryBinding_ || !holdsSessionState() ||
        now >= approval_->validUntil) {
        throw WalletError::invalid("Passkey recovery is unavailable");
    }
    // The approval and binding are authenticated with the sealed key, so restoring needs exactly
    // the same ones. The nonce mark is sealed as it stands now: a record made at 5'000 still
    // carries 5'000 after later requests have moved the mark on.
    const Bytes aad = TradingSessionRecovery::authenticationData(*approval_, *recoveryBinding_);
    return TradingSessionRecovery{*approval_, key_->seal(recoveryKey_->span(), lastNonce_, aad)};
}

// Every check is done on local values before the first member is written, so a refused record
// leaves the session unchanged.
SessionApproval TradingSession::restoreNow(const TradingSessionRecovery& recovery,
                                           const std::optional<LockedBytes>& key, const Bytes& binding,
                                           NetworkEnvironment environment, std::uint64_t now) {
    if (state_ != SessionState::inactive && state_ != SessionState::expired) {
        throw WalletError::invalid("End the existing session before restoring a wallet");
    }
    recovery.validate(environment, now);
    if (!key || binding.empty()) {
        throw WalletError::invalid("Invalid passkey encryption key");
    }
    // Keeps the subtraction below from wrapping around to a huge size.
    if (recovery.sealedKey.size() < AESGCM::kOverhead) {
        throw AESGCMError(AESGCMError::Case::incorrectParameterSize);
    }
    // The plaintext (key bytes and nonce) only ever lives in locked memory, wiped on every path.
    const std::size_t plainSize = recovery.sealedKey.size() - AESGCM::kOverhead;
    // The buffer is at least one byte long even for an empty plaintext; open still receives a span
    // of exactly plainSize.
    LockedBytes plaintext(std::max<std::size_t>(plainSize, 1));
    const Bytes aad = TradingSessionRecovery::authenticationData(recovery.approval, binding);
    AESGCM::open(key->span(), recovery.sealedKey, aad, plaintext.span().first(plainSize));
    // The layout is 32 key bytes followed by an 8-byte nonce.
    if (plainSize != 40) {
        throw WalletError::invalid("Invalid encrypted trading session");
    }
    auto restored = std::make_unique<EphemeralSigningKey>(std::nullopt, plaintext.span().first(32));
    std::uint64_t restoredNonce = 0;
    // Most significant byte first: six zero bytes, then 0x01 and 0x02, give 258.
    for (std::size_t i = 32; i < 40; ++i) restoredNonce = (restoredNonce << 8) | plaintext.data()[i];
    // The address is derived again from the opened key, so an approval cannot be paired with
    // another agent's key. A nonce at or past the expiry would leave none to sign with.
    if (restored->address() != recovery.approval.agentAddress || restoredNonce >= recovery.approval.validUntil) {
        throw WalletError::invalid("Recovery does not match this trading authorization");
    }
    // The key arrives by const reference, so the session makes its own locked copy. Keeping it
    // lets encryptedRecovery work right after a restore, without another enableRecovery.
    LockedBytes keyCopy(key->size());
    std::copy(key->span().begin(), key->span().end(), keyCopy.data());

    key_ = std::move(restored);
    approval_ = recovery.approval;
    // Continuing from the stored mark keeps nonces rising even if the clock has gone back: with a
    // mark of 5'000 and a clock at 4'000, the next is 5'001.
    lastNonce_ = restoredNonce;
    recoveryKey_ = std::move(keyCopy);
    recoveryBinding_ = binding;
    state_ = SessionState::unverified;
    return recovery.approval;
}

// --- static operations -----------------------------------------------------------------------------

std::uint64_t TradingSession::timestamp(const Clock& clock) {
    // A clock set before 1970 gives 0, because casting a negative value would produce an enormous
    // time and make every session look expired.
    const std::int64_t ms = clock.wallMilliseconds();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void TradingSession::requireAcknowledgement(const JSONValue& reply) {
    if (reply.kind() == JSONValue::Kind::object) {
        const auto status = reply["status"].string();
        // Looked at before the shape of "response", since a rejection carries its reason there as
        // text. Without such text a fixed message is used.
        if (status && *status == "err") {
            const auto text = reply["response"].string();
            throw ExchangeRejection::rejected(text ? std::string(*text) : "Session authorization rejected");
        }
        const JSONValue& response = reply["response"];
        const auto type = response["type"].string();
        if (status && *status == "ok" && response.kind() == JSONValue::Kind::object && type && *type == "default") {
            return;
        }
    }
    throw APIError::malformed("Unverified session authorization response");
}

// Needs no session and creates no key. The nonce also serves as creation time and expiry, and the
// agent is the zero address. Such an approval cannot come back through restore, because
// TradingSessionRecovery::validate refuses revoking ones.
SessionApproval TradingSession::revocation(std::string_view owner, std::uint64_t chainID,
                                           NetworkEnvironment environment, std::uint64_t nonce) {
    if (!Address::isValid(owner) || chainID < 1 || chainID >= kSignedLimit || nonce >= kSignedLimit) {
        throw WalletError::invalid("Invalid revocation account or chain");
    }
    SessionApproval approval;
    approval.id = randomUUID();
    approval.owner = asciiLowercased(owner);
    approval.agentAddress = kZeroAddress;
    approval.validUntil = nonce;
    approval.chainID = chainID;
    approval.nonce = nonce;
    approval.environment = environment;
    approval.createdAt = nonce;
    approval.revoking = true;
    return approval;
}

} // namespace veltrane
