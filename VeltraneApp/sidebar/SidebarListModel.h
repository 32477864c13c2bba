#pragma once

// The entries of the sidebar's list, keyed by coin: one per listed market, then the empty-list text
// when nothing is listed, then the "Drag to reorder" zone in the Favorites scope. The model holds the
// markets only; the delegate formats a row when it paints it, so a long list costs only its visible
// rows. A row's view state (hover, drop target, measured height, fill and slide animations) is kept
// by coin for as long as the coin stays listed. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>

#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class SidebarListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Entry { market, message, dropZone };

    struct RowState {
        bool hovered = false;
        bool targeted = false;
        bool insertAfter = false;
        double rowHeight = 0;
        // The plate's fill eases from `fillFrom` to its target from `fillStart` (frame seconds).
        std::optional<double> fillFrom;
        double fillStart = 0;
        // The row is drawn `slide` points away from its place, falling to 0 along the panel spring.
        double slideFrom = 0;
        double slideStart = 0;
    };

    explicit SidebarListModel(QObject* parent = nullptr);

    // Replaces the entries; a reset only when the listed coins or the trailing entries change,
    // otherwise only the rows whose market changed are marked changed. States of coins no longer
    // listed are dropped. Returns whether it reset.
    bool setEntries(std::vector<Market> markets, std::optional<QString> message, bool dropZone);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    Entry entry(int row) const;
    const Market* market(int row) const;
    const std::vector<Market>& markets() const { return markets_; }
    const std::optional<QString>& message() const { return message_; }
    bool hasDropZone() const { return dropZone_; }
    // The row of the coin's market; -1 when it is not listed.
    int rowOf(const std::string& coin) const;
    int dropZoneRow() const;

    RowState& state(const std::string& coin) { return states_[coin]; }
    const RowState* findState(const std::string& coin) const;
    std::unordered_map<std::string, RowState>& states() { return states_; }

    // Builds the accessible text of a market row; set by the list.
    std::function<QString(const Market&)> describe;

private:
    std::vector<Market> markets_;
    std::optional<QString> message_;
    bool dropZone_ = false;
    std::unordered_map<std::string, RowState> states_;
};

} // namespace veltrane
