#pragma once

// Loopback HTTPS stand-ins for the outside services funding reaches, each on 127.0.0.1 under
// "localhost" with a certificate of the test authority:
// - LoopbackEVMChain: an EVM chain's JSON-RPC endpoint with a little state of its own (ERC-20
//   balances and allowances, native balances, contract code), transactions it has seen and mines when
//   the test says so (a mined approve or transfer of a token changes the token's books, as on a chain);
// - LoopbackAttestationService: Circle's fee and message API (the CCTP fee quote, the attestation
//   status of a burn by its transaction hash);
// - LoopbackBitcoinExplorer: the Esplora explorer of Bitcoin source balances;
// - LoopbackUnitBridge: the Unit bridge's deposit-address API, whose answers carry the signatures of
//   guardian keys the test holds.
// Each records what it was asked, and can hold its next answer to one kind of request until the test
// lets it go (HTTPTestHold). Numbers are kept as unsigned 64-bit base units, enough for every test.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "tests/funding/TestGuardians.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

namespace loopback {

inline std::string quantity(std::uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return std::string("0x") + text;
}

inline std::string word(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return "0x" + std::string(48, '0') + text;
}

// The 20-byte address in the 32-byte argument `index` of call data ("0x" + selector + words).
inline std::string addressArgument(std::string_view data, std::size_t index) {
    const std::size_t start = 10 + index * 64 + 24;
    return data.size() >= start + 40 ? "0x" + asciiLowercased(data.substr(start, 40)) : std::string();
}

// The low 64 bits of the 32-byte argument `index`; none when the word does not fit them.
inline std::optional<std::uint64_t> numberArgument(std::string_view data, std::size_t index) {
    const std::size_t start = 10 + index * 64;
    if (data.size() < start + 64) return std::nullopt;
    if (data.substr(start, 48).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    return std::stoull(std::string(data.substr(start + 48, 16)), nullptr, 16);
}

inline HTTPTestReply rpcResult(const JSONValue& id, JSONValue result) {
    return HTTPTestReply::json(
        JSONValue(JSONValue::Object{{"jsonrpc", JSONValue("2.0")}, {"id", id}, {"result", std::move(result)}}).write());
}

inline HTTPTestReply rpcFailure(const JSONValue& id, std::string message) {
    return HTTPTestReply::json(
        JSONValue(JSONValue::Object{
                      {"jsonrpc", JSONValue("2.0")},
                      {"id", id},
                      {"error", JSONValue(JSONValue::Object{{"code", JSONValue(-32000)}, {"message", JSONValue(std::move(message))}})}})
            .write());
}

inline TestCertificate localhostCertificate() { return TestCertificateAuthority::shared().issue({"localhost"}); }

// The transport the clients of these servers use: it trusts the test authority and finds every host on
// 127.0.0.1. Its own time limit runs on a clock nobody advances.
inline HTTPTransport transport() {
    HTTPTransportOptions options;
    options.extraTrustAnchorPEM = TestCertificateAuthority::shared().certificatePEM();
    options.clock = std::make_shared<ManualClock>();
    options.lookup = [](std::string) -> Task<std::vector<std::string>> { co_return std::vector<std::string>{"127.0.0.1"}; };
    return HTTPTransport(options);
}

} // namespace loopback

class LoopbackEVMChain {
public:
    struct Transaction {
        std::string from;
        std::string to;
        std::string data;
    };

    explicit LoopbackEVMChain(std::uint64_t chainID) : chainID_(chainID) {
        server_.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
    }
    LoopbackEVMChain(const LoopbackEVMChain&) = delete;
    LoopbackEVMChain& operator=(const LoopbackEVMChain&) = delete;

    std::string url() const { return server_.url("localhost", "/"); }
    HTTPTestServer& server() { return server_; }

    // Contract code at `address` ("0x" for an account without code, the default).
    void setCode(const std::string& address, std::string code) {
        std::lock_guard lock(mutex_);
        code_[asciiLowercased(address)] = std::move(code);
    }
    void setTokenBalance(const std::string& token, const std::string& owner, std::uint64_t units) {
        std::lock_guard lock(mutex_);
        tokens_[asciiLowercased(token)].balances[asciiLowercased(owner)] = units;
    }
    void setAllowance(const std::string& token, const std::string& owner, const std::string& spender, std::uint64_t units) {
        std::lock_guard lock(mutex_);
        tokens_[asciiLowercased(token)].allowances[{asciiLowercased(owner), asciiLowercased(spender)}] = units;
    }
    std::uint64_t allowance(const std::string& token, const std::string& owner, const std::string& spender) const {
        std::lock_guard lock(mutex_);
        return allowanceLocked(asciiLowercased(token), asciiLowercased(owner), asciiLowercased(spender));
    }
    std::uint64_t tokenBalance(const std::string& token, const std::string& owner) const {
        std::lock_guard lock(mutex_);
        const auto found = tokens_.find(asciiLowercased(token));
        if (found == tokens_.end()) return 0;
        const auto balance = found->second.balances.find(asciiLowercased(owner));
        return balance == found->second.balances.end() ? 0 : balance->second;
    }
    void setNativeBalance(const std::string& owner, std::uint64_t wei) {
        std::lock_guard lock(mutex_);
        native_[asciiLowercased(owner)] = wei;
    }

    // A transaction the chain has seen (by its hash), not yet mined.
    void see(const std::string& hash, Transaction transaction) {
        std::lock_guard lock(mutex_);
        transaction.from = asciiLowercased(transaction.from);
        transaction.to = asciiLowercased(transaction.to);
        transaction.data = asciiLowercased(transaction.data);
        seen_[asciiLowercased(hash)] = Seen{std::move(transaction), std::nullopt};
    }
    // Mines a seen transaction in the next block. A successful approve(spender, amount) or
    // transfer(to, amount) sent to a token changes that token's books.
    void mine(const std::string& hash, bool success = true) {
        std::lock_guard lock(mutex_);
        const auto found = seen_.find(asciiLowercased(hash));
        if (found == seen_.end()) return;
        found->second.status = success;
        found->second.block = ++blockNumber_;
        if (!success) return;
        const Transaction& t = found->second.transaction;
        const auto token = tokens_.find(t.to);
        if (token == tokens_.end()) return;
        const std::string selector = t.data.substr(0, 10);
        const auto amount = loopback::numberArgument(t.data, 1);
        if (!amount) return;
        if (selector == "0x095ea7b3") {
            token->second.allowances[{t.from, loopback::addressArgument(t.data, 0)}] = *amount;
        } else if (selector == "0xa9059cbb") {
            auto& from = token->second.balances[t.from];
            if (from < *amount) return;
            from -= *amount;
            token->second.balances[loopback::addressArgument(t.data, 0)] += *amount;
        }
    }

    // The answer of any eth_call to `to` whose data starts with `selector` ("0x3644e515").
    void answerCall(const std::string& to, const std::string& selector, std::string result) {
        std::lock_guard lock(mutex_);
        calls_[{asciiLowercased(to), asciiLowercased(selector)}] = std::move(result);
    }
    // The next answer to `method` waits for `hold`.
    void holdNext(const std::string& method, std::shared_ptr<HTTPTestHold> hold) {
        std::lock_guard lock(mutex_);
        holds_[method] = std::move(hold);
    }
    // Every later call of `method` fails with this node message.
    void failMethod(const std::string& method, std::string message) {
        std::lock_guard lock(mutex_);
        failures_[method] = std::move(message);
    }

    // The methods asked, in order ("eth_call" with the selector of its data: "eth_call:0x70a08231").
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    struct Token {
        std::map<std::string, std::uint64_t> balances;
        std::map<std::pair<std::string, std::string>, std::uint64_t> allowances;
    };
    struct Seen {
        Transaction transaction;
        std::optional<bool> status;
        std::uint64_t block = 0;
    };

    std::uint64_t allowanceLocked(const std::string& token, const std::string& owner, const std::string& spender) const {
        const auto found = tokens_.find(token);
        if (found == tokens_.end()) return 0;
        const auto allowed = found->second.allowances.find({owner, spender});
        return allowed == found->second.allowances.end() ? 0 : allowed->second;
    }

    JSONValue transactionJSON(const std::string& hash, const Seen& seen) const {
        JSONValue::Object object{{"hash", JSONValue(hash)},
                                 {"from", JSONValue(seen.transaction.from)},
                                 {"to", JSONValue(seen.transaction.to)},
                                 {"input", JSONValue(seen.transaction.data)},
                                 {"value", JSONValue("0x0")},
                                 {"chainId", JSONValue(loopback::quantity(chainID_))}};
        if (seen.status) object.emplace_back("blockNumber", JSONValue(loopback::quantity(seen.block)));
        return JSONValue(std::move(object));
    }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        JSONValue body;
        try {
            body = JSONValue::parse(request.body);
        } catch (const std::exception&) {
            return HTTPTestReply::json(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
        }
        const JSONValue id = body["id"];
        const std::string method(body["method"].string().value_or(""));
        const JSONValue params = body["params"];
        std::lock_guard lock(mutex_);
        std::string key = method;
        std::string data;
        std::string to;
        if (method == "eth_call" && params.kind() == JSONValue::Kind::array && !params.array().empty()) {
            data = asciiLowercased(params.array()[0]["data"].string().value_or(""));
            to = asciiLowercased(params.array()[0]["to"].string().value_or(""));
            key += ":" + data.substr(0, 10);
        }
        asked_.push_back(key);
        HTTPTestReply reply = resultFor(method, params, id, data, to);
        if (const auto failure = failures_.find(method); failure != failures_.end()) {
            reply = loopback::rpcFailure(id, failure->second);
        }
        if (const auto held = holds_.find(method); held != holds_.end()) {
            auto hold = std::move(held->second);
            holds_.erase(held);
            return HTTPTestReply::held(std::move(hold), std::move(reply));
        }
        return reply;
    }

    // Called under the mutex.
    HTTPTestReply resultFor(const std::string& method, const JSONValue& params, const JSONValue& id, const std::string& data,
                            const std::string& to) {
        const auto first = [&]() -> std::string {
            if (params.kind() != JSONValue::Kind::array || params.array().empty()) return {};
            return asciiLowercased(params.array()[0].string().value_or(""));
        };
        if (method == "eth_chainId") return loopback::rpcResult(id, JSONValue(loopback::quantity(chainID_)));
        if (method == "eth_blockNumber") return loopback::rpcResult(id, JSONValue(loopback::quantity(blockNumber_)));
        if (method == "eth_gasPrice") return loopback::rpcResult(id, JSONValue(loopback::quantity(gasPrice_)));
        if (method == "eth_estimateGas") return loopback::rpcResult(id, JSONValue(loopback::quantity(100'000)));
        if (method == "eth_getCode") {
            const auto found = code_.find(first());
            return loopback::rpcResult(id, JSONValue(found == code_.end() ? std::string("0x") : found->second));
        }
        if (method == "eth_getBalance") {
            const auto found = native_.find(first());
            return loopback::rpcResult(id, JSONValue(loopback::quantity(found == native_.end() ? 0 : found->second)));
        }
        if (method == "eth_call") {
            if (const auto fixed = calls_.find({to, data.substr(0, 10)}); fixed != calls_.end()) {
                return loopback::rpcResult(id, JSONValue(fixed->second));
            }
            const auto token = tokens_.find(to);
            const std::string selector = data.substr(0, 10);
            if (token != tokens_.end() && selector == "0x313ce567") return loopback::rpcResult(id, JSONValue(loopback::word(6)));
            if (token != tokens_.end() && selector == "0x70a08231") {
                const auto balance = token->second.balances.find(loopback::addressArgument(data, 0));
                return loopback::rpcResult(
                    id, JSONValue(loopback::word(balance == token->second.balances.end() ? 0 : balance->second)));
            }
            if (token != tokens_.end() && selector == "0xdd62ed3e") {
                return loopback::rpcResult(id, JSONValue(loopback::word(allowanceLocked(
                                                   to, loopback::addressArgument(data, 0), loopback::addressArgument(data, 1)))));
            }
            return loopback::rpcFailure(id, "execution reverted");
        }
        if (method == "eth_getTransactionByHash") {
            const auto found = seen_.find(first());
            return loopback::rpcResult(id, found == seen_.end() ? JSONValue() : transactionJSON(found->first, found->second));
        }
        if (method == "eth_getTransactionReceipt") {
            const auto found = seen_.find(first());
            if (found == seen_.end() || !found->second.status) return loopback::rpcResult(id, JSONValue());
            const Seen& s = found->second;
            return loopback::rpcResult(
                id, JSONValue(JSONValue::Object{{"transactionHash", JSONValue(found->first)},
                                                {"from", JSONValue(s.transaction.from)},
                                                {"to", JSONValue(s.transaction.to)},
                                                {"blockNumber", JSONValue(loopback::quantity(s.block))},
                                                {"status", JSONValue(*s.status ? "0x1" : "0x0")},
                                                {"logs", JSONValue(JSONValue::Array{})}}));
        }
        return loopback::rpcFailure(id, "the method " + method + " does not exist/is not available");
    }

    std::uint64_t chainID_;
    std::uint64_t blockNumber_ = 100;
    std::uint64_t gasPrice_ = 1'000'000'000;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> code_;
    std::map<std::string, Token> tokens_;
    std::map<std::string, std::uint64_t> native_;
    std::map<std::string, Seen> seen_;
    std::map<std::string, std::shared_ptr<HTTPTestHold>> holds_;
    std::map<std::string, std::string> failures_;
    std::map<std::pair<std::string, std::string>, std::string> calls_;
    std::vector<std::string> asked_;
    // Last, so that it goes first: its thread may still be answering a request that reads the maps.
    HTTPTestServer server_{HTTPTestServer::Options{loopback::localhostCertificate()}};
};

// Circle's API as the CCTP client reads it: the fee quote of a burn route and the attestation status
// of a burn by its transaction hash (none known: an empty message list, as for a burn not yet seen).
class LoopbackAttestationService {
public:
    LoopbackAttestationService() {
        server_.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
    }
    LoopbackAttestationService(const LoopbackAttestationService&) = delete;
    LoopbackAttestationService& operator=(const LoopbackAttestationService&) = delete;

    // The base URL the funding configuration names.
    std::string url() const { return server_.url("localhost", "/"); }

    // The forwarding fee in base units and the protocol fee in basis points of the quote (for either
    // finality threshold).
    void setFees(std::uint64_t forwardUnits, std::string basisPoints = "1.3") {
        std::lock_guard lock(mutex_);
        fees_ = R"([{"finalityThreshold": 1000, "minimumFee": )" + basisPoints + R"(, "forwardFee": {"high": )" +
                std::to_string(forwardUnits) + R"(}}, {"finalityThreshold": 2000, "minimumFee": )" + basisPoints +
                R"(, "forwardFee": {"high": )" +
                std::to_string(forwardUnits) + "}}]";
    }
    // The status Circle reports for the burn with this hash ("complete", "pending_confirmations").
    void setMessageStatus(const std::string& hash, std::string status) {
        std::lock_guard lock(mutex_);
        statuses_[asciiLowercased(hash)] = std::move(status);
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    HTTPTestReply answer(const HTTPTestRequest& request) {
        std::lock_guard lock(mutex_);
        asked_.push_back(request.target);
        if (request.target.starts_with("/v2/burn/USDC/fees/")) return HTTPTestReply::json(fees_);
        if (request.target.starts_with("/v2/messages/")) {
            const auto at = request.target.find("transactionHash=");
            const std::string hash = at == std::string::npos ? std::string() : asciiLowercased(request.target.substr(at + 16));
            const auto found = statuses_.find(hash);
            if (found == statuses_.end()) return HTTPTestReply::json(R"({"messages":[]})");
            return HTTPTestReply::json(R"({"messages":[{"status":")" + found->second + R"("}]})");
        }
        return HTTPTestReply::json(R"({"error":"Not found"})", 404);
    }

    mutable std::mutex mutex_;
    std::string fees_ = R"([{"finalityThreshold": 1000, "minimumFee": 1.3, "forwardFee": {"high": 20000}}, )"
                        R"({"finalityThreshold": 2000, "minimumFee": 1, "forwardFee": {"high": 20000}}])";
    std::map<std::string, std::string> statuses_;
    std::vector<std::string> asked_;
    HTTPTestServer server_{HTTPTestServer::Options{loopback::localhostCertificate()}};
};

// A Bitcoin explorer (Esplora) as the source-balance read asks it: GET <base>/address/<address> answers
// the address's confirmed and pending satoshi sums the test set (unknown addresses hold nothing).
class LoopbackBitcoinExplorer {
public:
    LoopbackBitcoinExplorer() {
        server_.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
    }
    LoopbackBitcoinExplorer(const LoopbackBitcoinExplorer&) = delete;
    LoopbackBitcoinExplorer& operator=(const LoopbackBitcoinExplorer&) = delete;

    // The base URL the funding configuration names.
    std::string url() const { return server_.url("localhost", "/api"); }

    void setBalance(const std::string& address, std::uint64_t satoshis) {
        std::lock_guard lock(mutex_);
        balances_[address] = satoshis;
    }
    // The next answer waits for `hold`.
    void holdNext(std::shared_ptr<HTTPTestHold> hold) {
        std::lock_guard lock(mutex_);
        hold_ = std::move(hold);
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    HTTPTestReply answer(const HTTPTestRequest& request) {
        std::lock_guard lock(mutex_);
        asked_.push_back(request.target);
        const std::string prefix = "/api/address/";
        HTTPTestReply reply = HTTPTestReply::json(R"({"error":"Not found"})", 404);
        if (request.target.starts_with(prefix)) {
            const std::string address = request.target.substr(prefix.size());
            const auto found = balances_.find(address);
            const std::uint64_t funded = found == balances_.end() ? 0 : found->second;
            reply = HTTPTestReply::json(R"({"address":")" + address + R"(","chain_stats":{"funded_txo_sum":)" +
                                        std::to_string(funded) +
                                        R"(,"spent_txo_sum":0},"mempool_stats":{"funded_txo_sum":0,"spent_txo_sum":0}})");
        }
        if (hold_) {
            auto hold = std::move(hold_);
            hold_.reset();
            return HTTPTestReply::held(std::move(hold), std::move(reply));
        }
        return reply;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> balances_;
    std::shared_ptr<HTTPTestHold> hold_;
    std::vector<std::string> asked_;
    HTTPTestServer server_{HTTPTestServer::Options{loopback::localhostCertificate()}};
};

// The Unit bridge's deposit-address API: GET gen/<chain>/veltrane/<symbol>/<owner> answers the address
// the test set for that chain and symbol, signed by each of its guardians over the owner and address.
class LoopbackUnitBridge {
public:
    LoopbackUnitBridge() {
        server_.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
    }
    LoopbackUnitBridge(const LoopbackUnitBridge&) = delete;
    LoopbackUnitBridge& operator=(const LoopbackUnitBridge&) = delete;

    std::string url() const { return server_.url("localhost", "/"); }

    // The guardians as the funding configuration names them.
    std::vector<FundingConfiguration::UnitGuardian> guardians() const {
        std::vector<FundingConfiguration::UnitGuardian> out;
        for (std::size_t i = 0; i < keys_.size(); ++i) out.push_back({names_[i], keys_[i].publicKey()});
        return out;
    }

    // The deposit address of `symbol` ("btc", "eth", "sol", ...) on `chain` ("bitcoin", "ethereum",
    // "solana"); the signatures name the EVM wallet's network for assets paid from one (`signingChain`).
    void setAddress(const std::string& chain, const std::string& symbol, std::string address,
                    std::optional<std::string> signingChain = std::nullopt) {
        std::lock_guard lock(mutex_);
        addresses_[chain + "/" + symbol] = Address{std::move(address), signingChain.value_or(chain)};
    }
    // The next answer waits for `hold`.
    void holdNext(std::shared_ptr<HTTPTestHold> hold) {
        std::lock_guard lock(mutex_);
        hold_ = std::move(hold);
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    struct Address {
        std::string address;
        std::string signingChain;
    };

    HTTPTestReply answer(const HTTPTestRequest& request) {
        std::lock_guard lock(mutex_);
        asked_.push_back(request.target);
        HTTPTestReply reply = HTTPTestReply::json(R"({"error":"Not found"})", 404);
        // "/gen/<chain>/veltrane/<symbol>/<owner>"
        const std::string prefix = "/gen/";
        if (request.target.starts_with(prefix)) {
            std::vector<std::string> parts;
            std::string rest = request.target.substr(prefix.size());
            for (std::size_t at; (at = rest.find('/')) != std::string::npos; rest.erase(0, at + 1)) {
                parts.push_back(rest.substr(0, at));
            }
            parts.push_back(rest);
            if (parts.size() == 4 && parts[1] == "veltrane") {
                const auto found = addresses_.find(parts[0] + "/" + parts[2]);
                if (found != addresses_.end()) {
                    JSONValue::Object signatures;
                    for (std::size_t i = 0; i < keys_.size(); ++i) {
                        signatures.emplace_back(names_[i], JSONValue(keys_[i].signBase64(
                                                               names_[i] + ":user-" + found->second.signingChain +
                                                               "-veltrane-" + parts[3] + "-" + found->second.address)));
                    }
                    reply = HTTPTestReply::json(JSONValue(JSONValue::Object{{"status", JSONValue("OK")},
                                                                            {"address", JSONValue(found->second.address)},
                                                                            {"signatures", JSONValue(std::move(signatures))}})
                                                    .write());
                }
            }
        }
        if (hold_) {
            auto hold = std::move(hold_);
            hold_.reset();
            return HTTPTestReply::held(std::move(hold), std::move(reply));
        }
        return reply;
    }

    const std::vector<std::string> names_{"unit-node", "vt-node", "field-node"};
    const std::vector<TestGuardian> keys_ = std::vector<TestGuardian>(3);
    mutable std::mutex mutex_;
    std::map<std::string, Address> addresses_;
    std::shared_ptr<HTTPTestHold> hold_;
    std::vector<std::string> asked_;
    HTTPTestServer server_{HTTPTestServer::Options{loopback::localhostCertificate()}};
};

} // namespace veltrane::test
