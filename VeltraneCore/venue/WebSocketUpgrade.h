#pragma once

// The HTTP side of opening a WebSocket: the upgrade request and the check of the server's reply, for
// a plain or a TLS stream. Kept out of the connection's own unit so the Beast HTTP code is compiled
// once per stream type here rather than beside the connection's socket and coroutine code; included
// only by the two venue units that speak to the socket.

#include <functional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_code.hpp>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/WebSocketConnection.h"

namespace veltrane {

struct WebSocketEndpoint;

// Sends the upgrade request and reads the reply's head. `checkAttempt` runs after every wait and
// throws once the attempt has been given up. Returns the bytes the server sent right behind its reply
// (the first frames). Throws APIError::malformed("WebSocket upgrade was rejected") for a reply that
// is not a valid upgrade, WebSocketError::connectionFailed when the exchange fails.
Task<Bytes> upgradeWebSocket(boost::asio::ip::tcp::socket& stream, const WebSocketEndpoint& endpoint,
                             const WebSocketHeaders& headers, std::function<void()> checkAttempt);
Task<Bytes> upgradeWebSocket(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                             const WebSocketEndpoint& endpoint, const WebSocketHeaders& headers,
                             std::function<void()> checkAttempt);

// The system's short reason for a failed socket operation, without a library's source location or
// category decoration.
std::string webSocketFailureReason(const boost::system::error_code& ec);

} // namespace veltrane
