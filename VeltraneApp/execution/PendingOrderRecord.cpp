/*
 * Writes the marker of an unsettled order as JSON text and reads it back. Reading is all or
 * nothing: a text that breaks one rule gives no record, never a partly filled one. The members are
 * first taken out inside the try block, then checked and brought to lower case.
 */
#include "VeltraneApp/execution/PendingOrderRecord.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/Unicode.h"

namespace veltrane {

namespace {

// "0x" and 32 hexadecimal digits.
bool isClientOrderID(std::string_view text) {
    // The length is tested first, so the two prefix characters can be indexed even for an empty
    // text; 34 is the prefix of 2 plus 32 digits.
    if (text.size() != 34 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    for (std::size_t i = 2; i < text.size(); ++i) {
        if (!isASCIIHexDigit(text[i])) return false;
    }
    return true;
}

} // namespace

std::string PendingOrderRecord::storageKey(NetworkEnvironment environment) {
    return "execution.order.pending." + std::string(rawValue(environment));
}

std::string PendingOrderRecord::encoded() const {
    JSONValue::Object members{
        {"cloid", JSONValue(clientID)},
        {"owner", JSONValue(owner)},
        {"coin", JSONValue(coin)},
        {"network", JSONValue(rawValue(environment))},
    };
    // Digits in a string keep all 64 bits, whatever precision a JSON reader gives to numbers.
    // read() expects a string here as well.
    if (expiresAfter) members.emplace_back("expiresAfter", JSONValue(std::to_string(*expiresAfter)));
    return JSONValue(std::move(members)).write();
}

std::optional<PendingOrderRecord> PendingOrderRecord::read(std::string_view text, NetworkEnvironment environment) {
    if (!PendingOutcomeJournal::withinBound(text)) return std::nullopt;
    PendingOrderRecord record;
    std::optional<std::string> expiry;
    try {
        const JSONValue root = JSONValue::parse(text);
        json::requireObject(root, "an order record");
        record.clientID = json::requireString(root, "cloid");
        record.owner = json::requireString(root, "owner");
        record.coin = json::requireString(root, "coin");
        const auto network = parseNetworkEnvironment(json::requireString(root, "network"));
        if (!network) return std::nullopt;
        record.environment = *network;
        const JSONValue& expiresAfter = root["expiresAfter"];
        if (!expiresAfter.isNull()) {
            const auto value = expiresAfter.string();
            if (!value) return std::nullopt;
            expiry = std::string(*value);
        }
    } catch (const JSONError&) {
        return std::nullopt;
    }
    // The caller's network must match the one in the text, so a record stored under another
    // network's key is not taken up.
    if (record.environment != environment || !Address::isValid(record.owner)) return std::nullopt;
    if (!isClientOrderID(record.clientID)) return std::nullopt;
    // Lower case comes after the checks, which accept both cases: "0XAB..." becomes "0xab...", and
    // one id then has one spelling for comparisons.
    record.owner = asciiLowercased(record.owner);
    record.clientID = asciiLowercased(record.clientID);
    if (record.coin.empty() || graphemeClusterEnds(record.coin).size() > kMaximumCoinCharacters) return std::nullopt;
    // An expiry that is present but unreadable refuses the record instead of passing for "no
    // expiry"; 18446744073709551616, one past the 64-bit range, ends here.
    if (expiry) {
        record.expiresAfter = asciiDecimalDigits(*expiry);
        if (!record.expiresAfter) return std::nullopt;
    }
    return record;
}

} // namespace veltrane
