/*
 * Builds funding previews without a network or a real wallet, puts each one in a
 * FundingPreviewSummary and compares the widget's text, emphasis and folding details with
 * hand-written strings. Two helpers make the previews, one for CCTP deposits and one for
 * withdrawals and sends, both timed by a ManualClock the test owns. The first test walks a table
 * of previews and passes each summary to a shared checker, then looks at the address block itself.
 * The other two need no summary widget: they cover the confirm title chosen for a preview and the
 * text for a figure that is not a number.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/funding/FundingAddressViews.h"
#include "VeltraneApp/funding/FundingPanel.h"
#include "VeltraneApp/funding/FundingPreviewSummary.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/FundingTestParts.h"

namespace veltrane {
namespace {

// Deposits are expected to show this address as the receiver, since the money goes to the owner's
// own account; withdrawals and sends show kDestination instead.
const std::string kOwnerAddress = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
const std::string kDestination = test::kReceiver;

// The numbers chosen per environment must match the ones transferOf passes to its intent, so that
// a transfer and its wallet agree on the network.
WalletConnection walletOf(NetworkEnvironment environment) {
    return WalletConnection::make(kOwnerAddress, environment == NetworkEnvironment::mainnet ? 42161 : 421614,
                                  randomUUID());
}

// Always a mainnet deposit into perp. Only the amount, the authorization and the allowance vary,
// and a null allowance stands for one that has not been read.
FundingPreview depositOf(const std::string& amount, CCTPAuthorization authorization, std::optional<Decimal> allowance,
                         const ManualClock& clock) {
    // The fee is a whole number of millionths: 12'345 is read back as 0.012345 USDC. The quote
    // takes its time from the same clock as the intent, so it has no age when the intent is made.
    const CCTPFeeQuote quote{NetworkEnvironment::mainnet, 12'345, USDCSourceNetwork::arbitrum, Decimal(0),
                             clock.monotonicSeconds()};
    auto intent = CCTPDepositIntent::make(kOwnerAddress, amount, NetworkEnvironment::mainnet, FundingSource::perp,
                                          USDCSourceNetwork::arbitrum, authorization, quote, std::nullopt, clock,
                                          test::fundingConfiguration());
    CCTPDepositSnapshot snapshot;
    snapshot.allowance = allowance;
    return FundingPreview{FundingPreview::CCTP{std::move(intent), std::move(snapshot), walletOf(NetworkEnvironment::mainnet)}};
}

// The token defaults to USDC, so only a row about another token, such as the PURR send, has to
// name one.
FundingPreview transferOf(FundingOperation operation, FundingSource source, const std::string& amount,
                          NetworkEnvironment environment, const ManualClock& clock,
                          FundingToken token = FundingToken(0, "USDC", "0x6d1e7cde53ba9467b783cb7c530ce054", 8)) {
    FundingIntent intent(kOwnerAddress, kDestination, amount, operation, source, std::move(token), environment,
                         environment == NetworkEnvironment::mainnet ? 42161 : 421614, Decimal(100'000), clock);
    return FundingPreview{FundingPreview::Transfer{std::move(intent), walletOf(environment)}};
}

// What one summary should show. The emphasized list runs parallel to rows and needs an entry for
// each of them, because check indexes both with the same counter.
struct Expected {
    std::string amount;
    std::string route;
    std::vector<std::pair<std::string, std::string>> rows;  // title, value
    std::vector<bool> emphasized;
    bool hint;
    std::vector<std::string> details;
};

// Clicks the details button twice, so a summary that passes is left collapsed as it was found.
void check(const FundingPreviewSummary& summary, const Expected& expected) {
    EXPECT_EQ(summary.amountLabel()->text().toStdString(), expected.amount);
    EXPECT_EQ(summary.routeLabel()->text().toStdString(), expected.route);
    // A fatal assertion, because the loop below indexes the summary's rows by the expected count.
    // It leaves check only; the calling test goes on.
    ASSERT_EQ(summary.rows().size(), expected.rows.size());
    for (std::size_t i = 0; i < expected.rows.size(); ++i) {
        EXPECT_EQ(summary.rows()[i]->titleLabel()->text().toStdString(), expected.rows[i].first);
        EXPECT_EQ(summary.rows()[i]->valueLabel()->text().toStdString(), expected.rows[i].second);
        EXPECT_EQ(summary.rows()[i]->emphasized(), expected.emphasized[i]) << i;
        // The flag and the font are tested apart, so a row marked as emphasized but drawn in a
        // normal weight still fails.
        EXPECT_EQ(summary.rows()[i]->valueLabel()->font().bold() ||
                      summary.rows()[i]->valueLabel()->font().weight() >= QFont::DemiBold,
                  expected.emphasized[i]);
    }
    // The hint is found by object name, and a null result means it was not created.
    EXPECT_EQ(summary.findChild<QLabel*>(QStringLiteral("fundingNewAccountHint")) != nullptr, expected.hint);
    // Collapsed at first, behind "Details" with the down chevron.
    FundingDetails* details = summary.details();
    EXPECT_FALSE(details->expanded());
    EXPECT_EQ(details->button()->text(), QStringLiteral("Details"));
    EXPECT_EQ(details->button()->symbol(), QStringLiteral("chevron.down"));
    // isHidden is used rather than isVisible because the summary is never shown: isVisible would
    // be false for every line, even after expanding.
    for (QWidget* line : details->lines()) EXPECT_TRUE(line->isHidden());
    QTest::mouseClick(details->button(), Qt::LeftButton);
    EXPECT_TRUE(details->expanded());
    EXPECT_EQ(details->button()->text(), QStringLiteral("Hide details"));
    EXPECT_EQ(details->button()->accessibleDescription(), QStringLiteral("Hide details"));
    EXPECT_EQ(details->button()->symbol(), QStringLiteral("chevron.up"));
    for (QWidget* line : details->lines()) EXPECT_FALSE(line->isHidden());
    // Compares the whole list, so order and count matter as well as wording.
    EXPECT_EQ(summary.detailTexts(), expected.details);
    QTest::mouseClick(details->button(), Qt::LeftButton);
    EXPECT_FALSE(details->expanded());
}

TEST(FundingPreviewSummary, EachPreviewKindAsTheUserReadsIt) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000);
    // Taken from the route, so the expected contract line follows the configured token.
    const std::string contract = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum).token();
    const FundingToken purr(1, "PURR", "0xc1fb593aeffbeb02f85e0308e9956a90", 5);
    // Estimated received is the amount less the maximum fee: 25 - 0.012345 = 24.987655. This entry
    // is also the base for the allowance rows.
    const std::vector<std::pair<std::string, Expected>> deposit = {
        {"cctp-signature",
         {"25 USDC", "Arbitrum One \u2192 Veltrane",
          {{"Receive into", "Perp"},
           {"Maximum CCTP fee", "0.012345 USDC"},
           {"Network fee", "Wallet estimate before sending"},
           {"Estimated received", "24.987655 USDC"}},
          {false, false, false, true}, true,
          {"Network: Mainnet", "Deposit route: CCTP", "USDC contract: " + contract}}},
    };
    struct Row {
        const char* name;
        FundingPreview preview;
        NumberFormattingStyle style;
        Expected expected;
    };
    const std::string approvalRow = "USDC approval: ";
    std::vector<Row> rows;
    rows.push_back({"signature route", depositOf("25", CCTPAuthorization::signature, std::nullopt, *clock),
                    NumberFormattingStyle::commaDot, deposit[0].second});
    // Covers both sides of the limit for a 25 USDC deposit: 24.99 still needs approval, exactly 25
    // does not, and an unread allowance is treated as too small.
    for (const auto& [allowance, text] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::string("24.99"), "Exact amount, then deposit"},
             {std::string("25"), "Already available"},
             {std::nullopt, "Exact amount, then deposit"}}) {
        Expected expected = deposit[0].second;
        // Index 2 puts the approval line after "Deposit route" and before "USDC contract"; the
        // rest of the summary stays as in the signature route.
        expected.details.insert(expected.details.begin() + 2, approvalRow + text);
        rows.push_back({"allowance route",
                        depositOf("25", CCTPAuthorization::allowance,
                                  allowance ? Decimal::parse(*allowance) : std::nullopt, *clock),
                        NumberFormattingStyle::commaDot, expected});
    }
    rows.push_back({"withdrawal on mainnet",
                    transferOf(FundingOperation::withdraw, FundingSource::perp, "10", NetworkEnvironment::mainnet, *clock),
                    NumberFormattingStyle::commaDot,
                    {"10 USDC", "Veltrane Perp \u2192 Arbitrum One",
                     {{"Estimated fee", "1 USDC"}, {"Estimated received", "9 USDC"}},
                     {false, true}, false,
                     {"Network: Mainnet", "Sending account: " + kOwnerAddress}}});
    // Same figures as on mainnet; only the destination network in the route and the network detail
    // change.
    rows.push_back({"withdrawal on testnet",
                    transferOf(FundingOperation::withdraw, FundingSource::perp, "10", NetworkEnvironment::testnet, *clock),
                    NumberFormattingStyle::commaDot,
                    {"10 USDC", "Veltrane Perp \u2192 Arbitrum Sepolia",
                     {{"Estimated fee", "1 USDC"}, {"Estimated received", "9 USDC"}},
                     {false, true}, false,
                     {"Network: Testnet", "Sending account: " + kOwnerAddress}}});
    // With a fee of 0 the full 12.5 arrives, and the fee is given in the token being sent, not in
    // USDC.
    rows.push_back({"spot send",
                    transferOf(FundingOperation::send, FundingSource::spot, "12.5", NetworkEnvironment::mainnet, *clock,
                               purr),
                    NumberFormattingStyle::commaDot,
                    {"12.5 PURR", "Veltrane Spot \u2192 Veltrane account",
                     {{"Estimated fee", "0 PURR"}, {"Estimated received", "12.5 PURR"}},
                     {false, true}, false,
                     {"Network: Mainnet", "Sending account: " + kOwnerAddress}}});
    // The style reaches the computed figures but not the headline, which keeps the amount as
    // entered: 1234.5 stays, while 1234.5 - 1 becomes 1.233,5.
    rows.push_back({"dot-comma style",
                    transferOf(FundingOperation::withdraw, FundingSource::perp, "1234.5", NetworkEnvironment::mainnet,
                               *clock),
                    NumberFormattingStyle::dotComma,
                    {"1234.5 USDC", "Veltrane Perp \u2192 Arbitrum One",
                     {{"Estimated fee", "1 USDC"}, {"Estimated received", "1.233,5 USDC"}},
                     {false, true}, false,
                     {"Network: Mainnet", "Sending account: " + kOwnerAddress}}});
    for (const Row& row : rows) {
        // Failures inside check report lines in check, so the trace is what names the row.
        SCOPED_TRACE(row.name);
        FundingPreviewSummary summary(row.preview, row.style, ColorScheme::light, ColorSchemeContrast::standard, 1);
        check(summary, row.expected);
        // The main address block shows the receiving account or address.
        const auto displays = summary.findChildren<FundingAddressDisplay*>();
        // Guards the front() calls below. Being fatal here, it ends the test and skips the
        // remaining rows.
        ASSERT_FALSE(displays.empty());
        const bool cctp = std::holds_alternative<FundingPreview::CCTP>(row.preview.value);
        EXPECT_EQ(displays.front()->titleLabel()->text(),
                  cctp ? QStringLiteral("Receiving Veltrane account") : QStringLiteral("Receiving address"));
        EXPECT_EQ(displays.front()->value().toStdString(), cctp ? kOwnerAddress : kDestination);
    }
}

TEST(FundingPreviewSummary, TheConfirmTitleOfEachPreview) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000);
    struct Row {
        const char* name;
        FundingPreview preview;
        std::string title;
    };
    // Filling a vector from a braced list copies its elements, so this table relies on
    // FundingPreview being copyable.
    const std::vector<Row> rows = {
        {"no allowance read", depositOf("25", CCTPAuthorization::allowance, std::nullopt, *clock), "Approve USDC in wallet"},
        {"a cent short", depositOf("25", CCTPAuthorization::allowance, Decimal::parse("24.99"), *clock),
         "Approve USDC in wallet"},
        {"allowance equal", depositOf("25", CCTPAuthorization::allowance, Decimal(25), *clock), "Deposit in wallet"},
        {"signature", depositOf("25", CCTPAuthorization::signature, std::nullopt, *clock), "Deposit in wallet"},
        {"withdrawal", transferOf(FundingOperation::withdraw, FundingSource::perp, "10", NetworkEnvironment::mainnet, *clock),
         "Withdraw in wallet"},
        {"send", transferOf(FundingOperation::send, FundingSource::perp, "10", NetworkEnvironment::mainnet, *clock),
         "Send in wallet"},
    };
    // The signature row has no allowance either, yet expects the deposit title: a missing
    // allowance matters only when the authorization is by allowance.
    for (const Row& row : rows) EXPECT_EQ(FundingPanel::confirmationTitle(row.preview), row.title) << row.name;
}

TEST(FundingPreviewSummary, AFigureThatIsNotANumberIsADash) {
    EXPECT_EQ(fundingFigure(Decimal::nan(), NumberFormattingStyle::commaDot), "\u2014");
    // Zero is a real figure and must not turn into the dash.
    EXPECT_EQ(fundingFigure(Decimal(0), NumberFormattingStyle::commaDot), "0");
}

} // namespace
} // namespace veltrane
