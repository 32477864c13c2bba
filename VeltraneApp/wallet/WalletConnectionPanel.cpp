/*
 * Draws the wallet connection panel by hand and switches it between two faces, the connect entries
 * and the pairing code, according to the state of the wallet service. Each change notice from the
 * service runs refresh, which either updates the present face in place or has build delete it and
 * make another. Clicks do not change the face themselves: they start a connect task, and the
 * service's later notices bring the panel along. Flags such as pageRequested_ must therefore be
 * set before the task starts. The pointers to a face's widgets are null whenever the other face is
 * shown.
 */
#include "VeltraneApp/wallet/WalletConnectionPanel.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "VeltraneApp/design/BrandIconResources.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/wallet/PairingQRView.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WalletViewColors.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/WalletConnectionPanel.h"

namespace veltrane {

namespace {

// Points at 100 %, times the panel's text scale.
constexpr double kFaceSpacing = 12;
constexpr double kRowHeight = 52;
constexpr double kLogoSide = 28;
constexpr double kNoticePadding = 12;
constexpr double kNoticeSpacing = 12;
constexpr double kNoticeTextSpacing = 6;
constexpr double kNoticeRadius = 10;
constexpr double kPictureRadius = 8;
// Height over width of the example picture: 320 wide gives 198.4, rounded to 198 high.
constexpr double kPictureAspect = 0.62;

QString qtText(const std::string& value) { return QString::fromStdString(value); }

QFont scaledFont(double size, WorkspaceFontWeight weight, double scale) {
    return workspaceFont(size, weight, WorkspaceFontDesign::default_, scale);
}

// Whole pixels for layout spacing, margins and size hints, which Qt takes as integers; the
// painting code calls workspaceLength directly and keeps the fractions.
int length(double points, double scale) { return qRound(workspaceLength(points, scale)); }

// A generic wallet's connection prompt that warns of an unknown origin and an unverified domain, drawn
// here in neutral shapes: a card with a site badge, an amber and a red warning line, and two buttons.
class VerificationExample final : public QWidget {
public:
    VerificationExample(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
        : QWidget(parent), scheme_(scheme), contrast_(contrast), scale_(scale) {
        setObjectName(QStringLiteral("walletVerificationExample"));
        setAccessibleName(qtText(L10n::WalletConnectionPanel::walletShowingUnknownOriginAndUnverifiedDomain()));
        // The picture's height follows from its width, so the layout has to ask heightForWidth
        // instead of using a fixed hint. The policy flag and the override below both say so and
        // should stay in agreement.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return qRound(width * kPictureAspect); }
    QSize sizeHint() const override {
        const int width = length(320, scale_);
        return {width, heightForWidth(width)};
    }

protected:
    // Nearly all positions are fractions of the widget, then of the card inside it, so the drawing
    // grows with the width it is given. At 320 by 198 the card starts at 38.4, 15.84 and measures
    // 243.2 by 166.32.
    void paintEvent(QPaintEvent*) override {
        const Palette colors{scheme_, contrast_};
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        QPainterPath clip;
        clip.addRoundedRect(area, kPictureRadius, kPictureRadius);
        // Set before the background is filled, so that the fill and all that follows are cut to
        // the rounded corners.
        painter.setClipPath(clip);
        const bool dark = scheme_ == ColorScheme::dark;
        painter.fillRect(area, dark ? QColor(28, 30, 33) : QColor(238, 240, 243));
        const double w = area.width();
        const double h = area.height();
        // The prompt's card.
        const QRectF card(w * 0.12, h * 0.08, w * 0.76, h * 0.84);
        // Stays off for the rest of the painting: the two helpers below set a brush only and rely
        // on there being no outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? QColor(44, 47, 52) : QColor(Qt::white));
        painter.drawRoundedRect(card, 10, 10);
        // Takes its position and size as fractions of the card. The corner radius is half the
        // bar's height, which rounds the ends fully: a height of 0.06 on a card 166.32 high is
        // about 10 pixels, with a radius of about 5.
        const auto bar = [&](double x, double y, double width, double height, const QColor& color) {
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(card.left() + card.width() * x, card.top() + card.height() * y,
                                           card.width() * width, card.height() * height),
                                    card.height() * height / 2, card.height() * height / 2);
        };
        const QColor line = withOpacity(colors.text(), 0.18);
        // Site badge and title lines.
        painter.setBrush(withOpacity(colors.text(), 0.12));
        // One side length, taken from the card's height, serves for both dimensions; separate
        // fractions of width and height would turn the circle into an ellipse.
        const double badge = card.height() * 0.16;
        painter.drawEllipse(QRectF(card.center().x() - badge / 2, card.top() + card.height() * 0.07, badge, badge));
        bar(0.25, 0.28, 0.5, 0.06, withOpacity(colors.text(), 0.35));
        bar(0.32, 0.38, 0.36, 0.04, line);
        // The two warnings: unknown origin (amber) and unverified domain (red), each an icon and a line.
        const auto warning = [&](double y, const QColor& color) {
            const QRectF row(card.left() + card.width() * 0.08, card.top() + card.height() * y, card.width() * 0.84,
                             card.height() * 0.13);
            painter.setBrush(withOpacity(color, 0.16));
            painter.drawRoundedRect(row, 6, 6);
            const double side = row.height() * 0.56;
            const QPointF top(row.left() + row.height() * 0.5, row.center().y() - side / 2);
            QPainterPath triangle;
            triangle.moveTo(top);
            // Half the base is 0.58 of the height, close to the 0.577 of an equilateral triangle.
            // The tip lies half a row height in from the row's left edge, and the text bar starts
            // a full row height in, clear of the icon.
            triangle.lineTo(top.x() + side * 0.58, top.y() + side);
            triangle.lineTo(top.x() - side * 0.58, top.y() + side);
            triangle.closeSubpath();
            painter.setBrush(color);
            painter.drawPath(triangle);
            painter.drawRoundedRect(QRectF(row.left() + row.height(), row.center().y() - row.height() * 0.1,
                                           row.width() * 0.55, row.height() * 0.2),
                                    row.height() * 0.1, row.height() * 0.1);
        };
        warning(0.5, walletWarningAmber(scheme_));
        warning(0.66, walletLossRed(scheme_));
        // Cancel and Connect.
        bar(0.08, 0.84, 0.4, 0.09, withOpacity(colors.text(), 0.12));
        // The two buttons span 0.08 to 0.48 and 0.52 to 0.92 of the card, which leaves equal
        // margins at the sides.
        bar(0.52, 0.84, 0.4, 0.09, QColor(59, 153, 252));
    }

private:
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
};

} // namespace

// The label is handed to QPushButton, which keeps it for text() and for accessibility, while tag
// and mark are kept here. The fixed vertical policy holds the row at the height of sizeHint, and
// the width stretches with the panel.
WalletEntryButton::WalletEntryButton(QString label, QString tag, QString brandIcon, QString symbol, ColorScheme scheme,
                                     ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QPushButton(parent), tag_(std::move(tag)), brandIcon_(std::move(brandIcon)), symbol_(std::move(symbol)),
      scheme_(scheme), contrast_(contrast), scale_(scale) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WalletEntryButton::sizeHint() const { return {length(320, scale_), length(kRowHeight, scale_)}; }

// Replaces the button's own painting without calling the base class, so the pressed, disabled and
// focused looks all have to be drawn here. The order matters: the tag is measured before the
// label, because the label gets the space that is left.
void WalletEntryButton::paintEvent(QPaintEvent*) {
    const Palette colors{scheme_, contrast_};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the first shape, so that frame, mark, tag and label fade together.
    if (!isEnabled()) painter.setOpacity(0.45);
    // A one pixel pen is centred on its path. The half pixel inset puts the line on whole pixels
    // and keeps it inside the widget: a width of 320 gives edges at 0.5 and 319.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(colors.text(), 0.12), 1));
    painter.setBrush(isDown() ? withOpacity(colors.text(), 0.08) : withOpacity(colors.text(), 0.03));
    painter.drawRoundedRect(area, 10, 10);
    // The mark.
    const double s = scale_;
    const double logoSide = workspaceLength(kLogoSide, s);
    const QRectF logo(area.left() + 12 * s, area.center().y() - logoSide / 2, logoSide, logoSide);
    // A brand name takes precedence over the symbol. If its data is not found the space stays
    // blank, since the symbol is tried only when no brand name was given.
    if (!brandIcon_.isEmpty()) {
        if (const auto svg = BrandIconResources::data(brandIcon_)) {
            QSvgRenderer renderer(*svg);
            renderer.render(&painter, logo);
        }
    } else if (!symbol_.isEmpty()) {
        // The symbol is drawn smaller than a brand logo: 4 points off each side of the 28 point
        // square leave 20 at scale 1.
        const QRectF inner = logo.adjusted(4 * s, 4 * s, -4 * s, -4 * s);
        const QPixmap image = SymbolIcons::pixmap(symbol_, colors.text(), inner.width(), devicePixelRatioF());
        // The target is in widget coordinates and the source in the pixmap's own pixels. Passing
        // the whole image rectangle keeps the full symbol in view when the pixmap is denser than
        // the widget's coordinates.
        if (!image.isNull()) painter.drawPixmap(inner, image, QRectF(image.rect()));
    }
    // The tag, right-aligned.
    const QFont tagFont = scaledFont(10, WorkspaceFontWeight::semibold, s);
    const QFontMetricsF tagMetrics(tagFont);
    // The text's advance plus 7 points on either side. An empty tag has no width, so the label may
    // then run up to the right-hand padding.
    const double tagWidth = tag_.isEmpty() ? 0 : tagMetrics.horizontalAdvance(tag_) + 14 * s;
    const QRectF tagRect(area.right() - 12 * s - tagWidth, area.center().y() - 10 * s, tagWidth, 20 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(59, 153, 252, 40));
    painter.drawRoundedRect(tagRect, 6, 6);
    painter.setFont(tagFont);
    painter.setPen(scheme_ == ColorScheme::dark ? QColor(130, 188, 255) : QColor(26, 103, 204));
    painter.drawText(tagRect, Qt::AlignCenter, tag_);
    // The label.
    painter.setFont(scaledFont(14, WorkspaceFontWeight::semibold, s));
    painter.setPen(colors.text());
    // Keeps 12 points free on both sides of the label, hence the 24. At scale 1 in a row 320 wide,
    // the logo ends at 40.5; with a tag 60 wide starting at 247.5, the label starts at 52.5, is
    // 183 wide and ends at 235.5.
    const QRectF label(logo.right() + 12 * s, area.top(), tagRect.left() - logo.right() - 24 * s, area.height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, text());
    // Drawn last so that nothing covers it. It sits one pixel inside the frame, and the radius
    // drops from 10 to 9 to keep the two curves parallel.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 9, 9);
    }
}

// Passes no symbol, since the brand mark fills the logo's place.
WalletConnectButton::WalletConnectButton(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
    : WalletEntryButton(qtText(L10n::WalletConnectionPanel::walletConnect()), qtText(L10n::WalletConnectionPanel::qrCode()),
                        QStringLiteral("walletconnect"), QString(), scheme, contrast, scale, parent) {
    setObjectName(QStringLiteral("walletConnectButton"));
}

// Builds its content once, with sizes and colours fixed at construction; a change of text scale
// reaches it through the panel, which makes a new notice. The child widgets have this notice as an
// ancestor, so Qt deletes them with it.
WalletVerificationNotice::WalletVerificationNotice(WalletOpenURL openURL, QUrl issue, ColorScheme scheme,
                                                   ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), scale_(scale) {
    setObjectName(QStringLiteral("walletVerificationNotice"));
    const Palette colors{scheme, contrast};
    auto* box = new QVBoxLayout(this);
    const int padding = length(kNoticePadding, scale);
    box->setContentsMargins(padding, padding, padding, padding);
    box->setSpacing(length(kNoticeSpacing, scale));
    // Created without a parent; addLayout below hands it to the outer box, which then owns it. The
    // nesting gives the texts a tighter spacing, 6 points, than the 12 between them and the
    // picture.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(length(kNoticeTextSpacing, scale));

    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(length(6, scale));
    headingRow->addWidget(new SymbolImage(QStringLiteral("info.circle"), 12, colors.text(), scale, heading));
    auto* title = plainTextLabel(heading);
    title->setObjectName(QStringLiteral("noticeHeading"));
    title->setText(qtText(L10n::WalletConnectionPanel::whyDoesMyWalletSayUnverified()));
    title->setFont(scaledFont(12, WorkspaceFontWeight::semibold, scale));
    setTextColor(title, colors.text());
    headingRow->addWidget(title, 1);
    texts->addWidget(heading);

    // The two texts as one paragraph: the first ends with the space that separates them.
    paragraph_ = plainTextLabel(this);
    paragraph_->setObjectName(QStringLiteral("noticeParagraph"));
    paragraph_->setText(qtText(L10n::WalletConnectionPanel::theWalletConnectionLibraryDoesNotYetRegisterOriginProofs() +
                             L10n::WalletConnectionPanel::yourWalletMayThereforeShowUnverifiedOrUnknownSourceFor()));
    paragraph_->setWordWrap(true);
    paragraph_->setFont(scaledFont(11, WorkspaceFontWeight::regular, scale));
    setTextColor(paragraph_, colors.muted());
    texts->addWidget(paragraph_);

    link_ = new QPushButton(qtText(L10n::WalletConnectionPanel::trackTheUnresolvedIssue()), this);
    link_->setObjectName(QStringLiteral("noticeLink"));
    link_->setFlat(true);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setFont(scaledFont(11, WorkspaceFontWeight::regular, scale));
    link_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                             .arg(walletAccentGreen(scheme).name()));
    link_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The handler owns its copies of the callback and the address, so it does not depend on the
    // panel's options. An empty callback makes the click do nothing, and the notice as context
    // object ends the connection when it is destroyed.
    connect(link_, &QPushButton::clicked, this, [openURL = std::move(openURL), issue = std::move(issue)] {
        if (openURL) openURL(issue);
    });
    texts->addWidget(link_, 0, Qt::AlignLeft);
    box->addLayout(texts);

    picture_ = new VerificationExample(scheme, contrast, scale, this);
    box->addWidget(picture_);
    // The plain text colour, kept for paintEvent, which lays it at 4 % opacity behind the content.
    palette_ = colors.text();
}

void WalletVerificationNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette_, 0.04));
    painter.drawRoundedRect(QRectF(rect()), workspaceLength(kNoticeRadius, scale_), workspaceLength(kNoticeRadius, scale_));
}

// The service is held through a QPointer, which turns null if the service is destroyed first. The
// executor default and the stack layout must be in place before refresh, because the first refresh
// always builds a face and adds it to that layout.
WalletConnectionPanel::WalletConnectionPanel(WalletService& wallet, NetworkEnvironment environment, Options options,
                                             QWidget* parent)
    : QWidget(parent), wallet_(&wallet), environment_(environment), options_(std::move(options)) {
    setObjectName(QStringLiteral("walletConnectionPanel"));
    if (!options_.main) options_.main = MainExecutor::main();
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(length(kFaceSpacing, options_.scale));
    connect(&wallet, &ChangeNotifier::changed, this, &WalletConnectionPanel::refresh);
    refresh();
}

// The copied link is dealt with first because that needs no service and must happen even when the
// service is already gone. The pairing to drop is the one the service reports at this moment, not
// one the panel remembers starting.
WalletConnectionPanel::~WalletConnectionPanel() {
    clearCopiedLink();
    if (!wallet_) return;
    if (const auto pairing = wallet_->pairingWalletID()) wallet_->removeWallet(*pairing, false);
}

// Works out which face is due and builds only if the present one cannot serve. After a click on
// the WalletConnect entry the service is connecting without a link, which gives a pairing face
// with no link yet; once the link is published, shows no longer matches and the face is built
// again with it. Without a service the last face stays.
void WalletConnectionPanel::refresh() {
    if (!wallet_) return;
    const bool available = wallet_->walletConnectAvailable();
    // The wallet page's route also runs with `connecting` set: that is no pairing.
    const bool pairing = wallet_->pairingURI().has_value() || (wallet_->connecting() && !pageRequested_ && available);
    if (built_ && pairing == pairing_) {
        // A change in WalletConnect's availability needs another set of widgets, the entry or the
        // setup sentence, so it falls through to build; enabled states and texts can be updated in
        // place.
        if (!pairing && builtWithWalletConnect_ == available) {
            refreshEntries();
            return;
        }
        if (pairing && qr_->shows(wallet_->pairingURI())) return;
    }
    build(pairing);
}

void WalletConnectionPanel::applyWorkspaceTextScale(double scale) {
    if (scale == options_.scale) return;
    options_.scale = scale;
    // The stack layout outlives the faces and build does not touch it, so its spacing has to be
    // updated separately.
    stack_->setSpacing(length(kFaceSpacing, scale));
    // The face holds no state of its own: a pairing face keeps its link, the copied flag starts over.
    if (built_) build(pairing_);
}

// Valid only on the connect face, where the browser entry and its explanation exist; the
// WalletConnect entry and the setup sentence are tested because the face has just one of them. The
// enabled states mirror the guards in connectWallet and connectBrowser: a running attempt blocks
// both, an existing connection blocks the browser entry as well.
void WalletConnectionPanel::refreshEntries() {
    const bool connecting = wallet_->connecting();
    if (connect_) connect_->setEnabled(!connecting);
    browser_->setEnabled(!connecting && !wallet_->connection());
    // True while the page this panel asked for is being opened, and for as long as the service
    // serves a page, even if this panel did not ask for it.
    const bool pageOpen = (pageRequested_ && connecting) || wallet_->servingPage();
    browserExplanation_->setText(qtText(pageOpen ? L10n::WalletConnectionPanel::connectOnTheOpenedPage()
                                                 : L10n::WalletConnectionPanel::browserWalletExplanation()));
    if (setup_) {
        const auto problem = wallet_->walletConnectProblem();
        setup_->setText(problem ? qtText(*problem) : QString());
        setup_->setVisible(problem.has_value());
    }
}

int WalletConnectionPanel::pairingCodeBottom() const {
    if (!qr_) return 0;
    // The code view heads the face: before the face is laid out, it will stand at the top at the
    // height it asks for.
    const int laidOut = qr_->isVisible() ? qr_->mapTo(this, QPoint(0, qr_->height())).y() : 0;
    // The larger value wins, so a code not yet shown still reports its wanted height. A laid-out
    // bottom at 300 with a hint of 280 gives 300; while the view is hidden the answer is 280.
    return std::max(laidOut, qr_->sizeHint().height());
}

// The order counts: clearFromClipboard needs the link's text, so the text is wiped only
// afterwards, and the optional is emptied last. With no copied link this does nothing, so repeated
// calls are harmless.
void WalletConnectionPanel::clearCopiedLink() {
    if (!copiedLink_) return;
    PairingQRView::clearFromClipboard(*copiedLink_);
    wipeText(*copiedLink_);
    copiedLink_.reset();
}

// Replaces the whole face. The state it records, built_, pairing_ and builtWithWalletConnect_, is
// what refresh compares with the service next time.
void WalletConnectionPanel::build(bool pairing) {
    // A copied link outlives a rebuilt face only while it is still the pairing's link.
    if (copiedLink_ && (!pairing || wallet_->pairingURI() != copiedLink_)) clearCopiedLink();
    // Deletes the face with all its child widgets at once, and Qt takes it out of the stack
    // layout. The pointers below would dangle if they were not reset, and the accessors hand them
    // out as null for whatever the new face lacks. On the first build face_ is null and the delete
    // has no effect.
    delete face_;
    connect_ = nullptr;
    browser_ = nullptr;
    browserExplanation_ = nullptr;
    setup_ = nullptr;
    watch_ = nullptr;
    qr_ = nullptr;
    notice_ = nullptr;
    built_ = true;
    pairing_ = pairing;
    face_ = new QWidget(this);
    auto* column = new QVBoxLayout(face_);
    column->setContentsMargins(0, 0, 0, 0);
    const double scale = options_.scale;
    column->setSpacing(length(kFaceSpacing, scale));
    if (!pairing) {
        const Palette colors{options_.scheme, options_.contrast};
        // Makes an empty wrapped label in the small muted style; refreshEntries supplies the text.
        const auto sentence = [&](const QString& name) {
            QLabel* label = plainTextLabel(face_);
            label->setObjectName(name);
            label->setWordWrap(true);
            label->setFont(scaledFont(11, WorkspaceFontWeight::regular, scale));
            setTextColor(label, colors.muted());
            return label;
        };
        // Remembered as well as used, so that refresh can tell when the answer has changed since
        // this face was made.
        builtWithWalletConnect_ = wallet_->walletConnectAvailable();
        if (builtWithWalletConnect_) {
            connect_ = new WalletConnectButton(options_.scheme, options_.contrast, scale, face_);
            connect(connect_, &QPushButton::clicked, this, &WalletConnectionPanel::connectWallet);
            column->addWidget(connect_);
        }
        browser_ = new WalletEntryButton(qtText(L10n::WalletConnectionPanel::browserWallet()),
                                         qtText(L10n::WalletConnectionPanel::webPage()), QString(),
                                         QStringLiteral("arrow.up.right.square"), options_.scheme, options_.contrast,
                                         scale, face_);
        browser_->setObjectName(QStringLiteral("browserWalletButton"));
        connect(browser_, &QPushButton::clicked, this, &WalletConnectionPanel::connectBrowser);
        auto* browserEntry = new QVBoxLayout;
        browserEntry->setSpacing(length(kNoticeTextSpacing, scale));
        browserEntry->addWidget(browser_);
        browserExplanation_ = sentence(QStringLiteral("browserWalletExplanation"));
        browserEntry->addWidget(browserExplanation_);
        column->addLayout(browserEntry);
        if (!builtWithWalletConnect_) {
            setup_ = sentence(QStringLiteral("walletConnectSetup"));
            column->addWidget(setup_);
        }
        if (options_.presentWatchWallet) {
            watch_ = new QuietButton(qtText(L10n::Common::watchAnAddress()), true, options_.scheme, options_.contrast,
                                     scale, face_);
            watch_->setObjectName(QStringLiteral("watchAnAddress"));
            connect(watch_, &QPushButton::clicked, this, [this] {
                if (options_.presentWatchWallet) options_.presentWatchWallet();
            });
            column->addWidget(watch_, 0, Qt::AlignLeft);
        }
        // Has to come after the entries are made, since it uses the browser entry and explanation
        // without a null test. It also gives the new labels their first text.
        refreshEntries();
    } else {
        // The link may still be absent here, when the connection is running but nothing has been
        // published yet.
        qr_ = new PairingQRView(wallet_->pairingURI(), options_.scheme, options_.contrast, scale, face_);
        // The signal carries no link here, so the text is taken from the service and kept for
        // clearCopiedLink to find on the clipboard later.
        connect(qr_, &PairingQRView::linkCopied, this, [this] {
            // The face shows the pairing's one link: a second copy is the same text.
            if (!copiedLink_ && wallet_ && wallet_->pairingURI()) copiedLink_ = wallet_->pairingURI();
        });
        column->addWidget(qr_, 0, Qt::AlignHCenter);
        notice_ = new WalletVerificationNotice(options_.openURL, options_.issue, options_.scheme, options_.contrast,
                                               scale, face_);
        column->addWidget(notice_);
    }
    stack_->addWidget(face_);
    // The two faces differ in height, so the surrounding layout is told to ask for the size again.
    updateGeometry();
}

// Checks the service again at the click instead of relying on the entry's enabled state.
void WalletConnectionPanel::connectWallet() {
    if (!wallet_ || !wallet_->walletConnectAvailable() || wallet_->connecting()) return;
    // Must be cleared before the task starts. If it were still set from an earlier page attempt,
    // refresh would take the connecting state for the page's and hold back the pairing face until
    // a link was published.
    pageRequested_ = false;
    ++connectCount_;
    QPointer<WalletService> wallet = wallet_;
    const NetworkEnvironment environment = environment_;
    // The task captures the service pointer and the network by value and not the panel, so it can
    // outlive the panel. It does nothing if the service is gone by the time it runs.
    TaskHandle::spawn(options_.main, [wallet, environment]() -> Task<void> {
        if (wallet) co_await wallet->connect(WalletService::Choice::walletConnect, false, environment);
    });
}

// Does not ask whether WalletConnect is available, because the page's route works without that
// configuration.
void WalletConnectionPanel::connectBrowser() {
    // The wallet page's route runs only without a connection (the service would do nothing).
    if (!wallet_ || wallet_->connecting() || wallet_->connection()) return;
    // Set before the task starts, so that the connecting state it brings leaves the connect face
    // in place and changes the explanation to say where to connect.
    pageRequested_ = true;
    ++connectCount_;
    QPointer<WalletService> wallet = wallet_;
    const NetworkEnvironment environment = environment_;
    TaskHandle::spawn(options_.main, [wallet, environment]() -> Task<void> {
        // No wallet choice is passed, and the second argument is true where connectWallet passes
        // false.
        if (wallet) co_await wallet->connect(std::nullopt, true, environment);
    });
}

} // namespace veltrane
