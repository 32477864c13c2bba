#pragma once

// The fuzz targets a replay program holds, each by the name of its seed corpus.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReplayTarget {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

const std::vector<ReplayTarget>& replayTargets();
