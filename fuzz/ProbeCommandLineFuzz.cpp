// The probe's command line (one argument per input line). It is refused only as invalid arguments,
// and what it accepts keeps the command line's own limits.

#include "VeltraneApp/marketdata/L4MarketDataProbeCommand.h"
#include "VeltraneCore/l4/L4BookModel.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>
#include <vector>

// Splits the input at newlines and hands the pieces to the parser; a refusal ends the run once its
// kind is checked, while accepted arguments go on to the limit checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view text = fuzz::text(data, size);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // The bound includes the size itself, so empty input gives one empty argument and "a\n" gives
    // "a" and "". Without a further newline, end becomes the size, and start then passes it,
    // ending the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::optional<L4MarketDataProbeCommand::Arguments> parsed;
    try {
        parsed = L4MarketDataProbeCommand::Arguments::parse(arguments);
    } catch (const L4MarketDataProbeFailure& failure) {
        fuzz::check(failure.errorCase() == L4MarketDataProbe::Failure::invalidArguments, "refused as another failure");
        // parsed is still empty here, and the checks below dereference it.
        return 0;
    } catch (...) {
        fuzz::fail("the command line was refused with an undocumented error");
    }
    fuzz::check(parsed->options.acceptable(), "accepted options the probe refuses");
    fuzz::check(parsed->options.secondsPerConnection >= 1 && parsed->options.secondsPerConnection <= 60,
                "accepted seconds outside 1 to 60");
    fuzz::check(isValidL4Coin(parsed->coin), "accepted a coin that breaks the coin rule");
    // The output path is optional; only one that was given must be absolute.
    fuzz::check(!parsed->output || parsed->output->is_absolute(), "an output path that is not absolute");
    return 0;
}
