#pragma once

// One scope of the sidebar as a painted button: the scope's symbol and title, an optional count, on a
// faint plate that is stronger when selected and strongest while a market drag hovers (Favorites only).
// Choosing it makes its scope current unless it already is. The Favorites item takes dropped markets,
// appending new favourites; the other items refuse drops and never light up. For assistive technology
// it is a button named by its title (and count) with a selected state. Main thread only.

#include <optional>

#include <QAbstractButton>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneApp/workspace/SidebarPieces.h"

namespace veltrane {


class SidebarNavigationItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavigationItem(const SidebarPieces& pieces, SidebarScope scope, ColorScheme scheme, ColorSchemeContrast contrast,
                          double scale, QWidget* parent = nullptr);

    SidebarScope scope() const { return scope_; }
    bool selected() const { return selected_; }
    std::optional<std::int64_t> count() const { return count_; }
    // The drag highlight as drawn: only the Favorites item shows it.
    bool targeted() const { return targeted_ && scope_ == SidebarScope::favorites; }
    QString title() const { return titleOf(scope_); }
    // The scope's catalog title ("Favorites", "Markets", ...).
    static QString titleOf(SidebarScope scope);
    QString accessibleText() const;
    // The plate's fill opacity.
    double plateOpacity() const { return targeted() ? 0.09 : selected_ ? 0.055 : 0.025; }

    // Reads the workspace again.
    void follow();
    void setScale(double scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void choose();

    SidebarPieces pieces_;
    SidebarScope scope_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool selected_ = false;
    bool targeted_ = false;
    std::optional<std::int64_t> count_;
};

} // namespace veltrane
