/*
 * Writes a RememberedDashboard to JSON, reads it back, and checks which JSONError case each
 * defective record produces. Writing is compared as exact text and reading by equality with the
 * original value.
 */
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/wallet/RememberedDashboard.h"

#include <gtest/gtest.h>

using namespace veltrane;

namespace {

// Mixed case on purpose: the address has to come through writing and reading with its letters
// unchanged.
const std::string kAddress = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";

} // namespace

TEST(RememberedDashboard, WritesAndReadsItsFourMembers) {
    const RememberedDashboard dashboard{2, kAddress, NetworkEnvironment::testnet, "Cold wallet"};
    const JSONValue written = dashboard.toJSON();
    // The expected text has the members in alphabetical order, not in the order of the
    // initializer, so a change of order or spelling in the stored form fails here.
    EXPECT_EQ(written.write(),
              R"({"address":"0xAbCdEf0123456789abcdef0123456789ABCDEF01","environment":"testnet","version":2,"walletName":"Cold wallet"})");
    EXPECT_EQ(RememberedDashboard::fromJSON(JSONValue::parse(written.write())), dashboard);
}

TEST(RememberedDashboard, RefusesARecordWithoutAnyMemberOrWithAWrongOne) {
    struct Case {
        const char* what;
        const char* json;
        JSONError::Case error;
    };
    // A missing member, a value of the wrong JSON type and a value of the right type but unknown
    // content are told apart. "devnet" is a string as required, so it counts as corrupted data,
    // not as a type mismatch.
    const Case cases[] = {
        {"no walletName", R"({"version":1,"address":"0xa","environment":"mainnet"})", JSONError::Case::keyNotFound},
        {"no version", R"({"address":"0xa","environment":"mainnet","walletName":"W"})", JSONError::Case::keyNotFound},
        {"no address", R"({"version":1,"environment":"mainnet","walletName":"W"})", JSONError::Case::keyNotFound},
        {"no environment", R"({"version":1,"address":"0xa","walletName":"W"})", JSONError::Case::keyNotFound},
        {"version as text", R"({"version":"1","address":"0xa","environment":"mainnet","walletName":"W"})",
         JSONError::Case::typeMismatch},
        {"unknown network", R"({"version":1,"address":"0xa","environment":"devnet","walletName":"W"})",
         JSONError::Case::dataCorrupted},
        {"not an object", R"([1])", JSONError::Case::typeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            RememberedDashboard::fromJSON(JSONValue::parse(c.json));
            // Does not leave the test, so the remaining rows still run after one is decoded by
            // mistake.
            ADD_FAILURE() << "decoded";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.errorCase(), c.error);
        }
    }
}
