/*
 * Derives a comparable identity from whatever the workspace is presenting, and a hash for that
 * identity. id() maps each kind of presentation to its own alternative of the ID variant, and
 * hashValue() visits that variant again, so a new kind needs a branch in both.
 */
#include "VeltraneApp/workspace/WorkspacePresentation.h"

#include <functional>
#include <string_view>

#include <boost/container_hash/hash.hpp>
#include <boost/uuid/uuid_hash.hpp>

namespace veltrane {

namespace {

// Merges several lambdas into one callable by inheriting their call operators. Because std::visit
// must accept every alternative, one left without a matching lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the compiler deduce the lambda types, which have no names to write out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Presence is mixed in before the value, so an absent flag feeds one false while a present false
// feeds true and then false.
template <class T>
void combine(std::size_t& seed, const std::optional<T>& value) {
    boost::hash_combine(seed, value.has_value());
    if (value) boost::hash_combine(seed, *value);
}

} // namespace

std::size_t WorkspacePresentation::ID::hashValue() const noexcept {
    // Starting from the alternative's index gives two kinds that carry the same inner id different
    // starting seeds.
    std::size_t seed = value.index();
    std::visit(Overloaded{
                   [&](Overlay overlay) { boost::hash_combine(seed, rawValue(overlay)); },
                   [&](const OrderReview& review) { boost::hash_combine(seed, review.id); },
                   [&](const LeverageChange& change) { boost::hash_combine(seed, change.id); },
                   [&](const OrderInspection& inspection) { boost::hash_combine(seed, inspection.id); },
                   [&](const CancellationTerms& terms) {
                       // Mixing depends on order, so this sequence must be the same for every
                       // call; equal terms then give equal hashes.
                       combine(seed, terms.owner);
                       boost::hash_combine(seed, terms.coin);
                       boost::hash_combine(seed, terms.oid);
                       boost::hash_combine(seed, terms.price);
                       boost::hash_combine(seed, terms.size);
                       boost::hash_combine(seed, terms.side);
                       boost::hash_combine(seed, terms.time);
                       combine(seed, terms.type);
                       combine(seed, terms.reduceOnly);
                       combine(seed, terms.tif);
                   },
               },
               value);
    return seed;
}

WorkspacePresentation::ID WorkspacePresentation::id() const {
    return std::visit(Overloaded{
                          [](const Panel& panel) { return ID{panel.overlay}; },
                          [](const Order& order) { return ID{ID::OrderReview{order.intent.id}}; },
                          [](const Leverage& leverage) { return ID{ID::LeverageChange{leverage.adjustment.id}}; },
                          [](const Inspection& inspection) { return ID{ID::OrderInspection{inspection.target.id()}}; },
                          [](const Cancellation& cancellation) {
                              // The identity takes in the order's terms, not just its oid: if the
                              // same order is shown again with its size changed from 2 to 1, the
                              // resulting ID carries different terms. The values are positional,
                              // so their order must match the fields of CancellationTerms.
                              const OpenOrder& order = cancellation.order;
                              return ID{ID::CancellationTerms{cancellation.address, order.coin, order.oid,
                                                              order.limitPx, order.sz, order.side, order.timestamp,
                                                              order.orderType, order.reduceOnly, order.tif}};
                          },
                      },
                      value);
}

} // namespace veltrane
