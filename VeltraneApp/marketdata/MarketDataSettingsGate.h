#pragma once

// What the market-data settings pane must know of the workspace around it: a provider change may
// start only when the workspace could start a wallet or exchange request now and no modal
// presentation is showing. The workspace answers both; the pane re-reads them whenever
// `gateChanges()` announces a change.

namespace veltrane {

class ChangeNotifier;

class MarketDataSettingsGate {
public:
    virtual ~MarketDataSettingsGate() = default;

    virtual bool canRequestWalletOperation() const = 0;
    virtual bool presentationShowing() const = 0;
    // Announces (once per frame) that either answer may have changed.
    virtual ChangeNotifier& gateChanges() = 0;
};

} // namespace veltrane
