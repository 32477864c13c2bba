// The account menu's expiries from the real trading session service: an authorization saved in a real
// Secret Service (private bus, throwaway keyring) and the data folder, and the registration lookup that
// opening the menu starts against a loopback venue.

#include <QLabel>

#include "VeltraneApp/wallet/AccountMenu.h"
#include "VeltraneApp/wallet/AccountWalletRow.h"
#include "tests/app/TradingSessionFixture.h"
#include "tests/app/WalletServiceFixture.h"

namespace veltrane {
namespace {

using test::kDay;

AccountMenu::Expiries sessionExpiries(TradingSessionService& session) {
    return AccountMenu::Expiries{[&session](std::string_view owner) { return session.expiry(owner); },
                                 [&session]() -> Task<void> { co_await session.refreshWalletExpiries(); }, &session};
}

TEST(AccountMenuSession, OpeningRefreshesTheExpiriesFromTheVenue) {
    test::TradingSessionFixture s;
    ASSERT_TRUE(s.keyringReady);
    const auto recovery = s.saveRecord(test::kOwner, test::kChain, kDay);
    s.makePersistence()->checkpoint(recovery, true);
    auto& session = s.make();
    session.refreshSavedAuthorizations();

    test::WalletServiceFixture w;
    w.make();
    ASSERT_TRUE(w.service->addWatchOnlyAccount(test::kOwner, NetworkEnvironment::mainnet));
    w.settle();

    AccountMenu::Environment environment;
    environment.main = s.loop.executor();
    environment.clock = s.clock;
    AccountMenu menu(w.service.get(), sessionExpiries(session), true, true, AccountMenu::Actions{}, environment);
    ASSERT_EQ(menu.rows().size(), 1u);
    EXPECT_EQ(menu.rows()[0]->expiryLabel()->text(), QStringLiteral("Expires in 1d"));

    // The venue no longer lists the agent: once the menu's refresh has asked, the row has no authorization.
    s.list(test::kOwner, {});
    menu.show();
    ASSERT_TRUE(s.loop.runUntil([&] { return menu.refreshTask().isFinished(); }));
    EXPECT_EQ(s.lookups(test::kOwner), 1u);
    s.frames.flush();
    ASSERT_EQ(menu.rows().size(), 1u);
    EXPECT_EQ(menu.rows()[0]->expiryLabel()->text(), QStringLiteral("Not authorized"));
    menu.hide();
}

} // namespace
} // namespace veltrane
