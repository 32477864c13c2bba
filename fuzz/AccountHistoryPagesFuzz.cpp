// The readers of account-history pages: the input is one reply's bytes. It is read as JSON, every
// element is read as a record of each history kind, and the whole reply is appended to a cursor of
// each kind twice (a first page and a repeated one). A refused reply must leave the cursor as it was;
// an accepted one must leave the records unique, newest first, within the limit and inside the window.

#include "VeltraneCore/account/AccountHistoryCursor.h"
#include "VeltraneCore/account/AccountHistoryRecord.h"
#include "VeltraneCore/account/AccountRecordIdentity.h"
#include "fuzz/FuzzSupport.h"

#include <unordered_set>

namespace {

using namespace veltrane;

void checkCursor(const AccountHistoryCursor& cursor) {
    const auto& records = cursor.records();
    fuzz::check(records.size() <= static_cast<std::size_t>(cursor.recordLimit()), "more records than the limit");
    std::unordered_set<std::string> ids;
    for (std::size_t i = 0; i < records.size(); ++i) {
        fuzz::check(ids.insert(records[i].id).second, "two records with one identity");
        fuzz::check(records[i].time >= cursor.window().start() && records[i].time <= cursor.window().end(),
                    "a record outside the window");
        fuzz::check(records[i].data.kind() == JSONValue::Kind::object, "a record whose data is not an object");
        if (i > 0) {
            fuzz::check(AccountRecordIdentity::precedes(records[i - 1].time, records[i - 1].id, records[i].time,
                                                        records[i].id),
                        "records out of order");
        }
    }
    fuzz::check(cursor.nextStart() >= cursor.window().start() && cursor.nextStart() <= cursor.window().end(),
                "nextStart outside the window");
}

void appendChecked(AccountHistoryCursor& cursor, const JSONValue& reply) {
    const AccountHistoryCursor before = cursor;
    const bool accepted = fuzz::refusedOnlyByDocumentedErrors([&] { cursor.append(reply); });
    if (!accepted) {
        fuzz::check(cursor == before, "a refused page changed the cursor");
        return;
    }
    fuzz::check(cursor.nextStart() >= before.nextStart(), "nextStart moved back");
    checkCursor(cursor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> reply;
    fuzz::refusedOnlyByDocumentedErrors([&] { reply = JSONValue::parse(fuzz::text(data, size)); });
    if (!reply) return 0;
    for (auto kind : allAccountHistoryKinds) {
        for (const JSONValue& element : reply->array()) {
            fuzz::refusedOnlyByDocumentedErrors([&] {
                const auto record = AccountHistoryRecord::read(element, kind);
                fuzz::check(record.time >= 0, "a record with a negative time");
                fuzz::check((record.fill != nullptr) == (kind == AccountHistoryKind::fills), "a fill on the wrong kind");
            });
        }
        AccountHistoryCursor cursor(kind, AccountHistoryWindow(0, 4'000'000'000'000), 64);
        appendChecked(cursor, *reply);
        if (cursor.canLoadMore()) {
            fuzz::refusedOnlyByDocumentedErrors([&] {
                (void)cursor.request("0x0123456789abcdef0123456789abcdef01234567");
            });
            appendChecked(cursor, *reply);
        }
    }
    return 0;
}
