/*
 * Checks the provider's individual-order feed by running a fixed number of connections one after
 * another and reporting what each delivered. `run` loads the credential, then gives each round its
 * own sampler, which owns a new engine and stream; `sample` races the feed against the deadline
 * while every delivered block goes through `observe` into that engine. Control travels largely by
 * exceptions: a finished round throws its way out of the feed, a refused block does the same, and
 * `classify` turns whatever arrives into one `Failure`. `finish` must follow `sample`, since it
 * reads the engine's last state and closes the stream. The rest of the code turns rounds and
 * failures into JSON and most of them back again.
 */
#include "VeltraneCore/marketdata/L4MarketDataProbe.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <utility>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/EnumJSON.h"
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskGroup.h"

namespace veltrane {

using Failure = L4MarketDataProbe::Failure;

namespace {

// The list that `parseL4MarketDataProbeFailure` searches. A case added to the enum but not here
// would still be written by `rawValue`, yet its text could not be read back, so the two have to
// change together.
constexpr std::array kFailures = {
    Failure::invalidArguments,     Failure::unavailablePlatform, Failure::invalidSettings,
    Failure::missingProfile,       Failure::marketUnavailable,   Failure::reportWriteFailed,
    Failure::credentialsUnavailable, Failure::keychainUnavailable, Failure::authenticationFailed,
    Failure::permissionDenied,     Failure::providerCapacity,    Failure::deadline,
    Failure::streamEnded,          Failure::transportFailure,    Failure::invalidBook,
    Failure::qualityRejected,      Failure::cancelled};

// Ends a round's feed once the round is complete; never reaches a report.
class L4ProbeSampleComplete final : public Error {
public:
    L4ProbeSampleComplete() : Error("The probe round is complete") {}
};

// Counts of a JSON form: integers that are not negative (a count beyond the signed range arrives as a
// whole number).
std::uint64_t unsignedValue(const JSONValue& value, std::string_view key) {
    // The integer reading goes first because it is exact, while a double cannot hold every whole
    // number above 2^53. A negative integer gets no result from either branch and ends in the
    // throw.
    if (const auto integer = json::integerValue(value); integer && *integer >= 0) {
        return static_cast<std::uint64_t>(*integer);
    }
    if (value.kind() == JSONValue::Kind::number) {
        const double number = *value.double_();
        // The upper bound is 2^64 and is exclusive, because converting a double of 2^64 or more to
        // a 64-bit integer is undefined. So 2^63 passes, while 2^64, 1.5 and -1 are refused; NaN
        // fails the first comparison.
        if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number) {
            return static_cast<std::uint64_t>(number);
        }
    }
    throw JSONError::typeMismatch("an unsigned integer for \"" + std::string(key) + "\"", value);
}

std::uint64_t requireUnsigned(const JSONValue& object, std::string_view key) {
    return unsignedValue(json::requireMember(object, key), key);
}

// Gives nothing for a null member but still throws for one of another kind, such as a text. The
// writers leave an absent value's key out, so this relies on `object[key]` yielding a null value
// for a key that is not there.
std::optional<std::uint64_t> optionalUnsigned(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    if (member.isNull()) return std::nullopt;
    return unsignedValue(member, key);
}

// An absent value writes no key at all instead of a null, which is how the JSON tells "not known"
// from 0 or false.
template <class T>
void setOptional(json::ObjectBuilder& builder, std::string key, const std::optional<T>& value) {
    if (value) builder.set(std::move(key), JSONValue(*value));
}

// The same rule for values that are records with a `toJSON` of their own.
template <class T>
void setOptionalRecord(json::ObjectBuilder& builder, std::string key, const std::optional<T>& value) {
    if (value) builder.set(std::move(key), value->toJSON());
}

std::optional<std::int64_t> bookTime(const std::optional<PreparedMarketBook>& book) {
    if (!book) return std::nullopt;
    return book->book.time;
}

// Howard Hinnant's civil-from-days: the proleptic Gregorian date of days since 1970-01-01.
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept {
    // Moves day 0 to 0000-03-01, so that a leap day falls at the end of the counted year. For
    // 1970-01-01, days 0 becomes 719468: era 4, day of era 135080, year of era 369, day of year
    // 306, month index 10. That gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative count is
    // lowered by 146096 first to round down: day -1 belongs to era -1 with day of era 146096,
    // which keeps `doe` from going negative.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February. They belong to the next
    // civil year, hence the extra 1 on `year` when `month` is at most 2.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// One round: its own engine and stream, the counters of the blocks the engine accepted, the latest
// prepared book and what is known of a refused block. Serialised on its strand; re-entrant at the
// engine's hop, where a second delivery is refused.
class L4ProbeSampler final : public Actor, public std::enable_shared_from_this<L4ProbeSampler> {
public:
    // A factory, because opening the stream has to be awaited and a constructor cannot do that.
    // The engine is new for every sampler, so no book, counter or latency figure carries over from
    // an earlier round; an error from `open` leaves no sampler behind.
    static Task<std::shared_ptr<L4ProbeSampler>> make(MarketDataSubscription subscription, std::int64_t target,
                                                      std::shared_ptr<Clock> clock,
                                                      boost::asio::any_io_executor executor) {
        auto engine = std::make_shared<L4MarketDataEngine>(
            L4MarketDataStreams::kMaximumStreams, L4MarketDataStreams::kMaximumOrders,
            L4MarketDataStreams::kMaximumChanges, MarketDataQuality::kEnginePolicy, std::move(clock), executor);
        auto opening = engine->open(std::move(subscription));
        L4MarketDataStreamHandle stream = co_await std::move(opening);
        co_return std::make_shared<L4ProbeSampler>(std::move(engine), std::move(stream), target, executor);
    }

    // `target` is the number of delta blocks wanted after the latest snapshot. The object has to
    // be held by a `shared_ptr`, as `make` does, because its public operations call
    // `shared_from_this`.
    L4ProbeSampler(std::shared_ptr<L4MarketDataEngine> engine, L4MarketDataStreamHandle stream, std::int64_t target,
                   const boost::asio::any_io_executor& executor)
        : Actor(executor), engine_(std::move(engine)), stream_(std::move(stream)), target_(target) {}

    // Takes one block from the feed's callback onto the strand. `self` keeps the sampler alive
    // until the work is done, and whatever `observeOnStrand` throws passes through the await back
    // to the feed, which is how both completion and refusal end the stream.
    Task<void> observe(ReceivedL4MarketUpdate received) {
        auto self = shared_from_this();
        auto hop = isolated([self, received = std::move(received)]() mutable -> Task<void> {
            return self->observeOnStrand(std::move(received));
        });
        co_await std::move(hop);
    }

    // To be called after the feed has failed and before `finish`, which copies the record into the
    // round.
    Task<void> recordStreamError(std::exception_ptr error) {
        auto self = shared_from_this();
        auto hop = isolatedCall([self, error] { self->recordOnStrand(error); });
        co_await std::move(hop);
    }

    // Call it once, after the feed has ended: it closes the stream. `failure` is the outcome of
    // `sample`, absent when the round was completed.
    Task<L4MarketDataProbe::Round> finish(std::optional<Failure> failure) {
        auto self = shared_from_this();
        auto hop = isolated([self, failure]() { return self->finishOnStrand(failure); });
        co_return co_await std::move(hop);
    }

private:
    Task<void> observeOnStrand(ReceivedL4MarketUpdate received) {
        co_await throwIfCancelled();
        // Comes before any counting, so a block delivered after completion changes nothing and the
        // feed is told to end again.
        if (complete_) throw L4ProbeSampleComplete();
        // The strand is free for other work while the engine is awaited, so a second block could
        // otherwise be counted against a height and book that are about to change. A feed that
        // waits for its handler does not get here.
        if (observing_) throw L4MarketDataProbeFailure(Failure::invalidBook);
        observing_ = true;
        // Resets the flag on every way out, including the throws below. It is set up after the
        // check above, so a refused second delivery does not clear the flag of the one still
        // running.
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{observing_};

        // What the counters need, taken before the block goes to the engine.
        const L4BookUpdate& update = received.update;
        // `update` refers into `received`, whose block is moved away by the ingest call. These are
        // copies because the counters and the failure record need them afterwards.
        const std::uint64_t height = update.height();
        const std::int64_t time = update.time();
        const bool snapshot = update.snapshot();
        const auto changeCount = static_cast<std::int64_t>(update.changes().size());
        std::uint64_t inserted = 0;
        std::uint64_t updated = 0;
        std::uint64_t removed = 0;
        std::uint64_t zeroRemaining = 0;
        for (const L4OrderChange& change : update.changes()) {
            switch (change.kind()) {
            case L4OrderChange::Kind::new_: ++inserted; break;
            case L4OrderChange::Kind::update:
                ++updated;
                // Such a change counts in both totals, so `zeroRemaining` is a part of `updated`,
                // not an addition to it.
                if (change.order().size().isZero()) ++zeroRemaining;
                break;
            case L4OrderChange::Kind::remove: ++removed; break;
            }
        }

        std::optional<PreparedMarketBook> prepared;
        std::exception_ptr refused;
        try {
            auto ingesting = engine_->ingest(std::move(received.update), stream_, received.deliveredAt);
            prepared.emplace(co_await std::move(ingesting));
        } catch (...) {
            refused = std::current_exception();
        }
        // The members still describe the last accepted block here, since they are assigned further
        // down. With 100 accepted and 102 refused, the record says previous 100 and rejected 102,
        // and the counters stay as they were after 100.
        if (refused) {
            // The refused block counts nowhere; what is known of it replaces any earlier record.
            L4MarketDataProbe::ValidationFailure failure;
            // May be empty when the error is no book failure; the record is kept all the same,
            // unlike in `recordOnStrand`, because the block's height, time and size are known
            // here.
            failure.reason = l4BookFailureReason(refused);
            failure.previousHeight = lastHeight_;
            failure.rejectedHeight = height;
            failure.previousTime = bookTime(book_);
            failure.rejectedTime = time;
            failure.snapshot = snapshot;
            failure.changeCount = changeCount;
            validationFailure_ = failure;
            // Ends the feed. The same error then reaches `recordOnStrand`, which leaves this
            // fuller record alone.
            std::rethrow_exception(refused);
        }

        // From here on the engine has accepted the block, so the book, the heights and the
        // counters move on together without another suspension between them.
        book_ = std::move(prepared);
        if (!firstHeight_) firstHeight_ = height;
        lastHeight_ = height;
        // A new snapshot starts the count toward the target again, while the round's totals keep
        // running. A snapshot after 5 deltas leaves `deltas_` at 5 and `deltasSinceSnapshot_` at
        // 0.
        if (snapshot) {
            ++snapshots_;
            deltasSinceSnapshot_ = 0;
            changedSinceSnapshot_ = 0;
        } else {
            ++deltas_;
            ++deltasSinceSnapshot_;
            if (changeCount > 0) ++changedSinceSnapshot_;
        }
        inserted_ += inserted;
        updated_ += updated;
        removed_ += removed;
        zeroRemaining_ += zeroRemaining;
        // Deltas received before any snapshot do not finish a round, and neither do empty ones
        // alone. With a target of 3, a snapshot and three deltas of which one has changes complete
        // it at the third; if all three are empty, it goes on until a delta with changes arrives.
        if (snapshots_ >= 1 && deltasSinceSnapshot_ >= target_ && changedSinceSnapshot_ >= 1) {
            complete_ = true;
            // The completing block is already counted. Throwing from the handler is the way to
            // stop a feed that would otherwise keep streaming.
            throw L4ProbeSampleComplete();
        }
    }

    // Covers failures that did not come through `observeOnStrand`, such as a block the client
    // could not decode. The first record stands, and an error without a book failure reason, such
    // as a lost connection, leaves no record.
    void recordOnStrand(const std::exception_ptr& error) {
        if (validationFailure_) return;
        const auto reason = l4BookFailureReason(error);
        if (!reason) return;
        L4MarketDataProbe::ValidationFailure failure;
        failure.reason = reason;
        failure.previousHeight = lastHeight_;
        failure.previousTime = bookTime(book_);
        try {
            // Rethrown to get at the error's type, because an `exception_ptr` cannot be inspected
            // directly. Nothing leaves this block: the last handler takes everything else.
            std::rethrow_exception(error);
        } catch (const ProviderL4DecodingFailure& decoding) {
            failure.rejectedHeight = decoding.height();
            // The decoded time is unsigned and the record's is signed. A time above the signed
            // maximum is left absent instead of turning into a negative number.
            if (decoding.time() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                failure.rejectedTime = static_cast<std::int64_t>(decoding.time());
            }
            failure.snapshot = decoding.snapshot();
            // Describes the refused value by its field, kind and diff type; the value itself is
            // not copied into the report.
            failure.wire = L4MarketDataProbe::WireFailure{std::string(rawValue(decoding.field())),
                                                          std::string(rawValue(decoding.valueKind())),
                                                          decoding.diffType(), decoding.matchesRequestedCoin()};
        } catch (...) {
            // A book refusal: the reason and the last accepted block only.
        }
        validationFailure_ = failure;
    }

    // Status and latency are asked for before the close, because they are read from the stream
    // that the close gives up. The close also happens for a failed round.
    Task<L4MarketDataProbe::Round> finishOnStrand(std::optional<Failure> failure) {
        auto asking = engine_->status(stream_);
        const std::optional<L4MarketDataEngine::Status> status = co_await std::move(asking);
        auto measuring = engine_->latency(stream_);
        const std::optional<MarketDataLatency::Summary> latency = co_await std::move(measuring);
        auto closing = engine_->close(stream_);
        co_await std::move(closing);

        // Completion alone is not enough: the stream must still be open in the engine and its
        // stored quality must be live. The state is read without a time, so it is not aged here.
        const bool passed = !failure && complete_ && status && status->quality.state() == MarketDataQuality::State::live;
        L4MarketDataProbe::Round round;
        // The connection identifier comes from the last accepted book's stamp. A round in which no
        // block was accepted therefore has neither an identifier nor a book.
        if (book_) {
            round.connectionID = book_->provenance.stamp.connectionID();
            round.projectedBook = book_->book;
        }
        round.snapshots = snapshots_;
        round.deltaBatches = deltas_;
        round.deltasSinceSnapshot = deltasSinceSnapshot_;
        round.changedDeltasSinceSnapshot = changedSinceSnapshot_;
        round.insertedOrders = inserted_;
        round.updatedOrders = updated_;
        round.removedOrders = removed_;
        round.zeroRemainingUpdates = zeroRemaining_;
        round.firstHeight = firstHeight_;
        round.lastHeight = lastHeight_;
        round.orderCount = status ? status->orderCount : 0;
        round.priceLevelCount = status ? status->priceLevelCount : 0;
        round.processing = latency;
        round.passed = passed;
        // Gives every round that did not pass a failure, which `run` depends on to stop. A round
        // completed without an error whose quality is not live ends up here as `invalidBook`.
        if (!passed) round.failure = failure.value_or(Failure::invalidBook);
        round.validationFailure = validationFailure_;
        co_return round;
    }

    const std::shared_ptr<L4MarketDataEngine> engine_;
    const L4MarketDataStreamHandle stream_;
    const std::int64_t target_;
    // State, on the strand only.
    bool observing_ = false;
    // Set once and not taken back, so later deliveries stay refused.
    bool complete_ = false;
    std::uint64_t snapshots_ = 0;
    std::uint64_t deltas_ = 0;
    // These two start again at each snapshot and decide completion; the unsigned counters around
    // them run for the whole round.
    std::int64_t deltasSinceSnapshot_ = 0;
    std::int64_t changedSinceSnapshot_ = 0;
    std::uint64_t inserted_ = 0;
    std::uint64_t updated_ = 0;
    std::uint64_t removed_ = 0;
    std::uint64_t zeroRemaining_ = 0;
    // Absent until a block has been accepted, so the report can tell "no block" from height 0.
    std::optional<std::uint64_t> firstHeight_;
    std::optional<std::uint64_t> lastHeight_;
    std::optional<PreparedMarketBook> book_;
    std::optional<L4MarketDataProbe::ValidationFailure> validationFailure_;
};

// One connection: the feed against the deadline, the first to end deciding. The feed's own failure is
// recorded by the sampler and classified; a cancellation is left to the race, which makes it the
// deadline's when the deadline cancelled the feed.
Task<std::optional<Failure>> sample(std::string coin, ProviderL4Credential credential,
                                    std::shared_ptr<L4MarketDataFeed> feed, std::shared_ptr<L4ProbeSampler> sampler,
                                    Clock& clock, double seconds) {
    // `run` has already refused seconds that are not finite or lie outside the limits, which this
    // conversion to whole nanoseconds needs.
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    // Holds the feed and the sampler by shared ownership for as long as it exists. The captures
    // live in the lambda object and not in the coroutine's frame, so the lambda has to outlive the
    // task it returns.
    auto feedTask = [feed, sampler, coin = std::move(coin), credential]() -> Task<std::optional<Failure>> {
        std::exception_ptr error;
        bool complete = false;
        try {
            auto running = feed->run(coin, credential, [sampler](ReceivedL4MarketUpdate update) -> Task<void> {
                auto observing = sampler->observe(std::move(update));
                co_await std::move(observing);
            });
            // Four outcomes follow: the completion error means success, a normal return means the
            // stream ended too early, a cancellation is passed on, and any other error is recorded
            // and classified. They are sorted after the `try` because `co_await` is not allowed
            // inside a handler, and recording has to be awaited.
            co_await std::move(running);
        } catch (const L4ProbeSampleComplete&) {
            // Works because the feed lets its handler's error through unchanged. An error wrapped
            // in another type would land in the handler below and count as a failure.
            complete = true;
        } catch (...) {
            error = std::current_exception();
        }
        if (complete) co_return std::nullopt;
        if (!error) co_return Failure::streamEnded;
        if (isCancellation(error)) std::rethrow_exception(error);
        auto recording = sampler->recordStreamError(error);
        co_await std::move(recording);
        co_return L4MarketDataProbe::classify(error);
    };
    std::exception_ptr error;
    try {
        // The deadline arrives as a probe failure that already carries its case, so `classify`
        // hands back `deadline` as it is.
        auto racing = withTimeout(clock, limit, std::move(feedTask),
                                  [] { return L4MarketDataProbeFailure(Failure::deadline); });
        co_return co_await std::move(racing);
    } catch (...) {
        error = std::current_exception();
    }
    co_return L4MarketDataProbe::classify(error);
}

} // namespace

// The message is built from the case's text, for example "L4 probe: deadline".
L4MarketDataProbeFailure::L4MarketDataProbeFailure(Case c)
    : Error("L4 probe: " + std::string(rawValue(c))), case_(c) {}

// These texts are the JSON form of a failure. Renaming one changes the written reports and stops
// earlier ones from being read.
std::string_view rawValue(Failure failure) noexcept {
    switch (failure) {
    case Failure::invalidArguments: return "invalidArguments";
    case Failure::unavailablePlatform: return "unavailablePlatform";
    case Failure::invalidSettings: return "invalidSettings";
    case Failure::missingProfile: return "missingProfile";
    case Failure::marketUnavailable: return "marketUnavailable";
    case Failure::reportWriteFailed: return "reportWriteFailed";
    case Failure::credentialsUnavailable: return "credentialsUnavailable";
    case Failure::keychainUnavailable: return "keychainUnavailable";
    case Failure::authenticationFailed: return "authenticationFailed";
    case Failure::permissionDenied: return "permissionDenied";
    case Failure::providerCapacity: return "providerCapacity";
    case Failure::deadline: return "deadline";
    case Failure::streamEnded: return "streamEnded";
    case Failure::transportFailure: return "transportFailure";
    case Failure::invalidBook: return "invalidBook";
    case Failure::qualityRejected: return "qualityRejected";
    case Failure::cancelled: return "cancelled";
    }
    // Reached by a value outside the listed cases; the function has to return something because it
    // is `noexcept` and ends no other way.
    return "transportFailure";
}

// Compares the exact text, including case, and gives nothing for an unknown one.
std::optional<Failure> parseL4MarketDataProbeFailure(std::string_view text) noexcept {
    for (const Failure failure : kFailures) {
        if (rawValue(failure) == text) return failure;
    }
    return std::nullopt;
}

JSONValue toJSON(Failure failure) { return JSONValue(rawValue(failure)); }

// The `type_identity` argument holds no data. It picks this overload by type, since functions
// cannot be told apart by return type alone.
Failure fromJSON(const JSONValue& value, std::type_identity<Failure>) {
    return marketdata_detail::decodeEnumText(value, "the probe failure", parseL4MarketDataProbeFailure);
}

std::string internetDateTime(std::int64_t wallMilliseconds) {
    // Whole seconds, rounded down (also before 1970).
    std::int64_t seconds = wallMilliseconds / 1000;
    // Division truncates toward zero, so a time before 1970 with a remainder needs one second
    // less. For -1 ms, seconds go from 0 to -1, then the remainder becomes 86399 and the day -1,
    // giving 1969-12-31T23:59:59Z. After 1970 the milliseconds are simply dropped: 1999 gives
    // second 1.
    if (wallMilliseconds % 1000 < 0) --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t remainder = seconds % 86400;
    if (remainder < 0) {
        remainder += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month, day,
                  static_cast<long long>(remainder / 3600), static_cast<long long>(remainder / 60 % 60),
                  static_cast<long long>(remainder % 60));
    return text;
}

// Both ends of each range are accepted. `run` asks this before it touches the credentials.
bool L4MarketDataProbe::Options::acceptable() const noexcept {
    return deltaBatches >= kMinimumDeltaBatches && deltaBatches <= kMaximumDeltaBatches &&
           std::isfinite(secondsPerConnection) && secondsPerConnection >= kMinimumSeconds &&
           secondsPerConnection <= kMaximumSeconds;
}

L4MarketDataProbe::Options L4MarketDataProbe::Options::fromJSON(const JSONValue& value) {
    json::requireObject(value, "the probe options");
    const JSONValue& seconds = json::requireMember(value, "secondsPerConnection");
    // A text is turned away before `double_()` is asked, so "30" in quotes is refused however that
    // call would treat it. The ranges are not checked while reading; `run` does that and reports
    // `invalidArguments`.
    const auto number = seconds.kind() == JSONValue::Kind::string ? std::nullopt : seconds.double_();
    if (!number) throw JSONError::typeMismatch("a number for \"secondsPerConnection\"", seconds);
    return Options{json::requireInt64(value, "deltaBatches"), *number};
}

JSONValue L4MarketDataProbe::Options::toJSON() const {
    return JSONValue(JSONValue::Object{{"deltaBatches", JSONValue(deltaBatches)},
                                       {"secondsPerConnection", JSONValue(secondsPerConnection)}});
}

// All four members are required, unlike those of the validation failure that holds this record.
L4MarketDataProbe::WireFailure L4MarketDataProbe::WireFailure::fromJSON(const JSONValue& value) {
    json::requireObject(value, "the wire failure");
    return WireFailure{json::requireString(value, "field"), json::requireString(value, "valueKind"),
                       json::requireInt64(value, "diffType"), json::requireBool(value, "matchesRequestedCoin")};
}

JSONValue L4MarketDataProbe::WireFailure::toJSON() const {
    return JSONValue(JSONValue::Object{{"field", JSONValue(field)},
                                       {"valueKind", JSONValue(valueKind)},
                                       {"diffType", JSONValue(diffType)},
                                       {"matchesRequestedCoin", JSONValue(matchesRequestedCoin)}});
}

// Every member may be missing, because the sources of this record know different amounts: a
// refused block has its change count but no wire part, a decoding failure the reverse. An empty
// object reads as an empty record.
L4MarketDataProbe::ValidationFailure L4MarketDataProbe::ValidationFailure::fromJSON(const JSONValue& value) {
    json::requireObject(value, "the validation failure");
    ValidationFailure failure;
    if (const JSONValue& reason = value["reason"]; !reason.isNull()) {
        failure.reason = reason.decode<L4BookFailureReason>();
    }
    failure.previousHeight = optionalUnsigned(value, "previousHeight");
    failure.rejectedHeight = optionalUnsigned(value, "rejectedHeight");
    failure.previousTime = json::optionalInt64(value, "previousTime");
    failure.rejectedTime = json::optionalInt64(value, "rejectedTime");
    failure.snapshot = json::optionalBool(value, "snapshot");
    failure.changeCount = json::optionalInt64(value, "changeCount");
    if (const JSONValue& wire = value["wire"]; !wire.isNull()) {
        failure.wire = WireFailure::fromJSON(wire);
    }
    return failure;
}

JSONValue L4MarketDataProbe::ValidationFailure::toJSON() const {
    json::ObjectBuilder builder;
    // Qualified because the member function of the same name would hide the free `toJSON` here.
    if (reason) builder.set("reason", veltrane::toJSON(*reason));
    setOptional(builder, "previousHeight", previousHeight);
    setOptional(builder, "rejectedHeight", rejectedHeight);
    setOptional(builder, "previousTime", previousTime);
    setOptional(builder, "rejectedTime", rejectedTime);
    setOptional(builder, "snapshot", snapshot);
    setOptional(builder, "changeCount", changeCount);
    setOptionalRecord(builder, "wire", wire);
    return builder.build();
}

L4MarketDataProbe::Round L4MarketDataProbe::Round::fromJSON(const JSONValue& value) {
    json::requireObject(value, "the probe round");
    Round round;
    if (const JSONValue& id = value["connectionID"]; !id.isNull()) {
        round.connectionID = uuidFromJSON(id, "connection identifier");
    }
    round.snapshots = requireUnsigned(value, "snapshots");
    round.deltaBatches = requireUnsigned(value, "deltaBatches");
    round.deltasSinceSnapshot = json::requireInt64(value, "deltasSinceSnapshot");
    round.changedDeltasSinceSnapshot = json::requireInt64(value, "changedDeltasSinceSnapshot");
    round.insertedOrders = requireUnsigned(value, "insertedOrders");
    round.updatedOrders = requireUnsigned(value, "updatedOrders");
    round.removedOrders = requireUnsigned(value, "removedOrders");
    // Optional on reading, so a round written without this count stays "not known" instead of
    // becoming 0. A round from the sampler does carry it.
    round.zeroRemainingUpdates = optionalUnsigned(value, "zeroRemainingUpdates");
    round.firstHeight = optionalUnsigned(value, "firstHeight");
    round.lastHeight = optionalUnsigned(value, "lastHeight");
    round.orderCount = json::requireInt64(value, "orderCount");
    round.priceLevelCount = json::requireInt64(value, "priceLevelCount");
    if (const JSONValue& book = value["projectedBook"]; !book.isNull()) {
        round.projectedBook = OrderBook::fromJSON(book);
    }
    if (const JSONValue& processing = value["processing"]; !processing.isNull()) {
        round.processing = MarketDataLatency::Summary::fromJSON(processing);
    }
    round.passed = json::requireBool(value, "passed");
    if (const JSONValue& failure = value["failure"]; !failure.isNull()) {
        round.failure = failure.decode<Failure>();
    }
    if (const JSONValue& validation = value["validationFailure"]; !validation.isNull()) {
        round.validationFailure = ValidationFailure::fromJSON(validation);
    }
    return round;
}

// Must use the same keys as `fromJSON`. The plain counters are written even when 0, since the
// reader requires them; the optional members are left out when absent.
JSONValue L4MarketDataProbe::Round::toJSON() const {
    json::ObjectBuilder builder;
    if (connectionID) builder.set("connectionID", uuidJSON(*connectionID));
    builder.set("snapshots", JSONValue(snapshots))
        .set("deltaBatches", JSONValue(deltaBatches))
        .set("deltasSinceSnapshot", JSONValue(deltasSinceSnapshot))
        .set("changedDeltasSinceSnapshot", JSONValue(changedDeltasSinceSnapshot))
        .set("insertedOrders", JSONValue(insertedOrders))
        .set("updatedOrders", JSONValue(updatedOrders))
        .set("removedOrders", JSONValue(removedOrders));
    setOptional(builder, "zeroRemainingUpdates", zeroRemainingUpdates);
    setOptional(builder, "firstHeight", firstHeight);
    setOptional(builder, "lastHeight", lastHeight);
    builder.set("orderCount", JSONValue(orderCount)).set("priceLevelCount", JSONValue(priceLevelCount));
    setOptionalRecord(builder, "projectedBook", projectedBook);
    setOptionalRecord(builder, "processing", processing);
    builder.set("passed", JSONValue(passed));
    if (failure) builder.set("failure", veltrane::toJSON(*failure));
    setOptionalRecord(builder, "validationFailure", validationFailure);
    return builder.build();
}

// Times are written as UTC text in whole seconds, so two moments within the same second look equal
// in the report.
JSONValue L4MarketDataProbe::Report::toJSON() const {
    JSONValue::Array list;
    list.reserve(rounds.size());
    for (const Round& round : rounds) list.push_back(round.toJSON());
    json::ObjectBuilder builder;
    builder.set("schemaVersion", JSONValue(schemaVersion))
        .set("startedAt", JSONValue(internetDateTime(startedAt)))
        .set("completedAt", JSONValue(internetDateTime(completedAt)))
        .set("market", market.toJSON())
        .set("source", source.toJSON())
        .set("capabilities", capabilities.toJSON())
        .set("options", options.toJSON())
        .set("rounds", JSONValue(std::move(list)))
        .set("passed", JSONValue(passed));
    if (failure) builder.set("failure", veltrane::toJSON(*failure));
    return builder.build();
}

// A null clock becomes the system clock and a missing executor the shared network runtime's, so
// `run` can use both without checking.
L4MarketDataProbe::L4MarketDataProbe(Options options, std::shared_ptr<Clock> clock,
                                     std::optional<boost::asio::any_io_executor> executor)
    : options_(options), clock_(clock ? std::move(clock) : Clock::system()),
      executor_(executor ? *executor : NetworkRuntime::shared().executor()) {}

// Cancellation is tested before the types. No error at all and any unknown type both give
// `transportFailure`, so the caller gets a case for whatever it passes in.
Failure L4MarketDataProbe::classify(const std::exception_ptr& error) noexcept {
    if (!error) return Failure::transportFailure;
    if (isCancellation(error)) return Failure::cancelled;
    try {
        std::rethrow_exception(error);
    } catch (const L4MarketDataProbeFailure& failure) {
        return failure.errorCase();
    } catch (const CancellationError&) {
        return Failure::cancelled;
    } catch (const MarketDataCredentialError&) {
        return Failure::keychainUnavailable;
    } catch (const L4BookError&) {
        return Failure::invalidBook;
    } catch (const ProviderL4DecodingFailure&) {
        // Contract errors share this case as well, so the `invalidSubscription` that `run` throws
        // for a market of another environment is reported as `invalidBook`, although no block was
        // read.
        return Failure::invalidBook;
    } catch (const MarketDataContractError&) {
        return Failure::invalidBook;
    } catch (const MarketDataEngineError&) {
        // Covers engine errors of every kind, among them a stream that needs resynchronisation.
        return Failure::qualityRejected;
    } catch (const ProviderL4StreamError& stream) {
        switch (stream.errorCase()) {
        case ProviderL4StreamError::Case::invalidLimits: return Failure::transportFailure;
        case ProviderL4StreamError::Case::streamEnded: return Failure::streamEnded;
        case ProviderL4StreamError::Case::authenticationFailed: return Failure::authenticationFailed;
        case ProviderL4StreamError::Case::permissionDenied: return Failure::permissionDenied;
        case ProviderL4StreamError::Case::resourceExhausted: return Failure::providerCapacity;
        case ProviderL4StreamError::Case::transportFailure: return Failure::transportFailure;
        }
        return Failure::transportFailure;
    } catch (const L4MarketDataSourceError& source) {
        return source.errorCase() == L4MarketDataSourceError::Case::requiresNewerMacOS ? Failure::unavailablePlatform
                                                                                       : Failure::transportFailure;
    } catch (...) {
        return Failure::transportFailure;
    }
}

// Gives nothing when the rounds pass. Identifiers go into a set, so two rounds with the same one
// leave a set of size 1 against 2 rounds and fail; a round without an identifier makes the set too
// small in the same way.
std::optional<Failure> L4MarketDataProbe::verdict(const std::vector<Round>& rounds) {
    // Two passing rounds count only as two distinct connections.
    std::set<boost::uuids::uuid> connections;
    bool allPassed = true;
    for (const Round& round : rounds) {
        allPassed = allPassed && round.passed;
        if (round.connectionID) connections.insert(*round.connectionID);
    }
    if (rounds.size() == static_cast<std::size_t>(kRounds) && allPassed && connections.size() == rounds.size()) {
        return std::nullopt;
    }
    return Failure::invalidBook;
}

// Failures inside the `try`, cancellation included, end in the returned report and not in an
// exception. The coroutine reads the probe's own fields after suspending, so the probe has to
// outlive the task.
Task<L4MarketDataProbe::Report> L4MarketDataProbe::run(MarketDataProfile profile, MarketKey market,
                                                       std::shared_ptr<MarketDataCredentialStoring> credentials,
                                                       std::shared_ptr<L4MarketDataFeed> feed) const {
    const MarketDataSourceDescriptor source{MarketDataSourceID::providerL4, profile.configuration.environment(),
                                            profile.id};
    // Starts with completion time 0 and not passed; both are set at the end.
    Report report{1,       clock_->wallMilliseconds(), 0, market, source, source.capabilities(), options_, {}, false,
                  std::nullopt};
    std::exception_ptr error;
    try {
        if (!options_.acceptable()) throw L4MarketDataProbeFailure(Failure::invalidArguments);
        co_await throwIfCancelled();
        // A provider source streams only the markets of its own network.
        if (market.environment() != source.environment) throw MarketDataContractError::invalidSubscription();
        const MarketDataSubscription subscription{market, BookGrouping::full, source};
        auto loading = credentials->load(profile);
        const std::optional<ProviderL4Credential> credential = co_await std::move(loading);
        if (!credential) throw L4MarketDataProbeFailure(Failure::credentialsUnavailable);
        for (int index = 0; index < kRounds; ++index) {
            // Stops between rounds too, so a cancelled probe does not open another connection.
            co_await throwIfCancelled();
            auto making = L4ProbeSampler::make(subscription, options_.deltaBatches, clock_, executor_);
            const std::shared_ptr<L4ProbeSampler> sampler = co_await std::move(making);
            auto sampling = sample(market.coin(), *credential, feed, sampler, *clock_, options_.secondsPerConnection);
            const std::optional<Failure> result = co_await std::move(sampling);
            // Awaited whatever `sample` returned, so a failed round also closes its stream and
            // appears in the report with its counters.
            auto finishing = sampler->finish(result);
            report.rounds.push_back(co_await std::move(finishing));
            const Round& round = report.rounds.back();
            // The first failed round ends the probe, so the report may hold fewer rounds than
            // planned.
            if (round.failure) {
                report.failure = round.failure;
                break;
            }
            // The rounds are judged together after the last one, because distinct connections
            // cannot be told from a single round.
            if (index == kRounds - 1) report.failure = verdict(report.rounds);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // An error that escaped the loop decides the failure. Rounds finished before it stay in the
    // report.
    if (error) report.failure = classify(error);
    report.passed = !report.failure;
    report.completedAt = clock_->wallMilliseconds();
    co_return report;
}

} // namespace veltrane
