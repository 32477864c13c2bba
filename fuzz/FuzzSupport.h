#pragma once

// Shared rules of the fuzz targets. A reader of outside input may refuse it only with one of the
// project's documented errors (a veltrane::Error); any other exception escaping it is a fault, and so
// is a broken invariant such as a value that does not survive writing and reading back.

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

namespace veltrane::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* invariant) {
    if (!holds) fail(invariant);
}

// Runs `step`; a documented error is a normal refusal of the input. Returns whether `step` finished.
template <class Step>
bool refusedOnlyByDocumentedErrors(Step&& step) {
    try {
        step();
        return true;
    } catch (const veltrane::Error&) {
        return false;
    } catch (const std::exception& other) {
        std::fprintf(stderr, "fuzz target: undocumented exception %s: %s\n", typeid(other).name(), other.what());
        std::abort();
    } catch (...) {
        fail("an exception that is not a std::exception");
    }
}

// Decodes a record; one that decodes must decode again, equal, from its own JSON form.
template <class Record>
void decodeAndRoundTrip(const veltrane::JSONValue& value) {
    std::optional<Record> record;
    refusedOnlyByDocumentedErrors([&] { record = Record::fromJSON(value); });
    if (!record) return;
    std::optional<Record> again;
    refusedOnlyByDocumentedErrors([&] { again = Record::fromJSON(record->toJSON()); });
    check(again.has_value(), "a record's own JSON form does not decode");
    check(*again == *record, "a record's own JSON form decodes as another record");
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

} // namespace veltrane::fuzz
