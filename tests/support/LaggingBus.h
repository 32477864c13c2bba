#pragma once

// A desktop whose bus answers everything, late: a relay on a socket of its own in front of a real bus
// daemon (the private Secret Service's), which hands every word the client is sent to it a fixed lag
// after the daemon passed it on, in order, as a busy desktop answers: the messages of the services
// (the keyring, the notification server, the portal) and the daemon's own, from the authentication
// and the answer to Hello that open a connection to its replies about names and matches. What the
// client sends goes on at once. File descriptors travel with the words they came with. A client that
// waits for an answer, or for its connection to open, waits at least the lag; one that goes on and
// takes the answer as it comes does not notice.
//
//     test::LaggingBus bus(keyring.busAddress(), std::chrono::milliseconds(100));
//     ASSERT_TRUE(bus.listening()) << bus.failure();
//     // bus.address() for DBUS_SESSION_BUS_ADDRESS

#include <chrono>
#include <memory>
#include <string>

namespace veltrane::test {

class LaggingBus {
public:
    // Relays to the daemon at `busAddress` (a "unix:path=" or "unix:abstract=" address).
    LaggingBus(const std::string& busAddress, std::chrono::milliseconds lag);
    ~LaggingBus();
    LaggingBus(const LaggingBus&) = delete;
    LaggingBus& operator=(const LaggingBus&) = delete;

    bool listening() const noexcept;
    // Why it does not listen ("" when it does).
    const std::string& failure() const noexcept;
    // The relay's own address, for a client's DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const noexcept;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace veltrane::test
