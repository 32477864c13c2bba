#pragma once

// A loopback gRPC server of the L4 stream over TLS (a certificate of the run-time test authority for the
// given host name), for tests of the stream client. Every call is answered with the same scripted reply:
// its messages in order, then its status; or the messages and then a call held open until the server
// goes (for cancellation by the client).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "l4_stream.pb.h"

namespace veltrane::test {

struct L4StreamReply {
    std::vector<L4BookUpdatesUpdate> messages;
    // A gRPC status code (0 is OK) and its message.
    int statusCode = 0;
    std::string statusMessage;
    // Instead of a status: hold the call open after the messages.
    bool holdOpen = false;
    // Bytes of padding in one trailing metadata entry sent with the status (none when 0).
    std::size_t trailerBytes = 0;
    // Written back to back after `messages` once the test releases them (releaseBurst), before the end.
    std::vector<L4BookUpdatesUpdate> burst{};
};

class L4StreamTestServer {
public:
    L4StreamTestServer(std::string hostName, L4StreamReply reply);
    ~L4StreamTestServer();
    L4StreamTestServer(const L4StreamTestServer&) = delete;
    L4StreamTestServer& operator=(const L4StreamTestServer&) = delete;

    // "127.0.0.1:<port>".
    std::string address() const;
    // The certificate the client must trust.
    const std::string& trustAnchorPEM() const;

    // What the calls so far carried: the request's coins, and the "x-token" header values.
    int callCount() const;
    std::vector<std::vector<std::string>> requestedCoins() const;
    std::vector<std::string> tokens() const;

    // Lets every call write the reply's burst; true once a call has written all of it (within `limit`).
    void releaseBurst();
    bool waitBurstWritten(std::chrono::milliseconds limit) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace veltrane::test
