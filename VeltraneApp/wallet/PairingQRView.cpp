/*
 * Turns a pairing link into a matrix of modules once, at construction, and paints that matrix each
 * time the square is redrawn. The static encode and paint hold no view state, so they work without
 * a view. The view keeps its own copy of the link for the copy button until its destructor wipes
 * it. Copying and clearing both compare the clipboard's text with the link instead of remembering
 * who wrote it.
 */
#include "VeltraneApp/wallet/PairingQRView.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <qrencode.h>

#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/text/l10n/WalletConnectionPanel.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The painted square: nothing of its own but the matrix it draws.
class QRSquare final : public QWidget {
public:
    QRSquare(const PairingQRMatrix& matrix, double scale, QWidget* parent) : QWidget(parent), matrix_(matrix) {
        setObjectName(QStringLiteral("pairingCode"));
        const int side = qRound(workspaceLength(PairingQRView::kSide, scale));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PairingQRView::paint(painter, QRectF(rect()), matrix_);
    }

private:
    // Refers to the view's own matrix_ instead of a copy, and reads it only while painting.
    const PairingQRMatrix& matrix_;
};

} // namespace

PairingQRMatrix PairingQRView::encode(std::string_view text) {
    PairingQRMatrix matrix;
    if (text.empty()) return matrix;
    // A string_view need not end in a null byte, which the C encoder relies on to find the end.
    const std::string input(text);
    QRcode* code = QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M);
    // The encoder returns null on failure, for example when the text exceeds a QR code's capacity;
    // the caller then gets the same empty matrix as for empty text.
    if (code == nullptr) return matrix;
    matrix.size = code->width;
    matrix.modules.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    // The encoder stores one byte per module, row by row. Only the lowest bit means dark; the
    // others carry flags about the module's role and must be masked off.
    for (std::size_t i = 0; i < matrix.modules.size(); ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
    // The encoder's copy of the link is wiped before it is freed.
    std::fill_n(code->data, matrix.modules.size(), static_cast<unsigned char>(0));
    QRcode_free(code);
    return matrix;
}

void PairingQRView::paint(QPainter& painter, const QRectF& square, const PairingQRMatrix& matrix) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(square, Qt::white);
    if (!matrix.empty()) {
        const int modules = matrix.size + 2 * kQuietZone;
        // Whole device pixels per module where they fit, so every module has the same width.
        const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
        const double devicePixels = std::min(square.width(), square.height()) * ratio;
        // With a 240 point square, a ratio of 2 and 33 modules plus 8 quiet ones, 480 / 41 rounds
        // down to 11 device pixels, or 5.5 points per module. The code is then 225.5 points wide
        // and the rest is split evenly around it. The lower bound of one device pixel keeps
        // modules visible, though the code may then exceed a very small square.
        const double perModule = std::max(1.0, std::floor(devicePixels / modules)) / ratio;
        const double side = perModule * modules;
        const QPointF origin(square.left() + (square.width() - side) / 2 + perModule * kQuietZone,
                             square.top() + (square.height() - side) / 2 + perModule * kQuietZone);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int y = 0; y < matrix.size; ++y) {
            int x = 0;
            while (x < matrix.size) {
                if (!matrix.dark(x, y)) {
                    ++x;
                    continue;
                }
                // A run of dark modules as one rectangle.
                const int start = x;
                while (x < matrix.size && matrix.dark(x, y)) ++x;
                // x already stands one past the run, so dark modules 0 to 6 give a width of 7 and
                // the scan resumes at 7.
                painter.drawRect(QRectF(origin.x() + start * perModule, origin.y() + y * perModule,
                                        (x - start) * perModule, perModule));
            }
        }
    }
    painter.restore();
}

PairingQRView::PairingQRView(std::optional<std::string> uri, ColorScheme scheme, ColorSchemeContrast contrast,
                             double scale, QWidget* parent)
    : QWidget(parent), uri_(std::move(uri)) {
    setObjectName(QStringLiteral("pairingQRView"));
    // Reads uri_, as the parameter has been moved from by now.
    if (uri_) matrix_ = encode(*uri_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(qRound(workspaceLength(10, scale)));
    code_ = new QRSquare(matrix_, scale, this);
    layout->addWidget(code_, 0, Qt::AlignHCenter);
    copy_ = new SecondaryButton(text(L10n::WalletConnectionPanel::copyLink()), SecondaryButton::Size::compact, scheme,
                                contrast, scale, this);
    copy_->setObjectName(QStringLiteral("copyLink"));
    // Depends on the link and not on the matrix: a link that could not be encoded can still be
    // copied.
    copy_->setEnabled(uri_.has_value());
    layout->addWidget(copy_, 0, Qt::AlignHCenter);
    connect(copy_, &QPushButton::clicked, this, &PairingQRView::copyLink);
}

PairingQRView::~PairingQRView() {
    if (uri_) wipeText(*uri_);
}

void PairingQRView::copyToClipboard(const std::string& link) {
    auto* data = new QMimeData;
    data->setText(text(link));
    // The hint belongs to the same QMimeData as the text, since setting the clipboard again would
    // replace the entry. The clipboard takes ownership of the object.
    data->setData(QString::fromLatin1(kSecretHintFormat), QByteArray(kSecretHint));
    QGuiApplication::clipboard()->setMimeData(data);
}

void PairingQRView::clearFromClipboard(const std::string& link) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A clipboard without text reads as an empty string, so an empty link would match it and
    // clear, say, a copied image.
    if (!link.empty() && clipboard->text() == text(link)) clipboard->clear();
}

void PairingQRView::copyLink() {
    if (!uri_) return;
    copyToClipboard(*uri_);
    // Reads the clipboard back rather than assuming the write took effect; if it did not, the
    // button returns to its first label and no signal is sent.
    copied_ = QGuiApplication::clipboard()->text() == text(*uri_);
    copy_->setText(text(copied_ ? L10n::WalletConnectionPanel::linkCopied() : L10n::WalletConnectionPanel::copyLink()));
    copy_->updateGeometry();
    if (copied_) Q_EMIT linkCopied();
}

} // namespace veltrane
