// Typed-data documents as a wallet request carries them: the digest either comes out or the document
// is refused with the wallet error, never anything else, whatever the nesting, types and values.

#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/JSONValue.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    JSONValue document;
    try {
        document = JSONValue::parse(fuzz::text(data, size));
    } catch (const JSONError&) {
        return 0;
    }
    try {
        (void)TypedDataDigest::digest(document);
    } catch (const WalletError&) {
    }
    return 0;
}
