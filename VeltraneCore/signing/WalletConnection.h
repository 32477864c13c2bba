#pragma once

#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// The identity of the wallet the application talks to: a connection identifier chosen by its creator,
// the lower-case address and the chain id (1 ... 2^63 - 1). Made only through `make`, which checks
// both; two connections with the same address and chain but different identifiers are different.
class WalletConnection {
public:
    // Throws WalletError::invalid("Invalid wallet connection") for an address that is not "0x" and 40
    // hex digits or a chain id of 0 or 2^63 and above.
    static WalletConnection make(std::string_view address, std::uint64_t chainID, const boost::uuids::uuid& id);

    const boost::uuids::uuid& id() const noexcept { return id_; }
    const std::string& address() const noexcept { return address_; }
    std::uint64_t chainID() const noexcept { return chainID_; }

    // Throws WalletError::invalid("Wallet connection changed. Create a new preview and approve again.")
    // unless `current` is present and equal to this connection.
    void requireCurrent(const std::optional<WalletConnection>& current) const;

    bool operator==(const WalletConnection&) const = default;

private:
    WalletConnection(const boost::uuids::uuid& id, std::string address, std::uint64_t chainID)
        : id_(id), address_(std::move(address)), chainID_(chainID) {}

    boost::uuids::uuid id_;
    std::string address_;
    std::uint64_t chainID_;
};

// The three levels of access the application can have to an account.
enum class WalletAccessState { watchOnly, walletConnected, authenticated };

std::string_view rawValue(WalletAccessState state);
std::optional<WalletAccessState> parseWalletAccessState(std::string_view text);

} // namespace veltrane
