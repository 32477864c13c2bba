// The Unit client against loopback HTTPS stand-ins reached under their own host names: an EVM node, a
// Solana node, an Esplora explorer ("/api", "/signet/api") and the Unit bridge, whose replies are
// signed by guardian keys this test makes.

#include "VeltraneCore/funding/UnitDepositClient.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/funding/LoopbackChain.h"
#include "tests/funding/TestGuardians.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <mutex>

namespace veltrane {
namespace {

using test::ChainServer;
using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;
using test::rpcError;
using test::rpcReply;

// These texts go into both the configuration or replies and the calls, so a test compares requests
// against the same spelling the client was given.
constexpr const char* kSolanaOwner = "Hwner111111111111111111111111111111111111";
constexpr const char* kMint = "MintAddress1111111111111111111111111111111";
constexpr const char* kBitcoinAddress = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";

// A GET endpoint answering by path; records the paths asked.
class PathServer {
public:
    explicit PathServer(std::vector<std::string> hosts)
        : server_(HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue(hosts, {})}) {
        // The handler runs while the test thread may be calling set or asked, so the lock is held
        // from recording the path until the reply has been copied out.
        server_.setHandler([this](const HTTPTestRequest& request) {
            std::lock_guard lock(mutex_);
            // The path is recorded before the lookup, so a request that ends in the 404 still
            // counts; the tests that compare sizes rely on this.
            asked_.push_back(request.target);
            const auto found = replies_.find(request.target);
            return found == replies_.end() ? HTTPTestReply::json("{}", 404) : found->second;
        });
    }
    void set(const std::string& path, HTTPTestReply reply) {
        std::lock_guard lock(mutex_);
        // A second reply for the same path replaces the first and serves later requests; replies
        // are not queued or used up.
        replies_[path] = std::move(reply);
    }
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    std::string url(std::string_view host, std::string_view path) const { return server_.url(host, path); }

private:
    HTTPTestServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, HTTPTestReply> replies_;
    std::vector<std::string> asked_;
};

// GoogleTest builds a new fixture for each test, so replies, recorded requests and guardian keys
// start afresh. The servers and keys must stay declared above configuration, whose initialiser
// reads their URLs and public keys.
struct UnitFixture : ::testing::Test {
    // One server plays both EVM nodes. Its replies are keyed by method and not by host or path, so
    // a test moving from ETH to VIRTUAL has to set eth_chainId again.
    ChainServer evm{{"ethereum-rpc.example", "base-rpc.example"}};
    ChainServer solana{{"solana-rpc.example"}};
    PathServer explorer{{"esplora.example"}};
    PathServer unit{{"unit-api.example"}};
    test::TestGuardian k1, k2, k3;
    FundingConfiguration configuration = [this] {
        FundingConfiguration c;
        // Nodes are listed by token symbol. MON has no entry on purpose of the refusal tested
        // below, so adding one here changes what that test sees.
        c.mainnet.depositRPC = {{"ETH", evm.url("ethereum-rpc.example", "/")}, {"VIRTUAL", evm.url("base-rpc.example", "/rpc")}};
        c.testnet.depositRPC = {{"ETH", evm.url("ethereum-rpc.example", "/sepolia")}};
        c.virtualToken = "0x0b3e328455c4059eeb9e3f84b5543f74e24e7e1b";
        // FARTCOIN is the one SPL token given a mint; the BONK refusal in SolanaBalances depends
        // on that.
        c.splMints = {{"FARTCOIN", kMint}};
        // The Solana node, the bridge and the guardians are set for mainnet alone, and the testnet
        // refusals rest on their absence there.
        c.mainnet.solanaRPC = solana.url("solana-rpc.example", "/");
        c.mainnet.bitcoinExplorer = explorer.url("esplora.example", "/api");
        c.testnet.bitcoinExplorer = explorer.url("esplora.example", "/signet/api");
        c.mainnet.unitAPI = unit.url("unit-api.example", "/");
        // The names matter as well as the keys: a bridge reply files its signatures under these
        // names, and the name is also part of the text each guardian signs.
        c.mainnet.unitGuardians = {{"unit-node", k1.publicKey()}, {"vt-node", k2.publicKey()}, {"field-node", k3.publicKey()}};
        return c;
    }();

    // The client receives its own copy of configuration, taken at this call. A test that edits
    // configuration therefore affects clients made afterwards, not one it already holds.
    UnitDepositClient client(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        return UnitDepositClient(environment, test::loopbackTransport(), std::make_shared<const FundingConfiguration>(configuration));
    }
    std::string balanceError(DepositAsset asset, std::string owner, NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        // The temporary client lives until the end of this full expression, so the task has to be
        // run to its end here and not stored for later.
        return test::errorOf(client(environment).balance(asset, std::move(owner)));
    }
    Decimal balance(DepositAsset asset, std::string owner, NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        return test::runTask(client(environment).balance(asset, std::move(owner)));
    }
};

TEST_F(UnitFixture, EVMBalancesCheckTheChainFirst) {
    evm.result("eth_chainId", JSONValue("0x1"));
    // 0xde0b6b3a7640000 is 10^18 wei, which at 18 decimals is exactly 1 ETH.
    evm.result("eth_getBalance", JSONValue("0xde0b6b3a7640000"));
    EXPECT_EQ(balance(DepositAsset::eth, test::kOwner), Decimal(1));
    EXPECT_EQ(evm.body("eth_getBalance")["params"], JSONValue::parse(R"([")" + std::string(test::kOwner) + R"(", "latest"])"));

    // 0x2105 is 8453, the chain id of Base, where VIRTUAL is read. With 0x1 still in place the
    // token balance would be refused.
    evm.result("eth_chainId", JSONValue("0x2105"));
    // The key holds the ERC-20 balanceOf selector. Leading zeros do not change the value:
    // 0x1bc16d674ec80000 is 2 × 10^18, so 2 tokens at 18 decimals.
    evm.result("eth_call:0x70a08231", JSONValue("0x" + std::string(15, '0') + "1bc16d674ec80000"));
    EXPECT_EQ(balance(DepositAsset::virtual_, test::kOwner), Decimal(2));
    const JSONValue call = evm.body("eth_call:0x70a08231");
    // For a token the call must go to the configured contract, while the wallet travels inside the
    // call data.
    EXPECT_EQ(*call["params"].array()[0]["to"].string(), *configuration.virtualToken);

    // A node of another chain is refused before any balance is asked.
    const auto asked = evm.asked().size();
    // The node still reports 0x2105 and the earlier eth_getBalance reply is still set, so nothing
    // but the chain check can stop this call. The single added request is eth_chainId.
    EXPECT_EQ(balanceError(DepositAsset::eth, test::kOwner), "RPC chain does not match the selected deposit token");
    EXPECT_EQ(evm.asked().size(), asked + 1);

    EXPECT_EQ(balanceError(DepositAsset::avax, test::kOwner, NetworkEnvironment::testnet),
              "This token is unavailable on the selected network.");
    // Monad is a known mainnet asset without a node in this configuration, hence a different
    // message from the AVAX case, where the token itself is not offered on the network.
    EXPECT_EQ(balanceError(DepositAsset::mon, test::kOwner), "Source balances for Monad are unavailable in this build.");
    // ZEC and USDC never reach the network.
    EXPECT_EQ(balanceError(DepositAsset::zec, "t1VmmGiyjVNeCjxDZzg7vZmd99WyzVby9yC"), "Invalid source wallet.");
    // The two ZEC cases show the order of the checks: an owner that is not an EVM address fails as
    // a wallet first, and a valid EVM owner then fails because of the asset.
    EXPECT_EQ(balanceError(DepositAsset::zec, test::kOwner), "This asset needs its native source wallet.");
    EXPECT_EQ(balanceError(DepositAsset::usdc, test::kOwner), "This asset needs its native source wallet.");
    // The count has not moved since the wrong-chain call, which also proves that the AVAX and MON
    // refusals sent nothing to this node.
    EXPECT_EQ(evm.asked().size(), asked + 1);
}

TEST_F(UnitFixture, NodeErrorsArriveBounded) {
    evm.set("eth_chainId", rpcError(std::string(1'000'000, 'y')));
    // A node's message is foreign text of any length. Of the million characters 500 are kept,
    // followed by the three UTF-8 bytes of one ellipsis character.
    EXPECT_EQ(balanceError(DepositAsset::eth, test::kOwner), std::string(500, 'y') + "\xE2\x80\xA6");
    // The result would be a valid chain id; the reply is refused because its id, 2, does not
    // answer the request.
    evm.set("eth_chainId", HTTPTestReply::json(R"({"jsonrpc": "2.0", "id": 2, "result": "0x1"})"));
    EXPECT_EQ(balanceError(DepositAsset::eth, test::kOwner), "Invalid chain RPC response");
    // The id is the text "1" here and still passes as an answer, so the failure comes one step
    // later, from the null where a quantity is expected.
    evm.set("eth_chainId", HTTPTestReply::json(R"({"jsonrpc": "2.0", "id": "1", "result": null})"));
    EXPECT_EQ(balanceError(DepositAsset::eth, test::kOwner), "Invalid chain quantity");
}

TEST_F(UnitFixture, SolanaBalances) {
    solana.result("getBalance", JSONValue::parse(R"({"context": {"slot": 1}, "value": 1500000000})"));
    // 1500000000 lamports at 9 decimals are 1.5 SOL.
    EXPECT_EQ(balance(DepositAsset::sol, kSolanaOwner), *Decimal::parse("1.5"));
    EXPECT_EQ(solana.body("getBalance")["params"], JSONValue::parse(R"([")" + std::string(kSolanaOwner) + R"(", {"commitment": "confirmed"}])"));
    solana.result("getBalance", JSONValue::parse(R"({"value": -1})"));
    EXPECT_EQ(balanceError(DepositAsset::sol, kSolanaOwner), "Invalid SOL balance");

    // Builds one token account as the node's jsonParsed encoding gives it, with mint and owner
    // matching the request. A test varies just the account key and the amount, which is a text in
    // base units.
    const auto account = [](std::string pubkey, std::string amount) {
        return R"({"pubkey": ")" + pubkey + R"(", "account": {"data": {"parsed": {"type": "account", "info": {"mint": ")" +
               std::string(kMint) + R"(", "owner": ")" + std::string(kSolanaOwner) +
               R"(", "state": "initialized", "tokenAmount": {"decimals": 6, "amount": ")" + amount + R"("}}}}}})";
    };
    solana.result("getTokenAccountsByOwner", JSONValue::parse(R"({"value": [)" + account("a", "2500000") + "]}"));
    // 2500000 base units at the 6 decimals stated in the reply make 2.5.
    EXPECT_EQ(balance(DepositAsset::fart, kSolanaOwner), *Decimal::parse("2.5"));
    EXPECT_EQ(solana.body("getTokenAccountsByOwner")["params"],
              JSONValue::parse(R"([")" + std::string(kSolanaOwner) + R"(", {"mint": ")" + std::string(kMint) +
                               R"("}, {"encoding": "jsonParsed", "commitment": "confirmed"}])"));
    // Both entries are valid on their own but share the account key "a". Adding them would count
    // one account twice, so the whole reply is refused.
    solana.result("getTokenAccountsByOwner",
                  JSONValue::parse(R"({"value": [)" + account("a", "1") + "," + account("a", "1") + "]}"));
    EXPECT_EQ(balanceError(DepositAsset::fart, kSolanaOwner), "Solana balance does not match the selected token or wallet");

    EXPECT_EQ(balanceError(DepositAsset::fart, "0OIl" + std::string(30, '1')), "Enter a valid Solana source wallet address.");
    // A missing mint and, below, a missing node give the same kind of message: it names the
    // network, not the piece of configuration that is lacking.
    EXPECT_EQ(balanceError(DepositAsset::bonk, kSolanaOwner), "Source balances for Solana are unavailable in this build.");
    EXPECT_EQ(balanceError(DepositAsset::sol, kSolanaOwner, NetworkEnvironment::testnet),
              "Source balances for Solana Devnet are unavailable in this build.");
}

TEST_F(UnitFixture, BitcoinBalancesFromTheExplorer) {
    explorer.set("/api/address/" + std::string(kBitcoinAddress),
                 HTTPTestReply::json(R"({"address": ")" + std::string(kBitcoinAddress) +
                                     R"(", "chain_stats": {"funded_txo_sum": 100000, "spent_txo_sum": 0}, "mempool_stats": {"funded_txo_sum": 0, "spent_txo_sum": 150000}})"));
    // 100000 confirmed less 150000 being spent in the mempool is -50000. Unconfirmed spending may
    // exceed the confirmed sum, so the balance is held at zero and is no error.
    EXPECT_EQ(balance(DepositAsset::btc, kBitcoinAddress), Decimal(0));
    const std::string signet = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx";
    explorer.set("/signet/api/address/" + signet,
                 HTTPTestReply::json(R"({"address": ")" + signet +
                                     R"(", "chain_stats": {"funded_txo_sum": 5, "spent_txo_sum": 6}, "mempool_stats": {"spent_txo_sum": 0}})"));
    // Here the confirmed sums themselves contradict each other, 6 spent of 5 funded. That cannot
    // be a real balance, so it is an error where the mempool case gave zero.
    EXPECT_EQ(balanceError(DepositAsset::btc, signet, NetworkEnvironment::testnet), "Invalid Bitcoin source balance");
    const auto asked = explorer.asked().size();
    // On mainnet these fail for different reasons: a tb1 address belongs to a test network, Bech32
    // forbids mixing upper and lower case, and a leading 2 marks a test-network script address.
    for (const std::string& owner : {signet, std::string("bc1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ"), std::string("2NBFNJTktNa7GZusGbDbGKRZTxdK9VVez3n")}) {
        EXPECT_EQ(balanceError(DepositAsset::btc, owner), "Enter a Bitcoin source address for the selected network.") << owner;
    }
    EXPECT_EQ(explorer.asked().size(), asked);
    // A legacy source address is read.
    const std::string legacy = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
    explorer.set("/api/address/" + legacy,
                 HTTPTestReply::json(R"({"address": ")" + legacy +
                                     R"(", "chain_stats": {"funded_txo_sum": 300000000, "spent_txo_sum": 100000000}, "mempool_stats": {"spent_txo_sum": 0}})"));
    // 300000000 less 100000000 is 200000000 satoshi, or 2 BTC. The reply has no mempool
    // funded_txo_sum, so the client must not require one.
    EXPECT_EQ(balance(DepositAsset::btc, legacy), Decimal(2));
    // A reply naming an amount twice says two things at once: it is refused, whichever comes last.
    explorer.set("/api/address/" + legacy,
                 HTTPTestReply::json(R"({"address": ")" + legacy +
                                     R"(", "chain_stats": {"funded_txo_sum": 300000000, "spent_txo_sum": 100000000, "funded_txo_sum": 900000000}, "mempool_stats": {"spent_txo_sum": 0}})"));
    // Taking the first value would give 2 BTC and taking the last 8 BTC. The check looks for the
    // reason inside the message, so other wording around it may change.
    EXPECT_NE(balanceError(DepositAsset::btc, legacy).find("an object has the same key twice"), std::string::npos)
        << balanceError(DepositAsset::btc, legacy);
    // Satoshi counts as texts are no counts.
    explorer.set("/api/address/" + legacy,
                 HTTPTestReply::json(R"({"address": ")" + legacy +
                                     R"(", "chain_stats": {"funded_txo_sum": "300000000", "spent_txo_sum": 0}, "mempool_stats": {"spent_txo_sum": 0}})"));
    EXPECT_EQ(balanceError(DepositAsset::btc, legacy), "Invalid Bitcoin source balance");
}

TEST_F(UnitFixture, DepositAddressesAreVerifiedBeforeTheyAreReturned) {
    // The text a guardian signs binds its own name, the owner and the deposit address together. A
    // signature therefore fails under another guardian's name, for another owner or for another
    // address.
    const auto message = [](std::string_view name) {
        return std::string(name) + ":user-bitcoin-veltrane-" + test::kOwner + "-" + kBitcoinAddress;
    };
    const std::string path = "/gen/bitcoin/veltrane/btc/" + std::string(test::kOwner);
    // Each call replaces the bridge's reply for the path, with the address unchanged, so that the
    // signatures are what differs between the cases.
    const auto answer = [&](JSONValue::Object signatures) {
        unit.set(path, HTTPTestReply::json(JSONValue(JSONValue::Object{{"status", "OK"}, {"address", kBitcoinAddress},
                                                                       {"signatures", JSONValue(std::move(signatures))}})
                                               .write()));
    };
    answer({{"unit-node", k1.signBase64(message("unit-node"))}, {"vt-node", k2.signBase64(message("vt-node"))},
            {"field-node", k3.signBase64(message("field-node"))}});
    // The owner is given in upper case but must come back as kOwner, which is also the form in the
    // path and the signed texts. The client has to normalise it before it asks and verifies.
    const std::string upper = "0x52908400098527886E0F7030069857D2E4169EE7";
    const auto address = test::runTask(client().depositAddress(DepositAsset::btc, upper));
    EXPECT_EQ(address, (UnitDepositAddress{DepositAsset::btc, test::kOwner, NetworkEnvironment::mainnet, kBitcoinAddress}));
    EXPECT_EQ(unit.asked().back(), path);

    // This signature is valid, but it is one of three guardians' and verification needs two, so
    // the address is withheld.
    answer({{"unit-node", k1.signBase64(message("unit-node"))}});
    EXPECT_EQ(test::errorOf(client().depositAddress(DepositAsset::btc, test::kOwner)),
              "Deposit address could not be verified. Refresh to try again.");

    // Counted after the failed verification, which did reach the bridge, so that the closing check
    // covers just the three refusals that follow.
    const auto asked = unit.asked().size();
    EXPECT_EQ(test::errorOf(client().depositAddress(DepositAsset::usdc, test::kOwner)),
              "Select an available deposit token and connect your wallet.");
    EXPECT_EQ(test::errorOf(client(NetworkEnvironment::testnet).depositAddress(DepositAsset::btc, test::kOwner)),
              "Deposit addresses for Bitcoin Signet are unavailable in this build.");
    // One configured key can never make two: the bridge is not asked.
    configuration.mainnet.unitGuardians = {{"unit-node", k1.publicKey()}, {"vt-node", k1.publicKey()}};
    // Both names carry the key of k1. Keys are counted and not names, so this list can never reach
    // two guardians and the client refuses up front.
    EXPECT_EQ(test::errorOf(client().depositAddress(DepositAsset::btc, test::kOwner)),
              "Deposit addresses for Bitcoin are unavailable in this build.");
    EXPECT_EQ(unit.asked().size(), asked);
}

// The shipped configuration names public endpoints only; without the bridge's address and guardian keys
// deposit addresses are refused before any request, and so are the SPL tokens without their mints.
TEST(UnitDepositClient, TheShippedConfigurationRefusesWhatItLacks) {
    const auto shipped = FundingConfiguration::shipped();
    EXPECT_TRUE(shipped->problems.empty());
    // This number has to follow the shipped list whenever a mainnet deposit node is added or
    // removed.
    EXPECT_EQ(shipped->mainnet.depositRPC.size(), 5u);
    // No configuration is passed, so the client falls back on its default. The loopback transport
    // keeps an unexpected request to a public endpoint on this machine, where it would fail with
    // another message.
    const UnitDepositClient client(NetworkEnvironment::mainnet, test::loopbackTransport());
    EXPECT_EQ(test::errorOf(client.depositAddress(DepositAsset::btc, test::kOwner)),
              "Deposit addresses for Bitcoin are unavailable in this build.");
    EXPECT_EQ(test::errorOf(client.balance(DepositAsset::bonk, "Hwner111111111111111111111111111111111111")),
              "Source balances for Solana are unavailable in this build.");
    EXPECT_EQ(test::errorOf(client.balance(DepositAsset::virtual_, test::kOwner)),
              "Source balances for Base are unavailable in this build.");
}

} // namespace
} // namespace veltrane
