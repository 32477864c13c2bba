// The reviewed CCTP deposit: its creation checks, the bytes it hands the wallet, its validation against
// the wallet and the clocks, and the snapshot checks made before each wallet request.

#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/funding/CCTPDepositSnapshot.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/support/ErrorText.h"

#include <boost/uuid/uuid_generators.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::failure;
using test::IntentInputs;

// Milliseconds since 1970. The trailing 250 must be dropped, not rounded into the authorisation
// times: 1,700,000,000,250 / 1000 gives 1,700,000,000, and the tests below expect validBefore to
// be exactly 300 seconds after that.
constexpr std::int64_t kWall = 1'700'000'000'250;  // a creation time with a fractional second
const std::string kTooSmall = "Enter at least 5 USDC, exceeding the quoted CCTP fee.";
const std::string kChanged = "Deposit account, chain or preview changed. Prepare a fresh CCTP review.";

// The fixed first byte keeps the number above zero and below the order of the secp256k1 curve for
// whatever fill is passed. A key made wholly of 0x00 or 0xff bytes would fall outside the valid
// range.
Bytes keyBytes(std::uint8_t fill) {
    Bytes key(32, fill);
    key[0] = 0x01;
    return key;
}

// The third argument is the same nil UUID for each connection, so two connections made here can
// differ in address and chain alone.
WalletConnection connectionOf(std::string_view address, std::uint64_t chain) {
    return WalletConnection::make(address, chain, boost::uuids::nil_uuid());
}

// Call data is text: "0x" and then two hex digits per byte, hence minus 2 and halved. The text
// must hold at least its prefix, because the subtraction is unsigned.
std::size_t callDataBytes(const WalletTransaction& transaction) { return (transaction.data().size() - 2) / 2; }

TEST(CCTPDepositIntent, CreationChecksTheAmountAgainstTheMinimumAndTheFee) {
    ManualClock clock(kWall, 1000);
    struct Case {
        const char* amount;
        std::uint64_t forwarding;
        std::string error;
        // Rows that expect a refusal leave this at 0; it is read for rows whose intent was made.
        std::uint64_t units = 0;
    };
    // The protocol fee is 1.3 basis points of the amount: 5,000,000 x 1.3 / 10,000 = 650 units.
    // With 4,999,000 units of forwarding the whole fee is 4,999,650, still under the amount, so
    // that row passes. An amount too large for 64 bits gets the same message as one that is too
    // small.
    const Case cases[] = {
        {"5", 20'000, "", 5'000'000},
        {"5.50", 20'000, "", 5'500'000},
        {"4.999999", 20'000, kTooSmall},
        {"5", 4'999'999, kTooSmall},  // 4,999,999 + the protocol fee of 650 reaches the amount
        {"5", 4'999'000, "", 5'000'000},
        {"5.0000001", 20'000, "Enter an exact positive amount within the token's decimal precision."},
        {"0", 20'000, "Amount must be greater than zero."},
        {"18446744073709.551616", 20'000, kTooSmall},  // beyond 2^64 - 1 base units
    };
    for (const auto& c : cases) {
        IntentInputs inputs;
        inputs.amount = c.amount;
        // The quote starts at 1000, the reading of the receipt clock, so its age is zero and no
        // row can fail on expiry.
        inputs.quote = test::feeQuote(USDCSourceNetwork::arbitrum, NetworkEnvironment::mainnet, 1000, "1.3", c.forwarding);
        std::optional<CCTPDepositIntent> intent;
        // The intent is built inside the lambda and moved into the optional, which stays empty
        // when make throws. The message and the presence of an intent can then be checked
        // separately.
        EXPECT_EQ(failure<WalletError>([&] { intent.emplace(inputs.make(clock)); }), c.error) << c.amount;
        // A refused row ends here; the lines below dereference the optional and need an intent in
        // it.
        if (!intent) continue;
        EXPECT_EQ(intent->units(), c.units) << c.amount;
        // Nothing may be lost in the split between fee and payout. For "5" with 20,000 forwarding
        // units the fee is 20,650 units, or 0.02065, which leaves 4.97935 to arrive.
        EXPECT_EQ(intent->fee() + intent->received(), *Decimal::parse(intent->amount())) << c.amount;
    }
    IntentInputs five;
    five.amount = "5.50";
    const auto intent = five.make(clock);
    // The amount is kept in normal form, so the trailing zero of "5.50" is gone.
    EXPECT_EQ(intent.amount(), "5.5");
    // 5,500,000 x 1.3 / 10,000 = 715 units of protocol fee, plus the forwarding part of the
    // default quote.
    EXPECT_EQ(intent.feeUnits(), 715u + 20'000u);
}

TEST(CCTPDepositIntent, CreationRefusesInTheDocumentedOrder) {
    ManualClock clock(kWall, 1000);
    IntentInputs base;
    base.network = USDCSourceNetwork::base;
    // Base takes the allowance route only, so asking for a signature there is refused.
    base.authorization = CCTPAuthorization::signature;
    EXPECT_EQ(failure<WalletError>([&] { base.make(clock); }),
              "This source network requires a USDC allowance and burn transaction");
    // The refused authorisation is still in place, so the new message shows that the quote's age
    // is checked before the route. The quote starts at 900 and the clock reads 1000, an age of 100
    // seconds.
    base.quote = test::feeQuote(USDCSourceNetwork::base, NetworkEnvironment::mainnet, 900);
    EXPECT_EQ(failure<WalletError>([&] { base.make(clock); }), "CCTP fee quote expired. Prepare a new deposit preview.");

    IntentInputs owner;
    owner.owner = "0x1234";
    EXPECT_EQ(failure<WalletError>([&] { owner.make(clock); }), "Connect the depositing wallet first");

    IntentInputs shortNonce;
    // A nonce is a 32-byte word in the signed message; this one is a byte short.
    shortNonce.nonce = Bytes(31, 1);
    EXPECT_EQ(failure<WalletError>([&] { shortNonce.make(clock); }), "Invalid deposit authorization nonce");

    // The wall clock stands one second before the epoch while the receipt clock still reads 1000.
    // The quote is therefore fresh and the date alone is at fault.
    ManualClock before1970(-1'000, 1000);
    EXPECT_EQ(failure<WalletError>([&] { IntentInputs{}.make(before1970); }), "Invalid deposit authorization date");

    // The counterpart of the Base refusal above: on Arbitrum the signature route is open in both
    // environments.
    for (const auto environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        IntentInputs arbitrum;
        arbitrum.environment = environment;
        arbitrum.authorization = CCTPAuthorization::signature;
        EXPECT_EQ(failure<WalletError>([&] { arbitrum.make(clock); }), "");
    }
}

TEST(CCTPDepositIntent, NothingIsMadeWithoutTheConfiguredAddresses) {
    ManualClock clock(kWall, 1000);
    IntentInputs shipped;
    shipped.configuration = FundingConfiguration::shipped();
    EXPECT_EQ(failure<WalletError>([&] { shipped.make(clock); }),
              "USDC deposits are unavailable: the CCTP forwarder address for Mainnet is not configured.");
    // A copy is changed because the shared configuration is const and used by other tests. Only
    // the testnet deposit contract is removed; the forwarder stays, so the refusal below can't
    // come from it.
    auto noDepositContract = *test::configuredFunding();
    noDepositContract.testnet.cctp.depositContract.reset();
    IntentInputs signature;
    signature.environment = NetworkEnvironment::testnet;
    signature.authorization = CCTPAuthorization::signature;
    signature.configuration = std::make_shared<const FundingConfiguration>(noDepositContract);
    EXPECT_EQ(failure<WalletError>([&] { signature.make(clock); }),
              "USDC deposits are unavailable: the CCTP deposit contract address for Testnet is not configured.");
    // The allowance route sends its burn to the token messenger and does not call the deposit
    // contract, so the same incomplete configuration is enough for it.
    signature.authorization = CCTPAuthorization::allowance;
    EXPECT_EQ(failure<WalletError>([&] { signature.make(clock); }), "");
}

TEST(CCTPDepositIntent, KeepsTheOwnerLowerCasedAndTheNonceAndTimeAsGiven) {
    ManualClock clock(kWall, 1000);
    IntentInputs mixed;
    // The same account as test::kOwner written with capitals. The intent must store the lower-case
    // form, which is what later comparisons with a wallet address rely on.
    mixed.owner = "0x52908400098527886E0F7030069857D2E4169EE7";
    mixed.nonce = Bytes(32, 0x5a);
    mixed.authorization = CCTPAuthorization::signature;
    const auto intent = mixed.make(clock);
    EXPECT_EQ(intent.owner(), test::kOwner);
    // The second intent has the default nonce and the allowance route. Equal hooks show that
    // neither of these, nor the capitals in the owner, reaches the hook bytes.
    EXPECT_EQ(intent.hook(), IntentInputs{}.make(clock).hook());
    EXPECT_EQ(intent.validBefore(), 1'700'000'000u + 300u);
    EXPECT_EQ(intent.createdAt(), kWall);
    // The review time comes from the receipt clock and not from the wall clock; validate measures
    // the review's age from it.
    EXPECT_EQ(intent.reviewedAt(), 1000);
    const auto typed = intent.typedData();
    // In the typed message the 256-bit integers are decimal texts, while the chain id in the
    // domain is a JSON number. The value 10000000 is the default 10 USDC at six decimals.
    EXPECT_EQ(typed["message"]["nonce"], JSONValue(hex(Bytes(32, 0x5a))));
    EXPECT_EQ(typed["message"]["validAfter"], JSONValue("0"));
    EXPECT_EQ(typed["message"]["validBefore"], JSONValue("1700000300"));
    EXPECT_EQ(typed["message"]["value"], JSONValue("10000000"));
    // The recipient is the deposit contract itself. With ReceiveWithAuthorization the token
    // accepts the call from the payee only, so another address here would make the authorisation
    // unusable for the deposit.
    EXPECT_EQ(typed["message"]["to"], JSONValue(test::kDepositContract));
    // The domain name is hashed into the digest and differs between deployments: "USD Coin" here,
    // "USDC" for the testnet intent further down. A wrong name gives a signature the token
    // rejects.
    EXPECT_EQ(typed["domain"]["name"], JSONValue("USD Coin"));
    EXPECT_EQ(typed["domain"]["chainId"], JSONValue(42161));
    EXPECT_EQ(typed["primaryType"], JSONValue("ReceiveWithAuthorization"));

    IntentInputs sepolia;
    sepolia.environment = NetworkEnvironment::testnet;
    sepolia.network = USDCSourceNetwork::ethereum;
    EXPECT_EQ(sepolia.make(clock).typedData()["domain"]["name"], JSONValue("USDC"));
    // A fresh identity for every intent.
    EXPECT_NE(IntentInputs{}.make(clock).id(), IntentInputs{}.make(clock).id());
    // Without a given nonce one is drawn.
    IntentInputs drawn;
    // Both intents come from the same inputs and the same clock reading, so only the draw can make
    // their nonces differ. The token refuses a second authorisation with an owner's used nonce.
    drawn.nonce.reset();
    EXPECT_NE(drawn.make(clock).authorizationNonce(), drawn.make(clock).authorizationNonce());
}

TEST(CCTPDepositIntent, EncodesTheCallsOfEachRouteOnly) {
    ManualClock clock(kWall, 1000);
    const auto allowance = IntentInputs{}.make(clock);
    const auto approval = allowance.approvalTransaction();
    // Four bytes of selector and two 32-byte words, spender and amount: 4 + 2 x 32 = 68.
    EXPECT_EQ(callDataBytes(approval), 68u);
    EXPECT_TRUE(approval.data().starts_with("0x095ea7b3"));
    EXPECT_EQ(approval.to(), allowance.route().token());
    const auto burn = allowance.burnTransaction();
    // 4 + 11 x 32 = 356. The hook is a dynamic bytes argument, which the ABI fills up with zeros
    // to a whole word; the check on the closing zeros below covers that padding.
    EXPECT_EQ(callDataBytes(burn), 356u);
    EXPECT_TRUE(burn.data().starts_with("0x779b432d"));
    EXPECT_TRUE(burn.data().ends_with(std::string(16, '0')));
    EXPECT_EQ(burn.to(), allowance.route().tokenMessenger());
    EXPECT_EQ(burn.chainID(), 42161u);
    // A default-made signature is enough here: the route is checked before the signature,
    // otherwise the message would be the one about the sending wallet.
    EXPECT_EQ(failure<WalletError>([&] { allowance.transaction(WalletSignature{}); }),
              "This deposit uses an ERC-20 allowance, not a USDC signature");

    IntentInputs signatureInputs;
    signatureInputs.authorization = CCTPAuthorization::signature;
    const auto signature = signatureInputs.make(clock);
    EXPECT_EQ(failure<WalletError>([&] { signature.approvalTransaction(); }),
              "This deposit review does not authorize an ERC-20 approval");
    EXPECT_EQ(failure<WalletError>([&] { signature.burnTransaction(); }),
              "This deposit review requires its USDC authorization signature");

    // A real key is needed from here on, because transaction() compares the signer of the digest
    // with the owner of the intent.
    const EphemeralSigningKey owner(keyBytes(0x11));
    IntentInputs own = signatureInputs;
    // The owner must be this key's address before make runs, since the owner is part of the digest
    // that gets signed.
    own.owner = owner.address();
    const auto intent = own.make(clock);
    const auto deposit = intent.transaction(owner.sign(intent.digest()));
    // 4 + 18 x 32 = 580 bytes for the single call that carries both the authorisation and the
    // burn.
    EXPECT_EQ(callDataBytes(deposit), 580u);
    EXPECT_TRUE(deposit.data().starts_with("0x95878db1"));
    EXPECT_EQ(deposit.to(), test::kDepositContract);
    // The nonce sits in the authorisation tuple as given.
    EXPECT_EQ(deposit.data().substr(2 + 2 * 100, 64), hex(Bytes(32, 0x42)).substr(2));

    // This signature is well formed and covers the right digest, but it belongs to another
    // address, so it must not be encoded.
    const EphemeralSigningKey other(keyBytes(0x22));
    EXPECT_EQ(failure<WalletError>([&] { intent.transaction(other.sign(intent.digest())); }),
              "Deposit authorization does not match the sending wallet");
}

TEST(CCTPDepositIntent, ValidationAgesTheReviewOnTheReceiptClock) {
    ManualClock clock(kWall, 1000);
    const auto intent = IntentInputs{}.make(clock);
    const auto wallet = connectionOf(test::kOwner, 42161);
    // The lambda holds the clock by reference, so the same call gives another answer after the
    // clock is advanced.
    const auto at = [&](const WalletConnection& connection, double maximumAge) {
        return failure<WalletError>([&] { intent.validate(connection, maximumAge, clock); });
    };
    EXPECT_EQ(at(wallet, 30), "");
    // The right account on chain 1, then another account on the right chain. Either difference
    // alone makes the review stale.
    EXPECT_EQ(at(connectionOf(test::kOwner, 1), 30), kChanged);
    EXPECT_EQ(at(connectionOf("0x8617e340b3d01fa5f11f306f4090fd50e238070d", 42161), 30), kChanged);
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(at(wallet, 30), kChanged) << "an age equal to the maximum is too old";
    // The age is still 30 seconds here; the limit belongs to the caller and not to the intent.
    EXPECT_EQ(at(wallet, 120), "");

    // 35 seconds after the review with the wall clock set back 20 seconds: old on the receipt clock.
    ManualClock setBack(kWall, 1000);
    const auto reviewed = IntentInputs{}.make(setBack);
    setBack.advance(std::chrono::seconds(35));
    // By the wall clock the review is 15 seconds old and would pass a limit of 30. By the receipt
    // clock it is 35 seconds old, and that is the age that counts.
    setBack.setWallMilliseconds(kWall + 15'000);
    EXPECT_EQ(failure<WalletError>([&] { reviewed.validate(wallet, 30, setBack); }), kChanged);

    // The authorisation expires on the wall clock at validBefore.
    ManualClock expiry(kWall, 1000);
    const auto expiring = IntentInputs{}.make(expiry);
    // Only the wall clock moves, so the review's age stays zero and the limit of 120 can't be the
    // cause. This is one millisecond before validBefore; the next case is exactly on it and is
    // refused.
    expiry.setWallMilliseconds(1'700'000'299'999);
    EXPECT_EQ(failure<WalletError>([&] { expiring.validate(wallet, 120, expiry); }), "");
    expiry.setWallMilliseconds(1'700'000'300'000);
    EXPECT_EQ(failure<WalletError>([&] { expiring.validate(wallet, 120, expiry); }), kChanged);
}

// ---- Snapshot ----

struct SnapshotFixture {
    // Must stay above the intent: members are initialised in the order of their declaration, and
    // the intent is made from this clock.
    ManualClock clock{kWall, 10};
    CCTPDepositIntent intent = IntentInputs{}.make(clock);

    // A snapshot that passes for the fixture's intent. The tests copy it and spoil one thing at a
    // time, so a value changed here moves the limits that their rows are built on.
    CCTPDepositSnapshot depositSnapshot() const {
        CCTPDepositSnapshot s;
        s.owner = intent.owner();
        s.environment = NetworkEnvironment::mainnet;
        s.availableUSDC = Decimal(10);
        // 10^18 wei at a gas price of 10^9 wei pays for exactly 10^9 gas. The two rows on gas
        // below sit on that limit and one unit beyond it.
        s.nativeWei = *Decimal::parse("1000000000000000000");
        s.gasPrice = Decimal(1'000'000'000);
        s.quote = test::feeQuote(USDCSourceNetwork::arbitrum, NetworkEnvironment::mainnet, 10);
        s.startedAt = 10;
        s.allowance = Decimal(10);
        return s;
    }
};

TEST(CCTPDepositSnapshot, NeedsApprovalOnlyWhenTheAllowanceIsShort) {
    SnapshotFixture f;
    auto s = f.depositSnapshot();
    // An allowance equal to the amount is enough; the next case is one base unit less.
    EXPECT_FALSE(s.needsApproval(f.intent));
    s.allowance = *Decimal::parse("9.999999");
    EXPECT_TRUE(s.needsApproval(f.intent));
    // An allowance that was not read counts as short and not as sufficient.
    s.allowance.reset();
    EXPECT_TRUE(s.needsApproval(f.intent));
    IntentInputs signature;
    signature.authorization = CCTPAuthorization::signature;
    // The allowance is still missing here, but the signature route does not spend one.
    EXPECT_FALSE(s.needsApproval(signature.make(f.clock)));
}

TEST(CCTPDepositSnapshot, ValidatesInTheDocumentedOrder) {
    SnapshotFixture f;
    // Both transactions are captured by reference in the table below, so they have to be declared
    // before it.
    const auto burn = f.intent.burnTransaction();
    const auto approval = f.intent.approvalTransaction();
    const std::string changed = "CCTP balances or fees changed. Refresh the deposit preview.";
    struct Case {
        const char* name;
        // Each row may change the snapshot, the transaction about to be sent and the time.
        // Captures of the two transactions rule out a plain function pointer.
        std::function<void(CCTPDepositSnapshot&, std::optional<WalletTransaction>&, double&)> change;
        std::string error;
    };
    // Quote and reads both start at 10 and hold for less than 15 seconds, so 24.9 passes and 25
    // does not. A time before the start is refused as well, which a bare test for too great an age
    // would let through.
    const Case cases[] = {
        {"unchanged", [](auto&, auto&, auto&) {}, ""},
        {"at 24.9", [](auto&, auto&, double& now) { now = 24.9; }, ""},
        {"at 25", [](auto&, auto&, double& now) { now = 25; }, "CCTP fee quote expired. Prepare a new deposit preview."},
        {"reads older than the quote",
         [](auto& s, auto&, double& now) {
             // The quote is now 5 seconds old and fresh, while the balance reads are 15 seconds
             // old. The different message tells the two ages apart.
             s.quote.startedAt = 20;
             now = 25;
         },
         changed},
        {"before the reads", [](auto&, auto&, double& now) { now = 9.9; }, "CCTP fee quote expired. Prepare a new deposit preview."},
        {"a transaction without an estimate", [&](auto&, auto& t, auto&) { t = burn; },
         "Refresh the gas estimate for the reviewed CCTP transaction"},
        {"an estimate without a transaction", [](auto& s, auto&, auto&) { s.gasLimit = Decimal(21'000); },
         "Refresh the gas estimate for the reviewed CCTP transaction"},
        {"no allowance", [](auto& s, auto&, auto&) { s.allowance.reset(); }, "Refresh the USDC spending allowance before continuing"},
        {"negative allowance", [](auto& s, auto&, auto&) { s.allowance = Decimal(-1); },
         "Refresh the USDC spending allowance before continuing"},
        {"burn with a short allowance",
         [&](auto& s, auto& t, auto&) {
             s.allowance = *Decimal::parse("9.999999");
             // Estimated and sent transaction are set to the same burn, so the row gets past the
             // check that pairs them and reaches the allowance.
             s.transaction = t = burn;
             s.gasLimit = Decimal(100'000);
         },
         "Confirm the USDC approval on the source network before depositing"},
        {"approval with a short allowance",
         [&](auto& s, auto& t, auto&) {
             s.allowance = *Decimal::parse("9.999999");
             // An approval is what raises a short allowance, so it must be allowed to go out while
             // the allowance is short.
             s.transaction = t = approval;
             s.gasLimit = Decimal(50'000);
         },
         ""},
        {"another owner", [](auto& s, auto&, auto&) { s.owner = "0x8617e340b3d01fa5f11f306f4090fd50e238070d"; }, changed},
        {"another environment", [](auto& s, auto&, auto&) { s.environment = NetworkEnvironment::testnet; }, changed},
        {"quoted fee one unit higher", [](auto& s, auto&, auto&) { s.quote.units += 1; }, changed},
        {"quoted fee equal", [](auto&, auto&, auto&) {}, ""},
        {"balance equal to the amount", [](auto& s, auto&, auto&) { s.availableUSDC = Decimal(10); }, ""},
        {"balance short", [](auto& s, auto&, auto&) { s.availableUSDC = *Decimal::parse("9.999999"); }, changed},
        {"no native balance", [](auto& s, auto&, auto&) { s.nativeWei = Decimal(0); }, changed},
        {"no gas price", [](auto& s, auto&, auto&) { s.gasPrice = Decimal(0); }, changed},
        {"another transaction's data",
         [&](auto& s, auto& t, auto&) {
             s.transaction = burn;
             s.gasLimit = Decimal(100'000);
             // The burn's data ends in zeros, so a final 1 is a real change. The estimate was made
             // for other bytes and must not vouch for these.
             t = WalletTransaction::make(burn.from(), burn.to(), burn.data().substr(0, burn.data().size() - 1) + "1",
                                         burn.chainID());
         },
         changed},
        {"gas one unit short",
         [&](auto& s, auto& t, auto&) {
             s.transaction = t = burn;
             // 1,000,000,001 gas x 10^9 wei is 10^9 wei more than the balance of 10^18.
             s.gasLimit = Decimal(1'000'000'001);
         },
         "Insufficient ETH for the CCTP transaction's current gas estimate"},
        {"gas covered exactly",
         [&](auto& s, auto& t, auto&) {
             s.transaction = t = burn;
             s.gasLimit = Decimal(1'000'000'000);
         },
         ""},
    };
    for (const auto& c : cases) {
        auto s = f.depositSnapshot();
        std::optional<WalletTransaction> transaction;
        // One second after quote and reads began, well inside their time limit unless a row sets
        // another time.
        double now = 11;
        c.change(s, transaction, now);
        EXPECT_EQ(failure<WalletError>([&] { s.validate(f.intent, transaction, now); }), c.error) << c.name;
    }
}

TEST(CCTPDepositSnapshot, GasPaidInUSDCCoversTheAmountToo) {
    ManualClock clock(kWall, 10);
    IntentInputs arcInputs;
    // On this network gas is paid in USDC, so the amount and the gas draw on one balance.
    arcInputs.network = USDCSourceNetwork::arc;
    const auto intent = arcInputs.make(clock);
    CCTPDepositSnapshot s;
    s.owner = intent.owner();
    s.availableUSDC = Decimal(10);
    s.gasPrice = Decimal(1'000'000'000);
    s.gasLimit = Decimal(100'000);
    s.transaction = intent.burnTransaction();
    s.quote = test::feeQuote(USDCSourceNetwork::arc, NetworkEnvironment::mainnet, 10);
    s.startedAt = 10;
    s.allowance = Decimal(10);
    // The gas costs 10^14; the amount, as native units, 10 x 10^18.
    s.nativeWei = *Decimal::parse("100000000000000");
    EXPECT_EQ(failure<WalletError>([&] { s.validate(intent, s.transaction, 11); }),
              "Insufficient USDC for the CCTP transaction's current gas estimate");
    // 10 x 10^18 for the amount plus 10^14 for 100,000 gas at 10^9, with nothing left over. The
    // balance before it paid for the gas alone.
    s.nativeWei = *Decimal::parse("10000100000000000000");
    EXPECT_EQ(failure<WalletError>([&] { s.validate(intent, s.transaction, 11); }), "");
}

} // namespace
} // namespace veltrane
