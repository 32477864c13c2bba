// The account channels as the account stream takes them in. The input is one socket message
// {"channel": ..., "data": ...} or a JSON array of them, fed in order to one stream of a fixed address
// (a message may carry "receivedAt" in ms; otherwise its position is its time). The stream may refuse a
// message only with a documented error, and keeps its invariants after every message: one order per
// id, record lists newest first and capped, counters that only grow, no two pending events of one
// identity and kind. A REST merge of its own state and a re-connection run at the end.

#include "VeltraneCore/account/AccountRecordIdentity.h"
#include "VeltraneCore/account/AccountStream.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "fuzz/FuzzSupport.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace veltrane;

template <class Record, class Time, class ID>
void checkNewestFirst(const std::vector<Record>& records, Time time, ID id) {
    fuzz::check(records.size() <= AccountStream::kRecordCapacity, "a record list beyond its capacity");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < records.size(); ++i) {
        fuzz::check(seen.insert(id(records[i])).second, "two records of one identity");
        if (i > 0) {
            fuzz::check(!AccountRecordIdentity::precedes(time(records[i]), id(records[i]), time(records[i - 1]),
                                                         id(records[i - 1])),
                        "a record list out of order");
        }
    }
}

void checkInvariants(const AccountStream& stream, const AccountRevision& before) {
    std::set<std::int64_t> oids;
    for (const OpenOrder& order : stream.orders()) fuzz::check(oids.insert(order.oid).second, "two orders of one id");
    const AccountRevision& now = stream.revision();
    fuzz::check(now.positions >= before.positions && now.orders >= before.orders && now.balances >= before.balances,
                "a change counter went back");
    checkNewestFirst(
        stream.fills(), [](const Fill& f) { return std::optional<std::int64_t>(f.time); },
        [](const Fill& f) { return f.id(); });
    auto timeOf = [](const char* key) { return [key](const JSONValue& r) { return r[key].int64(); }; };
    checkNewestFirst(stream.funding(), timeOf("time"), &AccountStream::fundingID);
    checkNewestFirst(stream.ledger(), timeOf("time"), &AccountStream::recordID);
    checkNewestFirst(stream.orderHistory(), timeOf("statusTimestamp"), &AccountStream::orderHistoryID);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> input;
    fuzz::refusedOnlyByDocumentedErrors([&] { input = JSONValue::parse(fuzz::text(data, size)); });
    if (!input) return 0;

    std::vector<JSONValue> messages;
    if (input->kind() == JSONValue::Kind::array) {
        messages.assign(input->array().begin(), input->array().end());
    } else {
        messages.push_back(*input);
    }

    AccountStream stream("0xabcdef0123456789abcdef0123456789abcdef01", 1'000);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::optional<SocketMessage> message;
        fuzz::refusedOnlyByDocumentedErrors([&] { message = SocketMessage::fromJSON(messages[i]); });
        if (!message) continue;
        const std::int64_t receivedAt = messages[i]["receivedAt"].int64().value_or(static_cast<std::int64_t>(i));
        const AccountRevision before = stream.revision();
        const auto channels = stream.snapshotChannels();
        bool accepted = false;
        const bool finished = fuzz::refusedOnlyByDocumentedErrors([&] { accepted = stream.ingest(*message, receivedAt); });
        if (!finished || !accepted) {
            fuzz::check(stream.snapshotChannels() == channels, "a refused message recorded its channel");
        }
        checkInvariants(stream, before);
    }

    std::set<std::pair<AccountEventKind, std::string>> pending;
    for (const AccountEvent& event : stream.takeEvents()) {
        fuzz::check(pending.emplace(event.kind, event.id).second, "two pending events of one identity and kind");
    }
    fuzz::check(stream.takeEvents().empty(), "events left after taking them");

    const AccountRevision before = stream.revision();
    if (stream.account()) {
        const std::vector<OpenOrder> orders = stream.orders();
        const std::vector<Fill> fills = stream.fills();
        stream.mergeREST(*stream.account(), orders, fills, stream.balances(), AccountRevision{}, 5'000, false);
        stream.mergeREST(*stream.account(), orders, fills, stream.balances(), before, 5'000, false);
        fuzz::check(stream.revision() == before, "a REST merge moved a counter");
        checkInvariants(stream, before);
    }
    stream.reconnect();
    fuzz::check(!stream.ready() && stream.snapshotChannels().empty(), "a re-connection kept the channels");
    return 0;
}
