// Readers of the signing side's outside input: the signature text a wallet returns, the identifier
// text and the stored session records (approval and recovery record), read back from storage. The
// first byte chooses the reader; a stored record must survive its own JSON form unchanged.

#include "fuzz/FuzzSupport.h"
#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/signing/TradingSessionRecovery.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/JSONValue.h"

#include <optional>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    if (size == 0) return 0;
    const std::string_view text = fuzz::text(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        std::optional<WalletSignature> signature;
        fuzz::refusedOnlyByDocumentedErrors([&] { signature = WalletSignature::parse(text); });
        if (signature) {
            fuzz::check(signature->v == 27 || signature->v == 28, "a recovery value other than 27 or 28");
            fuzz::check(signature->r.size() == 66 && signature->s.size() == 66, "a scalar of the wrong length");
        }
        break;
    }
    case 1: {
        const std::optional<boost::uuids::uuid> id = parseUUIDText(text);
        if (id) {
            const std::optional<boost::uuids::uuid> again = parseUUIDText(uuidText(*id));
            fuzz::check(again == id, "an identifier's canonical text reads back as another");
        }
        break;
    }
    default: {
        std::optional<JSONValue> value;
        fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(text); });
        if (!value) break;
        veltrane::fuzz::decodeAndRoundTrip<SessionApproval>(*value);
        veltrane::fuzz::decodeAndRoundTrip<TradingSessionRecovery>(*value);
        veltrane::fuzz::decodeAndRoundTrip<TradingSessionRecovery>((*value)["recovery"]);
        break;
    }
    }
    return 0;
}
