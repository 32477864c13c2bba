#pragma once

// The staged crossfade of a market or timeframe switch. The view stacks what was shown (outgoing, a
// frozen copy) over the live content (incoming) and applies the progress values the market data
// service publishes once per frame: the outgoing content fades out over the first half of its fade,
// sliding 4 points left; the incoming content fades in, sliding in from 4 points right, and a staged
// part stays invisible for the first half of its own reveal. With reduced motion, or while the window
// is not active, only the incoming content shows, fully opaque and still. No animation of its own runs:
// each frame's values are applied as they come. Main thread only.

#include <QPointer>
#include <QWidget>

namespace veltrane {

struct MarketCrossfadeInputs {
    double outgoingProgress = 1;
    double incomingProgress = 1;
    bool incomingReady = true;
    bool showsOutgoing = false;
    bool stagesIncoming = false;

    bool operator==(const MarketCrossfadeInputs&) const = default;
};

// What the crossfade draws for one set of inputs.
struct MarketCrossfadeLayers {
    double incomingOpacity = 1;
    double outgoingOpacity = 0;
    // Horizontal shifts in points (not scaled).
    double incomingOffset = 0;
    double outgoingOffset = 0;

    bool operator==(const MarketCrossfadeLayers&) const = default;
};

struct MarketCrossfadeSurface {
    MarketCrossfadeSurface() = delete;
    // `moves`: reduce motion is off and the window is active.
    static MarketCrossfadeLayers layers(const MarketCrossfadeInputs& inputs, bool moves);
};

class MarketCrossfade : public QWidget {
    Q_OBJECT

public:
    explicit MarketCrossfade(QWidget* parent = nullptr);
    ~MarketCrossfade() override;

    // The live content (taken over; the previous one is deleted).
    void setIncoming(QWidget* incoming);
    // The frozen content of the switch (taken over; the previous one is deleted); null for none.
    void setOutgoing(QWidget* outgoing);
    QWidget* incoming() const { return incoming_; }
    QWidget* outgoing() const { return outgoing_; }

    void setInputs(const MarketCrossfadeInputs& inputs);
    const MarketCrossfadeInputs& inputs() const { return inputs_; }
    // The desktop's reduce-motion preference (Qt has no reading of it: the window passes it on).
    void setReduceMotion(bool reduceMotion);
    // Whether the window is the active one.
    void setSceneActive(bool active);
    bool moves() const { return !reduceMotion_ && sceneActive_; }

    // What is drawn now.
    MarketCrossfadeLayers layers() const { return MarketCrossfadeSurface::layers(inputs_, moves()); }
    // Whether the outgoing content is drawn at all (its opacity is above 0).
    bool showsOutgoingNow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    QPointer<QWidget> incoming_;
    QPointer<QWidget> outgoing_;
    MarketCrossfadeInputs inputs_;
    bool reduceMotion_ = false;
    bool sceneActive_ = true;
};

} // namespace veltrane
