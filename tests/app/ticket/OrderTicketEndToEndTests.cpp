// The ticket end to end: a market buy drafted in the order entry view and submitted with its button is
// reviewed by the real review service and executed by the real execution service on the loopback venue
// (which recovers the signer of the posted order), and the ticket shows the fill.

#include <string>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "tests/app/OverlayWorldFixture.h"

namespace veltrane {
namespace {

using test::OverlayWorld;

TEST(OrderTicketEndToEnd, AMarketBuyIsReviewedExecutedAndShownFilled) {
    OverlayWorld f;
    f.exec.scriptExchange("order", test::HTTPTestReply::json(
                                       R"({"status":"ok","response":{"type":"order","data":{"statuses":[)"
                                       R"({"filled":{"totalSz":"0.5","avgPx":"3001.5","oid":12}}]}}})"));
    f.draft(OrderSide::buy, OrderKind::market, "0.5");
    OrderEntryView view(f.workspace().ticketPieces(), f.numbers, f.exec.session.clock, f.loop().executor(), false,
                        ColorScheme::light, ColorSchemeContrast::standard, 1, {});
    view.resize(360, 900);
    view.show();
    view.refresh();
    ASSERT_TRUE(view.submitButton()->isEnabled()) << f.workspace().draft().draftError().value_or("");

    QTest::mouseClick(view.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(f.runUntil([&] {
        return !f.workspace().placement().placingOrder() && f.execution->phase().kind == ExecutionPhase::Case::filled;
    })) << f.execution->detail().value_or("") << " / " << f.workspace().draft().draftError().value_or("");
    f.settle();
    view.refresh();

    // One order posted, signed by the session's agent.
    const auto posted = f.exec.postedActions();
    ASSERT_EQ(posted.size(), 1u);
    const JSONValue action = JSONValue::parse(posted[0]);
    EXPECT_EQ(action["type"].string(), std::optional<std::string_view>("order"));
    ExecutionStatusView* status = view.statusView();
    ASSERT_TRUE(status->isVisibleTo(&view));
    EXPECT_EQ(status->title(), QStringLiteral("Filled"));
    ASSERT_TRUE(status->detailLine()->isVisibleTo(&view));
    EXPECT_EQ(status->detailLine()->text(), QStringLiteral("Buy \u00b7 0.5 ETH filled at 3001.5 USDC."));
}

} // namespace
} // namespace veltrane
