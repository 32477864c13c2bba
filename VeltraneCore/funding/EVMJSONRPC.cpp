/*
 * Builds JSON-RPC requests for a chain node and decides whether a reply answers them. A caller
 * prepares the parameters, and the call posts the request text, waits for the body, decodes it and
 * passes it through the acceptance check. Every request carries the id 1, which is why the check
 * can compare with a constant and needs no shared counter.
 */
#include "VeltraneCore/funding/EVMJSONRPC.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/OutsideText.h"

#include <algorithm>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane::EVMJSONRPC {

namespace {

// Tells a "result" that is present but null, which is an answer, from one that is absent.
bool hasMember(const JSONValue& object, std::string_view key) {
    const auto members = object.object();
    return std::any_of(members.begin(), members.end(), [&](const auto& member) { return member.first == key; });
}

bool isIDOne(const JSONValue& id, IDRule rule) {
    // The integer view comes first because it would also take the text "1", which the stricter
    // rule below refuses by looking at the kind.
    if (rule == IDRule::integerView) return id.int64() == std::optional<std::int64_t>(1);
    if (id.kind() == JSONValue::Kind::integer) return id.int64() == 1;
    if (id.kind() == JSONValue::Kind::number) return id.double_() == 1.0;
    return false;
}

} // namespace

std::string balanceOfData(std::string_view owner) {
    // The owner must start with its "0x", as its first two characters are dropped unread. The 24
    // zeros widen a 40-digit address to the 64 digits of one 32-byte word.
    return "0x70a08231" + std::string(24, '0') + asciiLowercased(owner.substr(2));
}

JSONValue latestCall(std::string to, std::string data) {
    return JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"to", std::move(to)}, {"data", std::move(data)}}),
                                      JSONValue("latest")});
}

std::string requestBody(std::string_view method, const JSONValue& params) {
    return JSONValue(JSONValue::Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}).write();
}

JSONValue result(const JSONValue& reply, std::string_view fallback, IDRule idRule) {
    if (reply.kind() == JSONValue::Kind::object) {
        const auto& error = reply["error"];
        if (reply["jsonrpc"].string() == std::optional<std::string_view>("2.0") && isIDOne(reply["id"], idRule) &&
            error.isNull() && hasMember(reply, "result")) {
            return reply["result"];
        }
        // Reached for a failed id or version check too, so a node's message is reported even when
        // the reply's id is not 1.
        if (error.kind() == JSONValue::Kind::object) {
            if (const auto message = error["message"].string()) {
                throw APIError::malformed(OutsideText::message(*message));
            }
        }
    }
    throw APIError::malformed(std::string(fallback));
}

Task<JSONValue> call(HTTPTransport transport, std::string url, std::string method, JSONValue params,
                     std::string fallback, IDRule idRule) {
    auto posting = transport.post(std::move(url), requestBody(method, params));
    const std::string body = co_await std::move(posting);
    co_return result(parseJSONWithUniqueKeys(body), fallback, idRule);
}

} // namespace veltrane::EVMJSONRPC
