/*
 * Proves that a USDC burn sent on a source chain arrived as a credit on the venue, and separately
 * that a source transaction reverted. The credit check goes in stages: Circle's message for the
 * hash, then both chains' transaction records, then the source block's time, then the owner's
 * ledger on the venue. Values taken from one stage, such as the forwarding hash, the net amount
 * and the start time, decide what the next must match. A mismatch ends with an empty result, while
 * a failed read or missing configuration throws. The network is reached through one stored reader,
 * and each task works on its own copy of the verifier.
 */
#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"

#include "VeltraneCore/funding/CCTPVeltCoreDestination.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/text/l10n/FundingService.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

// The first topic of the token logs that creditTask accepts. It is written in lower case because
// log topics are lowered before the comparison.
constexpr std::string_view kTransferTopic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";

std::optional<std::string> lowered(const JSONValue& value) {
    const auto text = value.string();
    if (!text) return std::nullopt;
    return asciiLowercased(*text);
}

// `expected` is lower-case: the value's text equals it once lower-cased.
bool equalsLowered(const JSONValue& value, std::string_view expected) {
    const auto text = value.string();
    return text && asciiEqualsIgnoringCase(*text, expected);
}

// A malformed quantity becomes an empty result instead of an error, so a bad field in a node's
// reply counts as not proven and does not abort the whole check.
std::optional<Decimal> quantity(const JSONValue& value) {
    try {
        return EthereumQuantity::parse(value.string());
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The same rule as quantity, for amounts that Circle and the ledger write as plain decimal text.
std::optional<Decimal> plainDecimal(const JSONValue& value) {
    try {
        return ReviewDecimal::parse(value.string());
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The configured entry, or a refusal naming it: a missing entry proves nothing.
template <class T>
const T& configured(const std::optional<T>& entry, std::string_view name, NetworkEnvironment environment) {
    // Throws instead of returning empty, so a caller can tell a venue that is not configured from
    // a deposit that is not confirmed yet.
    if (!entry) {
        throw APIError::malformed("USDC deposit confirmation is unavailable: the " + std::string(name) + " for " +
                                  (environment == NetworkEnvironment::mainnet ? "Mainnet" : "Testnet") +
                                  " is not configured.");
    }
    return *entry;
}

// "0x", 24 zeros and an address's 40 digits: the address as a 32-byte event topic.
std::string topicOf(std::string_view address) { return "0x" + std::string(24, '0') + asciiLowercased(address.substr(2)); }

// A block timestamp in Unix seconds within 1 ... 9,223,372,036,854,775.
std::optional<std::int64_t> blockSeconds(const JSONValue& value) {
    const auto text = value.string();
    if (!text || !text->starts_with("0x")) return std::nullopt;
    std::string_view digits = text->substr(2);
    bool negative = false;
    // A sign after the prefix is accepted: "0x+10" reads as 16, while any value with a minus is
    // refused at the end.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // The 128-bit total leaves room for one more digit: it is at most 2^63 before each step, so
    // multiplying by 16 cannot overflow before the check below it.
    unsigned __int128 total = 0;
    for (const char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) return std::nullopt;
        total = total * 16 + static_cast<unsigned>(v);
        if (total > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    }
    // The upper limit is the largest int64 divided by 1000, so creditTask can turn the result into
    // milliseconds without overflow.
    if (negative || total == 0 || total > 9'223'372'036'854'775ULL) return std::nullopt;
    return static_cast<std::int64_t>(total);
}

} // namespace

CCTPDepositCreditVerifier::CCTPDepositCreditVerifier(CCTPRoute route, Read read)
    : CCTPDepositCreditVerifier(std::move(route), Options{}, std::move(read)) {}

CCTPDepositCreditVerifier::CCTPDepositCreditVerifier(CCTPRoute route, Options options, Read read)
    : route_(std::move(route)), options_(std::move(options)), read_(std::move(read)) {
    // Without a reader from the caller, requests go through the configured transport: a body makes
    // a POST, no body makes a GET. The transport is captured in the stored callable and not in the
    // coroutine's frame, so that callable must live until the read ends.
    if (!read_) {
        read_ = [transport = options_.transport](std::string url, std::optional<JSONValue> body) -> Task<JSONValue> {
            std::string reply;
            if (body) {
                auto posting = transport.post(std::move(url), body->write());
                reply = co_await std::move(posting);
            } else {
                auto getting = transport.get(std::move(url), "application/json");
                reply = co_await std::move(getting);
            }
            co_return parseJSONWithUniqueKeys(reply);
        };
    }
}

std::string CCTPDepositCreditVerifier::sourceEndpoint() const {
    return options_.sourceRPC ? *options_.sourceRPC : route_.rpcURL();
}

// This coroutine uses read_ through the object, so the verifier must outlive the task. The callers
// below capture a copy named self for that reason.
Task<JSONValue> CCTPDepositCreditVerifier::rpc(std::string url, std::string method, JSONValue::Array params) const {
    JSONValue envelope(JSONValue::Object{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", std::move(method)}, {"params", JSONValue(std::move(params))}});
    const JSONValue reply = co_await read_(std::move(url), std::move(envelope));
    // The reply must repeat the version and the fixed id 1 and carry no error. A null result,
    // which nodes give for a receipt that is not mined yet, is returned as it is and not thrown.
    if (reply["jsonrpc"].string() != std::optional<std::string_view>("2.0") || reply["id"].int64() != std::optional<std::int64_t>(1) ||
        !reply["error"].isNull()) {
        throw APIError::malformed(L10n::FundingService::depositVerificationUnavailable());
    }
    co_return reply["result"];
}

// Accepts two shapes of burn: the owner calling the token messenger directly, or, on Arbitrum, the
// deposit contract acting as both the message's sender and the transaction's recipient. A missing
// address on either side gives false.
bool CCTPDepositCreditVerifier::matchesMessageSender(std::optional<std::string_view> sender,
                                                     std::optional<std::string_view> recipient, std::string_view owner,
                                                     const CCTPRoute& route) {
    const std::optional<std::string> from = sender ? std::optional(asciiLowercased(*sender)) : std::nullopt;
    const std::optional<std::string> to = recipient ? std::optional(asciiLowercased(*recipient)) : std::nullopt;
    // An owner match settles the answer here without trying the contract path. The route's
    // addresses are compared as they are, so they must be lower case.
    if (from && *from == asciiLowercased(owner)) return to && *to == route.tokenMessenger();
    if (route.sourceNetwork() != USDCSourceNetwork::arbitrum) return false;
    const std::string contract = route.depositContract();
    return from && *from == contract && to && *to == contract;
}

// Looks for exactly one ledger entry that fits the account, token, amount, balance type and time.
// The amount is in USDC and since is in milliseconds.
std::optional<Decimal> CCTPDepositCreditVerifier::credit(const JSONValue& ledger, std::string_view owner,
                                                         const Decimal& amount, FundingSource source,
                                                         std::string_view venueUSDC, std::string_view usdcSystemAddress,
                                                         std::int64_t since) {
    const std::string account = asciiLowercased(owner);
    const std::string contract = asciiLowercased(venueUSDC);
    const std::string system = asciiLowercased(usdcSystemAddress);
    std::size_t matches = 0;
    for (const auto& entry : ledger.array()) {
        const JSONValue& delta = entry["delta"];
        const auto type = delta["type"].string();
        const auto destinationDex = delta["destinationDex"].string();
        // The destination dex separates a perp credit from a spot credit, so money that reached
        // the other balance does not count. Its presence is tested before it is dereferenced.
        const bool send = type == std::optional<std::string_view>("send") && equalsLowered(delta["user"], contract) &&
                          delta["sourceDex"].string() == std::optional<std::string_view>("spot") && destinationDex &&
                          *destinationDex == (source == FundingSource::perp ? "" : "spot");
        // Spot deposits have a second accepted form, in which the system address is the sender
        // instead of the USDC contract.
        const bool spotTransfer = source == FundingSource::spot &&
                                  type == std::optional<std::string_view>("spotTransfer") &&
                                  equalsLowered(delta["user"], system);
        if (!send && !spotTransfer) continue;
        const auto time = entry["time"].int64();
        // An entry older than the burn's block cannot be its credit, even when the amount is the
        // same.
        if (!time || *time < since) continue;
        const auto hash = entry["hash"].string();
        // 66 characters are "0x" and 64 hex digits.
        if (!hash || hash->size() != 66 || !hash->starts_with("0x")) continue;
        bool hex = true;
        for (const char c : hash->substr(2)) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (!hex) continue;
        if (!equalsLowered(delta["destination"], account)) continue;
        if (delta["token"].string() != std::optional<std::string_view>("USDC")) continue;
        const auto credited = plainDecimal(delta["amount"]);
        // Equality is exact and entries are not added up: for an expected 24.8, two credits of
        // 12.4 do not match.
        if (!credited || !(*credited == amount)) continue;
        ++matches;
    }
    // With two equal credits since the burn, nothing here tells which one belongs to it, so that
    // case is left unproven just like no match.
    if (matches != 1) return std::nullopt;
    return amount;
}

// The task receives a copy of the verifier, so the caller may drop its own while the reads are
// running.
Task<bool> CCTPDepositCreditVerifier::sourceTransactionFailed(std::string hash, std::string owner) const {
    return failedTask(*this, std::move(hash), std::move(owner));
}

Task<std::optional<Decimal>> CCTPDepositCreditVerifier::creditedAmount(std::string hash, std::string owner,
                                                                       std::string amount, FundingSource source) const {
    return creditTask(*this, std::move(hash), std::move(owner), std::move(amount), source);
}

// True needs positive evidence: the expected chain, a receipt for this hash and owner, a block
// above zero and status 0. False therefore means that no failure was proven, not that the
// transaction succeeded.
Task<bool> CCTPDepositCreditVerifier::failedTask(CCTPDepositCreditVerifier self, std::string hash, std::string owner) {
    const std::string normalized = WalletTransaction::requireHash(hash);
    const std::string endpoint = self.sourceEndpoint();
    auto reads = whenAllInOrder([self, endpoint] { return self.rpc(endpoint, "eth_chainId", {}); },
                                [self, endpoint, normalized] {
                                    return self.rpc(endpoint, "eth_getTransactionReceipt", {JSONValue(normalized)});
                                });
    const auto [chain, receipt] = co_await std::move(reads);
    const auto chainID = quantity(chain);
    if (!chainID || !(*chainID == Decimal(self.route_.chainID()))) co_return false;
    if (!equalsLowered(receipt["transactionHash"], normalized)) co_return false;
    if (!equalsLowered(receipt["from"], asciiLowercased(owner))) co_return false;
    const auto block = quantity(receipt["blockNumber"]);
    if (!block || !(*block > Decimal(0))) co_return false;
    const auto status = quantity(receipt["status"]);
    co_return status && *status == Decimal(0);
}

Task<std::optional<Decimal>> CCTPDepositCreditVerifier::creditTask(CCTPDepositCreditVerifier self, std::string hash,
                                                                   std::string ownerText, std::string amountText,
                                                                   FundingSource source) {
    const std::string normalized = WalletTransaction::requireHash(hash);
    // Checked early because topicOf later cuts off the first two characters and expects 40 digits
    // after them.
    if (!Address::isValid(ownerText)) co_return std::nullopt;
    const std::string owner = asciiLowercased(ownerText);
    const CCTPRoute& route = self.route_;
    const NetworkEnvironment environment = route.environment();
    const auto& entries = route.configuration()->environment(environment);

    // Trailing slashes are dropped so that the joined path does not get a double slash.
    std::string base = route.circleURL();
    while (!base.empty() && base.back() == '/') base.pop_back();
    const JSONValue reply = co_await self.read_(
        base + "/v2/messages/" + std::to_string(route.sourceDomain()) + "?transactionHash=" + normalized, std::nullopt);
    const auto messages = reply["messages"].array();
    // A transaction with several messages is refused, since the later checks tie one burn to one
    // forwarding transaction.
    if (messages.size() != 1) co_return std::nullopt;
    const JSONValue& message = messages[0];
    const JSONValue& header = message["decodedMessage"];
    const JSONValue& body = header["decodedMessageBody"];
    const std::string forwarder = route.forwarder();
    if (message["status"].string() != std::optional<std::string_view>("complete")) co_return std::nullopt;
    if (message["forwardState"].string() != std::optional<std::string_view>("COMPLETE")) co_return std::nullopt;
    // Circle gives the domains as decimal text, so the route's numbers are converted to text for
    // the comparison.
    if (header["sourceDomain"].string() != std::optional<std::string_view>(std::to_string(route.sourceDomain()))) {
        co_return std::nullopt;
    }
    if (header["destinationDomain"].string() !=
        std::optional<std::string_view>(std::to_string(CCTPVeltCoreDestination::domain))) {
        co_return std::nullopt;
    }
    // The forwarder must be both the permitted caller on the destination and the recipient of the
    // mint, and the burned token must be the route's USDC.
    if (!equalsLowered(header["destinationCaller"], forwarder) || !equalsLowered(body["mintRecipient"], forwarder) ||
        !equalsLowered(body["burnToken"], route.token())) {
        co_return std::nullopt;
    }
    // The expected hook is rebuilt from the owner and the chosen balance. A burn meant for another
    // account, or for spot when perp was asked for, stops here.
    if (!equalsLowered(body["hookData"], hex(CCTPVeltCoreDestination::hook(owner, source)))) co_return std::nullopt;
    const auto burned = plainDecimal(body["amount"]);
    if (!burned) co_return std::nullopt;
    const Decimal amount = ReviewDecimal::parse(std::string_view(amountText));
    // The requested amount is in USDC and Circle's is in base units of a millionth: "25" must
    // equal 25000000.
    if (!(*burned == Decimal::multiply(amount, Decimal(1'000'000)))) co_return std::nullopt;
    const auto fee = plainDecimal(body["feeExecuted"]);
    // The fee must be below the burned amount, so the credit expected later is above zero.
    if (!fee || *fee < Decimal(0) || !(*fee < *burned)) co_return std::nullopt;
    const auto forwardHash = message["forwardTxHash"].string();
    if (!forwardHash) co_return std::nullopt;
    // This is a format check whose result is not kept: the hash goes to the node as Circle wrote
    // it, and a lower-case copy serves the comparisons.
    try {
        WalletTransaction::requireHash(*forwardHash);
    } catch (const Error&) {
        co_return std::nullopt;
    }
    const std::string forwarding(*forwardHash);
    const auto messageHex = message["message"].string();
    if (!messageHex || !messageHex->starts_with("0x")) co_return std::nullopt;
    const auto messageBytes = bytesFromHex(*messageHex);
    // An empty message must be refused here, because searching the call data for empty text
    // further down would succeed for any transaction.
    if (!messageBytes || messageBytes->empty()) co_return std::nullopt;

    // The venue's side is configuration: without it nothing is proven.
    const std::string venueRPC = configured(entries.venueEVMRPC, "venue EVM endpoint", environment);
    // The venue's settings are read after Circle's checks, so a missing entry throws only for a
    // burn that Circle already reports as forwarded.
    const std::uint64_t venueChain = configured(entries.venueEVMChainID, "venue EVM chain id", environment);
    const std::string venueUSDC = configured(entries.venueUSDCContract, "venue USDC contract", environment);
    const std::string systemAddress =
        configured(route.configuration()->usdcSystemAddress, "USDC system address", environment);

    const std::string source_ = self.sourceEndpoint();
    // These four reads do not depend on each other, so they are grouped. The names bound to the
    // result follow the order of this list.
    auto reads = whenAllInOrder(
        [self, venueRPC] { return self.rpc(venueRPC, "eth_chainId", {}); },
        [self, venueRPC, forwarding] { return self.rpc(venueRPC, "eth_getTransactionByHash", {JSONValue(forwarding)}); },
        [self, venueRPC, forwarding] { return self.rpc(venueRPC, "eth_getTransactionReceipt", {JSONValue(forwarding)}); },
        [self, source_, normalized] { return self.rpc(source_, "eth_getTransactionReceipt", {JSONValue(normalized)}); });
    const auto [chain, forwardTransaction, forwardReceipt, sourceReceipt] = co_await std::move(reads);
    const auto chainID = quantity(chain);
    const std::string forwardingLower = asciiLowercased(forwarding);
    if (!chainID || !(*chainID == Decimal(venueChain))) co_return std::nullopt;
    if (!equalsLowered(forwardTransaction["hash"], forwardingLower) || !equalsLowered(forwardTransaction["to"], forwarder)) {
        co_return std::nullopt;
    }
    const auto input = lowered(forwardTransaction["input"]);
    // Finding Circle's message inside the call data ties the venue transaction to this burn. Both
    // sides are lowered because the case of hex digits may differ.
    if (!input || input->find(asciiLowercased(messageHex->substr(2))) == std::string::npos) co_return std::nullopt;
    if (!equalsLowered(forwardReceipt["transactionHash"], forwardingLower) || !equalsLowered(forwardReceipt["to"], forwarder) ||
        forwardReceipt["status"].string() != std::optional<std::string_view>("0x1")) {
        co_return std::nullopt;
    }
    if (!equalsLowered(sourceReceipt["transactionHash"], normalized) || !equalsLowered(sourceReceipt["from"], owner)) {
        co_return std::nullopt;
    }
    // The source receipt shows which contract the owner called, and that must agree with the
    // sender recorded in the message.
    if (!matchesMessageSender(body["messageSender"].string(), sourceReceipt["to"].string(), owner, route)) {
        co_return std::nullopt;
    }
    if (sourceReceipt["status"].string() != std::optional<std::string_view>("0x1")) co_return std::nullopt;
    const auto blockNumber = sourceReceipt["blockNumber"].string();
    if (!blockNumber) co_return std::nullopt;

    // Arguments built before the wait: GCC 12 miscompiles a braced list inside a co_await expression.
    JSONValue::Array blockParams{JSONValue(*blockNumber), JSONValue(false)};
    // The false parameter asks for transaction hashes instead of full transactions, as only the
    // block's timestamp is needed.
    const JSONValue block = co_await self.rpc(source_, "eth_getBlockByNumber", std::move(blockParams));
    const auto seconds = blockSeconds(block["timestamp"]);
    if (!seconds) co_return std::nullopt;
    // Ledger times are in milliseconds: block second 1700000000 becomes 1700000000000.
    const std::int64_t since = *seconds * 1000;

    // What should arrive, in base units: 25000000 burned with a fee of 200000 leaves 24800000.
    const Decimal creditedUnits = Decimal::subtract(*burned, *fee);
    // A spot deposit needs one more proof: the forwarding receipt must hold a USDC transfer of the
    // net amount from the owner to the system address. A perp deposit goes straight to the ledger
    // check.
    if (source == FundingSource::spot) {
        bool logged = false;
        const std::string ownerTopic = topicOf(owner);
        const std::string systemTopic = topicOf(systemAddress);
        for (const auto& log : forwardReceipt["logs"].array()) {
            if (!equalsLowered(log["address"], venueUSDC)) continue;
            std::vector<std::string> topics;
            for (const auto& topic : log["topics"].array()) {
                if (const auto text = lowered(topic)) topics.push_back(*text);
            }
            // The vectors must agree in length and order, so a log with a missing, extra or
            // non-text topic does not pass.
            if (topics != std::vector<std::string>{std::string(kTransferTopic), ownerTopic, systemTopic}) continue;
            const auto data = quantity(log["data"]);
            if (data && *data == creditedUnits) logged = true;
        }
        if (!logged) co_return std::nullopt;
    }

    const std::string info =
        self.options_.infoURL ? *self.options_.infoURL : apiURL(environment) + "/info";
    JSONValue ledgerRequest(JSONValue::Object{
        {"type", JSONValue("userNonFundingLedgerUpdates")}, {"user", JSONValue(owner)}, {"startTime", JSONValue(since)}});
    const JSONValue ledger = co_await self.read_(info, std::move(ledgerRequest));
    // The ledger states amounts in USDC, so 24800000 units are looked up as 24.8. The same start
    // time limits the request and is checked again on each candidate entry.
    co_return credit(ledger, owner, Decimal::divide(creditedUnits, Decimal(1'000'000)), source, venueUSDC, systemAddress,
                     since);
}

// The client's transport and endpoint override are passed to the verifier as well, so both read
// the source chain from the same place.
VerifiedCCTPDepositClient::VerifiedCCTPDepositClient(CCTPRoute route, CCTPDepositClient::Options options)
    : client_(route, options),
      verifier_(route, CCTPDepositCreditVerifier::Options{options.transport, options.rpcURL, std::nullopt}) {}

} // namespace veltrane
