// What the real protection service can put in front of the panel, from what the loopback venue and the
// settings file hand it: the original pickers offer only orders with a usable trigger (an untriggered
// order never becomes a "#12 · —" item), and kept results never come without the account they belong
// to (a record whose owner is missing or not an address is not read back), so "View original account
// orders" always has an owner to watch.

#include <string>
#include <vector>

#include <QComboBox>

#include <gtest/gtest.h>

#include "tests/app/ProtectionPanelFixture.h"

namespace veltrane {
namespace {

using test::ProtectionFixture;
using test::ProtectionPanelWorld;
using Status = ProtectionLegStatus;

QString qs(const char* text) { return QString::fromUtf8(text); }

std::vector<QString> items(const QComboBox* box) {
    std::vector<QString> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i));
    return out;
}

TEST(ProtectionPanelVenueStates, OriginalsWithoutAUsableTriggerNeverReachThePickers) {
    ProtectionPanelWorld f;
    OpenOrder noTrigger = test::ethProtection(12, true, "3300");
    noTrigger.triggerPx.reset();
    OpenOrder zeroTrigger = test::ethProtection(13, false, "2700");
    zeroTrigger.triggerPx = "0";
    OpenOrder blankTrigger = test::ethProtection(15, false, "2700");
    blankTrigger.triggerPx = "";
    f.p.openOrders({noTrigger, zeroTrigger, blankTrigger, test::ethProtection(11, true, "3300"),
                    test::ethProtection(14, false, "2650")});
    f.preparePosition("", "");
    ProtectionPanel* panel = f.open();
    ASSERT_NE(panel, nullptr);
    f.click(panel->modePicker()->secondButton());
    ASSERT_TRUE(f.s().modifying());

    std::vector<std::int64_t> listed;
    for (const OpenOrder& order : f.s().positionOrders()) listed.push_back(order.oid);
    EXPECT_EQ(listed, (std::vector<std::int64_t>{11, 14}));
    EXPECT_EQ(items(panel->takeProfitOriginals()), (std::vector<QString>{qs("Select take profit"), qs("#11 · 3300")}));
    EXPECT_EQ(items(panel->stopLossOriginals()), (std::vector<QString>{qs("Select stop loss"), qs("#14 · 2650")}));
}

TEST(ProtectionPanelVenueStates, KeptResultsAreReadBackOnlyWithTheirOwner) {
    const auto rows = std::vector<ProtectionResultRow>{
        ProtectionFixture::row(ProtectionRole::takeProfit, 1, Status::resting(21)),
        ProtectionFixture::row(ProtectionRole::stopLoss, 2, Status::resting(22))};
    const std::string valid = ProtectionRecord{test::kOwner, NetworkEnvironment::mainnet, "ETH", 0, rows}.encoded();
    JSONValue withoutOwner = JSONValue::parse(valid);
    JSONValue::Object members;
    for (const auto& [key, value] : withoutOwner.object()) {
        if (key != "owner") members.emplace_back(key, value);
    }
    struct Case {
        const char* name;
        std::string record;
        bool kept;
    };
    const std::vector<Case> cases{
        {"the owner", valid, true},
        {"no owner", JSONValue(members).write(), false},
        {"an empty owner", ProtectionRecord{"", NetworkEnvironment::mainnet, "ETH", 0, rows}.encoded(), false},
        {"an owner that is no address", ProtectionRecord{"0x12", NetworkEnvironment::mainnet, "ETH", 0, rows}.encoded(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectionFixture p;
        p.store->setString("funding.protection.pending.mainnet", c.record);
        p.make();
        EXPECT_EQ(p.s().results().empty(), !c.kept);
        EXPECT_EQ(p.s().hasResults(), p.s().resultOwner().has_value());
        if (c.kept) { EXPECT_EQ(p.s().resultOwner(), std::optional<std::string>(test::kOwner)); }
    }
}

} // namespace
} // namespace veltrane
