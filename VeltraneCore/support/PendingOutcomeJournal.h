#pragma once

// The record an operation keeps while its outcome is unknown (an order, a transfer, a deposit or
// withdrawal, a margin change, a batch of protection legs): on disk before its request leaves, read at
// the next start, gone once the outcome is definite or the user has reviewed the account. Each kind
// keeps its own key in the settings store and its own JSON text; the journal is the one way any of them
// is written and read back, so that every kind refuses the same sizes both ways and every durable write
// of one runs on the file worker.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// What a start finds under a record's key.
template <class Record>
struct PendingOutcome {
    bool stored = false;           // the key holds a text, a damaged one included
    std::optional<Record> record;  // the record, when the text reads as one

    // Something was kept that no longer reads: an operation may still have left.
    bool damaged() const { return stored && !record; }
};

class PendingOutcomeJournal {
public:
    // A stored text of this size or more is not read, and a record whose text would be as large is not
    // written, since it could never be read back.
    static constexpr std::size_t kMaximumRecordBytes = 1'000'000;

    // A journal that keeps nothing: the operations of a service made without a store.
    PendingOutcomeJournal() = default;
    // Records under `key` of `store`; durable writes run on `fileWorker` (where the caller is when empty).
    PendingOutcomeJournal(std::shared_ptr<SettingsStore> store, boost::asio::any_io_executor fileWorker, std::string key);

    bool keeps() const { return store_ != nullptr; }
    const std::string& key() const { return key_; }

    static bool withinBound(std::string_view text) { return text.size() < kMaximumRecordBytes; }

    // `parse(text)` (a std::optional of the record) of a text within the bound; none beyond it.
    template <class Parse>
    static auto readText(std::string_view text, Parse&& parse) -> std::invoke_result_t<Parse&, std::string_view> {
        if (!withinBound(text)) return std::nullopt;
        return parse(text);
    }

    // What the key holds, read with `parse`.
    template <class Parse>
    auto read(Parse&& parse) const
        -> PendingOutcome<typename std::invoke_result_t<Parse&, std::string_view>::value_type> {
        PendingOutcome<typename std::invoke_result_t<Parse&, std::string_view>::value_type> found;
        const auto text = stored();
        if (!text) return found;
        found.stored = true;
        found.record = readText(*text, parse);
        return found;
    }

    // The record's text for the store, from its `encoded()` (a text, or none, or JSONError for one that
    // cannot be written); none as well when the text would reach the bound.
    template <class Record>
    static std::optional<std::string> encode(const Record& record) {
        std::optional<std::string> text;
        try {
            text = record.encoded();
        } catch (const JSONError&) {
            return std::nullopt;
        }
        if (text && !withinBound(*text)) return std::nullopt;
        return text;
    }

    // Keeps `text` before the operation's request leaves: the durable write runs on the file worker and
    // the caller resumes on its own executor with the store's answer (true once the text survives a
    // crash). When the service has gone (`alive` false) by then, or the wait is cancelled, the text is
    // withdrawn, since its request never leaves, and the wait ends as cancelled.
    Task<bool> keep(std::shared_ptr<bool> alive, std::string text) const;

    // Withdraws the text an operation kept and then did not act on, after the writes already queued on
    // the file worker and only while the key still holds that text. Does not wait.
    void withdraw(std::string text) const;

    // Writes again the record of an operation whose request has left (a transaction hash that came back,
    // a write the disk refused before), durably on the file worker; `answered(kept)` runs on `caller`
    // once the disk has answered, unless the record was forgotten meanwhile (the text is then withdrawn
    // again). Without a worker the write and the answer happen at once.
    void rewrite(std::string text, boost::asio::any_io_executor caller, std::function<void(bool)> answered) const;

    // Replaces the text without waiting for the disk: progress of a record whose request has left.
    void update(std::string text) const;

    // Forgets the record: its outcome is definite, or the user has reviewed the account.
    void forget() const;

private:
    std::optional<std::string> stored() const;

    std::shared_ptr<SettingsStore> store_;
    boost::asio::any_io_executor fileWorker_;
    std::string key_;
    // Counts the records forgotten: a rewrite answered after a later forget must not stand.
    std::shared_ptr<std::size_t> forgotten_ = std::make_shared<std::size_t>(0);
};

} // namespace veltrane
