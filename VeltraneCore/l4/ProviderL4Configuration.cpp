/*
 * Turns an endpoint text and a provider token into checked values, or throws a
 * ProviderL4ConfigurationError with a fixed text. An endpoint passes three gates in order: the
 * network's domain must be usable, the text must parse to a lower-cased host, and that host must
 * lie under the domain. The same label check serves host and domain, so both sides of the final
 * comparison are lower case. The token half keeps one string and wipes it at each point where it
 * is replaced, moved away, refused or destroyed.
 */
#include "VeltraneCore/l4/ProviderL4Configuration.h"

#include <ostream>
#include <utility>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "VeltraneCore/support/SecretStore.h"

namespace veltrane {

namespace {

const char* describe(ProviderL4ConfigurationError::Case c) {
    switch (c) {
    case ProviderL4ConfigurationError::Case::invalidEndpoint: return "L4 provider: invalid endpoint";
    case ProviderL4ConfigurationError::Case::environmentMismatch:
        return "L4 provider: the host is not on the provider's domain for this network";
    case ProviderL4ConfigurationError::Case::invalidCredential: return "L4 provider: invalid token";
    case ProviderL4ConfigurationError::Case::notConfigured:
        return "L4 provider: the provider's domain for this network is not configured";
    }
    // Reached only for a value outside the enumerators, which a cast could produce.
    return "L4 provider: configuration error";
}

// Upper case is refused, so a host must be lower-cased before its labels are checked.
bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Every piece between dots (empty pieces kept) is 1 to 63 bytes of a-z, 0-9 and "-", and neither
// begins nor ends with "-".
bool hasValidLabels(std::string_view host) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        // `start` is at most the size of `host`, so substr cannot throw. For "a." the second round
        // starts at 2, the end, and gives an empty label, which is refused.
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (const char c : label) {
            if (!isLabelCharacter(c)) {
                return false;
            }
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

bool isASCIIWhitespace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The host of a well-formed endpoint, lower-cased; throws invalidEndpoint for anything else.
std::string validatedHost(std::string_view endpoint) {
    const auto refuse = [] { return ProviderL4ConfigurationError::invalidEndpoint(); };
    if (endpoint.empty() || endpoint.size() > ProviderL4Configuration::kMaximumEndpointBytes) {
        throw refuse();
    }
    // Surrounding white space is refused, not trimmed. (Any other white space or non-ASCII byte fails
    // the URL grammar below.)
    if (isASCIIWhitespace(endpoint.front()) || isASCIIWhitespace(endpoint.back())) {
        throw refuse();
    }
    std::string text(endpoint);
    // Without a scheme, "node.example.net:10000" would parse as scheme "node.example.net" and path
    // "10000", so the prefix has to go in before parsing.
    if (text.find("://") == std::string::npos) {
        text.insert(0, "grpcs://");
    }
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed) {
        throw refuse();
    }
    const boost::urls::url_view& url = *parsed;
    if (url.scheme() != "grpcs") {
        throw refuse();
    }
    // An empty query or fragment (a bare "?" or "#") counts as present; so does an empty user part.
    if (url.has_userinfo() || url.has_query() || url.has_fragment() || !url.encoded_path().empty()) {
        throw refuse();
    }
    if (!url.has_authority()) {
        throw refuse();
    }
    std::string host(url.encoded_host());
    if (host.empty()) {
        throw refuse();
    }
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (host.find('%') != std::string::npos) {
        throw refuse();
    }
    if (url.has_port()) {
        const std::string_view port = url.port();
        std::size_t first = 0;
        // Leading zeros are skipped but the last character is kept: "010000" is compared as
        // "10000". An empty port, as in "host:", stays empty and is refused.
        while (first + 1 < port.size() && port[first] == '0') {
            ++first;
        }
        if (port.substr(first) != "10000") {
            throw refuse();
        }
    }
    if (host.size() > 253 || !hasValidLabels(host)) {
        throw refuse();
    }
    return host;
}

} // namespace

ProviderL4ConfigurationError::ProviderL4ConfigurationError(Case c) : Error(describe(c)), case_(c) {}

std::string_view ProviderL4Domains::suffix(NetworkEnvironment environment) const noexcept {
    const std::string_view domain = environment == NetworkEnvironment::mainnet ? mainnet : testnet;
    // 254 is the leading dot plus the longest host, 253. An upper-case letter makes the domain
    // unusable, since hosts are compared in lower case.
    if (domain.size() < 2 || domain.front() != '.' || domain.size() > 254 || !hasValidLabels(domain.substr(1))) {
        return {};
    }
    // The view points into this object's string, so it holds only while that string lives
    // unchanged.
    return domain;
}

ProviderL4Configuration::ProviderL4Configuration(NetworkEnvironment environment, std::string_view endpoint,
                                                 const ProviderL4Domains& domains)
    : environment_(environment) {
    const std::string_view suffix = domains.suffix(environment);
    if (suffix.empty()) {
        throw ProviderL4ConfigurationError::notConfigured();
    }
    std::string host = validatedHost(endpoint);
    // The suffix keeps its dot, so the match falls on a label boundary: with ".example.net",
    // "a.example.net" passes, while "aexample.net" and "example.net" do not.
    if (host.size() <= suffix.size() || !std::string_view(host).ends_with(suffix)) {
        throw ProviderL4ConfigurationError::environmentMismatch();
    }
    host_ = std::move(host);
}

std::string ProviderL4Configuration::authority() const {
    // Feeding this text back to the constructor with the same network and domains gives an equal
    // configuration.
    return host_ + ":" + std::to_string(port_);
}

bool ProviderL4Credential::isValidToken(std::string_view token) noexcept {
    if (token.empty() || token.size() > kMaximumTokenBytes) {
        return false;
    }
    for (const char c : token) {
        // As unsigned, bytes from 0x80 up become 128 to 255 and fail the upper bound, whether or
        // not char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

ProviderL4Credential::ProviderL4Credential(std::string token) : token_(std::move(token)) {
    // A short token was copied out of the argument, not handed over.
    wipeText(token);
    // The check reads the member, because the argument has been moved from and wiped by now.
    if (!isValidToken(token_)) {
        // The destructor does not run for a refused token: wipe it here.
        wipeText(token_);
        throw ProviderL4ConfigurationError::invalidCredential();
    }
}

ProviderL4Credential::~ProviderL4Credential() { wipeText(token_); }

ProviderL4Credential::ProviderL4Credential(ProviderL4Credential&& other) noexcept : token_(std::move(other.token_)) {
    // A short token is copied, not handed over: the moved-from buffer still holds it.
    wipeText(other.token_);
}

ProviderL4Credential& ProviderL4Credential::operator=(const ProviderL4Credential& other) {
    // On self-assignment the wipe below would destroy the very token about to be copied.
    if (this != &other) {
        wipeText(token_);
        token_ = other.token_;
    }
    return *this;
}

ProviderL4Credential& ProviderL4Credential::operator=(ProviderL4Credential&& other) noexcept {
    if (this != &other) {
        // The old token is wiped first, since the assignment may release its buffer or overwrite
        // only part of it.
        wipeText(token_);
        token_ = std::move(other.token_);
        wipeText(other.token_);
    }
    return *this;
}

// The credential parameter has no name, so the body cannot reach the token.
std::ostream& operator<<(std::ostream& out, const ProviderL4Credential&) {
    return out << ProviderL4Credential::kRedactedDescription;
}

} // namespace veltrane
