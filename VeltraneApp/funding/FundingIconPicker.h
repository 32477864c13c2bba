#pragma once

// The funding editors' menus of deposit assets and USDC source networks, each entry with its brand
// icon: the key that names an icon, the one shared loader with its cache of network logos, the small
// round icon of the closed control, and the picker itself.
//
// Network logos are the bundled "network-<slug>" SVGs, drawn at 18 points at the screen's device pixel
// ratio and kept in one cache of 64 images; coin icons come from the coin-icon loader. A missing or
// unreadable resource is not remembered, so the next showing tries again. A picker loads the menu
// images of its entries when it is shown and whenever its list of keys changes; hiding it or changing
// the list cancels the loads still running (images already stored stay). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCache>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"

class QLabel;
class QMenu;

namespace veltrane {

// The key of an icon: a coin symbol, or a network slug whose logo is the resource "network-<slug>".
struct FundingIconSource {
    enum class Kind { token, network };
    Kind kind = Kind::token;
    std::string value;

    static FundingIconSource token(std::string symbol) { return {Kind::token, std::move(symbol)}; }
    static FundingIconSource network(std::string slug) { return {Kind::network, std::move(slug)}; }

    bool operator==(const FundingIconSource&) const = default;
    auto operator<=>(const FundingIconSource&) const = default;
};

// The icon slug of a USDC source network: "optimism", "polygon", "world-chain" and "x-layer" for OP
// Mainnet, Polygon PoS, World Chain and X Layer; every other network's display name in lower case with
// each blank turned into "-".
std::string fundingNetworkSlug(USDCSourceNetwork network);

// The one loader of funding icons, made on first use.
class FundingIconLoader {
public:
    static constexpr int kCacheCount = 64;
    static constexpr double kIconPoints = 18;
    // A coin's icon as a square image of `pixels` device pixels, or a null image.
    using TokenImages = std::function<Task<QImage>(std::string symbol, int pixels)>;

    static FundingIconLoader& shared();

    // Where coin icons come from (the coin-icon loader until set).
    void setTokenImages(TokenImages images) { tokenImages_ = std::move(images); }
    // The image of a key at 18 points at `devicePixelRatio`, or a null image when there is none.
    Task<QImage> image(FundingIconSource source, double devicePixelRatio);
    // A network logo from the cache or the bundled resource, drawn now; null when there is none.
    QImage networkImage(const std::string& slug, double devicePixelRatio);
    int cachedCount() const { return cache_.count(); }
    void clearCache() { cache_.clear(); }

private:
    FundingIconLoader();

    QCache<QString, QImage> cache_;
    TokenImages tokenImages_;
};

// An 18 x 18 point round icon (scaled with the text): the key's image, or the first character of
// `name` in a faint circle while there is none. Hidden from accessibility tools. Loads when shown and
// when its key changes; the old image stays until the new load ends.
class FundingBrandIcon final : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    FundingBrandIcon(FundingIconSource source, const QString& name, boost::asio::any_io_executor main, double scale,
                     QWidget* parent = nullptr);
    ~FundingBrandIcon() override;
    const FundingIconSource& source() const { return source_; }
    QString name() const { return name_; }
    void setSource(FundingIconSource source, const QString& name);
    bool hasImage() const { return !image_.isNull(); }
    // The letter the fallback shows (empty for an empty name).
    QString fallbackLetter() const { return name_.left(1); }
    void applyWorkspaceTextScale(double scale) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();

    FundingIconSource source_;
    QString name_;
    boost::asio::any_io_executor main_;
    double scale_;
    QImage image_;
    TaskHandle loading_;
};

// A menu picker: the closed control shows the selected entry's brand icon and name; the menu lists
// every entry with its 18-point icon ("circle.dashed" until its image is there). Its accessible name is
// the title and its description the selected entry's name.
class FundingIconPicker final : public QToolButton, public WorkspaceTextScaled {
    Q_OBJECT

public:
    struct Choice {
        std::string name;
        FundingIconSource icon;
        bool operator==(const Choice&) const = default;
    };

    FundingIconPicker(const QString& title, std::vector<Choice> choices, int selected,
                      boost::asio::any_io_executor main, ColorScheme scheme, ColorSchemeContrast contrast,
                      double scale, QWidget* parent = nullptr);
    ~FundingIconPicker() override;

    const std::vector<Choice>& choices() const { return choices_; }
    int selected() const { return selected_; }
    // Shows another entry (reports nothing).
    void setSelected(int index);
    // Another list; a different list of keys cancels the running loads and, while shown, starts anew.
    void setChoices(std::vector<Choice> choices, int selected);
    // The user's choice of an entry.
    std::function<void(int)> onSelect;

    QMenu* entries() const { return menu_; }
    FundingBrandIcon* brandIcon() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    // The stored menu images, by key.
    const std::map<FundingIconSource, QImage>& menuImages() const { return images_; }
    // Menu image loads still running.
    int loadsRunning() const;
    // Whether entry `index` shows its image (false: the dashed circle).
    bool showsImage(int index) const;
    void applyWorkspaceTextScale(double scale) override;
    QSize sizeHint() const override;
    // The chevron's square and its distance from the trailing edge, in logical pixels.
    int chevronSide() const;
    int chevronInset() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The toolkit's frame without its menu arrow (squeezed into the lower corner), and a chevron
    // centred on the trailing side.
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildMenu();
    void refreshLabel();
    void startLoads();
    void cancelLoads();
    std::vector<FundingIconSource> keys() const;

    std::vector<Choice> choices_;
    int selected_ = 0;
    boost::asio::any_io_executor main_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    QMenu* menu_ = nullptr;
    FundingBrandIcon* icon_ = nullptr;
    QLabel* name_ = nullptr;
    std::map<FundingIconSource, QImage> images_;
    std::vector<TaskHandle> loads_;
};

} // namespace veltrane
