#pragma once

// The one modal presentation of the trading window: a panel, the review of an order, a leverage
// change, the inspection of the individual orders at one book price, or the confirmation of an order
// cancellation. The workspace derives it from its fields on every read; nothing stores it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

struct WorkspacePresentation {
    struct Panel {
        Overlay overlay;
    };
    struct Order {
        OrderIntent intent;
    };
    struct Leverage {
        LeverageAdjustment adjustment;
    };
    struct Inspection {
        L4OrderInspectionTarget target;
    };
    struct Cancellation {
        OpenOrder order;
        std::optional<std::string> address;
    };

    // The identity of a presentation: a sheet shown for one identity is replaced, not updated, when
    // the identity changes. A cancellation is identified by the order's visible terms only: its
    // trigger fields and children do not count.
    struct ID {
        struct OrderReview {
            boost::uuids::uuid id;
            bool operator==(const OrderReview&) const = default;
        };
        struct LeverageChange {
            boost::uuids::uuid id;
            bool operator==(const LeverageChange&) const = default;
        };
        struct OrderInspection {
            boost::uuids::uuid id;
            bool operator==(const OrderInspection&) const = default;
        };
        struct CancellationTerms {
            std::optional<std::string> owner;
            std::string coin;
            std::int64_t oid = 0;
            std::string price;
            std::string size;
            std::string side;
            std::int64_t time = 0;
            std::optional<std::string> type;
            std::optional<bool> reduceOnly;
            std::optional<std::string> tif;
            bool operator==(const CancellationTerms&) const = default;
        };

        std::variant<Overlay, OrderReview, LeverageChange, OrderInspection, CancellationTerms> value;

        bool operator==(const ID&) const = default;
        // Equal identifiers hash alike.
        std::size_t hashValue() const noexcept;
    };

    std::variant<Panel, Order, Leverage, Inspection, Cancellation> value;

    ID id() const;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::WorkspacePresentation::ID> {
    std::size_t operator()(const veltrane::WorkspacePresentation::ID& id) const noexcept { return id.hashValue(); }
};
