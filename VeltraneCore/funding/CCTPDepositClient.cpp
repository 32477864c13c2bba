/*
 * Reads everything a CCTP deposit needs from the source chain's JSON-RPC endpoint and from
 * Circle's HTTP service: account type, allowance, balance, fee quote, review snapshot, receipts
 * and progress. Public methods pass a copy of the client to static coroutines, so a running task
 * does not depend on the original object. snapshotTask() joins most of the single reads, checking
 * the chain and the account type first because the later reads rely on them. After submission,
 * progressTask() checks the mined transaction against the reviewed one and only then asks Circle
 * about the message. Interpreting replies is left to static functions that make no requests.
 */
#include "VeltraneCore/funding/CCTPDepositClient.h"

#include "VeltraneCore/funding/CCTPVeltCoreDestination.h"
#include "VeltraneCore/funding/EVMJSONRPC.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/TaskGroup.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

using EVMJSONRPC::balanceOfData;
using EVMJSONRPC::latestCall;

namespace {

// Circle's base with the path appended as components.
std::string circlePath(const CCTPRoute& route, std::string_view path) {
    // Trailing slashes are removed so that the join has exactly one: "base/" and "base" both
    // become "base/v2/..." for a path that starts with "v2/".
    std::string base = route.circleURL();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + std::string(path);
}

// An Ethereum function selector is the first four bytes of the Keccak-256 hash of the signature
// text. The text has to stay free of spaces and parameter names, since a single changed character
// gives another selector and progressTask() would no longer recognise a burn.
std::array<std::uint8_t, 4> burnSelector() {
    static constexpr std::string_view signature =
        "depositForBurnWithHook(uint256,uint32,bytes32,address,bytes32,uint256,uint32,bytes)";
    const auto digest = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()});
    return {digest[0], digest[1], digest[2], digest[3]};
}

Decimal usdc(const Decimal& units) { return Decimal::divide(units, kUnitsPerUSDC); }

std::optional<std::string_view> textOf(const JSONValue& value) { return value.string(); }

} // namespace

CCTPDepositClient::CCTPDepositClient(CCTPRoute route) : CCTPDepositClient(std::move(route), Options{}) {}

CCTPDepositClient::CCTPDepositClient(CCTPRoute route, Options options)
    : route_(std::move(route)), options_(std::move(options)) {
    // receiptNow() dereferences the clock without a test, so a null one is replaced here.
    if (!options_.clock) options_.clock = Clock::system();
}

double CCTPDepositClient::receiptNow() const { return options_.clock->monotonicSeconds(); }

std::string CCTPDepositClient::endpoint() const { return options_.rpcURL ? *options_.rpcURL : route_.rpcURL(); }

Task<JSONValue> CCTPDepositClient::rpc(std::string method, JSONValue params) const {
    return EVMJSONRPC::call(options_.transport, endpoint(), std::move(method), std::move(params),
                            std::string(EVMJSONRPC::kCCTPFallback));
}

// ---- Single reads ----

CCTPAuthorization CCTPDepositClient::accountCode(std::optional<std::string_view> text) {
    // A reply of "0x" is valid and means the account has no code, so it selects the signature
    // route; "0x6001" has two bytes of code and selects the allowance route. A missing prefix or
    // bad hex is an error rather than an empty account, because guessing would choose the wrong
    // way to authorise the deposit.
    const auto code = text && text->starts_with("0x") ? bytesFromHex(*text) : std::nullopt;
    if (!code) throw APIError::malformed("Unable to verify the depositing wallet's account type");
    return code->empty() ? CCTPAuthorization::signature : CCTPAuthorization::allowance;
}

Decimal CCTPDepositClient::allowanceAmount(std::optional<std::string_view> text) {
    // The reply has to be one full 32-byte word: "0x" and 64 hex digits. A bare "0x" is therefore
    // refused instead of being read as a zero allowance.
    if (!text || text->size() != 66 || !text->starts_with("0x") ||
        !std::all_of(text->begin() + 2, text->end(), isASCIIHexDigit)) {
        throw APIError::malformed("Invalid USDC allowance");
    }
    std::string_view digits = text->substr(2);
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    std::uint64_t units = 0;
    // Sixteen hex digits are exactly 64 bits, so a longer number is capped at the largest uint64
    // instead of overflowing. An allowance of 2^256-1 therefore reads as 18446744073709551615
    // units. The cap can only understate an allowance, never overstate it.
    if (digits.size() > 16) {
        units = std::numeric_limits<std::uint64_t>::max();
    } else {
        // With leading zeros gone, "f4240" builds up to 1000000 units, four bits per digit. A zero
        // allowance leaves no digits, so the loop does not run and units stays 0.
        for (const char c : digits) {
            const int digit = c <= '9' ? c - '0' : (asciiLowercased(c) - 'a' + 10);
            units = (units << 4) | static_cast<std::uint64_t>(digit);
        }
    }
    return usdc(Decimal(units));
}

Task<CCTPAuthorization> CCTPDepositClient::authorization(std::string owner) const {
    return authorizationTask(*this, std::move(owner));
}

Task<CCTPAuthorization> CCTPDepositClient::authorizationTask(CCTPDepositClient self, std::string owner) {
    if (!EthereumSigning::isAddressText(owner)) throw WalletError::invalid("Invalid depositing wallet");
    // Outside Arbitrum the answer is allowance whatever the account holds, so no request is made;
    // only on Arbitrum does the account's code decide.
    if (self.route_.sourceNetwork() != USDCSourceNetwork::arbitrum) co_return CCTPAuthorization::allowance;
    auto reading = self.rpc("eth_getCode", JSONValue(JSONValue::Array{JSONValue(owner), JSONValue("latest")}));
    const JSONValue code = co_await std::move(reading);
    co_return accountCode(textOf(code));
}

Task<Decimal> CCTPDepositClient::allowance(std::string owner) const { return allowanceTask(*this, std::move(owner)); }

Task<Decimal> CCTPDepositClient::allowanceTask(CCTPDepositClient self, std::string owner) {
    // The call data is a four-byte selector and two address words, owner first and spender second.
    // Swapping them would ask for the opposite allowance and still get a well-formed reply.
    Bytes data{0xdd, 0x62, 0xed, 0x3e};
    const auto ownerWord = EthereumSigning::addressWord(owner);
    const auto spenderWord = EthereumSigning::addressWord(self.route_.tokenMessenger());
    data.insert(data.end(), ownerWord.begin(), ownerWord.end());
    data.insert(data.end(), spenderWord.begin(), spenderWord.end());
    auto reading = self.rpc("eth_call", latestCall(self.route_.token(), hex(data)));
    const JSONValue result = co_await std::move(reading);
    co_return allowanceAmount(textOf(result));
}

Task<void> CCTPDepositClient::requireChain(CCTPDepositClient self) {
    auto reading = self.rpc("eth_chainId", JSONValue(JSONValue::Array{}));
    const JSONValue chain = co_await std::move(reading);
    // Balances, fees and code from another chain would parse without complaint, so a wrong
    // endpoint has to be caught here, before those figures are used.
    if (EthereumQuantity::parse(textOf(chain)) != Decimal(self.route_.chainID())) {
        throw APIError::malformed("CCTP RPC chain mismatch");
    }
}

Task<Decimal> CCTPDepositClient::usdcBalance(std::string owner, std::string token) const {
    return usdcBalanceTask(*this, std::move(owner), std::move(token));
}

Task<Decimal> CCTPDepositClient::usdcBalanceTask(CCTPDepositClient self, std::string owner, std::string token) {
    // Only the route's own token is accepted, in any letter case as long as the route's text is
    // lowercase; the call below then uses the route's text, not the caller's.
    if (!EthereumSigning::isAddressText(owner) || asciiLowercased(token) != self.route_.token()) {
        throw WalletError::invalid("Invalid depositing wallet or USDC token");
    }
    auto checking = requireChain(self);
    co_await std::move(checking);
    auto reading = self.rpc("eth_call", latestCall(self.route_.token(), balanceOfData(owner)));
    const JSONValue balance = co_await std::move(reading);
    co_return usdc(EthereumQuantity::parse(textOf(balance)));
}

Task<std::optional<bool>> CCTPDepositClient::approvalReceipt(std::string hash, std::string owner,
                                                             std::string transactionData) const {
    return approvalReceiptTask(*this, std::move(hash), std::move(owner), std::move(transactionData));
}

Task<std::optional<bool>> CCTPDepositClient::approvalReceiptTask(CCTPDepositClient self, std::string hash,
                                                                 std::string owner, std::string transactionData) {
    const auto data = bytesFromHex(transactionData);
    const auto spender = EthereumSigning::addressWord(self.route_.tokenMessenger());
    static constexpr std::uint8_t approve[] = {0x09, 0x5e, 0xa7, 0xb3};
    // An approval is 68 bytes: a 4-byte selector, the 32-byte spender and the 32-byte amount. The
    // size is tested before the bytes are compared, which keeps both comparisons inside the data.
    // The amount is not examined here; it is covered when receiptResult() compares the whole
    // input.
    if (!data || data->size() != 68 || !std::equal(approve, approve + 4, data->begin()) ||
        !std::equal(spender.begin(), spender.end(), data->begin() + 4)) {
        throw APIError::malformed("Missing exact reviewed USDC approval");
    }
    std::string normalized = WalletTransaction::requireHash(hash);
    // Copied out of the route before self is moved into the next task; read afterwards, it would
    // come from a moved-from client.
    std::string to = self.route_.token();
    auto checking = verifiedReceiptTask(std::move(self), std::move(normalized), std::move(owner),
                                        std::move(transactionData), std::move(to));
    co_return co_await std::move(checking);
}

Task<std::optional<bool>> CCTPDepositClient::verifiedReceipt(std::string hash, std::string owner,
                                                             std::string transactionData, std::string to) const {
    return verifiedReceiptTask(*this, std::move(hash), std::move(owner), std::move(transactionData), std::move(to));
}

Task<std::optional<bool>> CCTPDepositClient::verifiedReceiptTask(CCTPDepositClient self, std::string hash,
                                                                 std::string owner, std::string transactionData,
                                                                 std::string to) {
    const JSONValue params(JSONValue::Array{JSONValue(hash)});
    // The receipt alone does not carry the input data, so the transaction is fetched with it, and
    // receiptResult() can compare the call itself as well as its outcome.
    auto reads = whenAllInOrder([self, params] { return self.rpc("eth_getTransactionReceipt", params); },
                                [self, params] { return self.rpc("eth_getTransactionByHash", params); });
    auto [receipt, transaction] = co_await std::move(reads);
    co_return receiptResult(receipt, transaction, hash, owner, transactionData, to);
}

// Gives nullopt while the transaction is known but not mined, true for success and false for a
// revert; anything that does not match the reviewed call throws. The transaction is compared
// before the receipt is looked at, so even a pending answer is given only for the right
// transaction.
std::optional<bool> CCTPDepositClient::receiptResult(const JSONValue& mined, const JSONValue& transaction,
                                                     std::string_view hash, std::string_view owner,
                                                     std::string_view transactionData, std::string_view to) {
    const auto transactionMismatch = [] {
        return APIError::malformed("Transaction does not match the exact reviewed CCTP transaction");
    };
    const auto receiptMismatch = [] {
        return APIError::malformed("Receipt does not match the exact reviewed CCTP transaction");
    };
    if (transaction.kind() != JSONValue::Kind::object) {
        // Both replies null means that the node does not know the hash at all, which gets its own
        // message. A receipt without its transaction is contradictory and counts as a mismatch.
        if (mined.isNull() && transaction.isNull()) {
            throw WalletError::invalid(
                "This transaction hash is not visible on the source network yet. Check its status and any error in "
                "the original wallet before submitting again.");
        }
        throw transactionMismatch();
    }
    const std::string lowerOwner = asciiLowercased(owner);
    // Only the node's text is lowercased here. The owner and the input are lowered by this
    // function, but hash and to have to arrive in lowercase or nothing will match.
    const auto matches = [](const JSONValue& value, std::string_view expected) {
        const auto text = value.string();
        return text && asciiLowercased(*text) == expected;
    };
    if (!matches(transaction["hash"], hash) || !matches(transaction["from"], lowerOwner) ||
        !matches(transaction["to"], to) || !matches(transaction["input"], asciiLowercased(transactionData))) {
        throw transactionMismatch();
    }
    // The reviewed calls send no native coin, so a nonzero value marks a different transaction
    // even when its input is identical.
    if (!EthereumQuantity::parse(textOf(transaction["value"])).isZero()) throw transactionMismatch();
    if (mined.isNull()) return std::nullopt;
    if (mined.kind() != JSONValue::Kind::object) throw receiptMismatch();
    if (!matches(mined["transactionHash"], hash) || !matches(mined["from"], lowerOwner) || !matches(mined["to"], to)) {
        throw receiptMismatch();
    }
    // Block 0 is refused along with a missing match: a receipt is accepted only with a positive
    // block number.
    if (!(EthereumQuantity::parse(textOf(mined["blockNumber"])) > Decimal(0))) throw receiptMismatch();
    const Decimal status = EthereumQuantity::parse(textOf(mined["status"]));
    if (status == Decimal(1)) return true;
    if (status == Decimal(0)) return false;
    throw APIError::malformed("Unknown CCTP transaction status");
}

// ---- Quote, snapshot, progress ----

Task<CCTPFeeQuote> CCTPDepositClient::quote() const { return quoteTask(*this); }

Task<CCTPFeeQuote> CCTPDepositClient::quoteTask(CCTPDepositClient self) {
    // A quote asks for forwarding to the venue: nothing to ask while the forwarder is unknown.
    (void)self.route_.forwarder();
    // Read before the request, so the quote's age includes the time that the reply took and
    // validate() below judges it from the moment of asking.
    const double startedAt = self.receiptNow();
    const std::string url = circlePath(self.route_, "v2/burn/USDC/fees/" + std::to_string(self.route_.sourceDomain()) +
                                                        "/" + std::to_string(CCTPVeltCoreDestination::domain)) +
                            "?forward=true&veltCoreDeposit=true";
    auto fetching = self.options_.transport.get(url, "application/json");
    const std::string body = co_await std::move(fetching);
    auto quote = CCTPFeeQuote::parse(parseJSONWithUniqueKeys(body), self.route_.environment(), startedAt,
                                     self.route_.sourceNetwork());
    quote.validate(self.route_.environment(), self.route_.sourceNetwork(), self.receiptNow());
    co_return quote;
}

Task<CCTPDepositSnapshot> CCTPDepositClient::snapshot(CCTPDepositIntent intent,
                                                      std::optional<WalletTransaction> transaction) const {
    return snapshotTask(*this, std::move(intent), std::move(transaction));
}

Task<CCTPDepositSnapshot> CCTPDepositClient::snapshotTask(CCTPDepositClient self, CCTPDepositIntent intent,
                                                          std::optional<WalletTransaction> transaction) {
    // This refers into the coroutine's own copy of the client, so it stays valid across every
    // await in this function.
    const CCTPRoute& route = self.route_;
    if (!(intent.route() == route)) throw WalletError::invalid("CCTP deposit network changed");
    const bool signatureRoute = intent.authorization() == CCTPAuthorization::signature;
    // Every address the reads and checks below need, before the first request.
    (void)route.forwarder();
    // The contract whose code is checked further down is the one this route depends on: the
    // deposit contract for a signature, the token messenger for an allowance.
    const std::string contract = signatureRoute ? route.depositContract() : route.tokenMessenger();
    const double startedAt = self.receiptNow();

    auto checking = requireChain(self);
    co_await std::move(checking);
    auto typing = authorizationTask(self, intent.owner());
    const CCTPAuthorization authorization = co_await std::move(typing);
    // An account can gain or lose code after the preview was made. The intent was built for one
    // way of authorising, so a change has to end here instead of continuing with the other.
    if (authorization != intent.authorization()) {
        throw WalletError::invalid("Wallet account type changed. Prepare a fresh deposit preview.");
    }

    std::optional<Decimal> allowance;
    const Decimal amount = usdc(Decimal(intent.units()));
    if (!signatureRoute) {
        auto reading = allowanceTask(self, intent.owner());
        allowance = co_await std::move(reading);
        if (transaction) {
            const auto approval = intent.approvalTransaction();
            const auto burn = intent.burnTransaction();
            // An approval goes on without an allowance test, because it is the step that raises
            // the allowance. A burn needs the allowance to cover the amount already: with 5 USDC
            // approved, a burn of 5 passes and one of 5.000001 is refused.
            if (*transaction != approval) {
                if (*transaction != burn) throw WalletError::invalid("The CCTP transaction differs from the reviewed deposit");
                if (*allowance < amount) {
                    throw WalletError::invalid("Confirm the USDC approval on the source network before depositing");
                }
            }
        }
    }

    const std::string owner = intent.owner();
    const std::string token = route.token();
    // The six results are unpacked by position, so these lambdas and the names in the binding
    // below have to keep the same order. The quote and the chain figures are read as one batch so
    // that they describe nearly the same moment.
    auto reads = whenAllInOrder(
        [self] { return quoteTask(self); },
        [self, token, owner] { return self.rpc("eth_call", latestCall(token, balanceOfData(owner))); },
        [self, owner] { return self.rpc("eth_getBalance", JSONValue(JSONValue::Array{JSONValue(owner), JSONValue("latest")})); },
        [self] { return self.rpc("eth_gasPrice", JSONValue(JSONValue::Array{})); },
        [self, token, signatureRoute] {
            // One slot in the batch serves two checks: on the signature route the reply has to
            // equal the route's domain separator, on the allowance route it has to be the number
            // 6.
            return self.rpc("eth_call", latestCall(token, signatureRoute ? "0x3644e515" : "0x313ce567"));
        },
        [self, contract] {
            return self.rpc("eth_getCode", JSONValue(JSONValue::Array{JSONValue(contract), JSONValue("latest")}));
        });
    auto [quote, usdcBalance, nativeBalance, gasPrice, tokenCheck, contractCode] = co_await std::move(reads);

    const auto mismatch = [] {
        return APIError::malformed("CCTP token domain or deposit contract does not match the documented route");
    };
    // A signature is tied to the token's domain separator, so a different one would make it
    // useless. The allowance route signs no such message and checks the token's decimals instead,
    // since the conversion between units and USDC depends on them.
    if (signatureRoute) {
        const auto text = tokenCheck.string();
        if (!text || asciiLowercased(*text) != hex(route.domainSeparator())) throw mismatch();
    } else if (EthereumQuantity::parse(textOf(tokenCheck)) != Decimal(6)) {
        throw mismatch();
    }
    const auto codeText = contractCode.string();
    const auto code = codeText ? bytesFromHex(*codeText) : std::nullopt;
    // none_of is true for an empty range, so an address without code is refused by the same test
    // as code made up only of zero bytes.
    if (!code || std::none_of(code->begin(), code->end(), [](std::uint8_t b) { return b != 0; })) throw mismatch();

    std::optional<Decimal> gasLimit;
    // The estimate comes after the batch because it is only worth asking for once the token and
    // the contract have passed. Without a transaction the gas limit stays empty, not zero.
    if (transaction) {
        auto estimating = self.rpc("eth_estimateGas", JSONValue(JSONValue::Array{transaction->json()}));
        const JSONValue estimate = co_await std::move(estimating);
        gasLimit = EthereumQuantity::parse(textOf(estimate));
    }
    CCTPDepositSnapshot snapshot;
    snapshot.availableUSDC = usdc(EthereumQuantity::parse(textOf(usdcBalance)));
    snapshot.nativeWei = EthereumQuantity::parse(textOf(nativeBalance));
    snapshot.gasPrice = EthereumQuantity::parse(textOf(gasPrice));
    snapshot.owner = owner;
    snapshot.environment = route.environment();
    snapshot.gasLimit = gasLimit;
    snapshot.transaction = transaction;
    snapshot.quote = quote;
    snapshot.startedAt = startedAt;
    snapshot.allowance = allowance;
    // Checked against the clock as it reads now, so the time spent on all the requests since
    // startedAt counts towards the snapshot's age.
    snapshot.validate(intent, transaction, self.receiptNow());
    co_return snapshot;
}

Task<std::string> CCTPDepositClient::progress(std::string hash, std::string owner, std::string transactionData) const {
    return progressTask(*this, std::move(hash), std::move(owner), std::move(transactionData));
}

Task<std::string> CCTPDepositClient::progressTask(CCTPDepositClient self, std::string hash, std::string owner,
                                                  std::string transactionData) {
    const std::string normalized = WalletTransaction::requireHash(hash);
    const auto data = bytesFromHex(transactionData);
    // At least four bytes are needed, because the selector comparison below reads that many from
    // the start of the data.
    if (!data || data->size() < 4) throw APIError::malformed("Missing original CCTP transaction");
    const CCTPRoute& route = self.route_;
    (void)route.forwarder();
    // The selector tells which contract the original call went to: a burn goes to the token
    // messenger, and anything else is expected at the deposit contract. The receipt check then
    // requires the transaction to have that destination, so data of another kind does not pass as
    // a deposit.
    const bool burn = std::equal(data->begin(), data->begin() + 4, burnSelector().begin());
    const std::string to = burn ? route.tokenMessenger() : route.depositContract();
    const std::string name = route.network().name;

    auto checking = verifiedReceiptTask(self, normalized, owner, transactionData, to);
    const auto outcome = co_await std::move(checking);
    // An empty outcome has to be tested before it is dereferenced. Circle is asked only after a
    // successful receipt, since a pending or failed transaction has no burn to report on.
    if (!outcome) co_return "CCTP deposit is pending on " + name + ". Check again before depositing more.";
    if (!*outcome) {
        co_return "CCTP transaction failed on " + name + ". USDC was not deposited; gas may have been charged.";
    }
    const std::string url = circlePath(route, "v2/messages/" + std::to_string(route.sourceDomain())) +
                            "?transactionHash=" + normalized;
    auto fetching = self.options_.transport.get(url, "application/json");
    const std::string body = co_await std::move(fetching);
    const JSONValue reply = parseJSONWithUniqueKeys(body);
    co_return messageStatus(reply, name);
}

std::string CCTPDepositClient::messageStatus(const JSONValue& reply, std::string_view networkName) {
    const std::string name(networkName);
    const auto& messages = reply["messages"];
    if (reply.kind() != JSONValue::Kind::object || messages.kind() != JSONValue::Kind::array) {
        throw APIError::malformed("CCTP message status is unavailable; the " + name + " transaction is mined");
    }
    const auto list = messages.array();
    // all_of is true for an empty list, so emptiness is tested separately; otherwise a burn that
    // Circle has not listed yet would be reported as ready. With two messages, one "complete" and
    // one not, the answer is still pending.
    const bool ready = !list.empty() && std::all_of(list.begin(), list.end(), [](const JSONValue& message) {
        return message.kind() == JSONValue::Kind::object &&
               message["status"].string() == std::optional<std::string_view>("complete");
    });
    if (ready) {
        return name +
               " burn is mined and Circle reports the CCTP message ready. Forwarding and Veltrane credit must still be "
               "checked in the original account.";
    }
    return name + " burn is mined. CCTP attestation, forwarding and Veltrane credit are pending.";
}

} // namespace veltrane
