#pragma once

// The WalletConnect client of the process as configured for this application: the relay it reaches
// through sockets of the factory, the project identifier, the secret-store group its keys live under,
// the metadata shown to wallets with every proposal and the crypto provider. Confined to the client's
// executor. Making it touches no network: the relay link is made on first use and connects only when
// a caller needs it.
//
// The client's relay key (an Ed25519 seed) is a binary item of the secret store, read into locked
// memory only while a token is made, and made on first use.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "support/Clock.h"
#include "support/SecretStore.h"
#include "walletconnect/RelayClient.h"
#include "walletconnect/WalletConnectSocket.h"

namespace veltrane {

// The native redirect a wallet returns the user to. Made only from "<scheme>://<host>" with a scheme of
// letters, digits, "+", "-" and "." starting with a letter; anything else is refused.
struct WalletConnectRedirect {
    std::string native;
    bool universalLink = false;
    bool linkMode = false;

    // Throws WalletError::invalid "Invalid WalletConnect redirect" for an unacceptable text.
    static WalletConnectRedirect make(std::string native);
    bool operator==(const WalletConnectRedirect&) const = default;
};

struct WalletConnectMetadata {
    std::string name;
    std::string description;
    std::string url;
    std::vector<std::string> icons;
    WalletConnectRedirect redirect;

    bool operator==(const WalletConnectMetadata&) const = default;
};

struct WalletConnectConfiguration {
    // Networking.
    std::string relayURL;
    std::string group;
    std::string projectID;
    WalletConnectSocketOptions socketFactory;
    bool automaticSocketConnection = true;
    // Pairing metadata.
    WalletConnectMetadata metadata;
    // Where the client runs, its clocks, and where its keys are kept.
    boost::asio::any_io_executor executor;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<SecretStore> secrets;
    // The secret-store service name of the client's own items.
    std::string keyService;
};

class WalletConnectClient {
public:
    // How long one relay token is good for.
    static constexpr std::int64_t kTokenSeconds = 86'400;

    explicit WalletConnectClient(WalletConnectConfiguration configuration);

    const WalletConnectConfiguration& configuration() const { return configuration_; }

    // The relay link, made on first use (no connection is opened here).
    std::shared_ptr<RelayClient> relay();

private:
    std::string authToken(const std::string& audience);

    WalletConnectConfiguration configuration_;
    std::shared_ptr<RelayClient> relay_;
};

} // namespace veltrane
