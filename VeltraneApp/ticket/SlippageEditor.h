#pragma once

// The custom slippage editor: a popup under the ticket's slippage button with the presets, a custom
// entry, the range or high-slippage message and Cancel / Apply. Presets and typing change only the
// editor's draft; Apply (or Return) hands the draft to the ticket, which writes it when it is
// acceptable. Escape, Cancel or a click outside close it and change nothing. Main thread only.

#include <array>
#include <functional>
#include <string>

#include <QFrame>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/ticket/TicketParts.h"

class QLineEdit;

namespace veltrane {

class QuietButton;

class SlippageEditor : public QFrame {
    Q_OBJECT
public:
    SlippageEditor(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    // Shows the editor under `anchor` with `draft` (the current limit).
    void open(QWidget* anchor, const std::string& draft);
    const std::string& draft() const { return draft_; }
    void setDraft(const std::string& draft);

    // Applies the draft; true when the ticket wrote it (the editor then closes).
    std::function<bool(const std::string&)> onApply;
    // Whether Apply may be pressed now (nothing presented, no execution busy).
    std::function<bool()> editable;
    // Called whenever the editor closes.
    std::function<void()> onClosed;

    void apply();
    // The presets' selected state, the message and Apply's enabling follow the draft.
    void refresh();

    QLineEdit* customField() const { return custom_; }
    QLabel* messageLabel() const { return message_; }
    QuietButton* applyButton() const { return apply_; }
    QuietButton* cancelButton() const { return cancel_; }
    const std::array<QuietButton*, 3>& presets() const { return presets_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Palette colors_;
    ScaledFonts fonts_;
    std::string draft_;
    std::array<QuietButton*, 3> presets_{};
    QLineEdit* custom_;
    QLabel* message_;
    QuietButton* cancel_;
    QuietButton* apply_;
};

} // namespace veltrane
