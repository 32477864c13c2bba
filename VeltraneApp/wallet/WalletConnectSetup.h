#pragma once

// What the user must set for WalletConnect to work, said in one sentence naming the key and the file.

#include <optional>
#include <string>

namespace veltrane {

struct ApplicationConfiguration;

// None when WalletConnect works with the configuration.
std::optional<std::string> walletConnectSetupSentence(const ApplicationConfiguration& configuration);
// The sentence for a missing or malformed project identifier, naming the file to set it in.
std::string walletConnectProjectIDSentence(const std::string& file);

} // namespace veltrane
