/*
 * Serves L4 order books over a TLS gRPC stream on the loopback address, either listed order by
 * order in the scenario or generated around a mid price. Each accepted call builds its own
 * CallBook, sends the whole book as its first message, then writes numbered blocks of changes at a
 * steady rate until the client leaves, a fault counter moves or the provider stops. Calls share
 * the options, which are only read once the server runs, the VenueFaults atomics, and the call
 * counter and stop flag, which the mutex guards. Stopping has to raise that flag and wake the
 * waiting calls before it shuts the server down.
 */
#include "tests/journeys/venue/VenueL4Provider.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/server_credentials.h>

#include "VeltraneCore/support/Decimal.h"
#include "l4_stream.grpc.pb.h"
#include "tests/support/ProcessLocale.h"

namespace veltrane::test {

namespace {

std::uint64_t wallClockMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string decimalText(double value, int decimals) {
    return test::plainNumber(value, decimals);
}

// A made-up but well-formed owner: "0x" and 40 hexadecimal digits, one of a few hundred wallets.
std::string userOf(std::uint64_t n) {
    // Exactly 2 + 8 + 32 characters and the terminating zero. Owners repeat every 397 numbers: 400
    // and 3 both give an address that starts 0x5a5a0003 and ends in 3.
    char buffer[43];
    std::snprintf(buffer, sizeof buffer, "0x%08llx%032llx", static_cast<unsigned long long>(0x5a5a0000u + n % 397),
                  static_cast<unsigned long long>(n % 397));
    return buffer;
}

// Writes the order's whole state whatever the type, so a removal still carries the price and size
// the order had. The message keeps its own copies, so the order may change or go once this
// returns.
void addDiff(L4BookUpdatesUpdate& block, L4OrderDiffType type, const std::string& coin, const VenueL4Order& order) {
    L4OrderDiff* diff = block.add_diffs();
    diff->set_diff_type(type);
    diff->set_coin(coin);
    diff->set_oid(order.oid);
    diff->set_user(order.user);
    diff->set_side(order.side);
    diff->set_px(order.px);
    diff->set_sz(order.sz);
}

// One coin's book on one call: the orders the venue holds, and the changes that keep it moving.
class CallBook {
public:
    CallBook(const std::string& coin, std::vector<VenueL4Order> orders, std::uint64_t seed)
        : coin_(coin), random_(seed) {
        for (VenueL4Order& order : orders) {
            // Keeps the next id above every id in the book, so an order that changes() adds can't
            // reuse one. It is read before the order is moved away.
            nextOID_ = std::max(nextOID_, order.oid + 1);
            add(std::move(order));
        }
        // The best prices are taken once, from the opening book, and stay fixed for the call even
        // when the order at the best price is removed. A side with no orders keeps 0, which is
        // never used: a replacement takes the side of an order that was there.
        if (!orders_.empty()) {
            double bestBid = 0;
            double bestAsk = 0;
            for (const VenueL4Order& order : orders_) {
                const double px = Decimal::parse(order.px).value_or(Decimal()).toDouble();
                if (order.side == "B") bestBid = std::max(bestBid, px);
                if (order.side == "A") bestAsk = bestAsk == 0 ? px : std::min(bestAsk, px);
            }
            bestBid_ = bestBid;
            bestAsk_ = bestAsk;
        }
    }

    void snapshot(L4BookUpdatesUpdate& block) const {
        block.set_snapshot(true);
        for (const VenueL4Order& order : orders_) addDiff(block, L4_ORDER_DIFF_TYPE_NEW, coin_, order);
    }

    // `count` changes, applied in order: size updates, and when the book churns, removals each with a
    // new order on the same side in equal numbers, so that the book keeps its size. New orders rest
    // behind the best prices, so the book stays uncrossed.
    void changes(L4BookUpdatesUpdate& block, int count, bool churn) {
        for (int i = 0; i < count && !orders_.empty(); ++i) {
            const std::size_t at = static_cast<std::size_t>(random_() % orders_.size());
            // About one change in four becomes a removal with its replacement, so a block can hold
            // up to twice `count` diffs. Without churn only sizes change, and the ids and prices
            // of a listed book last for the whole call.
            if (churn && random_() % 4 == 0) {
                // A copy, because remove() puts another order in this slot while the side is still
                // needed for the replacement.
                VenueL4Order gone = orders_[at];
                addDiff(block, L4_ORDER_DIFF_TYPE_REMOVE, coin_, gone);
                remove(at);
                VenueL4Order fresh = gone;
                fresh.oid = nextOID_++;
                fresh.user = userOf(fresh.oid);
                const double step = static_cast<double>(1 + random_() % 40);
                // With a best bid of 99 and a step of 1 to 40, a new bid rests between 59 and 98,
                // so it never reaches the best price.
                fresh.px = decimalText(gone.side == "B" ? bestBid_ - step : bestAsk_ + step, 0);
                fresh.sz = sizeText();
                addDiff(block, L4_ORDER_DIFF_TYPE_NEW, coin_, fresh);
                add(std::move(fresh));
                continue;
            }
            VenueL4Order& order = orders_[at];
            order.sz = sizeText();
            addDiff(block, L4_ORDER_DIFF_TYPE_UPDATE, coin_, order);
        }
    }

private:
    // From 0.001 to 5.000, never zero, so an update can't be taken for an order that has gone.
    std::string sizeText() { return decimalText(0.001 * static_cast<double>(1 + random_() % 5000), 3); }

    void add(VenueL4Order order) {
        positions_[order.oid] = orders_.size();
        orders_.push_back(std::move(order));
    }

    // Fills the gap with the last order instead of shifting the rest, so the order of orders_
    // means nothing. The id is erased first, while the slot still holds the order being removed.
    void remove(std::size_t at) {
        positions_.erase(orders_[at].oid);
        if (at + 1 != orders_.size()) {
            orders_[at] = std::move(orders_.back());
            positions_[orders_[at].oid] = at;
        }
        orders_.pop_back();
    }

    std::string coin_;
    std::mt19937_64 random_;
    std::vector<VenueL4Order> orders_;
    std::unordered_map<std::uint64_t, std::size_t> positions_;
    std::uint64_t nextOID_ = 1;
    double bestBid_ = 0;
    double bestAsk_ = 0;
};

// Five orders a side share each price level, one unit apart: a mid of 100.7 puts the first five
// bids at 99 and the first five asks at 101. Nothing here is random, so every call for a coin
// opens with the same book.
std::vector<VenueL4Order> generatedBook(double mid, int perSide) {
    std::vector<VenueL4Order> orders;
    std::uint64_t oid = 1;
    for (int i = 0; i < perSide; ++i) {
        const int level = 1 + i / 5;
        for (const char* side : {"B", "A"}) {
            VenueL4Order order;
            order.oid = oid++;
            order.user = userOf(order.oid);
            order.side = side;
            const double px = std::floor(mid) + (order.side == "B" ? -level : level);
            order.px = decimalText(px, 0);
            order.sz = decimalText(0.001 * static_cast<double>(1 + (order.oid * 37) % 5000), 3);
            orders.push_back(std::move(order));
        }
    }
    return orders;
}

} // namespace

// gRPC runs these calls on its own threads, several at once. `faults` is a reference, so its owner
// must keep it alive as long as this object.
struct VenueL4Provider::Impl final : public OrderBookStreaming::Service {
    VenueL4Options options;
    VenueLogWriter log;
    VenueFaults& faults;
    std::unique_ptr<grpc::Server> server;

    std::mutex mutex;
    std::condition_variable woken;
    bool stopping = false;
    std::uint64_t calls = 0;

    Impl(VenueL4Options o, VenueLogWriter l, VenueFaults& f) : options(std::move(o)), log(std::move(l)), faults(f) {}

    grpc::Status StreamL4BookUpdates(grpc::ServerContext* context, const L4BookUpdatesRequest* request,
                                     grpc::ServerWriter<L4BookUpdatesUpdate>* writer) override {
        // The log says whether the call carried a token and which coins it asked for; never the token.
        JSONValue::Array coins;
        for (const std::string& coin : request->coins()) coins.emplace_back(coin);
        const auto token = context->client_metadata().find("x-token");
        JSONValue::Object body;
        body.emplace_back("coins", JSONValue(std::move(coins)));
        body.emplace_back("token", JSONValue(token != context->client_metadata().end() && token->second.size() > 0));
        const std::string host = options.hosts.empty() ? std::string() : options.hosts.front();
        // Logged before any check, so refused calls are recorded too.
        log("GRPC", "/veltrane.OrderBookStreaming/StreamL4BookUpdates", host, JSONValue(std::move(body)).write());

        if (faults.providerRefusing) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the provider is away");
        if (request->coins_size() != 1) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "one coin");
        const std::string coin = request->coins(0);
        std::vector<VenueL4Order> orders;
        bool churn = false;
        if (const auto found = options.books.find(coin); found != options.books.end()) {
            orders = found->second;
        } else if (const auto made = options.generated.find(coin); made != options.generated.end()) {
            orders = generatedBook(made->second.first, made->second.second);
            churn = true;
        } else {
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such coin");
        }
        std::uint64_t seed = 0;
        {
            // The n-th accepted call gets seed n, so its changes follow the same random sequence
            // from one run to the next.
            std::lock_guard lock(mutex);
            seed = ++calls;
        }
        CallBook book(coin, std::move(orders), seed);
        // Remembered before the snapshot goes out, so a drop during that write still ends this
        // call. Comparing counters lets every open call notice the same signal without anyone
        // resetting it.
        const unsigned drops = faults.drops;
        const unsigned providerDrops = faults.providerDrops;
        std::uint64_t height = 1'000'000 + wallClockMilliseconds() / 100;

        L4BookUpdatesUpdate first;
        first.set_height(height);
        book.snapshot(first);
        first.set_time(wallClockMilliseconds());
        if (!writer->Write(first)) return grpc::Status::CANCELLED;

        // 4 blocks a second give 250,000,000 ns. venueL4Options() rejects a rate of zero or less,
        // which would break this division.
        const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / options.blocksPerSecond));
        auto next = std::chrono::steady_clock::now() + interval;
        for (;;) {
            {
                // The lock is held only for the wait, not for the write below, so a slow reader
                // can't block stop() or other calls. Fault signals don't wake this wait: a drop
                // takes effect when the next block is due.
                std::unique_lock lock(mutex);
                woken.wait_until(lock, next, [&] { return stopping; });
                if (stopping) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the venue stops");
            }
            if (context->IsCancelled()) return grpc::Status::CANCELLED;
            if (faults.drops != drops || faults.providerDrops != providerDrops) {
                return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the venue dropped the stream");
            }
            L4BookUpdatesUpdate block;
            block.set_height(++height);
            book.changes(block, options.changesPerBlock, churn);
            // Stamped as it leaves: the block's time is the wall-clock millisecond of its write.
            block.set_time(wallClockMilliseconds());
            if (!writer->Write(block)) return grpc::Status::CANCELLED;
            // Counted from the previous due time and not from now, so the time spent writing
            // doesn't lower the rate.
            next += interval;
            const auto now = std::chrono::steady_clock::now();
            // A venue that fell behind (a slow reader) does not burst to catch up.
            if (next < now) next = now;
        }
    }
};

VenueL4Provider::VenueL4Provider(const TestCertificateAuthority& authority, VenueL4Options options, VenueLogWriter log,
                                 VenueFaults& faults)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(log), faults)) {
    // Reads the hosts from impl_, since the `options` parameter has already been moved from.
    const TestCertificate certificate = authority.issue(impl_->options.hosts, {"127.0.0.1"});
    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back({certificate.privateKeyPEM, certificate.certificatePEM});
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:10000", grpc::SslServerCredentials(tls), &port);
    // A snapshot is a single message, so a whole book has to fit within this limit.
    builder.SetMaxSendMessageSize(64 * 1024 * 1024);
    builder.RegisterService(impl_.get());
    impl_->server = builder.BuildAndStart();
    // A failed bind shows as a null server or as a port left at 0.
    if (!impl_->server || port != 10000) throw std::runtime_error("the provider stream cannot listen on 127.0.0.1:10000");
}

VenueL4Provider::~VenueL4Provider() { stop(); }

// Can be called again: once the server is gone, a later call, such as the destructor's, returns
// early.
void VenueL4Provider::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping && !impl_->server) return;
        // Set under the mutex so that a call about to wait can't miss the notification.
        impl_->stopping = true;
    }
    impl_->woken.notify_all();
    if (impl_->server) {
        // Waiting calls have been woken and end by themselves. One stuck in a write to a slow
        // reader is cancelled after two seconds, so Wait() can return.
        impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
        impl_->server->Wait();
        impl_->server.reset();
    }
}

// An array lists a book's orders one by one, and anything else is read as a mid and a number of
// orders per side. Missing fields become empty or 0, so a generated coin without "ordersPerSide"
// is still served, with an empty snapshot and empty blocks.
VenueL4Options venueL4Options(const JSONValue& section) {
    VenueL4Options options;
    for (const JSONValue& host : section["hosts"].array()) options.hosts.emplace_back(host.string().value_or(""));
    for (const auto& [coin, book] : section["books"].object()) {
        if (book.kind() == JSONValue::Kind::array) {
            std::vector<VenueL4Order>& orders = options.books[std::string(coin)];
            for (const JSONValue& entry : book.array()) {
                VenueL4Order order;
                order.oid = static_cast<std::uint64_t>(entry["oid"].int64().value_or(0));
                order.user = std::string(entry["user"].string().value_or(""));
                order.side = std::string(entry["side"].string().value_or(""));
                order.px = std::string(entry["px"].string().value_or(""));
                order.sz = std::string(entry["sz"].string().value_or(""));
                orders.push_back(std::move(order));
            }
        } else {
            options.generated[std::string(coin)] = {book["mid"].double_().value_or(0),
                                       static_cast<int>(book["ordersPerSide"].int64().value_or(0))};
        }
    }
    options.blocksPerSecond = section["blocksPerSecond"].double_().value_or(1);
    options.changesPerBlock = static_cast<int>(section["changesPerBlock"].int64().value_or(1));
    // Written as a negation so that NaN is rejected as well.
    if (!(options.blocksPerSecond > 0)) throw std::runtime_error("the provider's blocksPerSecond must be above 0");
    return options;
}

} // namespace veltrane::test
