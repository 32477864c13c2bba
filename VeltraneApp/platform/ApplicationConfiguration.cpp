#include "VeltraneApp/platform/ApplicationConfiguration.h"

#include <cstdlib>
#include <fstream>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneCore/support/JSONValue.h"

#ifndef VT_WALLETCONNECT_PROJECT_ID
#define VT_WALLETCONNECT_PROJECT_ID ""
#endif
#ifndef VT_WALLETCONNECT_RELAY_URL
#define VT_WALLETCONNECT_RELAY_URL ""
#endif

namespace veltrane {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isProjectID(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

std::optional<std::string> fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(ApplicationConfiguration::kMaximumFileSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto read = static_cast<std::size_t>(file.gcount());
    if (read > ApplicationConfiguration::kMaximumFileSize) return std::nullopt;
    text.resize(read);
    return text;
}

std::string shown(const std::filesystem::path& path) {
    // The user's own folder as the user writes it.
    if (const auto home = absoluteVariable("HOME")) {
        const std::string text = path.string();
        const std::string prefix = home->string() + "/";
        if (text.rfind(prefix, 0) == 0) return "~/" + text.substr(prefix.size());
    }
    return path.string();
}

} // namespace

std::vector<std::filesystem::path> ApplicationConfiguration::standardFiles() {
    std::vector<std::filesystem::path> files;
    std::optional<std::filesystem::path> user = absoluteVariable("XDG_CONFIG_HOME");
    if (!user) {
        if (const auto home = absoluteVariable("HOME")) user = *home / ".config";
    }
    if (user) files.push_back(*user / kApplicationName / kFileName);
    std::vector<std::filesystem::path> system;
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr && *dirs != '\0') {
        std::string_view rest(dirs);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::filesystem::path folder(std::string(rest.substr(0, colon)));
            if (folder.is_absolute()) system.push_back(folder);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (system.empty()) system.emplace_back("/etc/xdg");
    for (const auto& folder : system) files.push_back(folder / kApplicationName / kFileName);
    return files;
}

std::map<std::string, std::string> ApplicationConfiguration::membersOf(std::string_view text) {
    std::map<std::string, std::string> members;
    if (text.size() > kMaximumFileSize) return members;
    JSONValue value;
    try {
        value = JSONValue::parse(text);
    } catch (const JSONError&) {
        return members;
    }
    for (const auto& [key, member] : value.object()) {
        const auto string = member.string();
        if (!string || string->size() > kMaximumValueSize) continue;
        members.emplace(key, std::string(*string));
    }
    return members;
}

ApplicationConfiguration ApplicationConfiguration::read(const std::vector<std::filesystem::path>& files,
                                                        std::string projectIDDefault, std::string relayURLDefault) {
    ApplicationConfiguration configuration;
    configuration.walletConnectProjectID.text = std::move(projectIDDefault);
    configuration.walletConnectRelayURL.text = relayURLDefault.empty() ? std::string(kPublicRelay) : std::move(relayURLDefault);
    if (!files.empty()) configuration.userFile = files.front();
    bool projectSet = false;
    bool relaySet = false;
    for (const auto& file : files) {
        const auto text = fileText(file);
        if (!text) continue;
        const auto members = membersOf(*text);
        // The first file that names a key wins.
        if (const auto found = members.find(std::string(kProjectIDKey)); !projectSet && found != members.end()) {
            configuration.walletConnectProjectID = Value{found->second, file};
            projectSet = true;
        }
        if (const auto found = members.find(std::string(kRelayURLKey)); !relaySet && found != members.end()) {
            configuration.walletConnectRelayURL = Value{found->second, file};
            relaySet = true;
        }
    }
    // Surrounding white space is no part of an identifier or an address.
    for (Value* value : {&configuration.walletConnectProjectID, &configuration.walletConnectRelayURL}) {
        auto& text = value->text;
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    return configuration;
}

const ApplicationConfiguration& ApplicationConfiguration::shared() {
    static const ApplicationConfiguration configuration =
        read(standardFiles(), VT_WALLETCONNECT_PROJECT_ID, VT_WALLETCONNECT_RELAY_URL);
    return configuration;
}

bool ApplicationConfiguration::isRelayURL(std::string_view text) {
    constexpr std::string_view scheme = "wss://";
    if (text.size() > kMaximumValueSize || !text.starts_with(scheme)) return false;
    const std::string_view rest = text.substr(scheme.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        // A plain address: the relay link adds its own query, and credentials have no place in it.
        if (byte <= 0x20 || byte >= 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    return true;
}

std::string ApplicationConfiguration::shownPath(const std::filesystem::path& path) { return shown(path); }

std::optional<ApplicationConfiguration::Problem> ApplicationConfiguration::walletConnectProblem() const {
    if (!isProjectID(walletConnectProjectID.text)) {
        return Problem{Problem::Key::projectID, shown(walletConnectProjectID.source.value_or(userFile))};
    }
    if (!isRelayURL(walletConnectRelayURL.text)) {
        return Problem{Problem::Key::relayURL, shown(walletConnectRelayURL.source.value_or(userFile))};
    }
    return std::nullopt;
}

} // namespace veltrane
