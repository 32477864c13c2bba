#pragma once

// Coin logos from the venue's web app ("<base>/coins/<symbol>.svg"), fetched once per coin and kept in
// memory. Never two downloads for one coin at a time (later askers wait for the running one), a minute
// of rest for a coin whose download failed, and USDC's logo from the application's own resources
// without any request. Used on the main thread only: the one network transfer runs inside the
// transport and a downloaded document is decoded on the logo worker (SVGLogoWorker.h); everything else
// (cache, pending downloads, back-off) is touched only on the main thread, so the check for a running
// download and its recording happen without a suspension between them. USDC's small logo of the
// application's own is decoded at once, where it is asked for.

#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/SVGLogo.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

namespace veltrane {

class Clock;
class SettingsStore;

class CoinIconLoader {
public:
    static constexpr int kCacheCount = 128;

    // `mainExecutor` runs the main thread's tasks (the downloads run there between transfers);
    // `baseAddress` is the venue web app's address, e.g. "https://app.veltrane.xyz".
    CoinIconLoader(boost::asio::any_io_executor mainExecutor, HTTPTransport transport, std::string baseAddress,
                   std::shared_ptr<Clock> clock);
    ~CoinIconLoader();

    CoinIconLoader(const CoinIconLoader&) = delete;
    CoinIconLoader& operator=(const CoinIconLoader&) = delete;

    // The application's loader, made on first use: the main thread's executor, the process-wide
    // transport, the base address configureShared() read (the default without it), the system clock.
    static CoinIconLoader& shared();
    // Reads the venue web app's base address for shared() from the settings; called at start-up,
    // before the first shared().
    static void configureShared(const SettingsStore& settings);

    // The coin's logo, or none (no logo to be had now). Never fails; ends with CancellationError only
    // when the asking task is cancelled, which never cancels a download others may share.
    Task<SVGLogo> image(std::string symbol);

    // What image() answers without waiting: the cached logo, or USDC's logo from the resources (then
    // cached); none for an invalid symbol and for everything that would need a download. A view shows
    // this at once instead of a placeholder for one frame.
    SVGLogo immediateImage(const std::string& symbol);

    const boost::asio::any_io_executor& executor() const;

    // For tests and diagnostics: the cached logo of a symbol (none when not cached), and the number
    // of downloads running.
    SVGLogo cached(const std::string& symbol) const;
    std::size_t pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace veltrane
