// The provider endpoint's rules (host under the network's provider domain, port 10000, nothing else)
// and the token's, and that no printed form of a credential shows the token.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "VeltraneCore/l4/ProviderL4Configuration.h"

namespace veltrane {
namespace {

using ConfigurationCase = ProviderL4ConfigurationError::Case;

// The first member is the mainnet domain and the second the testnet one. Each starts with a dot,
// so a match on the end of a host falls on a label boundary.
const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kHost = "node1.main.l4provider.test";

// Gives the case the constructor throws, or nullopt when the endpoint is accepted. An exception of
// another type is not caught here and fails the calling test.
std::optional<ConfigurationCase> errorOf(NetworkEnvironment environment, const std::string& endpoint,
                            const ProviderL4Domains& domains = kDomains) {
    try {
        // The object is a temporary dropped at once; only whether its constructor throws matters.
        ProviderL4Configuration(environment, endpoint, domains);
    } catch (const ProviderL4ConfigurationError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(ProviderL4Configuration, SingleLabelUnderTheMainnetDomain) {
    const ProviderL4Configuration configuration(NetworkEnvironment::mainnet, kHost, kDomains);
    EXPECT_EQ(configuration.environment(), NetworkEnvironment::mainnet);
    EXPECT_EQ(configuration.host(), kHost);
    EXPECT_EQ(configuration.port(), 10000);
    EXPECT_EQ(configuration.authority(), kHost + ":10000");
    // The scheme and the port are optional spellings: with both, with the port alone or with
    // neither, the results compare equal.
    EXPECT_EQ(ProviderL4Configuration(NetworkEnvironment::mainnet, "grpcs://" + kHost + ":10000", kDomains),
              configuration);
    EXPECT_EQ(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost + ":10000", kDomains), configuration);
}

TEST(ProviderL4Configuration, CapitalsAreStoredLowerCased) {
    const ProviderL4Configuration configuration(NetworkEnvironment::mainnet, "NODE1.Main.L4Provider.TEST", kDomains);
    EXPECT_EQ(configuration.host(), kHost);
    EXPECT_EQ(configuration.authority(), kHost + ":10000");
}

TEST(ProviderL4Configuration, TestnetHostUnderTheTestnetDomain) {
    // More than one label may stand before the domain, here "a-b" and "c", and a hyphen is allowed
    // inside a label.
    const ProviderL4Configuration configuration(NetworkEnvironment::testnet, "a-b.c.trial.l4provider.test", kDomains);
    EXPECT_EQ(configuration.host(), "a-b.c.trial.l4provider.test");
    EXPECT_NE(configuration, ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains));
}

TEST(ProviderL4Configuration, RefusedEndpoints) {
    // 63 bytes is the longest label DNS allows, so these two sit on either side of that limit.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    struct Row {
        NetworkEnvironment environment;
        std::string endpoint;
        std::optional<ConfigurationCase> expected;
    };
    const NetworkEnvironment main = NetworkEnvironment::mainnet;
    const Row rows[] = {
        {NetworkEnvironment::testnet, kHost, ConfigurationCase::environmentMismatch},
        {main, "node1.trial.l4provider.test", ConfigurationCase::environmentMismatch},
        {main, "node1.example.com", ConfigurationCase::environmentMismatch},
        {main, "main.l4provider.test", ConfigurationCase::environmentMismatch},
        {main, ".main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, "127.0.0.1", ConfigurationCase::environmentMismatch},
        {main, " " + kHost, ConfigurationCase::invalidEndpoint},
        {main, kHost + "\n", ConfigurationCase::invalidEndpoint},
        {main, "https://" + kHost, ConfigurationCase::invalidEndpoint},
        {main, "GRPCS://" + kHost, ConfigurationCase::invalidEndpoint},
        {main, "grpcs://user@" + kHost, ConfigurationCase::invalidEndpoint},
        {main, "grpcs://user:secret@" + kHost, ConfigurationCase::invalidEndpoint},
        {main, kHost + "/", ConfigurationCase::invalidEndpoint},
        {main, kHost + "/path", ConfigurationCase::invalidEndpoint},
        {main, kHost + "?", ConfigurationCase::invalidEndpoint},
        {main, kHost + "?a=b", ConfigurationCase::invalidEndpoint},
        {main, kHost + "#", ConfigurationCase::invalidEndpoint},
        {main, kHost + ":443", ConfigurationCase::invalidEndpoint},
        {main, kHost + ":", ConfigurationCase::invalidEndpoint},
        {main, "", ConfigurationCase::invalidEndpoint},
        {main, "grpcs://", ConfigurationCase::invalidEndpoint},
        {main, "node%31.main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, "node_1.main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, "node1..main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, kHost + ".", ConfigurationCase::invalidEndpoint},
        {main, "-node1.main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, "node1-.main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, "[::1]:10000", ConfigurationCase::invalidEndpoint},
        {main, "n\xC3\xB6" "de.main.l4provider.test", ConfigurationCase::invalidEndpoint},
        {main, label63 + ".main.l4provider.test", std::nullopt},
        {main, label64 + ".main.l4provider.test", ConfigurationCase::invalidEndpoint},
        // 301 bytes of labels; 300 bytes or fewer of host are still refused above 253.
        {main, std::string(301 - 21, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, ".")
                       .replace(240, 1, ".") + ".main.l4provider.test",
         ConfigurationCase::invalidEndpoint},
    };
    for (const Row& row : rows) {
        // Printing the endpoint tells which row failed, as the loop goes on after a failure.
        EXPECT_EQ(errorOf(row.environment, row.endpoint), row.expected) << row.endpoint;
    }
}

TEST(ProviderL4Configuration, EndpointLengthIsBoundedBeforeAnythingElse) {
    // 301 bytes that would otherwise be a fine endpoint name: a port written with leading zeros.
    const std::string endpoint = "grpcs://" + kHost + ":" + std::string(301 - 8 - kHost.size() - 1 - 5, '0') + "10000";
    // 8 bytes of scheme, 26 of host, a colon, 261 zeros and the 5 digits of the port make 301.
    ASSERT_EQ(endpoint.size(), 301u);
    EXPECT_EQ(errorOf(NetworkEnvironment::mainnet, endpoint), ConfigurationCase::invalidEndpoint);
    // Leaves out the byte at index 8, the "n" of "node1", so the host becomes
    // "ode1.main.l4provider.test". At 300 bytes it is accepted, which shows that the leading zeros
    // were not the reason for the refusal.
    EXPECT_EQ(errorOf(NetworkEnvironment::mainnet, endpoint.substr(0, 8) + endpoint.substr(9)), std::nullopt);
}

TEST(ProviderL4Configuration, NoProviderDomainMeansNotConfigured) {
    EXPECT_EQ(errorOf(NetworkEnvironment::mainnet, kHost, ProviderL4Domains{}), ConfigurationCase::notConfigured);
    // Only the chosen environment's domain counts: the mainnet one is set here, and testnet is
    // still not configured.
    EXPECT_EQ(errorOf(NetworkEnvironment::testnet, "node1.trial.l4provider.test", {".main.l4provider.test", ""}),
              ConfigurationCase::notConfigured);
    // A domain that is not a dot and host labels is no usable setting either.
    EXPECT_EQ(errorOf(NetworkEnvironment::mainnet, kHost, {"main.l4provider.test", ""}), ConfigurationCase::notConfigured);
    EXPECT_EQ(errorOf(NetworkEnvironment::mainnet, kHost, {".", ""}), ConfigurationCase::notConfigured);
    EXPECT_EQ(errorOf(NetworkEnvironment::mainnet, kHost, {".main..test", ""}), ConfigurationCase::notConfigured);
}

TEST(ProviderL4Credential, TokenRule) {
    // "!" and "~" are the first and last visible ASCII characters, and 2 + 4094 makes 4096 bytes,
    // the longest token accepted.
    const std::string printable = "!~" + std::string(4094, 'x');
    EXPECT_EQ(ProviderL4Credential(printable).metadataValue(), printable);
    // True only for invalidCredential; a token that is accepted, or refused with another case,
    // gives false.
    const auto refused = [](const std::string& token) {
        try {
            // The variable needs its name: "ProviderL4Credential(token);" alone would declare a
            // new variable called token instead of passing the string.
            ProviderL4Credential credential(token);
        } catch (const ProviderL4ConfigurationError& error) {
            return error.errorCase() == ConfigurationCase::invalidCredential;
        }
        return false;
    };
    EXPECT_TRUE(refused(std::string(4097, 'x')));
    EXPECT_TRUE(refused(""));
    EXPECT_TRUE(refused("ab cd"));
    EXPECT_TRUE(refused("ab\tcd"));
    // A trailing space is refused, not trimmed away.
    EXPECT_TRUE(refused("abcd "));
    // 0x7F is the byte just after "~", so this tests the upper end of the range.
    EXPECT_TRUE(refused("ab\x7F"));
    EXPECT_TRUE(refused("caf\xC3\xA9"));
}

TEST(ProviderL4Credential, NoPrintedFormShowsTheToken) {
    const std::string token = "s3cr3t-T0KEN";
    const ProviderL4Credential credential(token);
    std::ostringstream printed;
    printed << credential;
    EXPECT_EQ(printed.str(), "ProviderL4Credential([redacted])");
    EXPECT_EQ(credential.description(), "ProviderL4Credential([redacted])");
    // GoogleTest prints values this way in its failure messages, so a failed comparison of
    // credentials must not reveal the token either.
    EXPECT_EQ(testing::PrintToString(credential), "ProviderL4Credential([redacted])");
    try {
        // The added space makes the token invalid, so the error is raised while the constructor
        // holds the secret text.
        ProviderL4Credential bad(token + " ");
    } catch (const ProviderL4ConfigurationError& error) {
        // Looks for the first part of the token only, so a message quoting a shortened token would
        // be caught too.
        EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos);
    }
}

} // namespace
} // namespace veltrane
