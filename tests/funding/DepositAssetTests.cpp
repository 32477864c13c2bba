// The deposit asset catalogue, the Zcash TEX conversion with its bech32m and Base58Check helpers, the
// source-balance parsers and the guardian verification of Unit deposit addresses.

#include "VeltraneCore/funding/DepositAsset.h"
#include "VeltraneCore/funding/DepositSourceBalance.h"
#include "VeltraneCore/funding/UnitDepositAddress.h"
#include "VeltraneCore/funding/ZcashDepositEncoding.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Base58.h"
#include "VeltraneCore/support/Bech32.h"
#include "VeltraneCore/support/Error.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/funding/TestGuardians.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace veltrane {
namespace {

using test::failure;

using test::failureText;

// ---- Assets ----

TEST(DepositAsset, Catalogue) {
    // Names are matched with their case: the raw value is "USDC".
    EXPECT_EQ(parseDepositAsset("usdc"), std::nullopt);
    EXPECT_EQ(parseDepositAsset("FARTCOIN"), DepositAsset::fart);
    EXPECT_EQ(parseDepositAsset("2Z"), DepositAsset::doubleZero);
    EXPECT_EQ(DepositAssets::available(NetworkEnvironment::testnet),
              (std::vector<DepositAsset>{DepositAsset::usdc, DepositAsset::btc, DepositAsset::eth, DepositAsset::sol}));
    const auto& all = allCases(std::type_identity<DepositAsset>{});
    // Mainnet offers the whole enum in its declared order, so a new asset shows up there without a
    // second list.
    EXPECT_EQ(DepositAssets::available(NetworkEnvironment::mainnet), std::vector<DepositAsset>(all.begin(), all.end()));
    EXPECT_EQ(all.front(), DepositAsset::usdc);
    EXPECT_EQ(all.back(), DepositAsset::zec);
    for (const auto asset : all) {
        // Each raw value must parse back to its own asset; two assets sharing a text would break
        // this for one of them.
        EXPECT_EQ(parseDepositAsset(rawValue(asset)), asset);
        EXPECT_EQ(DepositAssets::canReadSourceBalance(asset), asset != DepositAsset::zec);
    }
    // The symbol used by Unit is not simply the raw name in lower case: FARTCOIN becomes "fart"
    // and SPX gains an "s". These texts go into the signed messages, so a wrong one makes good
    // signatures fail.
    EXPECT_EQ(DepositAssets::unitSymbol(DepositAsset::fart), "fart");
    EXPECT_EQ(DepositAssets::unitSymbol(DepositAsset::spx), "spxs");
    EXPECT_EQ(DepositAssets::unitSymbol(DepositAsset::doubleZero), "2z");
    // On testnet SOL and BONK give different names although both live on Solana.
    EXPECT_EQ(DepositAssets::networkName(DepositAsset::sol, NetworkEnvironment::testnet), "Solana Devnet");
    EXPECT_EQ(DepositAssets::networkName(DepositAsset::bonk, NetworkEnvironment::testnet), "Solana Testnet");
    EXPECT_EQ(DepositAssets::networkName(DepositAsset::virtual_, NetworkEnvironment::testnet), "Base Testnet");
    EXPECT_EQ(DepositAssets::networkName(DepositAsset::avax, NetworkEnvironment::mainnet), "Avalanche C-Chain");
    // SOL is the native coin and has no token mint, hence no token decimals.
    EXPECT_EQ(DepositAssets::solanaDecimals(DepositAsset::sol), std::nullopt);
    EXPECT_EQ(DepositAssets::solanaDecimals(DepositAsset::bonk), 5);
    EXPECT_EQ(DepositAssets::minimum(DepositAsset::btc), "0.0003");
}

TEST(DepositEVMNetwork, FromTheConfiguration) {
    FundingConfiguration configuration;
    // There is an endpoint for VIRTUAL and one for ETH but none for MON, and the token address for
    // VIRTUAL is left unset. The cases below depend on exactly these gaps.
    configuration.mainnet.depositRPC = {{"VIRTUAL", "https://base.example/rpc"}, {"ETH", "https://eth.example/"}};
    configuration.testnet.depositRPC = {{"ETH", "https://sepolia.example/"}};
    const std::string native = "This asset needs its native source wallet.";
    for (const auto environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        // USDC and BTC are refused for what they are, before the configuration matters; the
        // message is not the one about a missing source.
        EXPECT_EQ(failureText([&] { DepositEVMNetwork(DepositAsset::usdc, environment, configuration); }), native);
        EXPECT_EQ(failureText([&] { DepositEVMNetwork(DepositAsset::btc, environment, configuration); }), native);
    }
    // AVAX is refused on testnet with the message for a non-EVM asset, not with the one for a
    // missing endpoint.
    EXPECT_EQ(failureText([&] { DepositEVMNetwork(DepositAsset::avax, NetworkEnvironment::testnet, configuration); }), native);
    const DepositEVMNetwork sepolia(DepositAsset::eth, NetworkEnvironment::testnet, configuration);
    EXPECT_EQ(sepolia.chainID, 11155111u);
    // ETH is the chain's own coin, so there is no contract to ask for a balance.
    EXPECT_EQ(sepolia.contract, std::nullopt);
    // The endpoint for Base is present, but without the token's contract there is nothing to
    // query. Setting the address below is the one change that lets the same call succeed.
    EXPECT_EQ(failureText([&] { DepositEVMNetwork(DepositAsset::virtual_, NetworkEnvironment::mainnet, configuration); }),
              "Source balances for Base are unavailable in this build.");
    configuration.virtualToken = "0x0b3e328455c4059eeb9e3f84b5543f74e24e7e1b";
    const DepositEVMNetwork base(DepositAsset::virtual_, NetworkEnvironment::mainnet, configuration);
    EXPECT_EQ(base.chainID, 8453u);
    EXPECT_EQ(base.contract, configuration.virtualToken);
    // Here the endpoint itself is missing.
    EXPECT_EQ(failureText([&] { DepositEVMNetwork(DepositAsset::mon, NetworkEnvironment::mainnet, configuration); }),
              "Source balances for Monad are unavailable in this build.");
}

// ---- Bech32m, Base58Check, TEX ----

std::vector<std::uint8_t> values(std::string_view data) {
    std::vector<std::uint8_t> list;
    // The result is dereferenced unchecked, so the text must consist of characters from the Bech32
    // alphabet. The separator "1" is not one of them and has to be cut off first.
    for (const char c : data) list.push_back(*Bech32::value(c));
    return list;
}

TEST(Bech32, BIP350Vectors) {
    // Valid bech32m texts of BIP 350 (lower case), split at their last "1".
    for (const std::string text : {"a1lqfn3a", "abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx",
                                   "split1checkupstagehandshakeupstreamerranterredcaperredlc445v", "?1v759aa"}) {
        // The prefix may itself contain a "1" but the data part can't, so the last one is the
        // separator.
        const auto at = text.rfind('1');
        EXPECT_TRUE(Bech32::verifies(text.substr(0, at), values(text.substr(at + 1)), Bech32::kBech32mConstant)) << text;
    }
    // A bech32 (BIP 173) text verifies only with bech32's constant.
    EXPECT_FALSE(Bech32::verifies("a", values("2uel5l"), Bech32::kBech32mConstant));
    // The same text passes once the older constant is used, so the refusal above is due to the
    // constant and not to a mistyped vector.
    EXPECT_TRUE(Bech32::verifies("a", values("2uel5l"), Bech32::kBech32Constant));
    // The lookup knows lower-case letters only; "q" has a value and "Q" has none.
    EXPECT_EQ(Bech32::value('Q'), std::nullopt);
    EXPECT_EQ(Bech32::groupsToBytes({31, 31}), std::nullopt);  // ten bits: two left over, not zero
}

TEST(Base58, CheckEncoding) {
    // Each leading zero byte is written as "1", and the digit for the value 1 is "2", which gives
    // "112". Without the rule for leading zeros they would vanish from the number.
    EXPECT_EQ(Base58::encode({0, 0, 1}), "112");
    EXPECT_EQ(Base58::encode(Bytes{}), "");
    // The address of the all-zero hash with Bitcoin's version 0 (a well-known burn address).
    EXPECT_EQ(Base58::encodeCheck(Bytes(21, 0)), "1111111111111111111114oLvT2");
}

TEST(ZcashDepositEncoding, ZIP320VectorAndRoundTrips) {
    const std::string tex = "tex1s2rt77ggv6q989lr49rkgzmh5slsksa9khdgte";
    // Both texts carry the same 20-byte hash. The transparent form is the one that ordinary
    // Base58Check addresses use.
    EXPECT_EQ(ZcashDepositEncoding::transparentAddress(tex, NetworkEnvironment::mainnet), "t1VmmGiyjVNeCjxDZzg7vZmd99WyzVby9yC");

    Bytes hash(20);
    // Twenty distinct bytes running from 7 to 19 x 13 + 7 = 254, so none overflows, and a swapped
    // or dropped byte changes the result.
    for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(i * 13 + 7);
    for (const auto environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        const bool mainnet = environment == NetworkEnvironment::mainnet;
        const std::string encoded = Bech32::encodeBech32m(mainnet ? "tex" : "textest", hash);
        const std::string transparent = ZcashDepositEncoding::transparentAddress(encoded, environment);
        EXPECT_EQ(transparent.size(), 35u);
        EXPECT_TRUE(transparent.starts_with(mainnet ? "t1" : "tm")) << transparent;
        // Two version bytes and the 20-byte hash. The version bytes decide how the text begins,
        // "t1" or "tm", so the wrong pair would name the other network.
        Bytes payload(22);
        payload[0] = mainnet ? 0x1C : 0x1D;
        payload[1] = mainnet ? 0xB8 : 0x25;
        std::copy(hash.begin(), hash.end(), payload.begin() + 2);
        // The expected text is built from the raw hash, so the conversion is compared with a
        // result that did not pass through the TEX decoder.
        EXPECT_EQ(transparent, Base58::encodeCheck(payload));
        // The other environment's text fails on its prefix.
        EXPECT_EQ(failureText([&] {
                      ZcashDepositEncoding::transparentAddress(
                          encoded, mainnet ? NetworkEnvironment::testnet : NetworkEnvironment::mainnet);
                  }),
                  "Invalid Zcash TEX address network or length");
    }
    std::string changed = tex;
    // Starts behind "tex1" and covers the data and the checksum characters alike.
    for (std::size_t at = 4; at < tex.size(); ++at) {
        changed = tex;
        // The replacement always differs from the old character and stays in the alphabet. The
        // text therefore gets past the encoding check and has to be caught by the checksum.
        changed[at] = changed[at] == 'q' ? 'p' : 'q';
        EXPECT_EQ(failureText([&] { ZcashDepositEncoding::transparentAddress(changed, NetworkEnvironment::mainnet); }),
                  "Invalid Zcash TEX address checksum")
            << at;
    }
    std::string upper = tex;
    // std::toupper is defined for unsigned char values, and a plain char may be negative, hence
    // the inner cast.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Bech32 as such permits a text wholly in capitals; this conversion does not and fails it on
    // the prefix.
    EXPECT_EQ(failureText([&] { ZcashDepositEncoding::transparentAddress(upper, NetworkEnvironment::mainnet); }),
              "Invalid Zcash TEX address network or length");
    // A mainnet TEX text is 4 + 32 + 6 = 42 characters long. This one has 41 and the next 43, and
    // both are refused on length before the checksum is looked at.
    EXPECT_EQ(failureText([&] { ZcashDepositEncoding::transparentAddress(tex.substr(0, 41), NetworkEnvironment::mainnet); }),
              "Invalid Zcash TEX address network or length");
    EXPECT_EQ(failureText([&] { ZcashDepositEncoding::transparentAddress(tex + "q", NetworkEnvironment::mainnet); }),
              "Invalid Zcash TEX address network or length");
    std::string outside = tex;
    // The letter "b" is left out of the Bech32 alphabet, so the error is the one about encoding
    // and not about the checksum.
    outside[10] = 'b';
    EXPECT_EQ(failureText([&] { ZcashDepositEncoding::transparentAddress(outside, NetworkEnvironment::mainnet); }),
              "Invalid Zcash TEX address encoding");
    // A plain bech32 checksum over the same data is refused.
    std::vector<std::uint8_t> data = values(tex.substr(4, 32));
    std::vector<std::uint8_t> checked = data;
    // The checksum is computed with six zero groups standing in its place; leaving them out would
    // give another value.
    checked.insert(checked.end(), 6, 0);
    const std::uint32_t mod = Bech32::polymod("tex", checked) ^ Bech32::kBech32Constant;
    std::string bech32 = "tex1" + tex.substr(4, 32);
    // Takes the 30-bit result apart into groups of five bits, highest first: the shift is 25 for
    // the first character and 0 for the last.
    for (int i = 0; i < 6; ++i) bech32 += Bech32::kAlphabet[(mod >> (5 * (5 - i))) & 31];
    EXPECT_EQ(failureText([&] { ZcashDepositEncoding::transparentAddress(bech32, NetworkEnvironment::mainnet); }),
              "Invalid Zcash TEX address checksum");
}

// ---- Source balance parsers ----

TEST(DepositSourceBalance, Bitcoin) {
    const std::string owner = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
    // The three numbers are pasted in as raw JSON, so a case can pass a quoted text or a fraction
    // as easily as an integer. The incoming mempool sum is fixed at 999 and must not show up in
    // any result.
    const auto reply = [&](std::string address, std::string funded, std::string spent, std::string pending) {
        return JSONValue::parse(R"({"address": ")" + address + R"(", "chain_stats": {"funded_txo_sum": )" + funded +
                                R"(, "spent_txo_sum": )" + spent + R"(}, "mempool_stats": {"funded_txo_sum": 999, "spent_txo_sum": )" +
                                pending + "}}");
    };
    // 100,000 confirmed less 150,000 pending would be negative; the balance stops at zero instead
    // of failing.
    EXPECT_EQ(DepositSourceBalance::bitcoin(reply(owner, "100000", "0", "150000"), owner), Decimal(0));
    // 250,000,000 - 50,000,000 - 1 = 199,999,999 satoshi. The 999 still unconfirmed are left out.
    EXPECT_EQ(DepositSourceBalance::bitcoin(reply(owner, "250000000", "50000000", "1"), owner), *Decimal::parse("1.99999999"));
    const std::string invalid = "Invalid Bitcoin source balance";
    // Unlike the pending case above, more confirmed spending than funding is a contradiction in
    // the reply and is refused.
    EXPECT_EQ(failureText([&] { DepositSourceBalance::bitcoin(reply(owner, "5", "6", "0"), owner); }), invalid);
    // The reply must repeat the address exactly as asked for; the same address in capitals does
    // not count.
    EXPECT_EQ(failureText([&] { DepositSourceBalance::bitcoin(reply("BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ", "5", "0", "0"), owner); }), invalid);
    EXPECT_EQ(failureText([&] { DepositSourceBalance::bitcoin(reply(owner, "-1", "0", "0"), owner); }), invalid);
    // The address matches here, so it is the absent statistics that cause the refusal and not a
    // balance of zero.
    EXPECT_EQ(failureText([&] { DepositSourceBalance::bitcoin(JSONValue::parse(R"({"address": "x"})"), "x"); }), invalid);
    // Counts of satoshi as texts or fractions, and balances beyond the 21 million bitcoin there will
    // ever be, are refused; all of them, held at once, pass.
    for (const auto& [funded, spent, pending] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {R"("250000000")", "0", "0"},
             {"250000000", R"("0")", "0"},
             {"250000000", "0", R"("1")"},
             {"250000000.0", "0", "0"},
             {"2.5e8", "0", "0"},
             {"2100000000000001", "0", "0"},
             {"9223372036854775807", "0", "0"},
             {"9223372036854775807", "9223372036854775806", "9223372036854775807"},
         }) {
        // The cap is 21,000,000 x 10^8 = 2,100,000,000,000,000 satoshi, and one row is a single
        // unit above it. The last row leaves just 1 satoshi confirmed and is refused all the same.
        EXPECT_EQ(failureText([&] { DepositSourceBalance::bitcoin(reply(owner, funded, spent, pending), owner); }), invalid)
            << funded << " " << spent << " " << pending;
    }
    EXPECT_EQ(DepositSourceBalance::bitcoin(reply(owner, "2100000000000000", "0", "0"), owner), Decimal(21'000'000));
    // What was received over time may exceed it, as long as what is held does not.
    EXPECT_EQ(DepositSourceBalance::bitcoin(reply(owner, "3000000000000000", "2999999900000000", "0"), owner), Decimal(1));
}

// The defaults describe an account that is accepted, so a test names only the field it wants to
// spoil.
std::string tokenAccount(std::string pubkey, std::string amount, std::string state = "initialized",
                         std::string mint = "MintAddress1111111111111111111111111111111", int decimals = 6,
                         std::string owner = "Owner111111111111111111111111111111111111") {
    // The amount is put in quotes and the decimals are not, as the parser expects a text for the
    // one and a number for the other.
    return R"({"pubkey": ")" + pubkey + R"(", "account": {"data": {"parsed": {"type": "account", "info": {"mint": ")" + mint +
           R"(", "owner": ")" + owner + R"(", "state": ")" + state + R"(", "tokenAmount": {"decimals": )" +
           std::to_string(decimals) + R"(, "amount": ")" + amount + R"("}}}}}})";
}

TEST(DepositSourceBalance, SolanaTokens) {
    const std::string mint = "MintAddress1111111111111111111111111111111";
    const std::string owner = "Owner111111111111111111111111111111111111";
    const auto sum = [&](const std::vector<std::string>& accounts) {
        std::string list;
        for (const auto& a : accounts) list += (list.empty() ? "" : ",") + a;
        return DepositSourceBalance::solanaTokens(JSONValue::parse(R"({"value": [)" + list + "]}"), DepositAsset::fart, mint, owner);
    };
    // An empty list means that the wallet holds none of the token and is a valid zero. A reply
    // without the list is an error, as checked further down.
    EXPECT_EQ(sum({}), Decimal(0));
    // 1,500,000 + 250,000 = 1,750,000 units at six decimals. The frozen account is skipped without
    // spoiling the sum.
    EXPECT_EQ(sum({tokenAccount("a", "1500000"), tokenAccount("b", "250000"), tokenAccount("c", "9", "frozen")}), *Decimal::parse("1.75"));
    // The largest unsigned 64-bit amount; one more is among the refused rows.
    EXPECT_EQ(sum({tokenAccount("a", "18446744073709551615")}), *Decimal::parse("18446744073709.551615"));
    const std::string mismatch = "Solana balance does not match the selected token or wallet";
    // The first row lists one account twice, which would count its tokens twice. The others break
    // the amount's form or range, the state, the mint, the decimals or the owner. One bad account
    // refuses the whole reply.
    const std::vector<std::vector<std::string>> refused{
        {tokenAccount("a", "1"), tokenAccount("a", "1")},
        {tokenAccount("a", "18446744073709551616")},
        {tokenAccount("a", "+5")},
        {tokenAccount("a", "5.0")},
        {tokenAccount("a", "")},
        {tokenAccount("a", "1", "uninitialized")},
        {tokenAccount("a", "1", "initialized", "OtherMint111111111111111111111111111111111")},
        {tokenAccount("a", "1", "initialized", mint, 8)},
        {tokenAccount("a", "1", "initialized", mint, 6, "Someone11111111111111111111111111111111111")},
    };
    for (const auto& accounts : refused) EXPECT_EQ(failureText([&] { sum(accounts); }), mismatch) << accounts.front();
    EXPECT_EQ(failureText([&] { DepositSourceBalance::solanaTokens(JSONValue::parse("{}"), DepositAsset::fart, mint, owner); }),
              "Missing selected Solana token balances");
    // SOL is not held in token accounts, so even a well-formed list is refused for it.
    EXPECT_EQ(failureText([&] {
                  DepositSourceBalance::solanaTokens(JSONValue::parse(R"({"value": []})"), DepositAsset::sol, mint, owner);
              }),
              "Missing selected Solana token balances");
}

// ---- Guardian verification ----

struct Guardians {
    // The keys must be declared before the two lists, whose initialisers already read the public
    // keys.
    test::TestGuardian k1, k2, k3, k4;  // k4 is nobody's
    std::vector<FundingConfiguration::UnitGuardian> mainnet{
        {"unit-node", k1.publicKey()}, {"vt-node", k2.publicKey()}, {"field-node", k3.publicKey()}};
    std::vector<FundingConfiguration::UnitGuardian> testnet{{"node-1", k1.publicKey()},
                                                            {"unit-node", k1.publicKey()},
                                                            {"vt-node-testnet", k2.publicKey()},
                                                            {"field-node", k3.publicKey()}};

    // Made on first use and then kept, so the signing and the verifying side of these tests work
    // with the same keys.
    static Guardians& shared() {
        static Guardians guardians;
        return guardians;
    }
};

constexpr const char* kBTC = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";

// The signature covers this text byte for byte, so order, hyphens and the leading guardian name
// must agree with what the verifier rebuilds. With the name in front, one guardian's signature
// can't be passed off as another's.
std::string userForm(std::string_view name, std::string_view coin, std::string_view owner, std::string_view address) {
    return std::string(name) + ":user-" + std::string(coin) + "-veltrane-" + std::string(owner) + "-" + std::string(address);
}

// This form names the Unit symbol and the source chain in place of a coin type, for example "eth"
// and "ethereum", or "virtual" and "base". It ends in the fixed word "deposit".
std::string depositForm(std::string_view name, std::string_view owner, std::string_view symbol, std::string_view address,
                        std::string_view chain) {
    return std::string(name) + ":" + std::string(owner) + "-veltrane-" + std::string(symbol) + "-" + std::string(address) +
           "-" + std::string(chain) + "-deposit";
}

// The extra members are appended to an otherwise complete reply, which lets a test add a coin type
// without rebuilding the rest.
JSONValue reply(std::string address, JSONValue::Object signatures, JSONValue::Object extra = {}) {
    JSONValue::Object object{{"status", "OK"}, {"address", std::move(address)}, {"signatures", JSONValue(std::move(signatures))}};
    for (auto& member : extra) object.push_back(std::move(member));
    return JSONValue(std::move(object));
}

TEST(UnitDepositAddress, CountsDistinctGuardianKeys) {
    auto& g = Guardians::shared();
    const auto btc = [&](std::string_view name) { return userForm(name, "bitcoin", test::kOwner, kBTC); };
    // The guardian list follows the environment, so a test can't check a testnet reply against the
    // mainnet keys by oversight.
    const auto verify = [&](const JSONValue& response, NetworkEnvironment environment = NetworkEnvironment::mainnet,
                            DepositAsset asset = DepositAsset::btc, std::string owner = test::kOwner) {
        return UnitDepositAddress::verified(response, asset, owner,
                                            environment, environment == NetworkEnvironment::mainnet ? g.mainnet : g.testnet);
    };
    const std::string unverified = "Deposit address could not be verified. Refresh to try again.";
    const auto three = reply(kBTC, {{"unit-node", g.k1.signBase64(btc("unit-node"))},
                                    {"vt-node", g.k2.signBase64(btc("vt-node"))},
                                    {"field-node", g.k3.signBase64(btc("field-node"))}});
    EXPECT_EQ(verify(three), (UnitDepositAddress{DepositAsset::btc, test::kOwner, NetworkEnvironment::mainnet, kBTC}));
    // One valid signature is too few; the later cases in this test show that two from different
    // keys are enough.
    EXPECT_EQ(failureText([&] { verify(reply(kBTC, {{"unit-node", g.k1.signBase64(btc("unit-node"))}})); }), unverified);
    // Signed by a key that is not the guardian's, or over another guardian's name.
    EXPECT_EQ(failureText([&] {
                  verify(reply(kBTC, {{"unit-node", g.k1.signBase64(btc("unit-node"))}, {"vt-node", g.k4.signBase64(btc("vt-node"))},
                                      {"field-node", g.k3.signBase64(btc("unit-node"))}}));
              }),
              unverified);

    // 63 or 65 bytes, or text that is no base64, skips that guardian only.
    const auto sig = g.k3.sign(btc("field-node"));
    // The signature is 64 bytes long. The loop tries it one byte short, one byte long and as text
    // that can't be decoded.
    Bytes longer = sig;
    longer.push_back(0);
    for (const std::string& broken : {base64(Bytes(sig.begin(), sig.end() - 1)), base64(longer), std::string("not base64!")}) {
        // One good and one broken signature count as one, below the two that are needed.
        const JSONValue::Object base{{"unit-node", g.k1.signBase64(btc("unit-node"))}, {"field-node", broken}};
        EXPECT_EQ(failureText([&] { verify(reply(kBTC, base)); }), unverified);
        JSONValue::Object withThird = base;
        // With vt-node the count reaches two although the broken entry is still there. One faulty
        // guardian must not block the address.
        withThird.emplace_back("vt-node", g.k2.signBase64(btc("vt-node")));
        EXPECT_NO_THROW(verify(reply(kBTC, withThird)));
    }

    // Testnet: node-1 and unit-node share one key and count once.
    const std::string tb = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx";
    const auto signet = [&](std::string_view name) { return userForm(name, "bitcoin", test::kOwner, tb); };
    // Both signatures are valid and each covers its own name, but counting names instead of keys
    // would let one key holder reach the quorum alone.
    const JSONValue::Object oneKey{{"node-1", g.k1.signBase64(signet("node-1"))}, {"unit-node", g.k1.signBase64(signet("unit-node"))}};
    EXPECT_EQ(failureText([&] { verify(reply(tb, oneKey), NetworkEnvironment::testnet); }), unverified);
    JSONValue::Object twoKeys = oneKey;
    // A second key brings the count to two.
    twoKeys.emplace_back("vt-node-testnet", g.k2.signBase64(signet("vt-node-testnet")));
    EXPECT_NO_THROW(verify(reply(tb, twoKeys), NetworkEnvironment::testnet));
}

TEST(UnitDepositAddress, MessageFormsOwnersAndAddresses) {
    auto& g = Guardians::shared();
    const auto verify = [&](const JSONValue& response, DepositAsset asset, NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        return UnitDepositAddress::verified(response, asset, test::kOwner, environment,
                                            environment == NetworkEnvironment::mainnet ? g.mainnet : g.testnet);
    };
    const std::string unverified = "Deposit address could not be verified. Refresh to try again.";
    // ETH: the deposit form counts without a coin type and not with "ethereum".
    const std::string evm = "0x00000000000000000000000000000000000000aa";
    const auto deposit = [&](std::string_view name) { return depositForm(name, test::kOwner, "eth", evm, "ethereum"); };
    // Two signatures are exactly the number needed, so the address passes only if both deposit
    // forms count.
    const JSONValue::Object depositSigned{{"unit-node", g.k1.signBase64(deposit("unit-node"))},
                                          {"vt-node", g.k2.signBase64(deposit("vt-node"))}};
    EXPECT_NO_THROW(verify(reply(evm, depositSigned), DepositAsset::eth));
    // The coin type agrees with the asset, so this is not a network mismatch. Its presence leaves
    // the user form as the one that counts, and neither guardian signed that.
    EXPECT_EQ(failureText([&] { verify(reply(evm, depositSigned, {{"coinType", "ethereum"}}), DepositAsset::eth); }), unverified);

    // The EIP-55 owner verifies as the lower-case one does; the owner returned is lower case.
    const std::string checksummed = EthereumSigning::checksummedAddress(test::kOwner);
    // If the checksummed spelling were equal to the lower-case one, the case below would pass
    // without showing anything.
    ASSERT_NE(checksummed, test::kOwner);
    const auto user = [&](std::string_view name, std::string_view owner) { return userForm(name, "bitcoin", owner, kBTC); };
    // One guardian signed the checksummed owner and the other the lower-case one. As two
    // signatures are needed, both spellings have to be accepted.
    const auto mixed = UnitDepositAddress::verified(
        reply(kBTC, {{"unit-node", g.k1.signBase64(user("unit-node", checksummed))},
                     {"field-node", g.k3.signBase64(user("field-node", test::kOwner))}}),
        DepositAsset::btc, checksummed, NetworkEnvironment::mainnet, g.mainnet);
    EXPECT_EQ(mixed.owner, test::kOwner);

    // ZEC: guardians may sign the TEX text or its transparent form; the TEX text is returned.
    const std::string tex = "tex1s2rt77ggv6q989lr49rkgzmh5slsksa9khdgte";
    const std::string transparent = "t1VmmGiyjVNeCjxDZzg7vZmd99WyzVby9yC";
    // One signature is over the transparent text in the user form, the other over the TEX text in
    // the deposit form. Again both must count for the address to pass.
    const auto zec = verify(reply(tex, {{"unit-node", g.k1.signBase64(userForm("unit-node", "zcash", test::kOwner, transparent))},
                                        {"vt-node", g.k2.signBase64(depositForm("vt-node", test::kOwner, "zec", tex, "zcash"))}}),
                            DepositAsset::zec);
    EXPECT_EQ(zec.address, tex);

    // VIRTUAL: the user form carries "ethereum", the deposit form "virtual" and "base".
    const auto virtualSigned = reply(evm, {{"unit-node", g.k1.signBase64(userForm("unit-node", "ethereum", test::kOwner, evm))},
                                           {"vt-node", g.k2.signBase64(depositForm("vt-node", test::kOwner, "virtual", evm, "base"))}});
    EXPECT_NO_THROW(verify(virtualSigned, DepositAsset::virtual_));
}

TEST(UnitDepositAddress, RepliesAndAddressForms) {
    auto& g = Guardians::shared();
    const auto verify = [&](const JSONValue& response, DepositAsset asset = DepositAsset::btc) {
        return UnitDepositAddress::verified(response, asset, test::kOwner, NetworkEnvironment::mainnet, g.mainnet);
    };
    const std::string invalid = "Invalid asset deposit address";
    // The address is a good one, so the lower-case status alone makes the reply invalid. There are
    // no signatures either, but the message shows that the check ends before they are counted.
    EXPECT_EQ(failureText([&] { verify(JSONValue::parse(R"({"status": "ok", "address": "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"})")); }), invalid);
    EXPECT_EQ(failureText([&] { verify(reply("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", {})); }), invalid);
    // USDC does not come in through a Unit address, so a Bitcoin address that is valid in itself
    // is of no use here.
    EXPECT_EQ(failureText([&] { verify(reply(kBTC, {}), DepositAsset::usdc); }), invalid);
    // An array where an object is expected ends in the ordinary refusal and not in a parser error.
    EXPECT_EQ(failureText([&] { verify(JSONValue::parse("[]")); }), invalid);
    // The network named in the reply is compared before any signature is counted: with none given,
    // the message is still the one about the mismatch.
    EXPECT_EQ(failureText([&] { verify(reply(kBTC, {}, {{"coinType", "solana"}})); }), "Deposit address signing network mismatch");
    const auto btc = [&](std::string_view name) { return userForm(name, "bitcoin", test::kOwner, kBTC); };
    // A coinType that is not a text does not refuse the reply, and the second spelling, coin_type,
    // carries the right network.
    EXPECT_NO_THROW(verify(reply(kBTC, {{"unit-node", g.k1.signBase64(btc("unit-node"))}, {"vt-node", g.k2.signBase64(btc("vt-node"))}},
                                 {{"coinType", 7}, {"coin_type", "bitcoin"}})));

    struct Case {
        std::string address;
        DepositAsset asset;
        NetworkEnvironment environment;
        bool valid;
    };
    const auto main = NetworkEnvironment::mainnet;
    // This local has the same name as the test namespace. Qualified names such as test::kOwner
    // still work after it, because the lookup before "::" passes over variables.
    const auto test = NetworkEnvironment::testnet;
    // The rows pair each accepted form with a near miss: the other network's prefix, capitals
    // after "bc1", a transparent address one character short, and a capital O, which Base58 leaves
    // out. The EVM row shows that mixed case is accepted there.
    const Case cases[] = {
        {kBTC, DepositAsset::btc, main, true},
        {"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", DepositAsset::btc, main, false},
        {"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", DepositAsset::btc, test, true},
        {"bc1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ", DepositAsset::btc, main, false},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", DepositAsset::btc, main, false},
        {"tex1s2rt77ggv6q989lr49rkgzmh5slsksa9khdgte", DepositAsset::zec, main, true},
        {"textest1s2rt77ggv6q989lr49rkgzmh5slsksa9khdgte", DepositAsset::zec, main, false},
        {"t1VmmGiyjVNeCjxDZzg7vZmd99WyzVby9yC", DepositAsset::zec, main, true},
        {"t1VmmGiyjVNeCjxDZzg7vZmd99WyzVby9y", DepositAsset::zec, main, false},
        {"So11111111111111111111111111111111111111112", DepositAsset::sol, main, true},
        {"So1111111111111111111111111111111111111111O", DepositAsset::sol, main, false},
        {"0x00000000000000000000000000000000000000aA", DepositAsset::avax, main, true},
    };
    for (const auto& c : cases) {
        // This looks at the form of the address alone; no signatures or guardians take part.
        EXPECT_EQ(UnitDepositAddress::validAddress(c.address, c.asset, c.environment), c.valid) << c.address;
    }
}

} // namespace
} // namespace veltrane
