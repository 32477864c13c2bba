// The incremental book feed: a snapshot message first, then the input as a message of the channel
// ({"s"}, {"u"} or {"c"}), and the input itself as a compressed delta text. Refusals are the book's
// one error, a refusal leaves no book, and an accepted book keeps the book's invariants.

#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/support/APIError.h"
#include "fuzz/FuzzSupport.h"

#include <string>

namespace {

const char* kSnapshot =
    R"({"s":{"coin":"BTC","time":100,"levels":[[{"px":"100","sz":"1","n":2},{"px":"99","sz":"2","n":1}],)"
    R"([{"px":"101","sz":"1","n":1},{"px":"102","sz":"5","n":3}]]}})";

void checkBook(const veltrane::IncrementalOrderBook& book) {
    using veltrane::fuzz::check;
    const auto held = book.snapshot();
    if (!held) return;
    check(held->levels.size() == 2, "a held book without two sides");
    for (const auto& side : held->levels) {
        check(side.size() <= 20, "a held book side beyond 20 levels");
    }
    check(held->coin == "BTC", "a held book of another coin");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text = fuzz::text(data, size);
    std::optional<JSONValue> message;
    fuzz::refusedOnlyByDocumentedErrors([&] { message = JSONValue::parse(text); });
    if (message) {
        IncrementalOrderBook book("BTC");
        book.ingest(JSONValue::parse(kSnapshot));
        const bool accepted = fuzz::refusedOnlyByDocumentedErrors([&] {
            try {
                book.ingest(*message);
            } catch (const APIError& error) {
                fuzz::check(error.text() == "Invalid order book", "a refusal with another text");
                throw;
            }
        });
        fuzz::check(accepted == book.snapshot().has_value(), "a refusal kept the book, or an acceptance dropped it");
        checkBook(book);
    }
    fuzz::refusedOnlyByDocumentedErrors([&] {
        const Bytes inflated = RawBookDeflate::decode(text);
        fuzz::check(inflated.size() <= RawBookDeflate::kMaximumInflatedBytes, "inflated output beyond the limit");
    });
    return 0;
}
