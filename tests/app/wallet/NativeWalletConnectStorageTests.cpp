// Where the WalletConnect client keeps what it knows: every key a binary item of a real gnome-keyring
// on a private bus, the records of pairings and sessions in an owner-only file of a temporary data
// folder that holds no key, and a new client on the same storage that reaches the wallet again.

#include "VeltraneApp/wallet/NativeWalletConnect.h"

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/walletconnect/WalletConnectPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using test::DrivenLoop;
using test::LoopbackRelay;
using test::TestWallet;

// Service name under which the tests look up keyring items. It has to equal the one the client
// stores under, because a lookup under another name would count 0 items for keys that are there.
const std::string kKeyService = std::string(kApplicationIdentifier) + ".walletconnect";

// Reads the file byte for byte, with no newline translation, so that raw key bytes can be searched
// for. A file that can't be opened gives an empty string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A temporary data folder, the private keyring, a loopback relay and a wallet of the tests.
class Storage {
public:
    // The folder's name carries a random UUID, so runs side by side don't share records.
    // XDG_DATA_HOME points at it before any client object is built.
    Storage()
        : folder(fs::temp_directory_path() / ("vt-walletconnect-" + uuidText(randomUUID()))),
          data(std::make_unique<test::ScopedVariable>("XDG_DATA_HOME", folder.c_str())),
          wallet(loop, relay) {
        fs::create_directories(folder);
        // The result is kept rather than asserted, since a fatal gtest assertion can't be used in
        // a constructor. Each test asserts keyringReady before it goes on.
        keyringReady = keyring.reset();
    }

    // Objects and slots are released while the loop, relay and wallet still exist, and the loop
    // then runs what they left behind. The folder goes last, through the error_code overload, so
    // that a failed removal doesn't throw out of a destructor.
    ~Storage() {
        objects.clear();
        slots.clear();
        loop.settle();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A new object with a process slot of its own (as after a restart).
    NativeWalletConnect& object() {
        NativeWalletConnect::Environment environment;
        environment.configuredProjectID = [] { return std::string("0123456789abcdef0123456789abcdef"); };
        environment.group = [] { return NativeKeychainAccess::group(); };
        // Each object gets its own store instance, so a restarted client can't draw on anything an
        // earlier instance held in memory.
        environment.secrets = std::make_shared<SecretServiceStore>();
        environment.relayURL = relay.url();
        environment.webAddress = "https://example.test";
        environment.sockets = loop.sockets(relay.trustAnchorPEM());
        environment.executor = loop.executor();
        // The keyring is asked on the loop the test drives.
        environment.keyring = loop.executor();
        environment.clock = loop.clock;
        // The slot starts out holding a null client. This vector shares ownership of it, so a
        // client placed there outlives its NativeWalletConnect until the slots are cleared too.
        slots.push_back(std::make_shared<std::shared_ptr<WalletConnectClient>>());
        environment.client = slots.back();
        environment.recordsFile = NativeWalletConnect::standardRecordsFile();
        // Held by unique_ptr, so references returned earlier stay valid when the vector grows.
        objects.push_back(std::make_unique<NativeWalletConnect>(preferences, environment));
        return *objects.back();
    }

    // Pairs a new object with the wallet; returns the settled session.
    WalletConnectSession pair(NativeWalletConnect& object) {
        auto client = object.start();
        std::vector<WalletConnectSession> settled;
        // Subscribed before connecting, so the settling can't be missed. The subscription is
        // declared after the vector its callback writes to, and so is destroyed first.
        auto subscription = client->sessionSettled.subscribe([&](const WalletConnectSession& s) { settled.push_back(s); });
        const auto uri = loop.run(client->connect(test::proposalNamespaces()));
        wallet.pair(uri.text);
        EXPECT_EQ(wallet.approve().payload["result"].bool_(), true);
        // EXPECT is used because a fatal assertion can't return from a function with a result. If
        // nothing settled, the caller gets an empty session instead of an index into an empty
        // vector.
        EXPECT_TRUE(loop.runUntil([&] { return settled.size() == 1; }));
        return settled.empty() ? WalletConnectSession{} : settled[0];
    }

    // Spelled out by hand instead of asking standardRecordsFile(), so the tests also pin where the
    // file lies under the data folder.
    fs::path recordsFile() const { return folder / "VeltraneX" / "WalletConnect" / "sessions.json"; }

    // One keyring shared by the tests of the process, which is why the constructor resets it.
    test::PrivateSecretService& keyring = test::PrivateSecretService::shared();
    bool keyringReady = false;
    // Declaration order matters from here on: data is initialised from folder, and wallet from
    // loop and relay.
    fs::path folder;
    std::unique_ptr<test::ScopedVariable> data;
    LoopbackRelay relay;
    DrivenLoop loop;
    TestWallet wallet;
    // Handed to each object of this storage, so settings such as the disabled pairings outlast a
    // simulated restart.
    std::shared_ptr<SettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::vector<std::shared_ptr<std::shared_ptr<WalletConnectClient>>> slots;
    std::vector<std::unique_ptr<NativeWalletConnect>> objects;
};

TEST(NativeWalletConnectStorage, AfterPairingTheKeyringHoldsTheFourKeysAndTheFileNoneOfThem) {
    Storage storage;
    ASSERT_TRUE(storage.keyringReady) << storage.keyring.failure();
    const WalletConnectSession session = storage.pair(storage.object());
    // The account names are built from topics and a public key; the secret is the item's value.
    const std::vector<std::string> accounts = {"relay-seed", "sym:" + session.pairingTopic, "self:" + session.selfPublicKey,
                                               "sym:" + session.topic};
    SecretServiceStore secrets;
    std::vector<Bytes> keys;
    for (const auto& account : accounts) {
        EXPECT_EQ(storage.keyring.itemCount(kKeyService, account), 1) << account;
        const auto key = secrets.read(kKeyService, account);
        ASSERT_TRUE(key) << account;
        EXPECT_EQ(key->size(), 32u) << account;
        keys.emplace_back(key->bytes().begin(), key->bytes().end());
    }

    struct stat status {};
    ASSERT_EQ(::stat(storage.recordsFile().c_str(), &status), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, readable and
    // writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string text = fileText(storage.recordsFile());
    // Shows that the file was read and holds the session. Without this, the searches below would
    // also succeed on an empty text.
    EXPECT_NE(text.find(session.topic), std::string::npos);
    for (const auto& key : keys) {
        const std::string raw(key.begin(), key.end());
        // A key could leak as raw bytes, as hex or as base64, so each form is searched for.
        for (const std::string& form : {raw, WalletConnectKeys::plainHex(key), base64(key)}) {
            EXPECT_EQ(text.find(form), std::string::npos) << "a key is in the records file";
        }
    }
}

TEST(NativeWalletConnectStorage, ADeletedSessionTakesItsKeysAndRecordWithIt) {
    Storage storage;
    ASSERT_TRUE(storage.keyringReady) << storage.keyring.failure();
    auto& object = storage.object();
    const WalletConnectSession session = storage.pair(object);
    std::vector<WalletConnectSessionDeleted> deleted;
    auto subscription = object.sdk()->sessionDeleted.subscribe([&](const WalletConnectSessionDeleted& d) { deleted.push_back(d); });
    // The deletion comes from the wallet through the relay; the client itself is never asked to
    // disconnect.
    storage.wallet.send(session.topic, "wc_sessionDelete",
                        JSONValue(JSONValue::Object{{"code", JSONValue(6000)}, {"message", JSONValue("User disconnected.")}}), 1112);
    ASSERT_TRUE(storage.loop.runUntil([&] { return deleted.size() == 1; }));
    // The same two accounts hold one item each after a pairing, so a count of 0 here is the work
    // of the deletion.
    EXPECT_EQ(storage.keyring.itemCount(kKeyService, "sym:" + session.topic), 0);
    EXPECT_EQ(storage.keyring.itemCount(kKeyService, "self:" + session.selfPublicKey), 0);
    EXPECT_EQ(fileText(storage.recordsFile()).find(session.topic), std::string::npos);
    // The pairing itself lives on, with its key.
    EXPECT_EQ(storage.keyring.itemCount(kKeyService, "sym:" + session.pairingTopic), 1);
}

TEST(NativeWalletConnectStorage, ANewClientOnTheSameStorageReachesTheWalletAndPrunesTheDisabledLists) {
    Storage storage;
    ASSERT_TRUE(storage.keyringReady) << storage.keyring.failure();
    const WalletConnectSession session = storage.pair(storage.object());
    // Both lists must be emptied, as a slot alone would keep the old client alive. Settling the
    // loop finishes its remaining work before a new client opens the same storage.
    storage.objects.clear();
    storage.slots.clear();
    storage.loop.settle();

    auto& restarted = storage.object();
    // Disabled before start(), which does the pruning: {gone-topic, session topic} shrinks to the
    // session topic, whose session is stored, and {gone-pairing} shrinks to nothing.
    restarted.disableTopic("gone-topic");
    restarted.disableTopic(session.topic);
    restarted.disablePairing("gone-pairing");
    auto client = restarted.start();
    EXPECT_EQ(restarted.disabledTopics(), (std::set<std::string>{session.topic}));
    EXPECT_TRUE(restarted.disabledPairings().empty());
    // A disabled topic stays in the client's own session list; disabling doesn't delete the
    // record.
    ASSERT_EQ(client->sessions().size(), 1u);
    EXPECT_EQ(client->sessions()[0].peer.name, "Test Wallet");

    std::vector<WalletConnectResponse> responses;
    auto subscription = client->sessionResponse.subscribe([&](const WalletConnectResponse& r) { responses.push_back(r); });
    const auto request = client->makeRequest(session.topic, "eth_sendTransaction", JSONValue(JSONValue::Array{}), "eip155:42161");
    storage.loop.run(client->request(request));
    // The wallet object has lived through the restart with its side of the session, so it can read
    // this request only if the new client loaded the matching key from the keyring.
    const auto asked = storage.wallet.next(session.topic);
    // The answer repeats the id of the request, which is what ties the two together. A missing id
    // would become 0.
    storage.wallet.answer(session.topic, json::integerValue(asked.payload["id"]).value_or(0), JSONValue("0xhash"), 1109);
    ASSERT_TRUE(storage.loop.runUntil([&] { return responses.size() == 1; }));
    EXPECT_EQ(responses[0].result->string(), std::optional<std::string_view>("0xhash"));
}

TEST(NativeWalletConnectStorage, ASessionOfADisabledPairingStaysUnrestoredWhenThePairingItselfIsGone) {
    Storage storage;
    ASSERT_TRUE(storage.keyringReady) << storage.keyring.failure();
    auto& first = storage.object();
    const WalletConnectSession session = storage.pair(first);
    // The pairing was ended (disabled, then deleted with the wallet) just as its session settled.
    first.disablePairing(session.pairingTopic);
    // Removes the pairing from the client but leaves the session that was settled through it.
    storage.loop.run(first.sdk()->disconnectPairing(session.pairingTopic));
    storage.objects.clear();
    storage.slots.clear();
    storage.loop.settle();

    auto& restarted = storage.object();
    auto client = restarted.start();
    ASSERT_EQ(client->sessions().size(), 1u) << "ending a pairing leaves its session";
    EXPECT_TRUE(client->pairings().empty());
    // The pairing list is empty, yet the disabled entry must stay because the stored session still
    // names that pairing. Pruning by stored pairings alone would drop it.
    EXPECT_EQ(restarted.disabledPairings(), (std::set<std::string>{session.pairingTopic}))
        << "the pairing's disabling was pruned while its session is stored";
    // The session is stored but yields no saved address, because its pairing is disabled.
    EXPECT_TRUE(storage.loop.run(restarted.savedAddresses(NetworkEnvironment::mainnet)).empty());
}

TEST(NativeWalletConnectStorage, ARecordsFileOverTheLimitIsNotRead) {
    Storage storage;
    ASSERT_TRUE(storage.keyringReady) << storage.keyring.failure();
    // No client has run yet in this test, so the folders are made by hand.
    fs::create_directories(storage.recordsFile().parent_path());
    {
        std::ofstream file(storage.recordsFile(), std::ios::binary);
        // The 41 bytes of JSON and 1,048,576 spaces make 1,048,617 bytes, just over 1 MiB.
        // Trailing spaces are valid JSON, so the size is the only thing unusual about the file.
        const std::string padding(1024 * 1024, ' ');
        file << R"({"version":1,"pairings":[],"sessions":[]})" << padding;
    }
    // The block above has closed the file, so its content is fully written before start() looks at
    // it. An oversized file must still leave a usable client, with empty lists.
    auto client = storage.object().start();
    EXPECT_TRUE(client->sessions().empty());
    EXPECT_TRUE(client->pairings().empty());
}

} // namespace
} // namespace veltrane
