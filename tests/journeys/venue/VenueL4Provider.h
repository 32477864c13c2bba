#pragma once

// The market-data provider's order-by-order (L4) stream as the loopback venue serves it: gRPC over
// TLS on 127.0.0.1:10000 (the provider's port) with a certificate of the run's authority for the
// provider's host names, which the journey's /etc/hosts names as 127.0.0.1. Each call is logged (its
// coins and whether it carried a token) and answered with a snapshot of the coin's book, then one
// block of changes after another at the scenario's rate, each stamped with the wall-clock
// millisecond it leaves the venue (the block's time), so a journey can tell how long a block took to
// reach the screen. The book is the venue's own: the changes keep it consistent (new orders, size
// updates and removals of orders it holds), so the program's reducer accepts every block.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "tests/journeys/venue/VenueFaults.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

struct VenueL4Order {
    std::uint64_t oid = 0;
    std::string user;
    // "B" or "A".
    std::string side;
    std::string px;
    std::string sz;
};

struct VenueL4Options {
    std::vector<std::string> hosts;
    // A coin's resting orders when its stream opens. A coin without a book is answered NOT_FOUND.
    std::map<std::string, std::vector<VenueL4Order>> books;
    // A coin's book made up by the venue instead: this many orders per side about the mid price, a
    // tick apart in groups of five.
    std::map<std::string, std::pair<double, int>> generated;
    double blocksPerSecond = 1;
    int changesPerBlock = 1;
};

// Writes one request line: method, target, host and body (as the venue's request log does).
using VenueLogWriter = std::function<void(const std::string& method, const std::string& target,
                                          const std::string& host, const std::string& body)>;

class VenueL4Provider {
public:
    VenueL4Provider(const TestCertificateAuthority& authority, VenueL4Options options, VenueLogWriter log,
                    VenueFaults& faults);
    ~VenueL4Provider();
    VenueL4Provider(const VenueL4Provider&) = delete;
    VenueL4Provider& operator=(const VenueL4Provider&) = delete;

    // Ends every call and stops the server.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The provider's section of a scenario: {"hosts": [...], "books": {"BTC": [{"oid": 1, "user": "0x…",
// "side": "B", "px": "97000", "sz": "0.5"}, ...]} or {"BTC": {"mid": 97001, "ordersPerSide": 2000}},
// "blocksPerSecond": 1, "changesPerBlock": 1}.
VenueL4Options venueL4Options(const JSONValue& section);

} // namespace veltrane::test
