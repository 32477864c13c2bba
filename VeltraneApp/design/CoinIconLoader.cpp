#include "VeltraneApp/design/CoinIconLoader.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QCache>
#include <QString>

#include "VeltraneApp/design/BrandIconResources.h"
#include "VeltraneApp/design/SVGLogoWorker.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/design/CoinIconBackoff.h"
#include "VeltraneCore/design/CoinIconRules.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/Unicode.h"

namespace veltrane {
namespace {

std::string& sharedBaseAddress() {
    static std::string address{kDefaultCoinLogoBaseAddress};
    return address;
}

QString cacheKey(const std::string& symbol) { return QString::fromStdString(symbol); }

} // namespace

struct CoinIconLoader::State {
    struct Pending {
        std::vector<OneShot<SVGLogo>> waiters;
    };

    State(boost::asio::any_io_executor e, HTTPTransport t, std::string base, std::shared_ptr<Clock> c);

    SVGLogo cached(const QString& key);
    void store(const QString& key, SVGLogo logo);
    // A download has ended: it leaves `pending`, its result is cached or its failure recorded, and
    // everyone waiting for it gets the result.
    void finish(const std::string& symbol, SVGLogo logo);

    boost::asio::any_io_executor executor;
    HTTPTransport transport;
    std::string baseAddress;
    std::shared_ptr<Clock> clock;
    QCache<QString, SVGLogo> cache;
    std::map<std::string, std::shared_ptr<Pending>> pending;
    CoinIconBackoff backoff;
};

CoinIconLoader::State::State(boost::asio::any_io_executor e, HTTPTransport t, std::string base,
                             std::shared_ptr<Clock> c)
    : executor(std::move(e)),
      transport(std::move(t)),
      baseAddress(std::move(base)),
      clock(std::move(c)),
      cache(kCacheCount),
      backoff(clock) {}

SVGLogo CoinIconLoader::State::cached(const QString& key) {
    const SVGLogo* found = cache.object(key);
    return found ? *found : nullptr;
}

void CoinIconLoader::State::store(const QString& key, SVGLogo logo) {
    cache.insert(key, new SVGLogo(std::move(logo)), 1);
}

void CoinIconLoader::State::finish(const std::string& symbol, SVGLogo logo) {
    std::shared_ptr<Pending> ended;
    if (auto found = pending.find(symbol); found != pending.end()) {
        ended = std::move(found->second);
        pending.erase(found);
    }
    if (logo) {
        store(cacheKey(symbol), logo);
        backoff.recordSuccess(symbol);
    } else {
        backoff.recordFailure(symbol);
    }
    if (ended) {
        for (auto& waiter : ended->waiters) {
            waiter.complete(logo);
        }
    }
}

CoinIconLoader::CoinIconLoader(boost::asio::any_io_executor mainExecutor, HTTPTransport transport,
                               std::string baseAddress, std::shared_ptr<Clock> clock)
    : state_(std::make_shared<State>(std::move(mainExecutor), std::move(transport), std::move(baseAddress),
                                     std::move(clock))) {}

// Downloads still running keep the state alive until they end; their results then go nowhere.
CoinIconLoader::~CoinIconLoader() = default;

void CoinIconLoader::configureShared(const SettingsStore& settings) {
    sharedBaseAddress() = coinLogoBaseAddress(settings);
}

SVGLogo CoinIconLoader::cached(const std::string& symbol) const { return state_->cached(cacheKey(symbol)); }

const boost::asio::any_io_executor& CoinIconLoader::executor() const { return state_->executor; }

std::size_t CoinIconLoader::pendingCount() const { return state_->pending.size(); }

SVGLogo CoinIconLoader::immediateImage(const std::string& symbol) {
    if (!isValidCoinIconSymbol(symbol)) {
        return nullptr;
    }
    const QString key = cacheKey(symbol);
    if (SVGLogo found = state_->cached(key)) {
        return found;
    }
    if (uppercasedFull(symbol) == "USDC") {
        // Never downloaded: the application's own logo, cached under the text asked for. A missing
        // or broken resource leaves nothing cached or recorded.
        const auto data = BrandIconResources::data(QStringLiteral("usdc"));
        SVGLogo logo = data ? decodeSVGLogo(*data, kCoinLogoByteLimit, true) : nullptr;
        if (logo) {
            state_->store(key, logo);
        }
        return logo;
    }
    return nullptr;
}

Task<SVGLogo> CoinIconLoader::image(std::string symbol) {
    if (!isValidCoinIconSymbol(symbol)) {
        co_return nullptr;
    }
    if (SVGLogo found = immediateImage(symbol)) {
        co_return found;
    }
    if (uppercasedFull(symbol) == "USDC") {
        co_return nullptr;
    }
    const std::shared_ptr<State> state = state_;
    std::shared_ptr<State::Pending> running;
    if (auto found = state->pending.find(symbol); found != state->pending.end()) {
        running = found->second;
    } else {
        if (state->backoff.isWaiting(symbol)) {
            co_return nullptr;
        }
        running = std::make_shared<State::Pending>();
        state->pending.emplace(symbol, running);
        // Owned by no view: a download outlives the icon that asked first, so its result is still
        // cached (or its failure recorded) when that icon has gone.
        TaskHandle::spawn(state->executor, [state, symbol, address = coinLogoAddress(state->baseAddress, symbol)]()
                                               -> Task<void> {
            SVGLogo logo;
            try {
                auto transfer = state->transport.get(address, "image/svg+xml", kCoinLogoByteLimit);
                std::string body = co_await std::move(transfer);
                // Read on the logo worker: a document within the limit may still take a while.
                auto decoding = SVGLogoWorker::decode(QByteArray::fromStdString(body), kCoinLogoByteLimit);
                logo = co_await std::move(decoding);
            } catch (...) {
                // Any failure (network, status, size) is the same for a logo: none, and a rest.
                logo = nullptr;
            }
            state->finish(symbol, std::move(logo));
        });
    }
    running->waiters.emplace_back();
    auto waiting = running->waiters.back().wait();
    co_return co_await std::move(waiting);
}

CoinIconLoader& CoinIconLoader::shared() {
    // Lives for the process: downloads may still be running when the last icon goes.
    static CoinIconLoader* loader =
        new CoinIconLoader(MainExecutor::main(), HTTPTransport(), sharedBaseAddress(), Clock::system());
    return *loader;
}

} // namespace veltrane
