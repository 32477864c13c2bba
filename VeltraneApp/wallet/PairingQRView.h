#pragma once

// The WalletConnect pairing link as a QR code: dark modules on white with a quiet zone of four modules,
// in both colour schemes (a phone's camera reads dark on light), and a "Copy Link" button that reads
// "Link copied" once the clipboard holds the link. The link carries the pairing key: it is drawn and,
// on the user's press, copied, and never logged, kept beyond the view or put in an accessible text.
// The copied entry is marked secret for clipboard managers (which then keep it out of their history),
// and the one who shows the view takes it off the clipboard again when the pairing is over.
// Without a link (a pairing that has not published one yet) the square stays blank and the button is
// disabled. Sizes are points at the text scale the view is made with. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"

class QPainter;
class QPushButton;

namespace veltrane {

// The modules of one QR code, row by row, `size` x `size`; empty when the text could not be encoded.
struct PairingQRMatrix {
    int size = 0;
    std::vector<bool> modules;

    bool empty() const { return size == 0; }
    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * size + x)]; }
};

class PairingQRView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kQuietZone = 4;
    // The side of the code's square, quiet zone included, in points at 100 %.
    static constexpr double kSide = 240;

    PairingQRView(std::optional<std::string> uri, ColorScheme scheme, ColorSchemeContrast contrast, double scale = 1,
                  QWidget* parent = nullptr);
    ~PairingQRView() override;

    // The QR code of `text` (byte mode, error correction M, the smallest version that holds it).
    static PairingQRMatrix encode(std::string_view text);
    // Paints the code with its quiet zone into `square`: white, then the dark modules on whole device
    // pixels where the square allows.
    static void paint(QPainter& painter, const QRectF& square, const PairingQRMatrix& matrix);

    bool hasLink() const { return uri_.has_value(); }
    // Whether the view draws exactly this link (or none for none).
    bool shows(const std::optional<std::string>& uri) const { return uri == uri_; }
    const PairingQRMatrix& matrix() const { return matrix_; }
    QWidget* code() const { return code_; }
    QPushButton* copyButton() const { return copy_; }
    bool copied() const { return copied_; }

    // The MIME entry and value that tell clipboard managers an entry is a secret.
    static constexpr char kSecretHintFormat[] = "x-kde-passwordManagerHint";
    static constexpr char kSecretHint[] = "secret";
    // Puts `link` on the clipboard as plain text marked secret.
    static void copyToClipboard(const std::string& link);
    // Empties the clipboard if it still holds `link` (and nothing the user copied since).
    static void clearFromClipboard(const std::string& link);

Q_SIGNALS:
    // The link is on the clipboard now.
    void linkCopied();

private:
    void copyLink();

    std::optional<std::string> uri_;
    PairingQRMatrix matrix_;
    QWidget* code_;
    QPushButton* copy_;
    bool copied_ = false;
};

} // namespace veltrane
