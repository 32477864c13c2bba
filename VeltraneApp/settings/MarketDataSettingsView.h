#pragma once

// The market-data settings pane: where the order book comes from, the built-in aggregated (L2) feed or
// one of the saved individual-order (L4) provider profiles of the workspace's network. The user adds
// an endpoint with its token, replaces a profile's token, removes a profile, switches the source in
// use and retries a failed provider connection.
//
// The pane holds only what is typed and chosen: every change goes through the settings service, and
// the source in use and its connection issue are read from the market data service behind it. The
// picker only chooses; nothing switches until "Use this source" (or a successful "Save and use L4").
// The whole pane is disabled while the workspace could not start a wallet operation or shows a
// presentation.
//
// A token lives only in the pane's password fields and in the call that saves it. The fields are
// cleared when the pane is hidden, when the picker's choice changes and as soon as a token is sent.
// Profile names and issue texts are shown as plain text.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace veltrane {

class MarketBookGate;
class MarketDataSettingsGate;
class MarketDataSettingsService;
class SecondaryButton;
class SettingsForm;
class SettingsRow;

class MarketDataSettingsView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Options {
        // Opens on the add-endpoint form.
        bool adding = false;
        // The picker's first choice; the profile in use when absent.
        std::optional<boost::uuids::uuid> selectedID;
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // Where the service's asynchronous operations run: the main thread's executor when empty.
        boost::asio::any_io_executor main;
    };

    // `settings` and `gate` must outlive the pane.
    MarketDataSettingsView(MarketDataSettingsService& settings, MarketDataSettingsGate& gate, Options options,
                           QWidget* parent = nullptr);
    ~MarketDataSettingsView() override;

    // The picker's choice (absent: the built-in L2 source) and whether the add form shows.
    const std::optional<boost::uuids::uuid>& selectedID() const { return selectedID_; }
    bool adding() const { return adding_; }

    // Sizes in points at 100 % text size.
    static constexpr double groupSpacing = 18;
    static constexpr double buttonSpacing = 10;
    static constexpr double networkFontSize = 13;
    static constexpr double noteFontSize = 11;
    static constexpr double endpointFontSize = 12;

    // The caution colour of warnings and the destructive colour of "Remove source", per scheme.
    static QColor cautionColor(ColorScheme scheme);
    static QColor destructiveColor(ColorScheme scheme);

    // The endpoint field's example: "your-endpoint", the network's provider suffix and ":10000"; empty
    // when the network has no provider suffix.
    static QString endpointPlaceholder(const std::string& providerSuffix);

    // The pane's parts, for the settings window and tests.
    QLabel* networkName() const { return networkName_; }
    QComboBox* picker() const { return picker_; }
    QLabel* sourceExplanation() const { return sourceExplanation_; }
    SecondaryButton* useSourceButton() const { return useSource_; }
    QLabel* connectionIssueLabel() const { return connectionIssue_; }
    SecondaryButton* connectionRetryButton() const { return connectionRetry_; }
    QLineEdit* endpointField() const { return endpoint_; }
    QLineEdit* tokenField() const { return token_; }
    QLabel* credentialsExplanation() const { return credentialsExplanation_; }
    SecondaryButton* saveAndUseButton() const { return saveAndUse_; }
    SecondaryButton* cancelButton() const { return cancel_; }
    QLineEdit* newTokenField() const { return newToken_; }
    SecondaryButton* updateTokenButton() const { return updateToken_; }
    SecondaryButton* removeSourceButton() const { return removeSource_; }
    SecondaryButton* addSourceButton() const { return addSource_; }
    QLabel* settingsIssueLabel() const { return settingsIssue_; }
    SecondaryButton* settingsRetryButton() const { return settingsRetry_; }
    QProgressBar* progress() const { return progress_; }
    SettingsRow* endpointRow() const { return endpointRow_; }
    SettingsRow* tokenRow() const { return tokenRow_; }
    SettingsRow* newTokenRow() const { return newTokenRow_; }
    SettingsRow* settingsIssueRow() const { return settingsIssueRow_; }
    SettingsRow* busyRow() const { return busyRow_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Brings every part in line with the services and the pane's own state.
    void refresh();
    void rebuildPicker();
    void applyFonts();
    void choose(int index);
    void clearToken();
    // The id of the profile the market data service uses, absent when none.
    std::optional<boost::uuids::uuid> activeID() const;
    // The chosen profile while it is saved for this network.
    bool hasSelectedProfile() const;

    void useSource();
    void saveAndUse();
    void cancelAdding();
    void replaceToken();
    void removeSource();
    void startAdding();

    MarketDataSettingsService& settings_;
    const MarketBookGate& book_;
    MarketDataSettingsGate& gate_;
    boost::asio::any_io_executor main_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;

    std::optional<boost::uuids::uuid> selectedID_;
    bool adding_;
    // The picker's entries after "Built-in L2": profile ids and the texts shown for them.
    std::vector<boost::uuids::uuid> pickerIDs_;
    std::vector<QString> pickerTexts_;

    SettingsForm* form_;
    QLabel* networkName_;
    QComboBox* picker_;
    QLabel* sourceExplanation_;
    SecondaryButton* useSource_;
    QLabel* connectionIssue_;
    SecondaryButton* connectionRetry_;
    QFrame* divider_;
    SettingsRow* endpointRow_;
    QLineEdit* endpoint_;
    SettingsRow* tokenRow_;
    QLineEdit* token_;
    QLabel* credentialsExplanation_;
    SettingsRow* addButtonsRow_;
    SecondaryButton* saveAndUse_;
    SecondaryButton* cancel_;
    SettingsRow* newTokenRow_;
    QLineEdit* newToken_;
    SecondaryButton* updateToken_;
    SecondaryButton* removeSource_;
    SettingsRow* addSourceRow_;
    SecondaryButton* addSource_;
    SettingsRow* settingsIssueRow_;
    QLabel* settingsIssue_;
    SecondaryButton* settingsRetry_;
    SettingsRow* busyRow_;
    QProgressBar* progress_;
};

} // namespace veltrane
