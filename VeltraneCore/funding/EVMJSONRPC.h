#pragma once

// The funding side's JSON-RPC 2.0 rules for EVM nodes: one POST per call, no batching, no retries,
// and a reply accepted only when it answers exactly this request.

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

#include <string>
#include <string_view>

namespace veltrane::EVMJSONRPC {

// The text of a reply that is not an accepted answer and carries no error message, per reader.
inline constexpr std::string_view kBridgeFallback = "Invalid chain RPC response";
inline constexpr std::string_view kCCTPFallback = "Invalid CCTP chain RPC response";

// How strictly the reply's "id" is read: the EVM readers want the number 1; the source-balance reads
// of other chains take anything the integer view reads as 1 (1, 1.0 and "1").
enum class IDRule { number, integerView };

// The call data of ERC-20 balanceOf(owner): the selector 0x70a08231 and the lower-cased owner as a word.
std::string balanceOfData(std::string_view owner);
// The parameters of an "eth_call" at the latest block: [{"to": to, "data": data}, "latest"].
JSONValue latestCall(std::string to, std::string data);

// {"jsonrpc": "2.0", "id": 1, "method": method, "params": params} as JSON text.
std::string requestBody(std::string_view method, const JSONValue& params);

// The reply's "result" (any JSON value, null included) when the reply is an object whose "jsonrpc" is
// the string "2.0", whose "id" is the number 1 (an integer, or a number with that whole value), whose
// "error" is absent or null and which has a "result" member. Otherwise throws APIError::malformed: with
// the node's own message when "error" is an object with a string "message" (bounded as outside text),
// else with `fallback`.
JSONValue result(const JSONValue& reply, std::string_view fallback, IDRule idRule = IDRule::number);

// One call: the request POSTed to `url` through the transport (its failures pass on), the body decoded
// as JSON (a decoding failure passes on), then `result`. Cancelling the calling task cancels it.
Task<JSONValue> call(HTTPTransport transport, std::string url, std::string method, JSONValue params,
                     std::string fallback, IDRule idRule = IDRule::number);

} // namespace veltrane::EVMJSONRPC
