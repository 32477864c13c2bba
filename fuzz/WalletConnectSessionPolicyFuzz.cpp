// A wallet's account reference read as a chain id: whatever arrives, a value is read only from an
// optional sign and decimal digits, and it prints back to the same digits without leading zeros.

#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    const auto value = WalletConnectSessionPolicy::reference(input);
    if (!value) return 0;
    std::string_view digits = input;
    const bool signed_ = !digits.empty() && (digits.front() == '+' || digits.front() == '-');
    if (signed_) digits.remove_prefix(1);
    fuzz::check(!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }),
                "a value was read from a text that is not a signed decimal");
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    std::string printed = std::to_string(*value);
    if (!printed.empty() && printed.front() == '-') printed.erase(0, 1);
    fuzz::check(printed == digits, "the value does not print back to its digits");
    const bool negative = !input.empty() && input.front() == '-';
    fuzz::check(*value == 0 || (*value < 0) == negative, "the sign was lost");
    return 0;
}
