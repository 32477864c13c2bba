#include "walletconnect/WalletConnectClient.h"

#include <algorithm>

#include "signing/WalletError.h"
#include "walletconnect/RelayAuth.h"
#include "walletconnect/WalletConnectKeys.h"

namespace veltrane {

namespace {

constexpr std::string_view kRelaySeedAccount = "relay-seed";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

} // namespace

WalletConnectRedirect WalletConnectRedirect::make(std::string native) {
    const auto separator = native.find("://");
    const bool acceptable = separator != std::string::npos && separator > 0 && isLetter(native[0]) &&
                            std::all_of(native.begin(), native.begin() + static_cast<std::ptrdiff_t>(separator),
                                        isSchemeCharacter) &&
                            separator + 3 < native.size() &&
                            std::none_of(native.begin(), native.end(), [](char c) {
                                return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f;
                            });
    if (!acceptable) throw WalletError::invalid("Invalid WalletConnect redirect");
    return WalletConnectRedirect{std::move(native), false, false};
}

WalletConnectClient::WalletConnectClient(WalletConnectConfiguration configuration)
    : configuration_(std::move(configuration)) {}

std::shared_ptr<RelayClient> WalletConnectClient::relay() {
    if (relay_) return relay_;
    RelayClientOptions options;
    options.relayURL = configuration_.relayURL;
    options.projectID = configuration_.projectID;
    options.executor = configuration_.executor;
    options.clock = configuration_.clock;
    options.makeSocket = [factory = WalletConnectSocketFactory(configuration_.socketFactory)](std::string url) {
        return factory.create(std::move(url));
    };
    // The client lives as long as the process's configuration; the relay link never outlives it.
    options.authToken = [this](const std::string& audience) { return authToken(audience); };
    relay_ = RelayClient::make(std::move(options));
    return relay_;
}

std::string WalletConnectClient::authToken(const std::string& audience) {
    auto& secrets = *configuration_.secrets;
    std::optional<SecretBytes> stored = secrets.read(configuration_.keyService, kRelaySeedAccount);
    LockedBytes seed(32);
    if (stored && stored->size() == seed.size()) {
        std::copy(stored->bytes().begin(), stored->bytes().end(), seed.data());
    } else {
        seed = WalletConnectKeys::randomKey();
        secrets.write(configuration_.keyService, kRelaySeedAccount, seed.span(), "WalletConnect relay key");
    }
    stored.reset();
    // A random subject per token, as the relay expects of a client.
    const LockedBytes subject = WalletConnectKeys::randomKey();
    return RelayAuth::token(seed, WalletConnectKeys::plainHex(subject.span()), audience,
                            configuration_.clock->wallMilliseconds() / 1000, kTokenSeconds);
}

} // namespace veltrane
