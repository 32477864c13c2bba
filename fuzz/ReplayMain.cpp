// Runs one fuzz target over files without libFuzzer: `replay_<library> <Name> FILE|FOLDER...` feeds every
// regular file of each folder given (in name order) and every file given directly once to the target
// <Name>. Every build makes these programs, so the committed seed corpora run as tests under whatever
// sanitizers the build has; a target that aborts fails the test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/ReplayTargets.h"

namespace {

bool replay(const ReplayTarget& target, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past its end.
    std::vector<std::uint8_t> input(contents.begin(), contents.end());
    target.run(input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const ReplayTarget* target = nullptr;
    if (argc > 1) {
        for (const auto& candidate : replayTargets()) {
            if (std::string(candidate.name) == argv[1]) target = &candidate;
        }
    }
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET FILE|FOLDER...; the targets:", argc > 0 ? argv[0] : "replay");
        for (const auto& candidate : replayTargets()) std::fprintf(stderr, " %s", candidate.name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(given)) {
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(given);
        }
        for (const auto& file : files) {
            if (!replay(*target, file)) return 1;
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
