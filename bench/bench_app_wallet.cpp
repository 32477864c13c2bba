// The wallet views' costs: encoding a 300-character WalletConnect pairing link as a QR code and painting
// it (target under 3 ms), and building and laying out the account menu with 20 accounts (target under
// 5 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <boost/asio/io_context.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/AccountMenu.h"
#include "VeltraneApp/wallet/PairingQRView.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/wallet/WalletAccountStore.h"
#include "bench/OffscreenApplication.h"

namespace {

using namespace veltrane;

// Two independent measurements share the offscreen application. The first turns a fixed link into
// a matrix and paints it into an image at twice the pixel density, with both steps timed. The
// second fills a wallet service with watch-only accounts once, then builds, lays out and destroys
// a menu over it in each iteration, without showing it.
std::string pairingLink() {
    std::string link = "wc:" + std::string(64, 'a') + "@2?relay-protocol=irn&symKey=" + std::string(64, 'b') +
                       "&expiryTimestamp=1700000300&methods=%5Bwc_sessionPropose%5D%2C%5Bwc_authRequest%5D";
    while (link.size() < 300) link += 'c';
    // The fixed parts come to 242 characters, so the loop adds 58; the cut matters only if those
    // parts grow past 300.
    link.resize(300);
    return link;
}

void QRCodeOfAPairingLink(benchmark::State& state) {
    bench::offscreenApplication();
    const std::string link = pairingLink();
    // Twice the side in pixels, paired with the ratio of 2 below, so painting still uses kSide as
    // its logical size.
    QImage image(qRound(PairingQRView::kSide * 2), qRound(PairingQRView::kSide * 2), QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        const PairingQRMatrix matrix = PairingQRView::encode(link);
        QPainter painter(&image);
        PairingQRView::paint(painter, QRectF(0, 0, PairingQRView::kSide, PairingQRView::kSide), matrix);
        // Ends painting before the pixels are read and before the next iteration opens a painter
        // on the same image.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(QRCodeOfAPairingLink)->Unit(benchmark::kMicrosecond);

// The executor and the frames are declared before the wallet, so they outlive it. Nothing runs the
// idle loop, so work posted to it stays queued and out of the timings.
struct TwentyAccounts {
    boost::asio::io_context idle;
    FrameChanges frames;
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::unique_ptr<WalletService> wallet;

    TwentyAccounts() {
        bench::offscreenApplication();
        WalletService::Options options;
        options.main = idle.get_executor();
        options.frames = &frames;
        options.clock = std::make_shared<ManualClock>();
        options.projectID = std::string();
        wallet = std::make_unique<WalletService>(nullptr, settings, defaultWalletConnectProviderFactory(),
                                                 std::move(options));
        // Set up for the same network the accounts are then added to.
        wallet->configureAccounts(NetworkEnvironment::mainnet);
        for (int i = 0; i < 20; ++i) {
            // Twenty distinct addresses: the account's number in the last two digits.
            std::string address = "0x" + std::string(38, 'a');
            // Account 0 ends in 00, 17 in 11 and 19 in 13. With the 38 fixed digits this makes 40,
            // and no two accounts share an address.
            address += "0123456789abcdef"[i / 16];
            address += "0123456789abcdef"[i % 16];
            wallet->addWatchOnlyAccount(address, NetworkEnvironment::mainnet);
        }
    }
};

void AccountMenuWithTwentyRows(benchmark::State& state) {
    TwentyAccounts accounts;
    const auto clock = std::make_shared<ManualClock>();
    // Guards the row count the result stands for: if an account was refused or merged, the run
    // reports an error instead of timing a shorter menu.
    if (accounts.wallet->accountWallets().size() != 20) state.SkipWithError("the accounts did not load");
    for (auto _ : state) {
        // Rebuilt in each iteration because the menu takes it by move.
        AccountMenu::Environment environment;
        environment.main = accounts.idle.get_executor();
        environment.clock = clock;
        AccountMenu menu(accounts.wallet.get(), std::nullopt, true, true, AccountMenu::Actions{[] {}, [] {}},
                         std::move(environment));
        // The menu is not shown, so its layout is forced here; adjustSize then fits the menu to
        // it, and the height read below depends on both.
        menu.layout()->activate();
        menu.adjustSize();
        benchmark::DoNotOptimize(menu.height());
    }
}
BENCHMARK(AccountMenuWithTwentyRows)->Unit(benchmark::kMicrosecond);

} // namespace
