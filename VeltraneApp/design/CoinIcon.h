#pragma once

// A small round coin logo beside a market name: the coin's logo when the loader has one, a lettered
// placeholder until then (and for good when there is none). Purely decorative: hidden from
// accessibility, since the market name beside it says the same.
//
// The logo is painted from its image of the icon's size in device pixels, drawn once per size on the
// logo worker (the application's own logos at once); while another size is being drawn the icon shows
// the nearest image it has, scaled.

#include <cstdint>
#include <memory>

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/SVGLogo.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

class CoinIconLoader;
class TaskHandle;

class CoinIcon : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    // `size` is the width and height in points at the standard text size, shown at `scale`. `loader`
    // (the shared one by default) must outlive the icon.
    CoinIcon(const QString& symbol, double size, double scale, QWidget* parent = nullptr,
             CoinIconLoader* loader = nullptr);
    ~CoinIcon() override;

    QString symbol() const { return symbol_; }
    // Another symbol shows its placeholder at once and asks the loader again; a result still coming
    // for the old symbol is discarded.
    void setSymbol(const QString& symbol);

    double textScale() const { return textScale_; }
    void applyWorkspaceTextScale(double scale) override;

    // The logo shown (none while the placeholder is shown), and the placeholder's character.
    SVGLogo image() const { return image_; }
    QString placeholderText() const { return placeholder_; }
    // The side of the logo's image in device pixels at the current scale and screen.
    int imagePixels() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    // Has the logo's image of `pixels` drawn on the worker, then repaints.
    void requestImage(int pixels);

    CoinIconLoader* loader_;
    QString symbol_;
    QString placeholder_;
    double size_;
    double textScale_ = 1.0;
    SVGLogo image_;
    std::unique_ptr<TaskHandle> loading_;
    std::unique_ptr<TaskHandle> drawing_;
    int drawingPixels_ = 0;  // the size being drawn for image_, 0 when none
    std::uint64_t generation_ = 0;
};

} // namespace veltrane
