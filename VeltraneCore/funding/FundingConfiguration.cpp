/*
 * Turns the JSON configuration text into checked fields and a list of problems, so that one bad
 * entry costs that entry and not the whole configuration. parse walks the root object through
 * members, whose callbacks send known names to typed readers and report the others as unknown. The
 * readers append to the one problems list of the configuration being built, under the path of the
 * entry concerned. The public checks at the end depend on their text alone, which lets entry take
 * them as plain function pointers.
 */
#include "VeltraneCore/funding/FundingConfiguration.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <functional>

namespace veltrane {

// The shipped file, compiled in by the build.
extern const std::string_view fundingConfigurationText;

namespace {

using Problems = std::vector<std::string>;

// Reads one object's members through `read` (name, value) and names every member `read` does not take.
void members(const JSONValue& object, std::string_view path, Problems& problems,
             const std::function<bool(std::string_view, const JSONValue&)>& read) {
    if (object.kind() != JSONValue::Kind::object) {
        problems.push_back(std::string(path) + ": not an object");
        return;
    }
    for (const auto& [key, value] : object.object()) {
        // A false return means that the name is unknown, not that its value is bad: a reader that
        // refuses a value records its own problem and its callback still returns true, or the
        // entry would be listed twice.
        if (!read(key, value)) problems.push_back(std::string(path) + "." + std::string(key) + ": unknown entry");
    }
}

// A checked text entry: the value when it passes `valid`, else nothing and a named problem. `null`
// stands for an entry deliberately left unset.
std::optional<std::string> entry(const JSONValue& value, const std::string& path, Problems& problems,
                                 bool (*valid)(std::string_view) noexcept, const char* what, bool lowercase) {
    // Null has to be tested before the text, since it would otherwise fail as a non-string and be
    // reported. With null the result is empty and problems stays as it was.
    if (value.isNull()) return std::nullopt;
    const auto text = value.string();
    if (!text || !valid(*text)) {
        problems.push_back(path + ": not " + what);
        return std::nullopt;
    }
    // Lower case gives one spelling to hex text, where case carries no value. URLs and base58 keys
    // pass false, because changing a letter's case there can name something else.
    return lowercase ? asciiLowercased(*text) : std::string(*text);
}

std::optional<std::string> address(const JSONValue& v, const std::string& path, Problems& p) {
    return entry(v, path, p, &FundingConfiguration::isAddress, "an address", true);
}
std::optional<std::string> url(const JSONValue& v, const std::string& path, Problems& p) {
    return entry(v, path, p, &FundingConfiguration::isHTTPSURL, "an absolute https URL", false);
}

// Fills a map whose keys are free, so the callback accepts every name and returns true. A refused
// or null value leaves its key out of the map, and a lookup then finds nothing rather than an
// empty string. The path is built per key: a bad URL under "X" is reported as
// "mainnet.depositRPC.X: not an absolute https URL".
void readTable(const JSONValue& object, const std::string& path, Problems& problems,
               std::map<std::string, std::string>& into,
               std::optional<std::string> (*read)(const JSONValue&, const std::string&, Problems&)) {
    members(object, path, problems, [&](std::string_view key, const JSONValue& value) {
        if (auto checked = read(value, path + "." + std::string(key), problems)) into[std::string(key)] = *checked;
        return true;
    });
}

std::optional<std::string> mint(const JSONValue& v, const std::string& path, Problems& p) {
    return entry(v, path, p, &FundingConfiguration::isSolanaKey, "a Solana key", false);
}

void readGuardians(const JSONValue& list, const std::string& path, Problems& problems,
                   std::vector<FundingConfiguration::UnitGuardian>& into) {
    if (list.kind() != JSONValue::Kind::array) {
        problems.push_back(path + ": not an array");
        return;
    }
    std::size_t index = 0;
    for (const auto& element : list.array()) {
        // The index advances for every element, refused ones too, so a reported path such as
        // "mainnet.unitGuardians[1]" gives the position in the JSON array, not in the shorter
        // result.
        const std::string at = path + "[" + std::to_string(index++) + "]";
        const auto name = element["name"].string();
        const auto key = element["publicKey"].string();
        // With both members present, a size of 2 rules out any further member, so an element with
        // an extra name is refused as a whole. The other guardians are still read.
        if (element.kind() != JSONValue::Kind::object || element.object().size() != 2 || !name || name->empty() ||
            !key || !FundingConfiguration::isP256PublicKey(*key)) {
            problems.push_back(at + ": not a named P-256 public key");
            continue;
        }
        into.push_back({std::string(*name), asciiLowercased(*key)});
    }
}

void readEnvironment(const JSONValue& object, const std::string& path, Problems& problems,
                     FundingConfiguration::Environment& into) {
    members(object, path, problems, [&](std::string_view key, const JSONValue& value) {
        const std::string at = path + "." + std::string(key);
        if (key == "cctp") {
            members(value, at, problems, [&](std::string_view name, const JSONValue& v) {
                const std::string entryPath = at + "." + std::string(name);
                if (name == "tokenMessenger") into.cctp.tokenMessenger = address(v, entryPath, problems);
                else if (name == "forwarder") into.cctp.forwarder = address(v, entryPath, problems);
                else if (name == "depositContract") into.cctp.depositContract = address(v, entryPath, problems);
                else if (name == "circleAPI") into.cctp.circleAPI = url(v, entryPath, problems);
                else return false;
                return true;
            });
        } else if (key == "unitAPI") {
            into.unitAPI = url(value, at, problems);
        } else if (key == "unitGuardians") {
            readGuardians(value, at, problems, into.unitGuardians);
        } else if (key == "venueEVMRPC") {
            into.venueEVMRPC = url(value, at, problems);
        } else if (key == "venueEVMChainID") {
            const auto id = value.int64();
            // Null clears the id without a problem. Anything else must be of integer kind and
            // above zero, which also makes the cast to unsigned exact; 0, -1 or a text is reported
            // and leaves the field unset.
            if (value.isNull()) into.venueEVMChainID.reset();
            else if (id && *id > 0 && value.kind() == JSONValue::Kind::integer) into.venueEVMChainID = static_cast<std::uint64_t>(*id);
            else problems.push_back(at + ": not a chain id");
        } else if (key == "venueUSDCContract") {
            into.venueUSDCContract = address(value, at, problems);
        } else if (key == "solanaRPC") {
            into.solanaRPC = url(value, at, problems);
        } else if (key == "bitcoinExplorer") {
            into.bitcoinExplorer = url(value, at, problems);
        } else if (key == "depositRPC") {
            readTable(value, at, problems, into.depositRPC, &url);
        } else {
            return false;
        }
        return true;
    });
}

} // namespace

FundingConfiguration FundingConfiguration::parse(std::string_view text) {
    FundingConfiguration configuration;
    JSONValue root;
    try {
        root = JSONValue::parse(text);
    } catch (const Error&) {
        configuration.problems.push_back("the configuration is not JSON");
        return configuration;
    }
    auto& problems = configuration.problems;
    members(root, "configuration", problems, [&](std::string_view key, const JSONValue& value) {
        if (key == "mainnet") readEnvironment(value, "mainnet", problems, configuration.mainnet);
        else if (key == "testnet") readEnvironment(value, "testnet", problems, configuration.testnet);
        else if (key == "virtualToken") configuration.virtualToken = address(value, "virtualToken", problems);
        else if (key == "usdcSystemAddress") configuration.usdcSystemAddress = address(value, "usdcSystemAddress", problems);
        else if (key == "splMints") readTable(value, "splMints", problems, configuration.splMints, &mint);
        else return false;
        return true;
    });
    return configuration;
}

std::shared_ptr<const FundingConfiguration> FundingConfiguration::shipped() {
    static const auto configuration = std::make_shared<const FundingConfiguration>(parse(fundingConfigurationText));
    return configuration;
}

bool FundingConfiguration::isAddress(std::string_view text) noexcept { return Address::isValid(text); }

bool FundingConfiguration::isHTTPSURL(std::string_view text) noexcept {
    const auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) return false;
    const boost::urls::url_view& url = *parsed;
    return url.scheme() == "https" && url.has_authority() && !url.host().empty() && !url.has_userinfo() &&
           !url.has_fragment();
}

bool FundingConfiguration::isP256PublicKey(std::string_view hexText) noexcept {
    // 130 digits are 65 bytes: the 04 marker, 32 bytes of X and 32 of Y. A "0x" prefix would take
    // up two of the 130 places.
    if (hexText.size() != 130 || hexText.starts_with("0x")) return false;
    const auto bytes = bytesFromHex(hexText);
    if (!bytes || bytes->size() != 65 || (*bytes)[0] != 0x04) return false;
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT* point = group ? EC_POINT_new(group) : nullptr;
    // oct2point refuses coordinates beyond the field; the curve equation is checked separately.
    const bool valid = point && EC_POINT_oct2point(group, point, bytes->data(), bytes->size(), nullptr) == 1 &&
                       EC_POINT_is_on_curve(group, point, nullptr) == 1 &&
                       EC_POINT_is_at_infinity(group, point) == 0;
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return valid;
}

bool FundingConfiguration::isSolanaKey(std::string_view text) noexcept {
    // Base58 of a 32-byte key: 32 to 44 characters of the Bitcoin alphabet (no 0, O, I or l).
    static constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    // 32 bytes are 256 bits and a base58 digit holds about 5.86, so 44 digits are the most needed;
    // leading zero bytes take one character each, which gives the lower bound.
    if (text.size() < 32 || text.size() > 44) return false;
    for (char c : text) {
        if (alphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

} // namespace veltrane
