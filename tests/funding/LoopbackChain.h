#pragma once

// Loopback HTTPS stand-ins for the funding side's outside services: a JSON-RPC endpoint answering by
// method, the JSON-RPC reply shapes, and the transport every client of a funding test uses (it trusts
// the test authority and finds every host on 127.0.0.1).

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::test {

inline HTTPTestReply rpcReply(const JSONValue& result) {
    return HTTPTestReply::json(JSONValue(JSONValue::Object{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).write());
}

inline HTTPTestReply rpcError(std::string message) {
    return HTTPTestReply::json(
        JSONValue(JSONValue::Object{{"jsonrpc", "2.0"}, {"id", 1},
                                    {"error", JSONValue(JSONValue::Object{{"code", -32000}, {"message", std::move(message)}})}})
            .write());
}

inline std::string word(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return "0x" + std::string(48, '0') + text;
}

// A chain's JSON-RPC endpoint. Each call is answered by the reply set for its key: the method, or for
// "eth_call" the method and the selector of its data ("eth_call:0x70a08231"). Records the keys asked.
class ChainServer {
public:
    explicit ChainServer(std::vector<std::string> hosts = {"arb1.arbitrum.io", "sepolia-rollup.arbitrum.io",
                                                            "mainnet.base.org", "rpc.arc.network"})
        : server_(HTTPTestServer::Options{TestCertificateAuthority::shared().issue(hosts, {})}) {
        server_.setHandler([this](const HTTPTestRequest& request) {
            const JSONValue body = JSONValue::parse(request.body);
            std::string key(body["method"].string().value_or(""));
            if (key == "eth_call") key += ":" + std::string(body["params"].array()[0]["data"].string().value_or("").substr(0, 10));
            std::lock_guard lock(mutex_);
            asked_.push_back(key);
            bodies_[key] = body;
            const auto found = replies_.find(key);
            return found == replies_.end() ? rpcError("no reply for " + key) : found->second;
        });
    }

    void set(const std::string& key, HTTPTestReply reply) {
        std::lock_guard lock(mutex_);
        replies_[key] = std::move(reply);
    }
    void result(const std::string& key, const JSONValue& value) { set(key, rpcReply(value)); }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    JSONValue body(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto found = bodies_.find(key);
        return found == bodies_.end() ? JSONValue() : found->second;
    }
    std::string url(std::string_view host, std::string_view path) const { return server_.url(host, path); }
    HTTPTestServer& server() { return server_; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, HTTPTestReply> replies_;
    std::map<std::string, JSONValue> bodies_;
    std::vector<std::string> asked_;
    // Last, so that it goes first: its thread may still be answering a request that reads the maps.
    HTTPTestServer server_;
};

// The transport every client of a test uses: it trusts the test authority and finds every host on
// 127.0.0.1. Its own time limit runs on a clock nobody advances.
inline HTTPTransport loopbackTransport() {
    HTTPTransportOptions options;
    options.extraTrustAnchorPEM = TestCertificateAuthority::shared().certificatePEM();
    options.clock = std::make_shared<ManualClock>();
    options.lookup = [](std::string) -> Task<std::vector<std::string>> { co_return std::vector<std::string>{"127.0.0.1"}; };
    return HTTPTransport(options);
}

// A task's result in an optional, so that runTask and errorOf take tasks of values that have no
// default (a default is what spawning needs).
template <class T>
Task<std::optional<T>> optionally(Task<T> task) {
    // Named, not a temporary inside the co_await expression (GCC 12).
    std::optional<T> result = co_await std::move(task);
    co_return result;
}

} // namespace veltrane::test
