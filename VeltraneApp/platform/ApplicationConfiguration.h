#pragma once

// What this installation is configured with, where Linux keeps such things: a JSON object in
// configuration.json under the user's configuration folder ($XDG_CONFIG_HOME/VeltraneX/, else
// ~/.config/VeltraneX/), then under each system configuration folder ($XDG_CONFIG_DIRS, else /etc/xdg,
// each followed by VeltraneX/). A key is taken from the first file that holds it as text, so the user's
// file wins; the build's options are the defaults. Read once, when first asked.
//
//     {"VTWalletConnectProjectID": "<32 hexadecimal digits>", "VTWalletConnectRelayURL": "wss://..."}
//
// A file that is missing, unreadable, larger than 64 KiB or not a JSON object is skipped, as are members
// that are not text. Values are checked here: a project identifier that is not 32 hexadecimal digits or
// a relay address that is not a plain wss:// address keeps WalletConnect off, and `walletConnectProblem`
// says, in one sentence, what to set where.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct ApplicationConfiguration {
    static constexpr std::string_view kFileName = "configuration.json";
    static constexpr std::string_view kProjectIDKey = "VTWalletConnectProjectID";
    static constexpr std::string_view kRelayURLKey = "VTWalletConnectRelayURL";
    // The public WalletConnect relay, when neither a file nor the build names another.
    static constexpr std::string_view kPublicRelay = "wss://relay.walletconnect.org";
    static constexpr std::size_t kMaximumFileSize = 64 * 1024;
    static constexpr std::size_t kMaximumValueSize = 512;

    // A value and the file it came from (none: the build's option or the built-in default).
    struct Value {
        std::string text;
        std::optional<std::filesystem::path> source;

        bool operator==(const Value&) const = default;
    };

    Value walletConnectProjectID;
    Value walletConnectRelayURL;
    // The user's own file: where the problem sentence tells the user to set a value that no file set.
    std::filesystem::path userFile;

    // The files in the order they are read: the user's, then the system's.
    static std::vector<std::filesystem::path> standardFiles();
    // The text members of a file's text (none for a text that is not a JSON object, or is too large).
    static std::map<std::string, std::string> membersOf(std::string_view text);
    // The files over the defaults (an empty relay default is the public relay).
    static ApplicationConfiguration read(const std::vector<std::filesystem::path>& files, std::string projectIDDefault,
                                         std::string relayURLDefault);
    // The process's configuration: the standard files over this build's options, read on first use.
    static const ApplicationConfiguration& shared();

    static bool isRelayURL(std::string_view text);

    // Why WalletConnect cannot be used with this configuration: which key to set, and the file to set
    // it in as the user writes its path (the wallet service says it in one sentence); none when it can.
    struct Problem {
        enum class Key { projectID, relayURL };
        Key key;
        std::string file;

        bool operator==(const Problem&) const = default;
    };
    std::optional<Problem> walletConnectProblem() const;
    // A path as the user writes it ("~/" for the home folder).
    static std::string shownPath(const std::filesystem::path& path);
};

} // namespace veltrane
