/*
 * Drives a trading session through its life and checks the state, the error text and the signed
 * body at each stage. The normal path is prepare, beginApproval, markUnverified or acknowledge,
 * then verifyRegistration against a listing of agents, after which signedRequest signs actions. A
 * second path restores a sealed record, which also starts unverified and needs the same listing
 * check. The fixture owns the io_context and the session and runs one task at a time to
 * completion, while the concurrency test at the end uses a threaded runtime. Clock readings are
 * passed in as milliseconds, so the expiry and nonce limits can be hit exactly.
 */
#include "VeltraneCore/signing/TradingSession.h"

#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/signing/AESGCM.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

// Kept in lower case because that is how the session reports an owner. Tests that pass the same
// address with upper-case digits compare the result with this spelling.
constexpr const char* kOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf"; // address of key 2
constexpr std::uint64_t kChain = 42161;
constexpr std::uint64_t kHour = 3'600'000;
// Recovery needs a key of exactly this kind of length: the tests below see 31 and 16 bytes
// refused. The binding goes into the authentication data, so a record sealed for one binding does
// not open with another.
const Bytes kRecoveryKey(32, 0x5c);
const Bytes kBinding = {'s', 'l', 'o', 't', '1'};

// Gives a 32-byte private key whose last byte alone is set. A fixed key yields the same agent
// address on each run. Pass a non-zero value, because zero is not a valid private key on the curve
// Ethereum uses.
Bytes sessionSecret(std::uint8_t last) {
    Bytes k(32, 0);
    k[31] = last;
    return k;
}

// The braces zero all sixteen bytes and n goes into the last one, so ids are equal exactly when
// the low eight bits of n are: 1 and 257 would collide.
boost::uuids::uuid uuid(int n) {
    boost::uuids::uuid id{};
    id.data[15] = static_cast<std::uint8_t>(n);
    return id;
}

// Turns success and failure into one string, so a table can hold the expected outcome of both
// kinds of row in a single column. A value returned by f is dropped; an exception not derived from
// std::exception passes through.
template <class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// validUntil is a JSONValue rather than an integer so that a test can list the expiry either as a
// number or as decimal text.
JSONValue agentsListing(const std::string& address, std::string_view name, const JSONValue& validUntil) {
    return JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{
        {"address", JSONValue(address)}, {"name", JSONValue(name)}, {"validUntil", validUntil}})});
}

// The nonce member of a request body; the action of these tests has no member of that name.
std::uint64_t bodyNonce(const std::string& body) {
    // The search is textual and takes the first match, so the digits must follow the colon
    // directly. This relies on the body being written without spaces, which the expiry cap test
    // checks.
    const std::string key = "\"nonce\":";
    const std::size_t at = body.find(key);
    std::uint64_t nonce = 0;
    // The npos test has to come first, since the pointer arithmetic after it needs a real
    // position. from_chars stops at the first non-digit and reports an error when there are no
    // digits or the number does not fit 64 bits.
    if (at == std::string::npos ||
        std::from_chars(body.data() + at + key.size(), body.data() + body.size(), nonce).ec != std::errc()) {
        throw std::runtime_error("no nonce in the body");
    }
    return nonce;
}
// The body must be valid JSON with a whole-number expiresAfter, as the result is dereferenced
// unchecked. Reading it as signed is enough because the session keeps expiries at or below 2^63 -
// 1.
std::uint64_t bodyExpiry(const std::string& body) {
    return static_cast<std::uint64_t>(*JSONValue::parse(body)["expiresAfter"].int64());
}

// Runs the session's tasks on a test io_context owned by the fixture.
class TradingSessionTests : public ::testing::Test {
protected:
    // Spawns the task, runs the context until it has no work left and then takes the result. get()
    // rethrows what the task threw, which is how errorText sees session errors.
    template <class T>
    T run(Task<T> task) {
        auto future = boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
        // A context whose run() has returned for lack of work stays stopped. Without restart() the
        // next run() would return at once, the task would not execute, and get() would block
        // forever.
        io_.restart();
        io_.run();
        return future.get();
    }

    // Reading the state is itself a task on the session, so it goes through run() like the other
    // calls and must not be used from inside a running task.
    SessionState state() { return run(session_->state()); }

    // prepare -> beginApproval -> markUnverified -> verifyRegistration: an active session.
    SessionApproval activate(std::uint64_t now = 1'000'000, NetworkEnvironment env = NetworkEnvironment::mainnet) {
        // With the default clock of 1,000,000 and a duration of one hour, the session ends at
        // 4,600,000. Tests that call this rely on the id being uuid(1).
        const SessionApproval a = run(session_->prepare(kOwner, kChain, env, now, uuid(1), kHour));
        run(session_->beginApproval(uuid(1), kOwner, kChain, now));
        run(session_->markUnverified(uuid(1)));
        // The listing must repeat the agent address and expiry that prepare returned. The agent
        // key is generated anew for each preparation, so the address cannot be a constant.
        run(session_->verifyRegistration(uuid(1), agentsListing(a.agentAddress, "VeltraneX", JSONValue(a.validUntil)), now));
        EXPECT_EQ(state(), SessionState::active);
        return a;
    }

    // A stored record for the agent key 7 with the given window and last nonce, restored and verified.
    SessionApproval restoreActive(std::uint64_t createdAt, std::uint64_t validUntil, std::uint64_t lastNonce,
                                  NetworkEnvironment env = NetworkEnvironment::mainnet) {
        // createdAt serves both as the start of the window and as the clock for restoring and
        // verifying, so the record is at the very beginning of its validity when it is used.
        const TradingSessionRecovery record = sealedRecord(createdAt, validUntil, lastNonce, env);
        const SessionApproval a = run(session_->restore(record, kRecoveryKey, kBinding, env, createdAt));
        // Restoring alone does not make the session active: the record proves possession of the
        // key, while the listing shows that the key is still registered.
        EXPECT_EQ(state(), SessionState::unverified);
        run(session_->verifyRegistration(a.id, agentsListing(a.agentAddress, "VeltraneX", JSONValue(validUntil)), createdAt));
        EXPECT_EQ(state(), SessionState::active);
        return a;
    }

    // Builds a record without going through a session, which lets tests choose the window, the
    // last nonce and the agent key freely. The approval's nonce is set to createdAt, as prepare
    // does.
    static TradingSessionRecovery sealedRecord(std::uint64_t createdAt, std::uint64_t validUntil, std::uint64_t lastNonce,
                                               NetworkEnvironment env = NetworkEnvironment::mainnet,
                                               std::uint8_t agentSecret = 7) {
        const Bytes k = sessionSecret(agentSecret);
        const EphemeralSigningKey agent{std::span<const std::uint8_t>(k)};
        SessionApproval a;
        a.id = uuid(9);
        a.owner = kOwner;
        a.agentAddress = agent.address();
        a.validUntil = validUntil;
        a.chainID = kChain;
        a.nonce = createdAt;
        a.createdAt = createdAt;
        a.environment = env;
        // The approval must be complete before this point, because its fields are bound into the
        // seal as authentication data. A field changed afterwards makes the opening fail.
        return {a, agent.seal(kRecoveryKey, lastNonce, TradingSessionRecovery::authenticationData(a, kBinding))};
    }

    // Declared before session_, so it is constructed first and destroyed last; the session is
    // created on its executor.
    boost::asio::io_context io_;
    // Tests may replace this pointer with a new session on the same context, either to imitate a
    // restart or to start a table row from nothing.
    std::shared_ptr<TradingSession> session_ = TradingSession::create(io_.get_executor());
};

// An action the signing policy accepts, so a refusal of this action in the tests below comes from
// the account, the network, the clock or the nonce.
const WireValue kCancel = ExchangeAction::cancel(3, 12345);

TEST_F(TradingSessionTests, SessionStateRawValues) {
    EXPECT_EQ(rawValue(SessionState::authorizing), "authorizing");
    EXPECT_EQ(parseSessionState("unverified"), SessionState::unverified);
    // Parsing is case-sensitive, and unknown text gives an empty optional rather than an error.
    EXPECT_EQ(parseSessionState("Active"), std::nullopt);
}

TEST_F(TradingSessionTests, PrepareChecksOwnerChainAndDuration) {
    struct Case {
        const char* owner;
        std::uint64_t chain;
        std::uint64_t now;
        std::uint64_t duration;
        bool ok;
    };
    // Both duration limits are inclusive: one hour, and 15,552,000,000 ms, which is 180 days. The
    // chain must lie between 1 and 2^63 - 1, and so must the end of the session: now = 2^63 - 1 -
    // kHour just fits, one millisecond more is refused. The owner needs a lower-case 0x, 40 digits
    // and no trailing space.
    const Case cases[] = {
        {kOwner, kChain, 1000, 3'599'999, false},
        {kOwner, kChain, 1000, 3'600'000, true},
        {kOwner, kChain, 1000, 15'552'000'000, true},
        {kOwner, kChain, 1000, 15'552'000'001, false},
        {kOwner, 0, 1000, kHour, false},
        {kOwner, 1ULL << 63, 1000, kHour, false},
        {kOwner, (1ULL << 63) - 1, 1000, kHour, true},
        {"0X2b5ad5c4795c026514f8317c7a215e218dccd6cf", kChain, 1000, kHour, false},
        {"0x2b5ad5c4795c026514f8317c7a215e218dccd6c", kChain, 1000, kHour, false},
        {"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf ", kChain, 1000, kHour, false},
        {kOwner, kChain, (1ULL << 63) - 1 - kHour, kHour, true},
        {kOwner, kChain, (1ULL << 63) - kHour, kHour, false},
    };
    for (const Case& c : cases) {
        // Puts each row back to inactive. The state check below depends on it, since a refused
        // prepare is expected to leave the session exactly there.
        run(session_->end());
        const std::string text = errorText([&] { run(session_->prepare(c.owner, c.chain, NetworkEnvironment::mainnet, c.now, uuid(1), c.duration)); });
        EXPECT_EQ(text, c.ok ? "<no error>" : "Invalid session account or chain") << c.owner << " " << c.chain << " " << c.duration;
        EXPECT_EQ(state(), c.ok ? SessionState::prepared : SessionState::inactive);
    }
    run(session_->end());
    // Upper-case hex digits are accepted, unlike an upper-case 0X prefix, and the approval carries
    // the owner in lower case. The clock supplies both nonce and createdAt, and the end is 5,000 +
    // 3,600,000 = 3,605,000.
    const SessionApproval a = run(session_->prepare("0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF", kChain,
                                                    NetworkEnvironment::testnet, 5000, uuid(3), kHour));
    EXPECT_EQ(a.owner, kOwner);
    EXPECT_EQ(a.id, uuid(3));
    EXPECT_EQ(a.validUntil, 5000 + kHour);
    EXPECT_EQ(a.nonce, 5000u);
    EXPECT_EQ(a.createdAt, 5000u);
    EXPECT_FALSE(a.revoking);
    EXPECT_TRUE(EthereumSigning::isAddressText(a.agentAddress));
    EXPECT_EQ(run(session_->approval()), a);
}

TEST_F(TradingSessionTests, PrepareKeepsAnActiveSessionAndReplacesAnExpiredOne) {
    const SessionApproval a = activate();
    // The refused call uses a new id and a later clock, so comparing the approval afterwards shows
    // that neither leaked into the active session.
    EXPECT_EQ(errorText([&] { run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, 2'000'000, uuid(2), kHour)); }),
              "End or resolve the existing session first");
    EXPECT_EQ(state(), SessionState::active);
    EXPECT_EQ(run(session_->approval()), a);
    // Time runs out: signing ends the session as expired, and a new one can be prepared.
    EXPECT_EQ(errorText([&] { run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, a.validUntil)); }),
              "Trading session expired");
    EXPECT_EQ(state(), SessionState::expired);
    EXPECT_EQ(run(session_->approval()), std::nullopt);
    // The clock here equals the old session's end, so the end itself already counts as expired. No
    // end() is needed in between, and the new session gets its own agent key, hence the different
    // address.
    const SessionApproval b = run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, a.validUntil, uuid(2), kHour));
    EXPECT_NE(b.agentAddress, a.agentAddress);
    EXPECT_EQ(state(), SessionState::prepared);
}

TEST_F(TradingSessionTests, BeginApprovalWindowAndIdentity) {
    struct Case {
        int id;
        const char* owner;
        std::uint64_t chain;
        std::uint64_t now;
        bool ok;
    };
    const std::uint64_t t = 1'000'000;
    // A preview can be confirmed for 30 seconds from its creation: t + 29,999 passes and t +
    // 30,000 does not. A clock before the creation time is refused too. The owner matches
    // regardless of the case of its digits, while id and chain must be equal.
    const Case cases[] = {
        {1, kOwner, kChain, t + 29'999, true},
        {1, kOwner, kChain, t + 30'000, false},
        {1, kOwner, kChain, t - 1, false},
        {1, "0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF", kChain, t, true},
        {2, kOwner, kChain, t, false},
        {1, "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", kChain, t, false},
        {1, kOwner, 1, t, false},
    };
    // The last row must stay a refused one. It leaves a prepared session behind, which the
    // confirmation after the loop uses.
    for (const Case& c : cases) {
        run(session_->end());
        run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, t, uuid(1), kHour));
        const std::string text = errorText([&] { run(session_->beginApproval(uuid(c.id), c.owner, c.chain, c.now)); });
        EXPECT_EQ(text, c.ok ? "<no error>" : "Session preview expired or wallet changed. Create a new preview.") << c.now;
        EXPECT_EQ(state(), c.ok ? SessionState::authorizing : SessionState::prepared);
    }
    // Not from `prepared`: a second confirmation fails.
    run(session_->beginApproval(uuid(1), kOwner, kChain, t));
    EXPECT_THROW(run(session_->beginApproval(uuid(1), kOwner, kChain, t)), WalletError);
}

TEST_F(TradingSessionTests, MarkUnverifiedAndAcknowledge) {
    run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, 1000, uuid(1), kHour));
    // markUnverified ignores a wrong state or id silently, whereas acknowledge reports both as an
    // error. The pairs of calls below show that difference in the prepared and the authorizing
    // state.
    run(session_->markUnverified(uuid(1))); // prepared: nothing happens
    EXPECT_EQ(state(), SessionState::prepared);
    EXPECT_EQ(errorText([&] { run(session_->acknowledge(uuid(1), JSONValue::parse(R"({"status":"ok","response":{"type":"default"}})"))); }),
              "Session changed while authorizing");
    run(session_->beginApproval(uuid(1), kOwner, kChain, 1000));
    run(session_->markUnverified(uuid(2))); // another id: nothing happens
    EXPECT_EQ(state(), SessionState::authorizing);
    EXPECT_EQ(errorText([&] { run(session_->acknowledge(uuid(2), JSONValue::parse(R"({"status":"ok","response":{"type":"default"}})"))); }),
              "Session changed while authorizing");
    // A rejection is thrown with the exchange's own words and leaves the session authorizing, so
    // the successful reply further down can still be acknowledged.
    EXPECT_EQ(errorText([&] { run(session_->acknowledge(uuid(1), JSONValue::parse(R"({"status":"err","response":"User has no funds"})"))); }),
              "User has no funds");
    EXPECT_EQ(state(), SessionState::authorizing);
    run(session_->acknowledge(uuid(1), JSONValue::parse(R"({"status":"ok","response":{"type":"default"}})")));
    EXPECT_EQ(state(), SessionState::unverified);
}

TEST_F(TradingSessionTests, RequireAcknowledgementTable) {
    struct Case {
        const char* reply;
        const char* text;
    };
    // The status is matched exactly. With "err", a text response becomes the message and anything
    // else falls back to a fixed one. Other replies must be "ok" with a response object of type
    // "default"; a missing member, another type or a non-object counts as unverified.
    const Case cases[] = {
        {R"({"status":"ok","response":{"type":"default"}})", "<no error>"},
        {R"({"status":"err","response":"Agent already used"})", "Agent already used"},
        {R"({"status":"err"})", "Session authorization rejected"},
        {R"({"status":"err","response":{"type":"default"}})", "Session authorization rejected"},
        {R"({"status":"ok","response":{"type":"order"}})", "Unverified session authorization response"},
        {R"({"status":"ok","response":"default"})", "Unverified session authorization response"},
        {R"({"status":"ok"})", "Unverified session authorization response"},
        {R"({"status":"OK","response":{"type":"default"}})", "Unverified session authorization response"},
        {R"(["ok"])", "Unverified session authorization response"},
        {"null", "Unverified session authorization response"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText([&] { TradingSession::requireAcknowledgement(JSONValue::parse(c.reply)); }), c.text) << c.reply;
    }
    // The exception type matters as well as the text: callers can tell an explicit refusal by the
    // exchange from a reply that could not be understood.
    EXPECT_THROW(TradingSession::requireAcknowledgement(JSONValue::parse(R"({"status":"err"})")), ExchangeRejection);
    EXPECT_THROW(TradingSession::requireAcknowledgement(JSONValue::parse("{}")), APIError);
}

TEST_F(TradingSessionTests, VerifyRegistrationMatchesOnlyTheExactListing) {
    const SessionApproval a = run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, 1000, uuid(1), kHour));
    run(session_->beginApproval(uuid(1), kOwner, kChain, 1000));
    run(session_->markUnverified(uuid(1)));
    // Only the digits are raised to upper case. The 0x prefix is cut off and put back unchanged,
    // so the text remains a well-formed address.
    const std::string upper = "0x" + asciiUppercased(std::string_view(a.agentAddress).substr(2));
    const std::string notConfirmed = "This session's registration is not confirmed. Check again or end the local session.";
    struct Case {
        const char* name;
        JSONValue agents;
        const char* text;
    };
    // Each row but the last three changes one property of the right listing. The approval's
    // agentName() differs from the listed name "VeltraneX", so it does not match. Elements of odd
    // types are passed over without an error, while a reply that is not an array gets its own
    // message. The text pointers borrow from notConfirmed, which outlives the table.
    const Case failing[] = {
        {"full agent name", agentsListing(a.agentAddress, a.agentName(), JSONValue(a.validUntil)), notConfirmed.c_str()},
        {"name in other case", agentsListing(a.agentAddress, "veltranex", JSONValue(a.validUntil)), notConfirmed.c_str()},
        {"other expiry", agentsListing(a.agentAddress, "VeltraneX", JSONValue(a.validUntil + 1)), notConfirmed.c_str()},
        {"other address", agentsListing(kOwner, "VeltraneX", JSONValue(a.validUntil)), notConfirmed.c_str()},
        {"empty", JSONValue(JSONValue::Array{}), notConfirmed.c_str()},
        {"odd elements", JSONValue::parse(R"([1,"x",null,{"address":7}])"), notConfirmed.c_str()},
        {"object", JSONValue(JSONValue::Object{}), "Invalid API-wallet registration response"},
    };
    for (const Case& c : failing) {
        EXPECT_EQ(errorText([&] { run(session_->verifyRegistration(uuid(1), c.agents, 2000)); }), c.text) << c.name;
        // A failed check of an unverified session changes nothing, so it can be repeated, as the
        // successful call below does.
        EXPECT_EQ(state(), SessionState::unverified) << c.name;
    }
    // The id is checked before the listing: an empty listing would otherwise give the
    // not-confirmed message.
    EXPECT_EQ(errorText([&] { run(session_->verifyRegistration(uuid(2), JSONValue(JSONValue::Array{}), 2000)); }),
              "Trading session is unavailable or expired");
    // Upper-case address and a decimal-text expiry both match.
    run(session_->verifyRegistration(uuid(1), agentsListing(upper, "VeltraneX", JSONValue(std::to_string(a.validUntil))), 2000));
    EXPECT_EQ(state(), SessionState::active);
    // An active session that is no longer listed ends.
    EXPECT_EQ(errorText([&] { run(session_->verifyRegistration(uuid(1), JSONValue(JSONValue::Array{}), 3000)); }), notConfirmed);
    // Unlike the unverified case above, an active session does not survive a missing registration.
    // The approval goes with it, so the same id is unknown to the next call.
    EXPECT_EQ(state(), SessionState::inactive);
    EXPECT_EQ(run(session_->approval()), std::nullopt);
    EXPECT_EQ(errorText([&] { run(session_->verifyRegistration(uuid(1), JSONValue(JSONValue::Array{}), 3000)); }),
              "Trading session is unavailable or expired");
}

TEST_F(TradingSessionTests, VerifyRegistrationExpiresInAnyState) {
    const SessionApproval a = run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, 1000, uuid(1), kHour));
    // Expiry is tested before the state. At a.validUntil = 3,601,000 even a session that was
    // merely prepared becomes expired, while the same call at 2,000 below is turned away for its
    // state.
    EXPECT_EQ(errorText([&] { run(session_->verifyRegistration(uuid(1), JSONValue(JSONValue::Array{}), a.validUntil)); }),
              "Trading session expired");
    EXPECT_EQ(state(), SessionState::expired);
    run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, 1000, uuid(1), kHour));
    EXPECT_EQ(errorText([&] { run(session_->verifyRegistration(uuid(1), JSONValue(JSONValue::Array{}), 2000)); }),
              "Trading session is unavailable or expired"); // prepared is not verifiable
}

TEST_F(TradingSessionTests, NonceSequencesAndExpiryCap) {
    // The sealed last nonce is 0, so the first nonce comes from the clock. After that the nonce is
    // the larger of the clock and the last nonce plus one.
    restoreActive(0, 1'000'000, 0);
    const auto sign = [&](std::uint64_t now) { return run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, now)); };
    std::string body = sign(500'000);
    EXPECT_EQ(bodyNonce(body), 500'000u);
    // The expiry is the nonce plus 120,000 ms, so 500,000 gives 620,000.
    EXPECT_EQ(bodyExpiry(body), 620'000u);
    EXPECT_EQ(bodyNonce(sign(500'000)), 500'001u);
    EXPECT_EQ(bodyNonce(sign(499'000)), 500'002u); // the clock went back
    // Here 950,000 + 120,000 = 1,070,000 would pass the session's end at 1,000,000, so the end is
    // used instead.
    body = sign(950'000);
    EXPECT_EQ(bodyNonce(body), 950'000u);
    EXPECT_EQ(bodyExpiry(body), 1'000'000u); // capped by the session's end
    // Pins the layout of the body: action first, expiresAfter last, no spaces. Comparing find()
    // with the size minus the suffix length shows that the suffix closes the body.
    EXPECT_EQ(body.rfind(R"({"action":{"type":"cancel")", 0), 0u);
    EXPECT_EQ(body.find(",\"expiresAfter\":1000000}"), body.size() - std::string(",\"expiresAfter\":1000000}").size());
    EXPECT_EQ(body.find(' '), std::string::npos);
}

TEST_F(TradingSessionTests, NonceReachingTheEndFailsWithoutEndingTheSession) {
    // The next nonce would be 999,999 + 1 = 1,000,000, equal to the session's end, and is refused
    // although the clock reads 10. The session stays active because its time has not run out; the
    // second call, with the clock at the end, does expire it.
    restoreActive(0, 1'000'000, 999'999);
    EXPECT_EQ(errorText([&] { run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, 10)); }),
              "Trading session expired");
    EXPECT_EQ(state(), SessionState::active);
    EXPECT_EQ(errorText([&] { run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, 1'000'000)); }),
              "Trading session expired");
    EXPECT_EQ(state(), SessionState::expired);
}

// The last nonce and the signing time must each be below 2^63 - 120,001; the largest nonce and expiry
// then still fit a signed 64-bit number.
TEST_F(TradingSessionTests, NonceCeilingBoundaries) {
    // Chosen so that the ceiling plus the 120,000 ms of request lifetime is exactly 2^63 - 1, the
    // largest signed 64-bit value.
    constexpr std::uint64_t kCeiling = (1ULL << 63) - 120'001;
    constexpr std::uint64_t kEnd = (1ULL << 63) - 1;
    // Two hours before the end leaves a window longer than the minimum duration, and the ceiling
    // falls inside it.
    constexpr std::uint64_t kStart = kEnd - 2 * kHour;
    struct Case {
        std::uint64_t lastNonce;
        std::uint64_t now;
        std::optional<std::uint64_t> nonce; // absent: refused
    };
    // The limit applies to the last nonce, not the next one: a last nonce of kCeiling - 1 still
    // yields kCeiling, whose expiry is then exactly kEnd.
    const std::vector<Case> cases{
        {kStart, kCeiling - 1, kCeiling - 1},
        {kStart, kCeiling, std::nullopt},
        {kStart, kCeiling + 1, std::nullopt},
        {kCeiling - 1, kStart, kCeiling},
        {kCeiling, kStart, std::nullopt},
        {kCeiling + 1, kStart, std::nullopt},
    };
    for (const Case& c : cases) {
        // restore refuses to run while a session exists, and a refused signing leaves the session
        // active, so each row needs a fresh one.
        session_ = TradingSession::create(io_.get_executor());
        restoreActive(kStart, kEnd, c.lastNonce);
        const auto sign = [&] { return run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, c.now)); };
        if (c.nonce) {
            const std::string body = sign();
            EXPECT_EQ(bodyNonce(body), *c.nonce) << c.lastNonce << " " << c.now;
            EXPECT_EQ(bodyExpiry(body), std::min(kEnd, *c.nonce + 120'000)) << c.lastNonce << " " << c.now;
        } else {
            EXPECT_EQ(errorText(sign), "Signing clock is outside the supported range") << c.lastNonce << " " << c.now;
            EXPECT_EQ(state(), SessionState::active);
        }
    }
}

TEST_F(TradingSessionTests, SignedRequestPolicyAndAccount) {
    activate();
    const auto text = [&](const WireValue& action, const char* owner, NetworkEnvironment env) {
        return errorText([&] { run(session_->signedRequest(action, owner, env, 1'000'000)); });
    };
    const std::string policy = "Action is outside this client's trading session policy";
    // The type is compared exactly, including case, and must be text in a map. The last row holds
    // the key twice with a disallowed type first: the allowed one behind it does not rescue the
    // action.
    const WireValue refused[] = {
        WireValue::map({{"type", WireValue::string("approveAgent")}}),
        WireValue::map({{"type", WireValue::string("Order")}}),
        WireValue::map({{"type", WireValue::string("CANCEL")}}),
        WireValue::map({{"type", WireValue::string("withdraw3")}}),
        WireValue::array({WireValue::string("order")}),
        WireValue::map({{"kind", WireValue::string("order")}}),
        WireValue::map({{"type", WireValue::uint(1)}}),
        WireValue::map({{"type", WireValue::string("usdSend")}, {"type", WireValue::string("order")}}),
    };
    for (const WireValue& action : refused) {
        EXPECT_EQ(text(action, kOwner, NetworkEnvironment::mainnet), policy) << action.jsonData();
    }
    // A bare type is enough to be signed, so the session's policy looks at the type and leaves the
    // other members unchecked. The clock stands still here, and the nonces move up by one per
    // signature.
    for (const char* type : {"order", "cancel", "batchModify", "updateLeverage"}) {
        EXPECT_EQ(text(WireValue::map({{"type", WireValue::string(type)}}), kOwner, NetworkEnvironment::mainnet), "<no error>");
    }
    // A wrong owner, a wrong network and an ended session share this message. The owner is again
    // compared without regard to case.
    const std::string authorize = "Authorize a trading session for this account and network";
    EXPECT_EQ(text(kCancel, "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", NetworkEnvironment::mainnet), authorize);
    EXPECT_EQ(text(kCancel, kOwner, NetworkEnvironment::testnet), authorize);
    EXPECT_EQ(text(kCancel, "0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF", NetworkEnvironment::mainnet), "<no error>");
    run(session_->end());
    EXPECT_EQ(text(kCancel, kOwner, NetworkEnvironment::mainnet), authorize);
}

TEST_F(TradingSessionTests, SignatureCoversTheNetworkSource) {
    std::vector<std::string> bodies;
    for (NetworkEnvironment env : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        run(session_->end());
        // Both passes restore the same agent key with the same window and nonce, so the network is
        // what makes the two signatures differ.
        const SessionApproval a = restoreActive(0, 1'000'000, 0, env);
        const std::string body = run(session_->signedRequest(kCancel, kOwner, env, 500'000));
        const JSONValue parsed = JSONValue::parse(body);
        const WalletSignature signature{std::string(*parsed["signature"]["r"].string()),
                                        std::string(*parsed["signature"]["s"].string()),
                                        static_cast<std::uint64_t>(*parsed["signature"]["v"].int64())};
        // Rebuilds the digest from what the session should have signed: nonce 500,000 from the
        // clock and expiry 500,000 + 120,000 = 620,000. Any other value would recover a different
        // address.
        const auto digest = EthereumSigning::actionDigest(kCancel, 500'000, env, std::nullopt, 620'000);
        EXPECT_EQ(EthereumSigning::recover(signature, digest), a.agentAddress);
        const NetworkEnvironment other = env == NetworkEnvironment::mainnet ? NetworkEnvironment::testnet : NetworkEnvironment::mainnet;
        // Recovering with a digest for the other network still produces an address, but not the
        // agent's. This shows that the network is part of what is signed.
        EXPECT_NE(EthereumSigning::recover(signature, EthereumSigning::actionDigest(kCancel, 500'000, other, std::nullopt, 620'000)),
                  a.agentAddress);
        bodies.push_back(body);
    }
    EXPECT_NE(bodies[0], bodies[1]);
}

TEST_F(TradingSessionTests, RecoveryRoundTripContinuesAboveTheSealedNonce) {
    const SessionApproval a = activate(1'000'000);
    for (int i = 0; i < 3; ++i) run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, 1'000'000));
    // Sealed after the three signatures, so the record holds 1,000,002 as the last nonce. A record
    // taken earlier would let a restored session hand out nonces that were already used.
    const TradingSessionRecovery record = run(session_->enableRecovery(kRecoveryKey, kBinding, 1'000'001));
    EXPECT_EQ(record.sealedKey.size(), 68u);
    EXPECT_EQ(record.approval, a);
    EXPECT_NE(run(session_->encryptedRecovery(1'000'001)).sealedKey, record.sealedKey); // fresh AES-GCM nonce

    // A restart: a new actor restores the record.
    session_ = TradingSession::create(io_.get_executor());
    EXPECT_EQ(run(session_->restore(record, kRecoveryKey, kBinding, NetworkEnvironment::mainnet, 1'000'005)), a);
    EXPECT_EQ(state(), SessionState::unverified);
    run(session_->verifyRegistration(a.id, agentsListing(a.agentAddress, "VeltraneX", JSONValue(a.validUntil)), 1'000'005));
    // The three requests used 1,000,000 ... 1,000,002; the clock went back, the nonce does not.
    EXPECT_EQ(bodyNonce(run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, 999'000))), 1'000'003u);
}

TEST_F(TradingSessionTests, RecoveryGuards) {
    EXPECT_EQ(errorText([&] { run(session_->enableRecovery(kRecoveryKey, kBinding, 1)); }),
              "Prepare a session before enabling protected recovery");
    EXPECT_EQ(errorText([&] { run(session_->encryptedRecovery(1)); }), "Passkey recovery is unavailable");
    const SessionApproval a = run(session_->prepare(kOwner, kChain, NetworkEnvironment::mainnet, 1000, uuid(1), kHour));
    // A key of the wrong length and an empty binding get the same message as a missing session,
    // and neither turns recovery on.
    EXPECT_EQ(errorText([&] { run(session_->enableRecovery(Bytes(31, 1), kBinding, 1000)); }),
              "Prepare a session before enabling protected recovery");
    EXPECT_EQ(errorText([&] { run(session_->enableRecovery(kRecoveryKey, Bytes{}, 1000)); }),
              "Prepare a session before enabling protected recovery");
    // Enabling keeps the key and binding even when the sealing that follows fails (expired clock).
    EXPECT_EQ(errorText([&] { run(session_->enableRecovery(kRecoveryKey, kBinding, a.validUntil)); }),
              "Passkey recovery is unavailable");
    // No key is passed here, so success shows that the failed call above kept it. One millisecond
    // before the end is the last moment at which sealing works.
    EXPECT_EQ(run(session_->encryptedRecovery(a.validUntil - 1)).approval, a);
    run(session_->disableRecovery());
    EXPECT_EQ(errorText([&] { run(session_->encryptedRecovery(1000)); }), "Passkey recovery is unavailable");
    EXPECT_EQ(state(), SessionState::prepared);
    // The record itself is valid at clock 10; it is refused because a prepared session is still
    // held.
    EXPECT_EQ(errorText([&] { run(session_->restore(sealedRecord(0, 1'000'000, 0), kRecoveryKey, kBinding, NetworkEnvironment::mainnet, 10)); }),
              "End the existing session before restoring a wallet");
}

TEST_F(TradingSessionTests, RestoreRefusesEveryAlteredRecord) {
    const TradingSessionRecovery good = sealedRecord(0, 1'000'000, 5);
    // Tries a restore that should fail, checks that no state or approval is left behind, and
    // returns the message. As a refused restore leaves the session inactive, the calls can follow
    // each other without end().
    const auto restoreError = [&](const TradingSessionRecovery& record, const Bytes& key, const Bytes& binding) {
        const std::string text = errorText([&] { run(session_->restore(record, key, binding, NetworkEnvironment::mainnet, 10)); });
        EXPECT_EQ(state(), SessionState::inactive);
        EXPECT_EQ(run(session_->approval()), std::nullopt);
        return text;
    };
    const std::string authentication = AESGCMError(AESGCMError::Case::authenticationFailure).what();
    // The unaltered record restores.
    EXPECT_EQ(run(session_->restore(good, kRecoveryKey, kBinding, NetworkEnvironment::mainnet, 10)), good.approval);
    run(session_->end());
    EXPECT_EQ(restoreError(good, Bytes(32, 0x5d), kBinding), authentication);
    EXPECT_EQ(restoreError(good, kRecoveryKey, Bytes{'s', 'l', 'o', 't', '2'}), authentication);
    // A key of the wrong size and an empty binding are rejected by name, ahead of the
    // authentication failure that a well-formed but wrong key or binding gives.
    EXPECT_EQ(restoreError(good, Bytes(16, 1), kBinding), "Invalid passkey encryption key");
    EXPECT_EQ(restoreError(good, kRecoveryKey, Bytes{}), "Invalid passkey encryption key");

    // Every bit of the sealed key.
    for (std::size_t bit = 0; bit < good.sealedKey.size() * 8; ++bit) {
        TradingSessionRecovery altered = good;
        altered.sealedKey[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        ASSERT_EQ(restoreError(altered, kRecoveryKey, kBinding), authentication) << "bit " << bit;
    }
    // Every field of the approval, changed so that it still validates: authentication fails.
    const std::vector<std::pair<const char*, void (*)(SessionApproval&)>> edits = {
        {"id", [](SessionApproval& a) { a.id.data[0] ^= 1; }},
        {"owner", [](SessionApproval& a) { a.owner[41] = a.owner[41] == 'f' ? 'e' : 'f'; }},
        {"validUntil", [](SessionApproval& a) { a.validUntil += 1; }},
        {"chainID", [](SessionApproval& a) { a.chainID ^= 1; }},
        {"createdAt and nonce", [](SessionApproval& a) { a.createdAt = a.nonce = 1; }},
    };
    // The edits stay plausible on purpose: an end of 1,000,001 is still ahead of the clock at 10,
    // and createdAt moves together with nonce. They pass validation and so exercise the
    // authentication data.
    for (const auto& [name, edit] : edits) {
        TradingSessionRecovery altered = good;
        edit(altered.approval);
        EXPECT_EQ(restoreError(altered, kRecoveryKey, kBinding), authentication) << name;
    }
    // Changes that no longer validate are refused before any opening.
    TradingSessionRecovery revoking = good;
    revoking.approval.revoking = true;
    EXPECT_EQ(restoreError(revoking, kRecoveryKey, kBinding), "The remembered wallet is expired or belongs to another network");
    // This edit keeps the form of an address, so unlike the revoking flag it gets as far as the
    // opening, where the authentication data no longer agrees.
    TradingSessionRecovery agent = good;
    agent.approval.agentAddress[41] = agent.approval.agentAddress[41] == 'f' ? 'e' : 'f';
    EXPECT_EQ(restoreError(agent, kRecoveryKey, kBinding), authentication);

    // A record sealed consistently, but holding another key than its approval names.
    TradingSessionRecovery mismatched = good;
    {
        // The seal uses the authentication data of the good approval, so opening succeeds. The
        // refusal then comes from comparing the address of key 8 with the approval's, which
        // belongs to key 7.
        const Bytes other = sessionSecret(8);
        const EphemeralSigningKey otherKey{std::span<const std::uint8_t>(other)};
        mismatched.sealedKey = otherKey.seal(kRecoveryKey, 5, TradingSessionRecovery::authenticationData(good.approval, kBinding));
    }
    EXPECT_EQ(restoreError(mismatched, kRecoveryKey, kBinding), "Recovery does not match this trading authorization");
    // A sealed nonce at the session's end.
    const TradingSessionRecovery late = sealedRecord(0, 1'000'000, 1'000'000);
    // A last nonce equal to the end leaves no nonce to sign with. The same window with 999,999
    // does restore, as the test of the nonce reaching the end shows.
    EXPECT_EQ(restoreError(late, kRecoveryKey, kBinding), "Recovery does not match this trading authorization");
}

TEST_F(TradingSessionTests, RevocationRecords) {
    // Built without a session object. The given nonce also becomes createdAt and validUntil, and
    // the owner is put in lower case.
    const SessionApproval r = TradingSession::revocation("0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF", 1, NetworkEnvironment::testnet, 77);
    EXPECT_TRUE(r.revoking);
    EXPECT_EQ(r.owner, kOwner);
    EXPECT_EQ(r.agentName(), "VeltraneX");
    // Looks the entry up by position, so this also fixes the order of the members in the action's
    // map.
    EXPECT_EQ(*r.action().mapEntries()->at(3).value.stringValue(), "0x0000000000000000000000000000000000000000");
    EXPECT_EQ(r.validUntil, 77u);
    EXPECT_EQ(r.createdAt, 77u);
    // The inputs agree apart from the case of the owner, yet the ids differ: each call makes a new
    // one.
    EXPECT_NE(r.id, TradingSession::revocation(kOwner, 1, NetworkEnvironment::testnet, 77).id);
    for (auto [owner, chain, nonce] : std::vector<std::tuple<const char*, std::uint64_t, std::uint64_t>>{
             {kOwner, 1, 1ULL << 63}, {kOwner, 0, 1}, {kOwner, 1ULL << 63, 1}, {"0x12", 1, 1}}) {
        // Captured by name: Clang 14 cannot capture structured bindings.
        EXPECT_EQ(errorText([owner = owner, chain = chain, nonce = nonce] {
                      TradingSession::revocation(owner, chain, NetworkEnvironment::mainnet, nonce);
                  }),
                  "Invalid revocation account or chain");
    }
}

TEST_F(TradingSessionTests, EndingSessions) {
    activate();
    // An id limits end() to that session, so a late call meant for an earlier session leaves the
    // present one alone. Without an id it ends whatever is there, and ending an inactive session
    // is harmless.
    run(session_->end(uuid(5))); // stale id
    EXPECT_EQ(state(), SessionState::active);
    run(session_->end(uuid(1)));
    EXPECT_EQ(state(), SessionState::inactive);
    run(session_->end());
    EXPECT_EQ(state(), SessionState::inactive);
    EXPECT_THROW(run(session_->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, 1'000'000)), WalletError);
}

// The readings are decades away from the real time, so only the injected clock can give them; a
// change of the injected clock alone shows up at once.
TEST_F(TradingSessionTests, TimestampReadsTheInjectedWallClock) {
    const std::uint64_t real = TradingSession::timestamp(*Clock::system());
    ManualClock clock(86'400'000); // one day after 1970
    // Makes sure the system clock is far from the first manual reading; otherwise a match with it
    // would prove nothing.
    ASSERT_GT(real, 1'000'000'000'000u);
    EXPECT_EQ(TradingSession::timestamp(clock), 86'400'000u);
    clock.setWallMilliseconds(4'102'444'800'123); // in the year 2100
    EXPECT_EQ(TradingSession::timestamp(clock), 4'102'444'800'123u);
    // Advancing the manual clock moves its wall time as well: 123 + 7 gives the final 130.
    clock.advance(std::chrono::milliseconds(7));
    EXPECT_EQ(TradingSession::timestamp(clock), 4'102'444'800'130u);
    // The result is unsigned, so a negative reading is clamped to zero instead of wrapping round
    // to a huge value.
    clock.setWallMilliseconds(-5); // before 1970
    EXPECT_EQ(TradingSession::timestamp(clock), 0u);
}

// Eight threads each sign 3,000 requests on one session: every nonce is distinct, each thread's are
// strictly increasing, and with the clock standing still they fill one contiguous range. A session
// that signed on its callers' threads instead of its own failed here in six runs of six on two cores
// with 3,000 each (in nine of ten with 1,000); each signature costs a third of a millisecond under the
// sanitizers, so ten thousand each spent half a minute on what three thousand already find.
TEST(TradingSessionConcurrencyTests, EightThreadsGetDistinctIncreasingNonces) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3'000;
    // Each caller's context outlives the runtime's threads: the thread that resumes a caller for the
    // last time may still be inside its post() (waking the caller's thread) when that caller has
    // already run to its end.
    std::vector<std::unique_ptr<boost::asio::io_context>> callerContexts;
    for (int t = 0; t < kThreads; ++t) callerContexts.push_back(std::make_unique<boost::asio::io_context>());
    NetworkRuntime runtime(2);
    auto session = TradingSession::create(runtime.executor());
    // Runs a task on the runtime and blocks the calling thread until it is done. Use it from the
    // test's thread: on a runtime thread it would hold up one of the two workers that have to
    // finish the task.
    const auto wait = [&](auto task) { return boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future).get(); };
    const Bytes k = sessionSecret(7);
    const EphemeralSigningKey agent{std::span<const std::uint8_t>(k)};
    SessionApproval a;
    a.id = uuid(9);
    a.owner = kOwner;
    a.agentAddress = agent.address();
    // Far above the highest nonce reached, 24,999, so neither expiry nor the nonce limit
    // interferes with the run.
    a.validUntil = 1'000'000'000;
    a.chainID = kChain;
    a.environment = NetworkEnvironment::mainnet;
    const TradingSessionRecovery record{a, agent.seal(kRecoveryKey, 0, TradingSessionRecovery::authenticationData(a, kBinding))};
    wait(session->restore(record, kRecoveryKey, kBinding, NetworkEnvironment::mainnet, 0));
    wait(session->verifyRegistration(a.id, agentsListing(a.agentAddress, "VeltraneX", JSONValue(a.validUntil)), 0));

    // Sized before the threads start, so the outer vector does not reallocate and each thread
    // writes to its own element without a lock.
    std::vector<std::vector<std::uint64_t>> nonces(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread is one caller that signs its requests one after another.
        threads.emplace_back([&, t] {
            boost::asio::io_context& callerContext = *callerContexts[t];
            // The coroutine reaches its captures through this closure, so the closure must live
            // until the coroutine has finished. Naming it keeps it alive past run() and get()
            // below.
            auto caller = [&]() -> Task<void> {
                nonces[t].reserve(kPerThread);
                for (int i = 0; i < kPerThread; ++i) {
                    // Waiting for each body before asking for the next gives the requests of one
                    // thread a definite order, which the strictly increasing check needs.
                    nonces[t].push_back(bodyNonce(co_await session->signedRequest(kCancel, kOwner, NetworkEnvironment::mainnet, 1000)));
                }
            };
            auto done = boost::asio::co_spawn(callerContext, caller(), boost::asio::use_future);
            // Returns once the caller's coroutine has ended; its pending work keeps the context
            // running while it waits for the session on the runtime's threads.
            callerContext.run();
            done.get();
        });
    }
    // The joins must come before the vectors are read: they make the threads' writes visible here.
    for (auto& thread : threads) thread.join();
    std::vector<std::uint64_t> all;
    for (const auto& perThread : nonces) {
        ASSERT_EQ(perThread.size(), static_cast<std::size_t>(kPerThread));
        // With greater_equal, adjacent_find looks for a neighbour pair that is equal or falling,
        // so finding none means strictly increasing.
        EXPECT_TRUE(std::adjacent_find(perThread.begin(), perThread.end(), std::greater_equal<>()) == perThread.end());
        all.insert(all.end(), perThread.begin(), perThread.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
    EXPECT_EQ(all.front(), 1000u);
    // There are 8 * 3,000 = 24,000 distinct values from 1,000 to 24,999, which leaves no room for
    // a gap.
    EXPECT_EQ(all.back(), 1000u + kThreads * kPerThread - 1);
    runtime.stop();
}

} // namespace
} // namespace veltrane
