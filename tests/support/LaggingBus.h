#pragma once

// A desktop whose services answer everything, late: a relay on a socket of its own in front of a real
// bus daemon (the private Secret Service's), which hands each message of a service (the keyring, the
// notification server, the portal: every sender but the bus daemon itself) to its client a fixed lag
// after the daemon passed it on, as a busy desktop answers. The daemon's own words (the
// authentication, its replies about names and matches) and what the client sends go on at once, with
// any file descriptors they pass. A client that waits for a service's answer waits at least the lag;
// one that goes on and takes the answer as it comes does not notice.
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
