#pragma once

// What the order-book views ask of the one presentation around them: the inspection sheet of a level's
// individual orders, opened when it may be shown now, kept while the presentation on screen may not be
// closed, and closed by its target's id. The workspace's presentation router answers it; the views
// reach it through their narrow view of the workspace.

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/support/Decimal.h"

namespace veltrane {

class OrderInspectionRouting {
public:
    virtual ~OrderInspectionRouting() = default;

    // Opens the inspection sheet on a level of the published L4 book, when it may be shown now.
    virtual void inspectBookOrders(L4OrderIdentity::Side side, const Decimal& price) = 0;
    // Whether the presentation on screen may not be closed now.
    virtual bool presentationDismissDisabled() const = 0;
    // Closes the inspection sheet of the target with this id, if it is the one on screen and may close.
    virtual void dismissOrderInspection(const boost::uuids::uuid& targetID) = 0;
};

} // namespace veltrane
