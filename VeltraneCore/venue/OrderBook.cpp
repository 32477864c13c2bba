/*
 * Decodes order books along two paths and answers price questions about them. fromJSON walks a
 * parsed tree, while fromL2BookMessage drives L2BookMessageReader over the message text and
 * returns nothing as soon as the reader refuses. The reader keeps a stack of open containers; its
 * top frame and the last key decide where the next value lands in the book. Neither path sorts, so
 * bids, asks and spread rely on the order in which sides and levels arrived.
 */
#include "VeltraneCore/venue/OrderBook.h"

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/venue/Market.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>

namespace veltrane {

// Converted from the text on each call. Equality and id() use the text itself, so "1.0" and "1.00"
// are different levels with the same price.
double BookLevel::price() const noexcept { return decimalTextValue(px); }
double BookLevel::size() const noexcept { return decimalTextValue(sz); }

BookLevel BookLevel::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a book level");
    // The values fill the members by position, so their order must follow the declaration: px and
    // sz are both strings, and swapping them would still compile.
    return BookLevel{json::requireString(value, "px"), json::requireString(value, "sz"), json::requireInt64(value, "n")};
}

JSONValue BookLevel::toJSON() const {
    json::ObjectBuilder b;
    b.set("px", px).set("sz", sz).set("n", n);
    return b.build();
}

std::span<const BookLevel> OrderBook::bids() const noexcept {
    if (levels.empty()) {
        return {};
    }
    // The span views the vector inside this book, so it must not outlive the book or a change to
    // its levels.
    return levels[0];
}

std::span<const BookLevel> OrderBook::asks() const noexcept {
    // A book with a single side has bids but no asks; index 1 exists only from two sides on.
    if (levels.size() < 2) {
        return {};
    }
    return levels[1];
}

std::optional<double> OrderBook::spread() const noexcept {
    auto b = bids();
    auto a = asks();
    if (b.empty() || a.empty()) {
        return std::nullopt;
    }
    // The front level is taken as the best without a search: asks from 101.5 and bids from 100
    // give 1.5. Crossed sides give a negative result.
    return a.front().price() - b.front().price();
}

OrderBook OrderBook::fromJSON(const JSONValue& value) {
    json::requireObject(value, "an order book");
    OrderBook book;
    book.coin = json::requireString(value, "coin");
    book.time = json::requireInt64(value, "time");
    const JSONValue& sides = json::requireMember(value, "levels");
    if (sides.kind() != JSONValue::Kind::array) {
        throw JSONError::typeMismatch("an array for \"levels\"", sides);
    }
    for (const JSONValue& side : sides.array()) {
        book.levels.push_back(json::decodeArray<BookLevel>(side));
    }
    return book;
}

namespace {

// The SAX reader of fromL2BookMessage. It follows the one shape it takes and refuses (stopping the
// parse) at the first thing outside it; members it does not read are skipped whole.
class L2BookMessageReader {
public:
    // basic_parser reads these four limits from its handler; the largest size_t value leaves sizes
    // effectively unbounded.
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }

    bool on_object_begin(boost::system::error_code& ec) {
        switch (valueSlot()) {
        // One counter serves objects and arrays inside an unread member: for "x": [{}] it rises to
        // 2 and returns to 0 at the closing bracket, after which keys are read again.
        case Slot::ignored: ++skipping_; return true;
        case Slot::root: return push(Frame::message);
        case Slot::data: return push(Frame::book);
        // The empty level is added before its members arrive, because the px, sz and n slots write
        // into the last level of the last side. That side exists, since a level slot occurs only
        // inside a side frame.
        case Slot::level: book_.levels.back().emplace_back(); return push(Frame::level);
        default: return refuse(ec);
        }
    }
    bool on_object_end(std::size_t, boost::system::error_code& ec) {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        // Every member the general reader requires, once.
        const std::uint8_t seen = seen_[depth_ - 1];
        // The mask is read before the pop. A level with only px and sz has 0b011 instead of 0b111
        // and is refused.
        --depth_;
        switch (frames_[depth_]) {
        case Frame::message: return (seen == 0b11 && channel_ == "l2Book") || refuse(ec);
        case Frame::book:
        case Frame::level: return seen == 0b111 || refuse(ec);
        default: return refuse(ec);
        }
    }

    bool on_array_begin(boost::system::error_code& ec) {
        switch (valueSlot()) {
        case Slot::ignored: ++skipping_; return true;
        case Slot::levels: return push(Frame::sides);
        case Slot::side:
            book_.levels.emplace_back().reserve(32);
            return push(Frame::side);
        default: return refuse(ec);
        }
    }
    bool on_array_end(std::size_t, boost::system::error_code&) {
        if (skipping_ > 0) {
            --skipping_;
        } else {
            --depth_;
        }
        return true;
    }

    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        // A key may arrive in several pieces, for instance when it contains an escape; on_key
        // receives the last one and joins them.
        if (skipping_ == 0) text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        if (skipping_ > 0) return true;
        std::string_view key(s.data(), s.size());
        if (!text_.empty()) {
            text_.append(key);
            key = text_;
        }
        // A key outside ASCII could be one of the read ones once normalised: left to the general reader.
        for (const char c : key) {
            if (static_cast<unsigned char>(c) >= 0x80) return refuse(ec);
        }
        // The index of the key among those the object's frame reads (compared against literals, so
        // that each test is a few inlined byte comparisons), or -1 for a member not read.
        int index = -1;
        Slot slot = Slot::ignored;
        const auto reads = [&index, &slot](int i, Slot read) {
            index = i;
            slot = read;
        };
        switch (frames_[depth_ - 1]) {
        case Frame::message:
            if (key == "channel") reads(0, Slot::channel);
            else if (key == "data") reads(1, Slot::data);
            break;
        case Frame::book:
            if (key == "coin") reads(0, Slot::coin);
            else if (key == "time") reads(1, Slot::time);
            else if (key == "levels") reads(2, Slot::levels);
            break;
        case Frame::level:
            if (key == "px") reads(0, Slot::px);
            else if (key == "sz") reads(1, Slot::sz);
            else if (key == "n") reads(2, Slot::n);
            break;
        default: return refuse(ec);
        }
        if (index >= 0) {
            // In a book frame "time" has index 1 and so sets 0b010; coin, time and levels together
            // make the 0b111 that on_object_end expects.
            const auto bit = static_cast<std::uint8_t>(1U << index);
            // A repeated member: the general reader keeps the last one.
            if (seen_[depth_ - 1] & bit) return refuse(ec);
            seen_[depth_ - 1] |= bit;
        }
        // An unread key stores the ignored slot, which makes its value pass through whatever its
        // type.
        keySlot_ = slot;
        // The buffer is shared with string values, so it must be empty before the value begins, or
        // the key would be prefixed to it.
        text_.clear();
        return true;
    }

    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        if (skipping_ == 0 && keySlot_ != Slot::ignored) text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        const Slot slot = valueSlot();
        if (slot == Slot::ignored) return true;
        std::string* target = nullptr;
        switch (slot) {
        case Slot::channel: target = &channel_; break;
        case Slot::coin: target = &book_.coin; break;
        case Slot::px: target = &book_.levels.back().back().px; break;
        case Slot::sz: target = &book_.levels.back().back().sz; break;
        default: return refuse(ec);
        }
        // An empty buffer means the string came in one piece and can be assigned directly, without
        // going through text_.
        if (text_.empty()) {
            target->assign(s.data(), s.size());
        } else {
            text_.append(s.data(), s.size());
            target->assign(text_);
            text_.clear();
        }
        // A message of another channel is given up as soon as its channel is known.
        return slot != Slot::channel || channel_ == "l2Book" || refuse(ec);
    }

    bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code& ec) {
        switch (valueSlot()) {
        case Slot::ignored: return true;
        case Slot::time: book_.time = i; return true;
        case Slot::n: book_.levels.back().back().n = i; return true;
        default: return refuse(ec);
        }
    }
    // Numbers the general reader reads its own way (and may refuse): left to it.
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
    // Does not consult valueSlot, so even a 1.5 inside a skipped member makes the reader give up
    // the whole message.
    bool on_double(double, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
    bool on_bool(bool, boost::system::error_code& ec) { return valueSlot() == Slot::ignored || refuse(ec); }
    bool on_null(boost::system::error_code& ec) { return valueSlot() == Slot::ignored || refuse(ec); }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

    OrderBook take() { return std::move(book_); }

private:
    // Where the next value goes.
    enum class Slot : std::uint8_t { root, channel, data, coin, time, levels, side, level, px, sz, n, ignored };
    // The containers being read, outermost first.
    enum class Frame : std::uint8_t { message, book, sides, side, level };

    Slot valueSlot() const noexcept {
        // Skipping has to be tested first, since the frames and the last key still describe the
        // container around the skipped one. Array elements take their slot from the frame because
        // they have no key.
        if (skipping_ > 0) return Slot::ignored;
        if (depth_ == 0) return Slot::root;
        switch (frames_[depth_ - 1]) {
        case Frame::sides: return Slot::side;
        case Frame::side: return Slot::level;
        default: return keySlot_;
        }
    }

    bool push(Frame frame) {
        frames_[depth_] = frame;
        seen_[depth_] = 0;
        ++depth_;
        // Clears the key that opened this container, so that it cannot direct a value inside it.
        keySlot_ = Slot::ignored;
        return true;
    }

    static bool refuse(boost::system::error_code& ec) {
        // The parser needs an error code set when a handler returns false. Which code it is does
        // not matter here, as fromL2BookMessage only tests that there is one.
        ec = boost::json::error::syntax;
        return false;
    }

    OrderBook book_;
    std::string channel_;
    std::string text_;
    // Five entries suffice: message, book, sides, side and level are the deepest nesting pushed,
    // and a container inside a level is either skipped or refused.
    Frame frames_[5] = {};
    std::uint8_t seen_[5] = {};
    std::size_t depth_ = 0;
    std::size_t skipping_ = 0;
    Slot keySlot_ = Slot::ignored;
};

} // namespace

std::optional<OrderBook> OrderBook::fromL2BookMessage(std::string_view text) {
    boost::json::parse_options options;
    // Skipped members can nest deeper than the reader's own frames, so the parser's limit is what
    // bounds them.
    options.max_depth = kJSONMaxDepth;
    boost::json::basic_parser<L2BookMessageReader> parser(options);
    boost::system::error_code ec;
    // Passing false says no more text will follow, so a message cut short is an error rather than
    // a pause.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // Characters after the closing brace stay unconsumed without setting ec, hence the comparison
    // with the full length.
    if (ec || used != text.size()) {
        return std::nullopt;
    }
    return parser.handler().take();
}

JSONValue OrderBook::toJSON() const {
    JSONValue::Array sides;
    // Empty sides are written too: without the [] of an empty bid side, the asks would move to
    // index 0 and be read back as bids.
    for (const auto& side : levels) {
        JSONValue::Array entries;
        for (const auto& level : side) {
            entries.push_back(level.toJSON());
        }
        sides.emplace_back(std::move(entries));
    }
    json::ObjectBuilder b;
    b.set("coin", coin).set("time", time).set("levels", JSONValue(std::move(sides)));
    return b.build();
}

} // namespace veltrane
