#pragma once

// Ordered JSON read as the venue's wire form, for tests that check what the program signed: objects
// keep their members' order (the action hash depends on it) and non-negative integers are unsigned.
// Only texts the program wrote are read, so a malformed one throws.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "VeltraneCore/signing/WireValue.h"

namespace veltrane::test {

class OrderedWire {
public:
    static WireValue parse(std::string_view text) {
        OrderedWire reader(text);
        WireValue value = reader.value();
        if (reader.at_ != text.size()) throw std::runtime_error("text after the value");
        return value;
    }

private:
    explicit OrderedWire(std::string_view text) : text_(text) {}
    char peek() const {
        if (at_ >= text_.size()) throw std::runtime_error("the text ends early");
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
        ++at_;
    }
    WireValue value() {
        const char c = peek();
        if (c == '{') {
            ++at_;
            WireValue::Map entries;
            while (peek() != '}') {
                std::string key = string();
                expect(':');
                entries.emplace_back(std::move(key), value());
                if (peek() == ',') ++at_;
            }
            ++at_;
            return WireValue::map(std::move(entries));
        }
        if (c == '[') {
            ++at_;
            WireValue::Array elements;
            while (peek() != ']') {
                elements.push_back(value());
                if (peek() == ',') ++at_;
            }
            ++at_;
            return WireValue::array(std::move(elements));
        }
        if (c == '"') return WireValue::string(string());
        for (const auto& [word, made] : {std::pair{std::string_view("true"), WireValue::bool_(true)},
                                         std::pair{std::string_view("false"), WireValue::bool_(false)},
                                         std::pair{std::string_view("null"), WireValue::null()}}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return made;
            }
        }
        const bool negative = c == '-';
        if (negative) ++at_;
        std::uint64_t number = 0;
        bool digits = false;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            number = number * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
            digits = true;
        }
        if (!digits) throw std::runtime_error("not a value");
        return negative ? WireValue::int_(-static_cast<std::int64_t>(number)) : WireValue::uint(number);
    }
    std::string string() {
        expect('"');
        std::string out;
        while (peek() != '"') {
            if (peek() == '\\') ++at_;
            out.push_back(text_[at_++]);
        }
        ++at_;
        return out;
    }
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace veltrane::test
