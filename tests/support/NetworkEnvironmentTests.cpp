#include "VeltraneCore/support/NetworkEnvironment.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(NetworkEnvironment, RawValuesAndCases) {
    const auto& cases = allCases(std::type_identity<NetworkEnvironment>{});
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0], NetworkEnvironment::mainnet);
    EXPECT_EQ(cases[1], NetworkEnvironment::testnet);
    EXPECT_EQ(rawValue(NetworkEnvironment::mainnet), "mainnet");
    EXPECT_EQ(rawValue(NetworkEnvironment::testnet), "testnet");

    struct Case {
        std::string_view text;
        std::optional<NetworkEnvironment> expected;
    };
    const Case parses[] = {
        {"mainnet", NetworkEnvironment::mainnet},
        {"testnet", NetworkEnvironment::testnet},
        {"Mainnet", std::nullopt},
        {"TESTNET", std::nullopt},
        {" mainnet", std::nullopt},
        {"mainnet ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : parses) {
        EXPECT_EQ(parseNetworkEnvironment(c.text), c.expected) << c.text;
    }
}

TEST(NetworkEnvironment, Endpoints) {
    EXPECT_EQ(apiURL(NetworkEnvironment::mainnet), "https://" + std::string(kMainnetAPIHost));
    EXPECT_EQ(apiURL(NetworkEnvironment::testnet), "https://" + std::string(kTestnetAPIHost));
    EXPECT_NE(kMainnetAPIHost, kTestnetAPIHost);
    for (NetworkEnvironment environment : allCases(std::type_identity<NetworkEnvironment>{})) {
        const std::string api = apiURL(environment);
        EXPECT_FALSE(api.ends_with("/")) << api;
        EXPECT_EQ(socketURL(environment), "wss://" + api.substr(std::string_view("https://").size()) + "/ws");
    }
}

TEST(NetworkEnvironment, JSONIsTheRawText) {
    for (NetworkEnvironment environment : allCases(std::type_identity<NetworkEnvironment>{})) {
        const JSONValue json = toJSON(environment);
        EXPECT_EQ(json.string(), rawValue(environment));
        EXPECT_EQ(JSONValue::parse(json.write()).decode<NetworkEnvironment>(), environment);
    }

    struct Case {
        JSONValue value;
        JSONError::Case error;
    };
    const Case failures[] = {
        {"Mainnet", JSONError::Case::dataCorrupted},
        {"", JSONError::Case::dataCorrupted},
        {1, JSONError::Case::typeMismatch},
        {nullptr, JSONError::Case::typeMismatch},
        {JSONValue::Array{"mainnet"}, JSONError::Case::typeMismatch},
    };
    for (const Case& c : failures) {
        try {
            c.value.decode<NetworkEnvironment>();
            ADD_FAILURE() << c.value.write() << " was accepted";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.errorCase(), c.error) << c.value.write();
        }
    }
}

} // namespace
} // namespace veltrane
