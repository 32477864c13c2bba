#pragma once

// What the book views' tests share: pieces of the test's own for the views to be made with (a
// recorder of the book command and the inspection routing, which forwards nothing), individual orders
// and books made from texts, the number style, and the screenshot folder.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QWidget>

#include "VeltraneApp/book/BookPieces.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane::test {

struct RecordingBookWorkspace final : BookCommands, OrderInspectionRouting {
    explicit RecordingBookWorkspace(MarketDataService& service, FrameChanges& frames)
        : service_(service), changes(frames), accountChanges(frames) {}

    // What a book view of the test is made with: the service's pieces, the test's orders and notifiers,
    // and this recorder as the routing and the command.
    BookPieces pieces() {
        return BookPieces{changes, service_.bookGate(), service_.directory(), service_.candles(), service_,
                          orders,  accountChanges,      *this,               *this};
    }

    void useBookPrice(const std::string& price, const std::string& coin) override { prices.emplace_back(price, coin); }
    void inspectBookOrders(L4OrderIdentity::Side side, const Decimal& price) override {
        inspections.emplace_back(side, price);
    }
    bool presentationDismissDisabled() const override { return dismissDisabled; }
    void dismissOrderInspection(const boost::uuids::uuid& targetID) override { dismissed.push_back(targetID); }

    MarketDataService& service_;
    ChangeNotifier changes;
    ChangeNotifier accountChanges;
    SharedList<OpenOrder> orders;
    std::vector<std::pair<std::string, std::string>> prices;
    std::vector<std::pair<L4OrderIdentity::Side, Decimal>> inspections;
    bool dismissDisabled = false;
    std::vector<boost::uuids::uuid> dismissed;
};

// The number style of a test: the default comma-dot style.
struct NumberStyle {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};
};

inline std::string owner(int n) {
    std::string address = "0x";
    const std::string digits = std::to_string(n);
    address += std::string(40 - digits.size(), 'a') + digits;
    return address;
}

inline L4Order orderOf(std::uint64_t oid, int ownerNumber, L4OrderIdentity::Side side, const std::string& price,
                       const std::string& size, const std::string& coin = "BTC") {
    return L4Order(L4OrderIdentity(oid, owner(ownerNumber), coin, side, price), size);
}

inline BookLevel levelOf(const std::string& px, const std::string& sz = "1", std::int64_t n = 1) {
    return BookLevel{px, sz, n};
}

inline OrderBook levelsBook(std::vector<BookLevel> bids, std::vector<BookLevel> asks, const std::string& coin = "BTC") {
    return OrderBook{coin, 1'700'000'000'000, {std::move(bids), std::move(asks)}};
}

// Runs what the views posted for after the current event (their deferred redraws).
inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A host of the scheme's window background and text colours, as the workspace window gives its views.
inline void paintAsWindow(QWidget& widget, ColorScheme scheme) {
    const Palette colours{scheme, ColorSchemeContrast::standard};
    QPalette palette = widget.palette();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, role == QPalette::Window ? colours.background() : colours.surface());
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, colours.text());
    }
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The folder for the book views' screenshots, or empty when the run names none.
inline QString screenshotFolder() {
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    if (root.isEmpty()) return QString();
    const QString folder = QString::fromLocal8Bit(root) + QStringLiteral("/book");
    QDir().mkpath(folder);
    return folder;
}

} // namespace veltrane::test
