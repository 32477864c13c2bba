// The JSON reader: every venue reply and pushed message passes through it. A text it accepts must be
// writable, and the written text must read back to an equal tree that writes the same text again.
// The reading of money replies, which refuses a key named twice, reads the same tree or refuses.
// The fast reader in front of Boost.JSON's reads the same tree as it, or gives up; it never takes a
// text that Boost.JSON's reading refuses.

#include "VeltraneCore/support/JSONReaders.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/JSONValue.h"
#include "fuzz/FuzzSupport.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The same tree, case by case: kinds, texts and keys byte for byte, numbers bit for bit.
bool identical(const veltrane::JSONValue& a, const veltrane::JSONValue& b) {
    using Kind = veltrane::JSONValue::Kind;
    std::vector<std::pair<const veltrane::JSONValue*, const veltrane::JSONValue*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
        case Kind::object:
            if (x->object().size() != y->object().size()) return false;
            for (std::size_t i = 0; i < x->object().size(); ++i) {
                if (x->object()[i].first != y->object()[i].first) return false;
                pending.emplace_back(&x->object()[i].second, &y->object()[i].second);
            }
            break;
        case Kind::array:
            if (x->array().size() != y->array().size()) return false;
            for (std::size_t i = 0; i < x->array().size(); ++i) pending.emplace_back(&x->array()[i], &y->array()[i]);
            break;
        case Kind::string:
            if (*x->string() != *y->string()) return false;
            break;
        case Kind::number:
            if (std::bit_cast<std::uint64_t>(*x->double_()) != std::bit_cast<std::uint64_t>(*y->double_())) return false;
            break;
        default:
            if (x->int64() != y->int64() || x->bool_() != y->bool_()) return false;
            break;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    std::optional<JSONValue> unique;
    fuzz::refusedOnlyByDocumentedErrors([&] { unique = parseJSONWithUniqueKeys(fuzz::text(data, size)); });
    fuzz::check(value || !unique, "a money reply was read where the text is refused");
    fuzz::check(!unique || *unique == *value, "a money reply was read as another tree");
    for (const bool refuseRepeatedKeys : {false, true}) {
        const std::optional<JSONValue> general = jsonreaders::readGenerally(fuzz::text(data, size), refuseRepeatedKeys);
        const std::optional<JSONValue> fast = jsonreaders::readFast(fuzz::text(data, size), refuseRepeatedKeys);
        fuzz::check(general || !fast, "the fast reader took a text that is refused");
        fuzz::check(!fast || identical(*fast, *general), "the fast reader read another tree");
        const std::optional<JSONValue>& whole = refuseRepeatedKeys ? unique : value;
        fuzz::check(whole.has_value() == general.has_value(), "the reading differs from the general reading");
        fuzz::check(!whole || identical(*whole, *general), "the reading read another tree");
    }
    if (!value) return 0;

    std::string written;
    const bool writable = fuzz::refusedOnlyByDocumentedErrors([&] { written = value->write(); });
    fuzz::check(writable, "a tree read from text cannot be written");
    std::optional<JSONValue> reread;
    fuzz::refusedOnlyByDocumentedErrors([&] { reread = JSONValue::parse(written); });
    fuzz::check(reread.has_value(), "written text cannot be read back");
    fuzz::check(*reread == *value, "the tree read back differs from the tree written");
    fuzz::check(reread->write() == written, "writing the tree read back gives other text");
    // The accessors never fail on any case of value.
    (void)value->double_();
    (void)value->int64();
    (void)(*value)["channel"];
    return 0;
}
