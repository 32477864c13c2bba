/*
 * Builds L4 orders, changes and book updates from a few short arguments, and turns the errors
 * thrown by a book into values a test can compare. ident feeds the change builders, whose results
 * go into the lists that snapshot and changes wrap as updates for BTC.
 */
#pragma once

// Small builders for order-by-order book tests.

#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/L4BookReducer.h"

namespace veltrane::l4test {

using Side = L4OrderIdentity::Side;

inline std::string userOf(int n) {
    std::string user = "0x" + std::string(40, 'a');
    // The last of the 42 characters is the one that varies, so 17 gives the same user as 1; n must
    // not be negative.
    user[41] = "0123456789abcdef"[n % 16];
    return user;
}

inline L4OrderIdentity ident(std::uint64_t oid, Side side, const std::string& price, int user = 0,
                             const std::string& coin = "BTC") {
    return L4OrderIdentity(oid, userOf(user), coin, side, price);
}

inline L4OrderChange add(std::uint64_t oid, Side side, const std::string& price, const std::string& size, int user = 0) {
    return L4OrderChange::new_(L4Order(ident(oid, side, price, user), size));
}

inline L4OrderChange update(std::uint64_t oid, Side side, const std::string& price, const std::string& size, int user = 0) {
    return L4OrderChange::update(ident(oid, side, price, user), size);
}

inline L4OrderChange remove(std::uint64_t oid, Side side, const std::string& price, int user = 0) {
    return L4OrderChange::remove(ident(oid, side, price, user));
}

// A negative time stands for the height, so snapshot(7, list) carries time 7.
inline L4BookUpdate snapshot(std::uint64_t height, std::vector<L4OrderChange> changes, std::int64_t time = -1) {
    return L4BookUpdate("BTC", height, time < 0 ? static_cast<std::int64_t>(height) : time, true, std::move(changes));
}

inline L4BookUpdate changes(std::uint64_t height, std::vector<L4OrderChange> list, std::int64_t time = -1) {
    return L4BookUpdate("BTC", height, time < 0 ? static_cast<std::int64_t>(height) : time, false, std::move(list));
}

// No value means the body threw nothing; an exception of another type goes on to the caller.
template <typename F>
std::optional<L4BookError::Case> bookErrorOf(F&& body) {
    try {
        body();
    } catch (const L4BookError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

template <typename F>
std::optional<L4BookQueryError::Case> queryErrorOf(F&& body) {
    try {
        body();
    } catch (const L4BookQueryError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

} // namespace veltrane::l4test
