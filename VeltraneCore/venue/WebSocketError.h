#pragma once

#include <string>

#include "VeltraneCore/support/Error.h"

namespace veltrane {

// A failure of the WebSocket connection below the venue's protocol: reaching the server, the secure
// channel, the opening deadline, the connection failing or already ended, and a peer that stops taking
// what the client sends. Descriptions are plain English with the system's own short reason in brackets;
// never a library's source location.
class WebSocketError final : public Error {
public:
    enum class Case { connectFailed, tlsFailed, timedOut, connectionFailed, closed, sendBufferFull };

    // Resolving or connecting failed ("Could not connect to the WebSocket server (Connection refused)").
    static WebSocketError connectFailed(std::string detail);
    // The TLS handshake failed, the server's certificate included.
    static WebSocketError tlsFailed(std::string detail);
    // The connection was not open within its deadline.
    static WebSocketError timedOut();
    // An open connection failed while reading or writing.
    static WebSocketError connectionFailed(std::string detail);
    // A send on a connection that has ended (or a handle to none).
    static WebSocketError closed();
    // Frames waiting to be written passed the send budget: the server is not reading.
    static WebSocketError sendBufferFull();

    Case errorCase() const noexcept { return case_; }

private:
    WebSocketError(Case c, std::string description) : Error(std::move(description)), case_(c) {}
    Case case_;
};

} // namespace veltrane
