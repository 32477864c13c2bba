#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/JSONReaders.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Unicode.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <tuple>
#include <limits>
#include <locale.h>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane {

// ---------------------------------------------------------------------------------------------
// Errors

namespace {

std::string_view kindName(JSONValue::Kind kind) {
    switch (kind) {
    case JSONValue::Kind::object: return "an object";
    case JSONValue::Kind::array: return "an array";
    case JSONValue::Kind::string: return "a string";
    case JSONValue::Kind::integer: return "an integer";
    case JSONValue::Kind::number: return "a number";
    case JSONValue::Kind::bool_: return "a boolean";
    case JSONValue::Kind::null: return "null";
    }
    return "an unknown value";
}

} // namespace

JSONError JSONError::malformed(std::string reason) {
    return JSONError(Case::malformed, "The JSON text is malformed: " + reason);
}

JSONError JSONError::unwritable(std::string reason) {
    return JSONError(Case::unwritable, "The value cannot be written as JSON: " + reason);
}

JSONError JSONError::keyNotFound(std::string_view key) {
    std::string text = "The JSON object has no member \"";
    text += key;
    text += '"';
    return JSONError(Case::keyNotFound, std::move(text));
}

JSONError JSONError::typeMismatch(std::string_view expected, const JSONValue& found) {
    std::string text = "Expected ";
    text += expected;
    text += " but found ";
    text += kindName(found.kind());
    return JSONError(Case::typeMismatch, std::move(text));
}

JSONError JSONError::typeMismatch(std::string description) {
    return JSONError(Case::typeMismatch, std::move(description));
}

JSONError JSONError::dataCorrupted(std::string reason) {
    return JSONError(Case::dataCorrupted, std::move(reason));
}

// ---------------------------------------------------------------------------------------------
// Numbers from text

namespace {

// strtod in the C locale, for the rare cases std::from_chars reports as out of range (it then gives
// no value, while the C semantics are infinity for overflow and zero or a subnormal for underflow).
double cLocaleStrtod(std::string_view text) noexcept {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string copy(text);
    if (cLocale == static_cast<locale_t>(nullptr)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) noexcept {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<std::int64_t> parseInt64(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the minimum, whose magnitude is one more than
    // the maximum, can be read.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                   ? std::numeric_limits<std::int64_t>::min()
                   : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

namespace {

// A plain decimal ("64123.5", "0.0125", ".5", "5."): digits with at most one point, and at most 15
// digits, so that the digits make an exact integer and the fraction an exact power of ten; one
// division then rounds correctly, as from_chars does. None for every other text, which takes the
// general path.
std::optional<double> plainDecimal(std::string_view text) noexcept {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (text.size() > 16) return std::nullopt;
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = -1;  // digits after the point; -1 before one
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++count;
            if (fraction >= 0) ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0 || count > 15) return std::nullopt;
    return static_cast<double>(digits) / kPowersOfTen[fraction < 0 ? 0 : fraction];
}

} // namespace

std::optional<double> parseDouble(std::string_view text) noexcept {
    const std::string_view whole = text;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;

    const char first = text.front();
    if (first == 'i' || first == 'I' || first == 'n' || first == 'N') {
        double value;
        if (asciiEqualsIgnoringCase(text, "inf") || asciiEqualsIgnoringCase(text, "infinity")) {
            value = std::numeric_limits<double>::infinity();
        } else if (asciiEqualsIgnoringCase(text, "nan")) {
            value = std::numeric_limits<double>::quiet_NaN();
        } else {
            return std::nullopt;
        }
        return negative ? -value : value;
    }

    if (const auto plain = plainDecimal(text)) return negative ? -*plain : *plain;

    std::chars_format format = std::chars_format::general;
    std::string_view digits = text;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        digits.remove_prefix(2);
        // from_chars would take a second sign after the prefix; the C syntax has none there.
        if (digits.empty() || !(isHexDigit(digits.front()) || digits.front() == '.')) return std::nullopt;
    } else if (!(isDigit(first) || first == '.')) {
        return std::nullopt;
    }

    double value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, format);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        value = std::fabs(cLocaleStrtod(whole));
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// ---------------------------------------------------------------------------------------------
// Construction, copying and release

namespace {

bool isContainer(JSONValue::Kind kind) noexcept {
    return kind == JSONValue::Kind::array || kind == JSONValue::Kind::object;
}

const JSONValue& nullValue() noexcept {
    static const JSONValue value;
    return value;
}

// Key order: UTF-8 byte order (unsigned bytes), the same order std::string's comparison gives.
// Written out because keys are short and usually differ in their first byte.
inline bool keyLess(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

} // namespace

// The memory a tree read from text lives in: every node of the tree, and the bytes of its keys, are
// carved out of a few large blocks, and the tree is dropped by freeing those blocks, without visiting
// its values. The nodes in it hold no reference counts of their own; a value outside the arena that
// refers to one of them (the tree's root, a member copied out) holds one on the arena instead, so the
// arena lives as long as any part of the tree is held.
class JSONArena {
public:
    std::atomic<std::size_t> references{1};

    // An arena whose first block is sized for a tree read from `textBytes` of text.
    static JSONArena* make(std::size_t textBytes) {
        // A venue book's tree takes about three and a half bytes per byte of text, a text of long
        // strings much less: a text up to a megabyte gets a block that fits, a longer one starts at four
        // megabytes and grows by doubling.
        const std::size_t first = std::clamp<std::size_t>(textBytes * 4, 512, kFirstBlockLimit);
        Block* block = Block::make(first + sizeof(JSONArena));
        auto* arena = new (block->data()) JSONArena;
        arena->blocks_ = block;
        arena->cursor_ = block->data() + sizeof(JSONArena);
        arena->end_ = block->data() + block->size;
        arena->nextBlock_ = first * 2;
        return arena;
    }

    void* allocate(std::size_t bytes) {
        bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
        if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
            if (bytes > nextBlock_ / 4) return ownBlock(bytes);
            grow(bytes);
        }
        void* memory = cursor_;
        cursor_ += bytes;
        return memory;
    }

    // A copy of the bytes, which live as long as the arena.
    std::string_view keep(std::string_view bytes) {
        if (bytes.empty()) return {};
        char* copy = static_cast<char*>(allocate(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        return {copy, bytes.size()};
    }

    // Frees the arena and everything in it: nothing in it owns memory elsewhere.
    static void drop(JSONArena* arena) noexcept {
        Block* block = arena->blocks_;
        arena->~JSONArena();
        while (block != nullptr) {
            Block* next = block->next;
            ::operator delete(block);
            block = next;
        }
    }

private:
    // Every node holds counts, pointers and sizes: none needs more.
    static constexpr std::size_t kAlignment = alignof(std::size_t);

    struct alignas(kAlignment) Block {
        Block* next = nullptr;
        std::size_t size = 0;
        char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
        static Block* make(std::size_t size) {
            auto* block = new (::operator new(sizeof(Block) + size)) Block;
            block->size = size;
            return block;
        }
    };

    static constexpr std::size_t kFirstBlockLimit = std::size_t{4} << 20;
    static constexpr std::size_t kBlockLimit = std::size_t{64} << 20;

    // The first block holds the arena itself, so new blocks go second in the list.
    void link(Block* block) noexcept {
        block->next = blocks_->next;
        blocks_->next = block;
    }

    void grow(std::size_t bytes) {
        const std::size_t size = std::max(bytes, nextBlock_);
        nextBlock_ = std::min(size * 2, kBlockLimit);
        Block* block = Block::make(size);
        link(block);
        cursor_ = block->data();
        end_ = block->data() + block->size;
    }

    // A large text or container gets a block of its own, sized to it, and the current block goes on
    // serving the small nodes.
    void* ownBlock(std::size_t bytes) {
        Block* block = Block::make(bytes);
        link(block);
        return block->data();
    }

    Block* blocks_ = nullptr;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    std::size_t nextBlock_ = 0;
};

// An array's elements or an object's members, stored right after this header in one allocation of
// their own or in an arena. Immutable once built; shared by every copy of the value through the
// reference count, its own or its arena's.
template <class Element>
struct JSONNodeStorage {
    std::atomic<std::size_t> references{1};
    JSONArena* arena = nullptr; // the arena the node lives in, if any
    // Elements constructed so far, and finally all of them. An element takes 16 bytes or more, so a
    // node with more than 32 bits can count (64 GiB of elements) is refused as out of memory.
    std::uint32_t size = 0;
    // Set when built, so that dropping a node need not look at its items: `nested` when an item is an
    // array or object; `inert` when destroying the items would do nothing (no item holds a node), as
    // for the many small objects of a venue book.
    bool nested = false;
    bool inert = false;

    std::atomic<std::size_t>& counter() noexcept { return arena != nullptr ? arena->references : references; }
    Element* items() noexcept { return reinterpret_cast<Element*>(this + 1); }
    std::span<Element> span() noexcept { return {items(), size}; }

    // `extraBytes` more follow the items, for an object's keys.
    template <class Node>
    static Node* allocate(std::size_t capacity, JSONArena* arena, std::size_t extraBytes = 0) {
        static_assert(sizeof(Node) == sizeof(JSONNodeStorage) && alignof(Element) <= alignof(JSONNodeStorage));
        static_assert(alignof(Node) <= alignof(std::size_t) && alignof(Element) <= alignof(std::size_t),
                      "the arena aligns its nodes for sizes and pointers only");
        if (capacity > UINT32_MAX) throw std::bad_alloc();
        const std::size_t bytes = sizeof(Node) + capacity * sizeof(Element) + extraBytes;
        Node* node = new (arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes)) Node;
        node->arena = arena;
        return node;
    }
    template <class Node>
    static void destroy(Node* node) noexcept {
        if (!node->inert) {
            for (Element& item : node->span()) item.~Element();
        }
        node->~Node();
        ::operator delete(node);
    }
};

struct JSONValue::StringNode {
    std::atomic<std::size_t> references{1};
    JSONArena* arena = nullptr; // the arena the node lives in, if any
    std::size_t size = 0;
    // The bytes follow the node in the same allocation.
    char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
    std::atomic<std::size_t>& counter() noexcept { return arena != nullptr ? arena->references : references; }

    static StringNode* make(std::string_view text, JSONArena* arena = nullptr) {
        const std::size_t bytes = sizeof(StringNode) + text.size();
        auto* node = new (arena != nullptr ? arena->allocate(bytes) : ::operator new(bytes)) StringNode;
        node->arena = arena;
        node->size = text.size();
        std::memcpy(node->bytes(), text.data(), text.size());
        return node;
    }
    static void destroy(StringNode* node) noexcept {
        node->~StringNode();
        ::operator delete(node);
    }
};

struct JSONValue::ArrayNode : JSONNodeStorage<JSONValue> {};
// Sorted by key, unique NFC keys. The keys' bytes follow the members in a node of its own, or lie
// elsewhere in the arena for a node in one.
struct JSONValue::ObjectNode : JSONNodeStorage<JSONValue::Member> {};

static_assert(sizeof(JSONValue) == 16, "a value is two words");
static_assert(sizeof(JSONValue::Member) == 32, "a stored member is four words");

// Gives the node builders, the release loop and equality access to the representation.
struct JSONValueAccess {
    using Kind = JSONValue::Kind;
    using ArrayNode = JSONValue::ArrayNode;
    using ObjectNode = JSONValue::ObjectNode;
    static constexpr std::size_t kSmallCapacity = JSONValue::kSmallCapacity;

    // Moves n values into a new array of its own.
    static JSONValue makeArray(JSONValue* values, std::size_t n) {
        ArrayNode* node = ArrayNode::allocate<ArrayNode>(n, nullptr);
        bool nested = false;
        bool holds = false;
        for (std::size_t i = 0; i < n; ++i) {
            const JSONValue& element = *new (node->items() + i) JSONValue(std::move(values[i]));
            nested |= isContainer(element.kind_);
            holds |= element.shared_;
        }
        node->size = static_cast<std::uint32_t>(n);
        node->nested = nested;
        node->inert = !holds;
        JSONValue value;
        value.kind_ = Kind::array;
        value.shared_ = true;
        value.payload_.array = node;
        return value;
    }

    // Marks a member that a later one with the same key replaces.
    static constexpr std::uint32_t kReplaced = UINT32_MAX;

    // The order in which n members go into their object: `order` receives an index permutation
    // sorted by key, in which every member that a later one with the same key replaces is
    // kReplaced (the rule for a key repeated in a text or in a built object: the last one wins).
    // `keyAt(i)` gives the i-th key. Returns the number of members kept.
    template <class KeyAt>
    static std::size_t memberOrder(std::size_t n, KeyAt keyAt, std::uint32_t* order) {
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
        const auto byKey = [&keyAt](std::uint32_t a, std::uint32_t b) { return keyLess(keyAt(a), keyAt(b)); };

        bool ordered = true; // strictly increasing keys: nothing to sort, nothing repeated
        for (std::size_t i = 1; i < n && ordered; ++i) ordered = byKey(order[i - 1], order[i]);
        if (ordered) return n;
        // Stable, so equal keys keep their input order and the last of a run is the latest.
        if (n <= 32) {
            for (std::size_t i = 1; i < n; ++i) {
                const std::uint32_t moving = order[i];
                std::size_t j = i;
                while (j > 0 && byKey(moving, order[j - 1])) {
                    order[j] = order[j - 1];
                    --j;
                }
                order[j] = moving;
            }
        } else {
            std::stable_sort(order, order + n, byKey);
        }
        std::size_t kept = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k + 1 < n && !byKey(order[k], order[k + 1])) {
                order[k] = kReplaced;
            } else {
                ++kept;
            }
        }
        return kept;
    }

    // Moves n members into a new object of its own, sorted by key, its keys' bytes copied in after
    // the members. `keyAt(i)` gives the i-th key and `valueAt(i)` the i-th value, to be moved from.
    // Only an index permutation is sorted, so every value moves once, straight into its place.
    template <class KeyAt, class ValueAt>
    static JSONValue makeObject(std::size_t n, KeyAt keyAt, ValueAt valueAt) {
        std::uint32_t small[32];
        std::vector<std::uint32_t> large;
        std::uint32_t* order = small;
        if (n > std::size(small)) {
            large.resize(n);
            order = large.data();
        }
        const std::size_t kept = memberOrder(n, keyAt, order);
        std::size_t keyBytes = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (order[k] != kReplaced) keyBytes += keyAt(order[k]).size();
        }

        ObjectNode* node = ObjectNode::allocate<ObjectNode>(kept, nullptr, keyBytes);
        JSONValue::Member* slot = node->items();
        char* keyStore = reinterpret_cast<char*>(node->items() + kept);
        bool nested = false;
        bool holds = false;
        for (std::size_t k = 0; k < n; ++k) {
            if (order[k] == kReplaced) continue;
            const std::string_view key = keyAt(order[k]);
            if (!key.empty()) std::memcpy(keyStore, key.data(), key.size());
            new (slot) JSONValue::Member(std::piecewise_construct, std::forward_as_tuple(keyStore, key.size()),
                                         std::forward_as_tuple(std::move(valueAt(order[k]))));
            keyStore += key.size();
            ++node->size;
            nested |= isContainer(slot->second.kind_);
            holds |= slot->second.shared_;
            ++slot;
        }
        node->nested = nested;
        node->inert = !holds;
        return objectValue(node);
    }

    // Moves the members of a text's object into a new object in `arena`, in the order memberOrder
    // gave; `keys` are views into the arena. A node in an arena is never taken apart, so it needs none
    // of the flags that dropping a node of its own reads.
    static JSONValue makeReadObject(const std::string_view* keys, JSONValue* values, const std::uint32_t* order,
                                    std::size_t n, std::size_t kept, JSONArena& arena) {
        ObjectNode* node = ObjectNode::allocate<ObjectNode>(kept, &arena);
        JSONValue::Member* slot = node->items();
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t i = order[k];
            if (i == kReplaced) continue;
            new (slot) JSONValue::Member(std::piecewise_construct, std::forward_as_tuple(keys[i]), std::tuple<>());
            relocate(slot->second, values[i]);
            ++slot;
        }
        node->size = static_cast<std::uint32_t>(kept);
        return objectValue(node);
    }

    // Gives a null value the bits of a value waiting on a read's stack, which is never destroyed: a
    // move without the write that would empty the waiting value, its plain bits copied as one block
    // rather than field by field.
    static void relocate(JSONValue& to, const JSONValue& from) noexcept {
        std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(JSONValue));
    }

    static JSONValue objectValue(ObjectNode* node) noexcept {
        JSONValue value;
        value.kind_ = Kind::object;
        value.shared_ = true;
        value.payload_.object = node;
        return value;
    }

    // Moves the n values of a text's array into a new array in `arena`, which never takes it apart:
    // it needs none of the flags that dropping a node of its own reads.
    static JSONValue makeReadArray(JSONValue* values, std::size_t n, JSONArena& arena) {
        ArrayNode* node = ArrayNode::allocate<ArrayNode>(n, &arena);
        JSONValue* items = node->items();
        for (std::size_t i = 0; i < n; ++i) relocate(*new (items + i) JSONValue, values[i]);
        node->size = static_cast<std::uint32_t>(n);
        JSONValue value;
        value.kind_ = Kind::array;
        value.shared_ = true;
        value.payload_.array = node;
        return value;
    }

    // Drops an array node no one else holds. The elements' own nodes are scattered over the heap and
    // each is read once, to be freed: they are fetched a few elements ahead rather than waited for.
    static void destroyArray(ArrayNode* node) noexcept {
        if (!node->inert) {
            constexpr std::size_t kAhead = 8;
            const std::span<JSONValue> items = node->span();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i + kAhead < items.size() && items[i + kAhead].shared_) {
                    __builtin_prefetch(items[i + kAhead].payload_.array);
                }
                items[i].~JSONValue();
            }
            node->inert = true;
        }
        ArrayNode::destroy(node);
    }

    static std::span<JSONValue> elements(const JSONValue& value) noexcept { return value.payload_.array->span(); }
    static std::span<JSONValue::Member> members(const JSONValue& value) noexcept {
        return value.payload_.object->span();
    }
    static std::string_view text(const JSONValue& value) noexcept { return value.text(); }
    static std::int64_t integer(const JSONValue& value) noexcept { return value.payload_.integer; }
    static double number(const JSONValue& value) noexcept { return value.payload_.number; }
    static bool boolean(const JSONValue& value) noexcept { return value.payload_.boolean; }

    // The holders of a node of its own; none for a node in an arena, which is never taken apart.
    static std::size_t references(const JSONValue& value) noexcept {
        switch (value.kind_) {
        case Kind::array:
            if (value.payload_.array->arena != nullptr) return 0;
            return value.payload_.array->references.load(std::memory_order_acquire);
        case Kind::object:
            if (value.payload_.object->arena != nullptr) return 0;
            return value.payload_.object->references.load(std::memory_order_acquire);
        default: return 0;
        }
    }

    // A short text read from `input`, with room after it there: copied as one fixed-size block, which
    // is cheaper than a copy of its own length; the bytes past its end are never read.
    static JSONValue makeShortInputString(std::string_view text) noexcept {
        JSONValue value;
        value.kind_ = Kind::string;
        value.smallSize_ = static_cast<std::uint8_t>(text.size());
        std::memcpy(value.smallBytes(), text.data(), JSONValue::kSmallCapacity);
        return value;
    }

    // A text too long to live inside a value, in `arena`.
    static JSONValue makeString(std::string_view text, JSONArena* arena) {
        if (text.size() <= JSONValue::kSmallCapacity) return JSONValue(text);
        JSONValue value;
        value.kind_ = Kind::string;
        value.shared_ = true;
        value.payload_.string = JSONValue::StringNode::make(text, arena);
        return value;
    }

    // The arena a value's node lives in, if any.
    static JSONArena* arenaOf(const JSONValue& value) noexcept {
        if (!value.shared_) return nullptr;
        switch (value.kind_) {
        case Kind::string: return value.payload_.string->arena;
        case Kind::array: return value.payload_.array->arena;
        case Kind::object: return value.payload_.object->arena;
        default: return nullptr;
        }
    }

    static void dropArena(JSONArena* arena) noexcept { JSONArena::drop(arena); }

    // True for an array or object holding at least one array or object (or that held one when built).
    static bool hasNestedContainers(const JSONValue& value) noexcept {
        if (value.kind_ == Kind::array) return value.payload_.array->nested;
        if (value.kind_ == Kind::object) return value.payload_.object->nested;
        return false;
    }

    // Moves onto `pending` every nested container that would recurse further when destroyed: one
    // that `value` alone owns and that holds containers itself. What stays behind is destroyed at
    // most one level down (a container of scalars, or a reference dropped on a shared node).
    static void takeNested(JSONValue& value, std::vector<JSONValue>& pending) {
        if (!isContainer(value.kind_) || references(value) != 1) return;
        const auto take = [&pending](JSONValue& child) {
            if (isContainer(child.kind_) && references(child) == 1 && hasNestedContainers(child)) {
                pending.push_back(std::move(child));
            }
        };
        if (value.kind_ == Kind::array) {
            for (JSONValue& element : elements(value)) take(element);
        } else {
            for (JSONValue::Member& member : members(value)) take(member.second);
        }
    }
};

JSONValue::JSONValue(std::string_view text) : kind_(Kind::string) {
    if (text.size() <= kSmallCapacity) {
        smallSize_ = static_cast<std::uint8_t>(text.size());
        if (!text.empty()) std::memcpy(smallBytes(), text.data(), text.size());
    } else {
        payload_.string = StringNode::make(text);
        shared_ = true;
    }
}

JSONValue::JSONValue(Array elements) : JSONValue(JSONValueAccess::makeArray(elements.data(), elements.size())) {}

JSONValue::JSONValue(Object members) {
    for (BuildMember& member : members) {
        if (!isASCII(member.first)) member.first = normalizedNFC(member.first);
    }
    *this = JSONValueAccess::makeObject(
        members.size(), [&members](std::size_t i) -> std::string_view { return members[i].first; },
        [&members](std::size_t i) -> JSONValue& { return members[i].second; });
}

std::string_view JSONValue::text() const noexcept {
    if (shared_) return std::string_view(payload_.string->bytes(), payload_.string->size);
    return std::string_view(smallBytes(), smallSize_);
}

void JSONValue::retain() const noexcept {
    switch (kind_) {
    case Kind::string: payload_.string->counter().fetch_add(1, std::memory_order_relaxed); break;
    case Kind::array: payload_.array->counter().fetch_add(1, std::memory_order_relaxed); break;
    case Kind::object: payload_.object->counter().fetch_add(1, std::memory_order_relaxed); break;
    default: break;
    }
}

void JSONValue::release() noexcept {
    switch (kind_) {
    case Kind::string:
        if (payload_.string->counter().fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (payload_.string->arena != nullptr) {
                JSONValueAccess::dropArena(payload_.string->arena);
            } else {
                StringNode::destroy(payload_.string);
            }
        }
        break;
    case Kind::array:
    case Kind::object: {
        if (JSONArena* arena = JSONValueAccess::arenaOf(*this)) {
            // A tree read from text goes all at once, with the last holder of any part of it. The sole
            // holder needs no read-modify-write, as below.
            if (arena->references.load(std::memory_order_acquire) == 1 ||
                arena->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                JSONValueAccess::dropArena(arena);
            }
            break;
        }
        std::atomic<std::size_t>& references =
            kind_ == Kind::array ? payload_.array->references : payload_.object->references;
        // The sole holder drops the node without a read-modify-write: no other holder exists that
        // could copy it meanwhile. Otherwise the count goes down, and the last one down drops it.
        if (references.load(std::memory_order_acquire) != 1) {
            if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) break;
            references.store(1, std::memory_order_relaxed); // sole holder again, for takeNested
        }
        if (JSONValueAccess::hasNestedContainers(*this)) {
            // Dismantle nested containers with an explicit work list instead of letting each level's
            // destructor recurse into the next: a deep tree would otherwise exhaust the stack.
            std::vector<JSONValue> pending;
            JSONValueAccess::takeNested(*this, pending);
            while (!pending.empty()) {
                JSONValue next = std::move(pending.back());
                pending.pop_back();
                JSONValueAccess::takeNested(next, pending);
            }
        }
        if (kind_ == Kind::array) {
            JSONValueAccess::destroyArray(payload_.array);
        } else {
            ObjectNode::destroy(payload_.object);
        }
        break;
    }
    default: break;
    }
    kind_ = Kind::null;
    shared_ = false;
}

// ---------------------------------------------------------------------------------------------
// Accessors

const JSONValue& JSONValue::operator[](std::string_view key) const& {
    if (kind_ != Kind::object) return nullValue();
    const std::span<const Member> members = payload_.object->span();
    std::string normalized;
    if (!isASCII(key)) {
        normalized = normalizedNFC(key);
        key = normalized;
    }
    const auto it = std::lower_bound(members.begin(), members.end(), key,
                                     [](const Member& m, std::string_view k) { return keyLess(m.first, k); });
    if (it == members.end() || it->first != key) return nullValue();
    return it->second;
}

JSONValue JSONValue::operator[](std::string_view key) && {
    const JSONValue& self = *this;
    return self[key];
}

std::optional<std::string_view> JSONValue::string() const& noexcept {
    if (kind_ != Kind::string) return std::nullopt;
    return text();
}

std::optional<bool> JSONValue::bool_() const noexcept {
    if (kind_ != Kind::bool_) return std::nullopt;
    return payload_.boolean;
}

std::span<const JSONValue> JSONValue::array() const& noexcept {
    if (kind_ != Kind::array) return {};
    return payload_.array->span();
}

std::span<const JSONValue::Member> JSONValue::object() const& noexcept {
    if (kind_ != Kind::object) return {};
    return payload_.object->span();
}

namespace {

// 2^63 as a double; doubles at or above it (and below -2^63) do not fit a signed 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

std::optional<std::int64_t> wholeInt64(double x) noexcept {
    if (!(x >= -kTwoTo63 && x < kTwoTo63)) return std::nullopt; // also rejects NaN
    if (std::trunc(x) != x) return std::nullopt;
    return static_cast<std::int64_t>(x);
}

} // namespace

std::optional<double> JSONValue::double_() const noexcept {
    switch (kind_) {
    case Kind::number: return payload_.number;
    case Kind::integer: return static_cast<double>(payload_.integer);
    case Kind::string: return parseDouble(text());
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> JSONValue::int64() const noexcept {
    switch (kind_) {
    case Kind::integer: return payload_.integer;
    case Kind::number: return wholeInt64(payload_.number);
    case Kind::string: return parseInt64(text());
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Equality

namespace {

using ValuePair = std::pair<const JSONValue*, const JSONValue*>;

} // namespace

bool operator==(const JSONValue& a, const JSONValue& b) {
    using Kind = JSONValue::Kind;
    using Access = JSONValueAccess;
    // Iterative, with the element pairs still to compare on a work list, so depth costs no stack.
    std::vector<ValuePair> pending;
    ValuePair current{&a, &b};
    for (;;) {
        const JSONValue& x = *current.first;
        const JSONValue& y = *current.second;
        if (x.kind() != y.kind()) {
            // The one pairing of different cases that can be equal: integer and whole number.
            if (x.kind() == Kind::integer && y.kind() == Kind::number) {
                if (wholeInt64(Access::number(y)) != Access::integer(x)) return false;
            } else if (x.kind() == Kind::number && y.kind() == Kind::integer) {
                if (wholeInt64(Access::number(x)) != Access::integer(y)) return false;
            } else {
                return false;
            }
        } else {
            switch (x.kind()) {
            case Kind::object: {
                const std::span<const JSONValue::Member> xm = Access::members(x);
                const std::span<const JSONValue::Member> ym = Access::members(y);
                if (xm.size() != ym.size()) return false;
                // Both sorted by key with unique keys: equal key sets line up position by position.
                for (std::size_t i = 0; i < xm.size(); ++i) {
                    if (xm[i].first != ym[i].first) return false;
                    pending.emplace_back(&xm[i].second, &ym[i].second);
                }
                break;
            }
            case Kind::array: {
                const std::span<const JSONValue> xa = Access::elements(x);
                const std::span<const JSONValue> ya = Access::elements(y);
                if (xa.size() != ya.size()) return false;
                for (std::size_t i = 0; i < xa.size(); ++i) pending.emplace_back(&xa[i], &ya[i]);
                break;
            }
            case Kind::string:
                if (!canonicallyEquivalent(Access::text(x), Access::text(y))) return false;
                break;
            case Kind::integer:
                if (Access::integer(x) != Access::integer(y)) return false;
                break;
            case Kind::number:
                if (!(Access::number(x) == Access::number(y))) return false;
                break;
            case Kind::bool_:
                if (Access::boolean(x) != Access::boolean(y)) return false;
                break;
            case Kind::null: break;
            }
        }
        if (pending.empty()) return true;
        current = pending.back();
        pending.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

class Writer {
public:
    Writer(std::string& out, const JSONWriteOptions& options) : out_(out), options_(options) {}

    void value(const JSONValue& v, std::size_t depth) {
        using Kind = JSONValue::Kind;
        switch (v.kind()) {
        case Kind::object: {
            enter(depth);
            out_ += '{';
            bool first = true;
            const auto member = [&](const JSONValue::Member& m) {
                if (!first) out_ += ',';
                first = false;
                newline(depth + 1);
                string(m.first);
                out_ += options_.prettyPrinted ? " : " : ":";
                value(m.second, depth + 1);
            };
            if (options_.sortedKeys) {
                std::vector<const JSONValue::Member*> sorted;
                for (const JSONValue::Member& m : v.object()) sorted.push_back(&m);
                std::sort(sorted.begin(), sorted.end(),
                          [](const JSONValue::Member* a, const JSONValue::Member* b) { return a->first < b->first; });
                for (const JSONValue::Member* m : sorted) member(*m);
            } else {
                for (const JSONValue::Member& m : v.object()) member(m);
            }
            if (!first) newline(depth);
            out_ += '}';
            break;
        }
        case Kind::array: {
            enter(depth);
            out_ += '[';
            bool first = true;
            for (const JSONValue& element : v.array()) {
                if (!first) out_ += ',';
                first = false;
                newline(depth + 1);
                value(element, depth + 1);
            }
            if (!first) newline(depth);
            out_ += ']';
            break;
        }
        case Kind::string: string(*v.string()); break;
        case Kind::integer: integer(*v.int64()); break;
        case Kind::number: number(*v.double_()); break;
        case Kind::bool_: out_ += *v.bool_() ? "true" : "false"; break;
        case Kind::null: out_ += "null"; break;
        }
    }

private:
    // A container at `depth` opens nesting level depth + 1.
    static void enter(std::size_t depth) {
        if (depth >= kJSONMaxDepth) {
            throw JSONError::unwritable("it is nested deeper than 512 levels");
        }
    }

    // A line break and the indentation of `level` when pretty-printing.
    void newline(std::size_t level) {
        if (!options_.prettyPrinted) return;
        out_ += '\n';
        out_.append(2 * level, ' ');
    }

    void integer(std::int64_t i) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, i);
        out_.append(buffer, result.ptr);
    }

    void number(double d) {
        if (!std::isfinite(d)) {
            throw JSONError::unwritable("a number is not finite (NaN or infinity)");
        }
        // Negative zero would come out as "-0", which reads back as the integer 0: the fraction keeps
        // it a number, sign and all.
        if (d == 0 && std::signbit(d)) {
            out_.append("-0.0");
            return;
        }
        // Shortest text that reads back as the same double; independent of the process locale.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        out_.append(buffer, result.ptr);
    }

    void string(std::string_view text) {
        if (!appendJSONString(out_, text, options_.escapeSlashes)) {
            throw JSONError::unwritable("a text is not valid UTF-8");
        }
    }

    std::string& out_;
    const JSONWriteOptions& options_;
};

} // namespace

bool appendJSONString(std::string& out, std::string_view text, bool escapeSlashes) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out += '"';
    std::size_t i = 0;
    std::size_t run = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out.resize(start);
                return false;
            }
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\' && !(c == '/' && escapeSlashes)) {
            ++i;
            continue;
        }
        out.append(text.substr(run, i - run));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0x0F]};
            out.append(escape, sizeof escape);
        }
        }
        ++i;
        run = i;
    }
    out.append(text.substr(run));
    out += '"';
    return true;
}

std::string JSONValue::write(const JSONWriteOptions& options) const {
    std::string out;
    Writer(out, options).value(*this, 0);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// SAX handler that builds the tree directly: finished values (and the keys of object members) wait
// on stacks until their container closes, then move straight into the container's node. The nodes
// go into one arena, whose single count the tree's root takes; until then the values waiting on the
// stack refer into the arena without holding counts.
class TreeBuilder {
    // A place on the stack of values waiting for their containers. The values in it are never
    // destroyed, as none owns anything: each is a scalar, a short text, or refers into the arena
    // without holding a count. So the stack is dropped or cut back without visiting them.
    struct ValueSlot {
        ValueSlot() noexcept {}
        alignas(JSONValue) unsigned char bytes[sizeof(JSONValue)];
    };

public:
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

    TreeBuilder(std::string_view input, bool refuseRepeatedKeys)
        : input_(input), refuseRepeatedKeys_(refuseRepeatedKeys) {
        // The stacks of the thread's previous read are taken over, so that a large text does not
        // grow them afresh (and fault in their pages) each time.
        Stacks& kept = keptStacks();
        if (!kept.taken) {
            kept.taken = true;
            usesKept_ = true;
            values_.swap(kept.values);
            keys_.swap(kept.keys);
        }
        keys_.reserve(32);
    }
    ~TreeBuilder() {
        // After a refused text no root has taken the arena.
        if (arena_ != nullptr) JSONValueAccess::dropArena(arena_);
        if (!usesKept_) return;
        Stacks& kept = keptStacks();
        kept.taken = false;
        // Bounded, so that one huge text does not pin its stacks' memory for the thread's life.
        if (values_.capacity() <= kKeptValues && keys_.capacity() <= kKeptKeys) {
            keys_.clear(); // the value slots hold nothing to clear
            values_.swap(kept.values);
            keys_.swap(kept.keys);
        }
    }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }

    bool on_array_begin(boost::system::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::system::error_code&) {
        const std::size_t start = depth_ - n;
        JSONArena& memory = arena();
        // The array takes the place of its first element, made there once its elements are moved.
        depth_ = start;
        pushMade([&] { return JSONValueAccess::makeReadArray(n == 0 ? nullptr : value(start), n, memory); });
        return true;
    }

    bool on_object_begin(boost::system::error_code&) {
        ++inObjectDepth_;
        return true;
    }
    bool on_object_end(std::size_t n, boost::system::error_code& ec) {
        --inObjectDepth_;
        const std::size_t valueStart = depth_ - n;
        const std::size_t keyStart = keys_.size() - n;
        const std::string_view* keys = keys_.data() + keyStart;
        std::size_t kept = 0;
        const std::string_view* kepts = nullptr;
        const std::uint32_t* order = memberOrder(keys, n, kept, kepts);
        if (refuseRepeatedKeys_ && kept != n) {
            repeatedKey_ = true;
            ec = boost::json::error::syntax;
            return false;
        }
        JSONArena& memory = arena();
        // The object takes the place of its first member's value, made there once the values are moved.
        depth_ = valueStart;
        pushMade([&] {
            return JSONValueAccess::makeReadObject(kepts, n == 0 ? nullptr : value(valueStart), order, n, kept, memory);
        });
        keys_.resize(keyStart);
        if (inObjectDepth_ == 0) ownedKeys_.clear();
        return true;
    }

    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        std::string_view text(s.data(), s.size());
        if (!text_.empty()) {
            text_.append(s.data(), s.size());
            text = text_;
        }
        if (text.size() <= JSONValueAccess::kSmallCapacity) {
            if (text_.empty() && roomAfterInInput(text)) {
                pushMade([text] { return JSONValueAccess::makeShortInputString(text); });
            } else {
                push(text);
            }
        } else {
            push(JSONValueAccess::makeString(text, &arena()));
        }
        text_.clear();
        return true;
    }

    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        std::string_view key(s.data(), s.size());
        // Keys are kept as views until their object closes. A view into the input text stays valid;
        // a key the parser unescaped into its own buffer, or that came in parts, or that needs
        // normalising is copied aside first.
        const bool inInput = text_.empty() && key.data() >= input_.data() &&
                             key.data() + key.size() <= input_.data() + input_.size();
        if (!inInput || !asciiOnly(key)) {
            text_.append(key);
            if (!asciiOnly(text_)) text_ = normalizedNFC(text_);
            key = ownedKeys_.emplace_back(std::move(text_));
            text_.clear();
        }
        keys_.push_back(key);
        return true;
    }

    // A key the fast reader found in place in the input, known to be ASCII when `ascii`: kept as a
    // view until its object closes, with none of on_key's questions to ask.
    bool onKeyInInput(std::string_view key, bool ascii) {
        if (!ascii) {
            boost::system::error_code ec;
            return on_key({key.data(), key.size()}, key.size(), ec);
        }
        keys_.push_back(key);
        return true;
    }
    // A string the fast reader found in place in the input, with `roomAfter` bytes of input from its
    // start on.
    bool onStringInInput(std::string_view text, std::size_t roomAfter) {
        if (text.size() > JSONValueAccess::kSmallCapacity) {
            push(JSONValueAccess::makeString(text, &arena()));
        } else if (roomAfter >= JSONValueAccess::kSmallCapacity) {
            pushMade([text] { return JSONValueAccess::makeShortInputString(text); });
        } else {
            push(text);
        }
        return true;
    }

    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code&) {
        number_.clear();
        push(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code&) {
        // Beyond the signed range: a number, rounded to the nearest double.
        number_.clear();
        push(static_cast<double>(u));
        return true;
    }
    bool on_double(double, boost::json::string_view s, boost::system::error_code& ec) {
        // Re-read the literal with a correctly rounded conversion rather than trusting the
        // parser's own approximation.
        std::string_view literal(s.data(), s.size());
        if (!number_.empty()) {
            number_.append(s.data(), s.size());
            literal = number_;
        }
        double value = 0;
        const auto [ptr, result] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
        if (result == std::errc::result_out_of_range) {
            value = cLocaleStrtod(literal);
            if (std::isinf(value)) {
                number_.clear();
                numberTooLarge_ = true;
                ec = boost::json::error::exponent_overflow;
                return false;
            }
        } else if (result != std::errc() || ptr != literal.data() + literal.size()) {
            number_.clear();
            ec = boost::json::error::syntax;
            return false;
        }
        number_.clear();
        push(value);
        return true;
    }

    bool on_bool(bool b, boost::system::error_code&) {
        push(b);
        return true;
    }
    bool on_null(boost::system::error_code&) {
        push(nullptr);
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

    // The root, which holds the arena's count when the arena holds any of it.
    JSONValue take() {
        JSONValue root = std::move(*value(depth_ - 1));
        if (arena_ != nullptr && JSONValueAccess::arenaOf(root) == arena_) arena_ = nullptr;
        return root;
    }
    bool numberTooLarge() const noexcept { return numberTooLarge_; }
    bool repeatedKey() const noexcept { return repeatedKey_; }

private:
    static constexpr std::size_t kKeptValues = std::size_t{1} << 14;
    static constexpr std::size_t kKeptKeys = std::size_t{1} << 12;
    struct Stacks {
        std::vector<ValueSlot> values;
        std::vector<std::string_view> keys;
        bool taken = false;
    };
    static Stacks& keptStacks() noexcept {
        thread_local Stacks stacks;
        return stacks;
    }

    JSONValue* value(std::size_t i) noexcept { return std::launder(reinterpret_cast<JSONValue*>(values_[i].bytes)); }
    // The stack's slots are all made (trivially) ahead: `depth_` of them hold values. Room is made
    // before the value, so that a value referring into the arena is never dropped.
    template <class V>
    void push(V&& v) {
        if (depth_ == values_.size()) values_.resize(values_.size() * 2 + 64);
        new (values_[depth_].bytes) JSONValue(std::forward<V>(v));
        ++depth_;
    }
    // Makes the value in its slot, with no move from a temporary: `make` returns it by value.
    template <class Make>
    void pushMade(Make make) {
        if (depth_ == values_.size()) values_.resize(values_.size() * 2 + 64);
        new (values_[depth_].bytes) JSONValue(make());
        ++depth_;
    }

    JSONArena& arena() {
        if (arena_ == nullptr) arena_ = JSONArena::make(input_.size());
        return *arena_;
    }

    // The order of an object's members, and in `arenaKeys` its keys as views into the arena, by the
    // same index. The objects of one text mostly repeat a few shapes (every level of a book has the
    // same keys in the same order), so the order and the arena's keys of the last small object read
    // are kept and taken again while the keys are the same: its keys' bytes are then kept once.
    const std::uint32_t* memberOrder(const std::string_view* keys, std::size_t n, std::size_t& kept,
                                     const std::string_view*& arenaKeys) {
        if (n > kShapeMembers) {
            order_.resize(n);
            kept = JSONValueAccess::memberOrder(n, [keys](std::size_t i) { return keys[i]; }, order_.data());
            arenaKeys_.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (order_[i] != JSONValueAccess::kReplaced) arenaKeys_[order_[i]] = arena().keep(keys[order_[i]]);
            }
            arenaKeys = arenaKeys_.data();
            return order_.data();
        }
        if (n == shapeMembers_) {
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i) {
                // The same place in the input is the same text; other keys are compared byte by byte.
                same = keys[i].size() == shapeKeys_[i].size() &&
                       (keys[i].data() == shapeSources_[i] ||
                        sameBytes(keys[i].data(), shapeKeys_[i].data(), keys[i].size()));
            }
            if (same) {
                kept = shapeKept_;
                arenaKeys = shapeKeys_;
                return shapeOrder_;
            }
        }
        shapeKept_ = JSONValueAccess::memberOrder(n, [keys](std::size_t i) { return keys[i]; }, shapeOrder_);
        shapeMembers_ = n;
        // Every key is kept, replaced ones too, so that the whole shape can be compared next time.
        for (std::size_t i = 0; i < n; ++i) {
            shapeKeys_[i] = arena().keep(keys[i]);
            // Only a key viewed in the input, which does not change while it is read, is known by its
            // place; a key kept aside may later share its address with another text.
            shapeSources_[i] = inInput(keys[i]) ? keys[i].data() : nullptr;
        }
        kept = shapeKept_;
        arenaKeys = shapeKeys_;
        return shapeOrder_;
    }

    // True when the bytes from the text's start to a full inline block lie within the input, so that
    // the block can be copied whole.
    bool roomAfterInInput(std::string_view text) const noexcept {
        // As addresses: the text may lie in the parser's own buffer, apart from the input.
        const auto start = reinterpret_cast<std::uintptr_t>(input_.data());
        const auto end = start + input_.size();
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        return at >= start && at <= end && end - at >= JSONValueAccess::kSmallCapacity;
    }

    bool inInput(std::string_view text) const noexcept {
        // As addresses: the text may lie in the parser's own buffer, apart from the input.
        const auto start = reinterpret_cast<std::uintptr_t>(input_.data());
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        return at >= start && at + text.size() <= start + input_.size();
    }

    // Keys are short: a loop beats a call.
    static bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }

    static bool asciiOnly(std::string_view text) noexcept {
        for (char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
        return true;
    }

    std::string_view input_;
    JSONArena* arena_ = nullptr; // until the root takes it
    std::vector<ValueSlot> values_;
    std::size_t depth_ = 0;
    std::vector<std::string_view> keys_;
    std::deque<std::string> ownedKeys_; // stable storage for keys that are not views into the input
    static constexpr std::size_t kShapeMembers = 16;
    std::size_t shapeMembers_ = SIZE_MAX; // the last small object's keys (none yet) and their order
    std::size_t shapeKept_ = 0;
    std::string_view shapeKeys_[kShapeMembers]; // in the arena; read only up to shapeMembers_
    std::uint32_t shapeOrder_[kShapeMembers];
    const char* shapeSources_[kShapeMembers]; // where in the input each shape key was, or null
    std::vector<std::uint32_t> order_; // for larger objects
    std::vector<std::string_view> arenaKeys_; // for larger objects
    std::size_t inObjectDepth_ = 0;
    std::string text_;
    std::string number_;
    bool numberTooLarge_ = false;
    bool refuseRepeatedKeys_ = false;
    bool repeatedKey_ = false;
    bool usesKept_ = false;
};

// A reader for the texts that arrive every day, ahead of Boost.JSON's: it reads the same grammar with
// the same strictness, in one pass over text that is all in memory, without the parser's means of
// resuming a text that comes in parts. It hands the same events to the same tree builder, so the
// tree is the one Boost.JSON's reading would build. Wherever it is not certain of giving exactly
// that tree (any fault, deep nesting, a number with many digits, an escape it does not take), it
// gives up, and the text is read again by Boost.JSON, which then gives the tree or the error text.
//
// The handler takes, besides the events of Boost.JSON's handlers, texts read in place:
// onKeyInInput(key, ascii) and onStringInInput(text, roomAfter), where `roomAfter` is the count of
// the input's bytes from the text's start on.
template <class Handler>
class FastReader {
public:
    // Containers nested deeper than this are left to the general reader, which refuses them beyond
    // kJSONMaxDepth.
    static constexpr std::size_t kDepthLimit = kJSONMaxDepth - 1;

    FastReader(std::string_view text, Handler& handler) noexcept
        : begin_(text.data()), end_(text.data() + text.size()), h_(handler) {}

    // True when the whole text was read and the handler holds the tree.
    bool read() {
        // The enclosing containers, outermost first: whether each is an object, and its items so far.
        // The innermost open one is in `inObject` and `count`.
        bool isObject[kDepthLimit + 1];
        std::uint32_t items[kDepthLimit + 1];
        std::size_t depth = 0;
        bool inObject = false;
        std::uint32_t count = 0;
        const char* p = begin_;
        const char* const end = end_;
        skipSpace(p, end);

        // Enters a container: the enclosing one's state is kept until it closes.
        const auto openContainer = [&](bool object) {
            isObject[depth] = inObject;
            items[depth] = count;
            ++depth;
            inObject = object;
            count = 0;
        };

    value:
        if (p == end) return false;
        switch (*p) {
        case '{':
            if (depth == kDepthLimit) return false;
            h_.on_object_begin(ec_);
            if (guesses_[0].matches(p, end)) {
                openContainer(true);
                goto guessed;
            }
            ++p;
            skipSpace(p, end);
            if (p != end && *p == '}') {
                ++p;
                if (!h_.on_object_end(0, ec_)) return false;
                goto next;
            }
            openContainer(true);
            goto key;
        case '[':
            if (depth == kDepthLimit) return false;
            ++p;
            h_.on_array_begin(ec_);
            skipSpace(p, end);
            if (p != end && *p == ']') {
                ++p;
                h_.on_array_end(0, ec_);
                goto next;
            }
            openContainer(false);
            goto value;
        case '"':
            if (!string<false>(p, end)) return false;
            goto next;
        case 't':
            if (!word(p, end, "true", 4)) return false;
            h_.on_bool(true, ec_);
            goto next;
        case 'f':
            if (!word(p, end, "false", 5)) return false;
            h_.on_bool(false, ec_);
            goto next;
        case 'n':
            if (!word(p, end, "null", 4)) return false;
            h_.on_null(ec_);
            goto next;
        default:
            if (!number(p, end)) return false;
            goto next;
        }

    guessed:
        {
            // The brace or comma, key, quotes and colon that were last at this place in an object,
            // taken at once; the key viewed where it was read then, which is the same text.
            const KeyGuess& guess = guesses_[count];
            p += guess.length;
            if (!h_.onKeyInInput(guess.key(), true)) return false;
            skipSpace(p, end);
            goto value;
        }

    key:
        {
            if (p == end || *p != '"') return false;
            const char* const start = p + 1;
            bool plain = false;
            if (!string<true>(p, end, &plain)) return false;
            // Guessed next time only where the text is compact, the key right after its brace or comma.
            const char lead = count == 0 ? '{' : ',';
            if (plain && count < kGuessedKeys && p != end && *p == ':' && start - begin_ >= 2 && start[-2] == lead) {
                guesses_[count].take(lead, std::string_view(start, static_cast<std::size_t>(p - 1 - start)));
            }
        }
        skipSpace(p, end);
        if (p == end || *p != ':') return false;
        ++p;
        skipSpace(p, end);
        goto value;

    next:
        // A value is complete: the container it is in goes on or closes.
        skipSpace(p, end);
        if (depth == 0) return p == end;
        ++count;
        if (inObject && count < kGuessedKeys && guesses_[count].matches(p, end)) goto guessed;
        if (p == end) return false;
        if (*p == ',') {
            ++p;
            skipSpace(p, end);
            if (inObject) goto key;
            goto value;
        }
        if (inObject) {
            if (*p != '}') return false;
            ++p;
            if (!h_.on_object_end(count, ec_)) return false;
        } else {
            if (*p != ']') return false;
            ++p;
            h_.on_array_end(count, ec_);
        }
        --depth;
        inObject = isObject[depth];
        count = items[depth];
        goto next;
    }

private:
    [[gnu::always_inline]] static void skipSpace(const char*& p, const char* end) noexcept {
        // Most texts have no space between their tokens: one comparison finds none.
        while (p != end && static_cast<unsigned char>(*p) <= ' ' &&
               (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
            ++p;
        }
    }

    [[gnu::always_inline]] static bool word(const char*& p, const char* end, const char* literal,
                                            std::size_t size) noexcept {
        if (static_cast<std::size_t>(end - p) < size || std::memcmp(p, literal, size) != 0) return false;
        p += size;
        return true;
    }

    // Whole numbers of any length, and others of up to 18 significant digits with at most a
    // three-digit exponent: every such number is read alike by Boost.JSON and here. Longer ones, where
    // its reading has cases of its own, are left to it.
    [[gnu::always_inline]] bool number(const char*& p, const char* end) {
        const char* const start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (p == end) return false;
        const char* const integral = p;
        std::uint64_t magnitude = 0;
        std::size_t digits = 0;
        if (*p == '0') {
            ++p;
            digits = 1;
        } else if (*p >= '1' && *p <= '9') {
            while (p != end && isDigit(*p)) {
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
                ++p;
                ++digits;
            }
        } else {
            return false;
        }
        const char* const integralEnd = p;
        bool whole = true;
        if (p != end && *p == '.') {
            whole = false;
            ++p;
            const char* const fraction = p;
            while (p != end && isDigit(*p)) ++p;
            if (p == fraction) return false;
            digits += static_cast<std::size_t>(p - fraction);
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-')) ++p;
            const char* const exponent = p;
            while (p != end && isDigit(*p)) ++p;
            if (p == exponent || p - exponent > 3) return false;
        }
        const boost::json::string_view literal(start, static_cast<std::size_t>(p - start));
        if (whole) {
            // Eighteen digits or fewer always fit a signed 64-bit integer; "-0" is the integer zero.
            if (digits > 18) {
                // Beyond two billion digits Boost.JSON refuses the number; far short of that, leave
                // such texts to it.
                if (digits > 4096) return false;
                return longWhole(integral, integralEnd, negative, literal);
            }
            const auto i = static_cast<std::int64_t>(magnitude);
            return h_.on_int64(negative ? -i : i, literal, ec_);
        }
        if (digits > 18) return false;
        return h_.on_double(0.0, literal, ec_);
    }

    // A whole number of more than 18 digits, as Boost.JSON reads it: a signed 64-bit integer down to
    // its minimum, an unsigned one up to its maximum, and beyond those a double read from the text.
    [[gnu::noinline]] bool longWhole(const char* digits, const char* end, bool negative,
                                     boost::json::string_view literal) {
        std::uint64_t magnitude = 0;
        for (const char* d = digits; d != end; ++d) {
            const auto digit = static_cast<std::uint64_t>(*d - '0');
            if (magnitude > (UINT64_MAX - digit) / 10) return h_.on_double(0.0, literal, ec_);
            magnitude = magnitude * 10 + digit;
        }
        if (negative) {
            if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return h_.on_double(0.0, literal, ec_);
            return h_.on_int64(static_cast<std::int64_t>(~magnitude + 1), literal, ec_);
        }
        if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) {
            return h_.on_int64(static_cast<std::int64_t>(magnitude), literal, ec_);
        }
        return h_.on_uint64(magnitude, literal, ec_);
    }

    // The bytes that end a run of plain text in a string: the quote, the backslash, control
    // characters and the bytes of non-ASCII characters.
    static bool special(char c) noexcept {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == '"' || u == '\\' || u >= 0x80;
    }

    // Steps p to the next special byte of a string, or to the end of the text.
    [[gnu::always_inline]] static void skipPlain(const char*& p, const char* end) noexcept {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control = _mm_set1_epi8(0x1F);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i marks = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
            // The high bit of every byte stands for non-ASCII bytes.
            const int mask = _mm_movemask_epi8(_mm_or_si128(marks, bytes));
            if (mask != 0) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                return;
            }
            p += 16;
        }
#endif
        while (p != end && !special(*p)) ++p;
    }

    static bool continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

    // Steps over one well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate,
    // nothing beyond U+10FFFF), the sequences Boost.JSON accepts; false for anything else.
    static bool skipSequence(const char*& p, const char* end) noexcept {
        const std::size_t room = static_cast<std::size_t>(end - p);
        const auto b0 = static_cast<unsigned char>(p[0]);
        if (b0 < 0xC2 || b0 > 0xF4) return false;
        if (b0 < 0xE0) {
            if (room < 2 || !continuation(static_cast<unsigned char>(p[1]))) return false;
            p += 2;
            return true;
        }
        if (room < 3) return false;
        const auto b1 = static_cast<unsigned char>(p[1]);
        if (b0 < 0xF0) {
            const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 < low || b1 > high || !continuation(static_cast<unsigned char>(p[2]))) return false;
            p += 3;
            return true;
        }
        if (room < 4) return false;
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < low || b1 > high || !continuation(static_cast<unsigned char>(p[2])) ||
            !continuation(static_cast<unsigned char>(p[3]))) {
            return false;
        }
        p += 4;
        return true;
    }

    // A string or key from its opening quote. Text without escapes is handed over in place in the
    // input, as Boost.JSON hands it; escaped text is unescaped into a buffer of the reader's own.
    // The objects of a text mostly repeat a few shapes, as the levels of a book do: the key last read
    // at each place in an object is taken as the guess for the next object's key there.
    static constexpr std::size_t kGuessedKeys = 16;
    struct KeyGuess {
        // Only `length` is set ahead, so that making a reader for a short text costs next to nothing.
        KeyGuess() noexcept : length(0) {}

        std::string_view key() const noexcept { return {keyBytes, length - 4}; }

        // The key viewed in the input, where it was read.
        const char* keyBytes;
        // The 16 bytes of the brace or comma before the key, quote, key, quote and colon, as two
        // words, and the masks of those of them in use; `length` of them, none while there is no guess.
        std::uint64_t pattern[2];
        std::uint64_t mask[2];
        std::size_t length;

        // A plain ASCII key (no escape) right after `lead` and followed at once by its colon.
        void take(char lead, std::string_view plainKey) noexcept {
            if (plainKey.size() + 4 > 16) {
                length = 0;
                return;
            }
            unsigned char bytes[16] = {};
            unsigned char used[16] = {};
            bytes[0] = static_cast<unsigned char>(lead);
            bytes[1] = '"';
            std::memcpy(bytes + 2, plainKey.data(), plainKey.size());
            bytes[plainKey.size() + 2] = '"';
            bytes[plainKey.size() + 3] = ':';
            length = plainKey.size() + 4;
            std::memset(used, 0xFF, length);
            std::memcpy(pattern, bytes, 16);
            std::memcpy(mask, used, 16);
            keyBytes = plainKey.data();
        }
        // True when the text at p starts with the guessed bytes; reads 16 bytes, so only with 16 left.
        [[gnu::always_inline]] bool matches(const char* p, const char* end) const noexcept {
            if (length == 0 || end - p < 16) return false;
            std::uint64_t words[2];
            std::memcpy(words, p, 16);
            return ((words[0] & mask[0]) ^ pattern[0]) == 0 && ((words[1] & mask[1]) ^ pattern[1]) == 0;
        }
    };

    template <bool IsKey>
    [[gnu::always_inline]] bool string(const char*& p, const char* end, bool* plain = nullptr) {
        ++p;
        const char* const start = p;
        bool ascii = true;
        for (;;) {
            skipPlain(p, end);
            if (p == end) return false;
            const char c = *p;
            if (c == '"') break;
            if (c == '\\') return escaped<IsKey>(p, end, start);
            if (static_cast<unsigned char>(c) < 0x20 || !skipSequence(p, end)) return false;
            ascii = false;
        }
        const std::string_view text(start, static_cast<std::size_t>(p - start));
        ++p;
        if (plain != nullptr) *plain = ascii;
        if constexpr (IsKey) {
            return h_.onKeyInInput(text, ascii);
        } else {
            return h_.onStringInInput(text, static_cast<std::size_t>(end - start));
        }
    }

    static int hexValue(char c) noexcept {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u", or -1.
    static long hex4(const char*& p, const char* end) noexcept {
        if (end - p < 4) return -1;
        long value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(p[i]);
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        p += 4;
        return value;
    }

    void appendUTF8(unsigned long cp) {
        if (cp < 0x80) {
            scratch_ += static_cast<char>(cp);
        } else if (cp < 0x800) {
            scratch_ += static_cast<char>(0xC0 | (cp >> 6));
            scratch_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            scratch_ += static_cast<char>(0xE0 | (cp >> 12));
            scratch_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            scratch_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            scratch_ += static_cast<char>(0xF0 | (cp >> 18));
            scratch_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            scratch_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            scratch_ += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The rest of a string from its first backslash at p; `start` is the string's first byte.
    template <bool IsKey>
    [[gnu::noinline]] bool escaped(const char*& p, const char* end, const char* start) {
        scratch_.assign(start, static_cast<std::size_t>(p - start));
        for (;;) {
            if (p == end) return false;
            const char c = *p;
            if (c == '"') break;
            if (c == '\\') {
                ++p;
                if (p == end) return false;
                const char e = *p++;
                switch (e) {
                case '"': scratch_ += '"'; break;
                case '\\': scratch_ += '\\'; break;
                case '/': scratch_ += '/'; break;
                case 'b': scratch_ += '\b'; break;
                case 'f': scratch_ += '\f'; break;
                case 'n': scratch_ += '\n'; break;
                case 'r': scratch_ += '\r'; break;
                case 't': scratch_ += '\t'; break;
                case 'u': {
                    const long unit = hex4(p, end);
                    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        // Only a whole surrogate pair is taken here.
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
                        p += 2;
                        const long trail = hex4(p, end);
                        if (trail < 0xDC00 || trail > 0xDFFF) return false;
                        appendUTF8(0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                   (static_cast<unsigned long>(trail) - 0xDC00));
                    } else {
                        appendUTF8(static_cast<unsigned long>(unit));
                    }
                    break;
                }
                default: return false;
                }
                continue;
            }
            const char* const run = p;
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!skipSequence(p, end)) return false;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            skipPlain(p, end);
            scratch_.append(run, static_cast<std::size_t>(p - run));
        }
        ++p;
        const boost::json::string_view text(scratch_.data(), scratch_.size());
        if constexpr (IsKey) {
            return h_.on_key(text, text.size(), ec_);
        } else {
            return h_.on_string(text, text.size(), ec_);
        }
    }

    const char* const begin_;
    const char* const end_;
    Handler& h_;
    boost::system::error_code ec_;
    std::string scratch_;
    KeyGuess guesses_[kGuessedKeys];
};

// Boost.JSON's reading alone: the one that gives every error text. Nothing for a refused text, with
// `error` the reason JSONValue::parse's error gives.
std::optional<JSONValue> parseGenerally(std::string_view text, bool refuseRepeatedKeys, std::string& error) {
    boost::json::parse_options options;
    options.max_depth = kJSONMaxDepth;
    boost::json::basic_parser<TreeBuilder> parser(options, text, refuseRepeatedKeys);
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        if (ec == boost::json::error::too_deep) {
            error = "it is nested deeper than 512 levels";
        } else if (parser.handler().numberTooLarge()) {
            error = "a number is too large for a double";
        } else if (parser.handler().repeatedKey()) {
            error = "an object has the same key twice";
        } else {
            error = ec.message();
        }
        error += " (at byte " + std::to_string(used) + ")";
        return std::nullopt;
    }
    if (used != text.size()) {
        error = "unexpected text after the value (at byte " + std::to_string(used) + ")";
        return std::nullopt;
    }
    return parser.handler().take();
}

std::optional<JSONValue> parseFast(std::string_view text, bool refuseRepeatedKeys) {
    TreeBuilder builder(text, refuseRepeatedKeys);
    if (!FastReader<TreeBuilder>(text, builder).read()) return std::nullopt;
    return builder.take();
}

JSONValue parseText(std::string_view text, bool refuseRepeatedKeys) {
    if (std::optional<JSONValue> value = parseFast(text, refuseRepeatedKeys)) return std::move(*value);
    std::string error;
    if (std::optional<JSONValue> value = parseGenerally(text, refuseRepeatedKeys, error)) return std::move(*value);
    throw JSONError::malformed(std::move(error));
}

} // namespace

namespace jsonreaders {

std::optional<JSONValue> readFast(std::string_view text, bool refuseRepeatedKeys) {
    return parseFast(text, refuseRepeatedKeys);
}

std::optional<JSONValue> readGenerally(std::string_view text, bool refuseRepeatedKeys, std::string* error) {
    std::string reason;
    std::optional<JSONValue> value = parseGenerally(text, refuseRepeatedKeys, reason);
    if (!value && error != nullptr) *error = JSONError::malformed(std::move(reason)).what();
    return value;
}

} // namespace jsonreaders

JSONValue JSONValue::parse(std::string_view text) { return parseText(text, false); }

JSONValue parseJSONWithUniqueKeys(std::string_view text) { return parseText(text, true); }

} // namespace veltrane
