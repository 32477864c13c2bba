/*
 * Turns fixture text into rows of fields and offers the typed-data values by name, parsed once and
 * shared by the tests that include it.
 */
#pragma once

// Readers for the oracle vectors under tests/fixtures/signing/ (written by tools/gen_signing_oracle.py).

#include "VeltraneCore/support/Bytes.h"
#include "tests/support/TestPaths.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::test {

// Non-comment, non-empty lines of a fixture, each split at `separator`.
inline std::vector<std::vector<std::string>> fixtureRows(const std::string& name, char separator = ' ') {
    std::istringstream in(readFixture("signing/" + name));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // A comment is recognised by a # in the first column; an indented one would be read as
        // data.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::string field;
        // Two separators in a row give an empty field, while a separator at the end of the line
        // adds none.
        std::istringstream fieldsIn(line);
        while (std::getline(fieldsIn, field, separator)) fields.push_back(field);
        rows.push_back(std::move(fields));
    }
    return rows;
}

inline Bytes unhex(const std::string& text) {
    auto bytes = bytesFromHex(text);
    // Broken fixture data throws, so it cannot pass as empty bytes.
    if (!bytes) throw std::runtime_error("bad hex in fixture");
    return *bytes;
}

// The named values of typed_data.txt.
inline const std::map<std::string, std::string>& typedDataVectors() {
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> m;
        // This file is split at spaces and field 1 alone is kept, so a value containing a space
        // would be cut short.
        for (const auto& row : fixtureRows("typed_data.txt")) m[row.at(0)] = row.at(1);
        return m;
    }();
    return values;
}

inline const std::string& vector(const std::string& name) {
    // Throws std::out_of_range for an unknown name.
    return typedDataVectors().at(name);
}

} // namespace veltrane::test
