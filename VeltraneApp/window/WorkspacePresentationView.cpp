/*
 * Builds the content of one sheet, hosts it in a viewport and closes it through the workspace's
 * router. The constructor settles the number style and the scale first, because makeContent()
 * reads them, then wraps the content and applies the text scale to the whole. Content comes from
 * the given factory if that makes something, else from the panels known here, else from an empty
 * slot of the sheet's size. The wallet and assistant panels get callbacks that hold a reference to
 * the workspace, so the workspace must outlive them. Escape and a click beside the sheet both lead
 * to dismiss(), and an accessibility element names the sheet after its content.
 */
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/TradingSessionAuthorizationPanel.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"

#include <mutex>
#include <type_traits>

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/settings/NotificationSettingsView.h"
#include "VeltraneApp/shell/SheetBackdropDismiss.h"
#include "VeltraneApp/shell/WorkspacePresentationViewport.h"
#include "VeltraneApp/window/AccountPanel.h"
#include "VeltraneApp/assistant/AgentPanel.h"
#include "VeltraneApp/window/MarketPalette.h"
#include "VeltraneApp/wallet/WalletConnectPanel.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WatchWalletPanel.h"
#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/Workspace.h"

namespace veltrane {
namespace {

// The place of a presentation whose view comes with a later part of the workstation: empty, of the
// presentation's width and the sheets' full height, so the sheet has its final size already.
class PresentationSlot final : public QWidget {
public:
    PresentationSlot(double width, double scale) : width_(width), scale_(scale) {}
    QSize sizeHint() const override {
        return {qRound(workspaceLength(width_, scale_)),
                qRound(workspaceLength(WorkspacePresentationView::kMaximumHeight, scale_))};
    }
    void setScale(double scale) {
        scale_ = scale;
        updateGeometry();
    }

private:
    double width_;
    double scale_;
};

// The wallet panels over the workspace: its gates, its two presentation changes and its watch-only add.
WalletPanelHost walletPanelHost(Workspace& workspace, Overlay panel) {
    WalletPanelHost host;
    host.canRequestWalletOperation = [&workspace] { return workspace.walletGate().canRequestWalletOperation(); };
    host.presentationDismissDisabled = [&workspace] { return workspace.router().presentationDismissDisabled(); };
    // Closes by the id of the panel the host was made for, whereas closeOverlay below clears
    // whichever overlay is set.
    host.dismiss = [&workspace, panel] { workspace.router().dismissPresentation(WorkspacePresentation::ID{panel}); };
    host.presentWatchWallet = [&workspace] { workspace.router().presentWatchWallet(); };
    host.overlayPresented = [&workspace] { return workspace.router().overlay().has_value(); };
    host.closeOverlay = [&workspace] { workspace.router().setOverlay(std::nullopt); };
    host.addWatchOnlyWallet = [&workspace](const std::string& address) {
        return workspace.router().addWatchOnlyWallet(address);
    };
    host.changes = &workspace;
    return host;
}

// The name of a presentation's slot, "presentationSlot.<case>", for tests and accessibility tools.
QString slotName(const WorkspacePresentation& presentation) {
    // The last branch takes every remaining alternative, so a new kind of presentation would be
    // named as a cancellation until it gets its own branch; width() ends in the same way and would
    // give it 450.
    return std::visit(
        [](const auto& shown) -> QString {
            using Shown = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<Shown, WorkspacePresentation::Panel>) {
                return QStringLiteral("presentationSlot.") + QString::fromUtf8(rawValue(shown.overlay));
            } else if constexpr (std::is_same_v<Shown, WorkspacePresentation::Order>) {
                return QStringLiteral("presentationSlot.order");
            } else if constexpr (std::is_same_v<Shown, WorkspacePresentation::Leverage>) {
                return QStringLiteral("presentationSlot.leverage");
            } else if constexpr (std::is_same_v<Shown, WorkspacePresentation::Inspection>) {
                return QStringLiteral("presentationSlot.inspection");
            } else {
                return QStringLiteral("presentationSlot.cancellation");
            }
        },
        presentation.value);
}

// The sheet's name as its content gives it now: the content's accessible name, else its heading
// (the largest text it shows, the first of those).
QString sheetName(const QWidget* content) {
    if (content == nullptr) return {};
    if (!content->accessibleName().trimmed().isEmpty()) return content->accessibleName();
    const QLabel* heading = nullptr;
    int headingSize = 0;
    for (const QLabel* label : content->findChildren<QLabel*>()) {
        // isVisibleTo() asks whether the label would show once the content does, so this works
        // before the sheet is on screen and still skips labels hidden within it.
        if (!label->isVisibleTo(content) || label->text().trimmed().isEmpty()) continue;
        const int size = QFontInfo(label->font()).pixelSize();
        // Strictly larger, so the first of equals stays: sizes 13, 20, 20 give the first 20.
        if (heading == nullptr || size > headingSize) {
            heading = label;
            headingSize = size;
        }
    }
    return heading != nullptr ? heading->text() : QString();
}

// The sheet's container holds the keyboard while the sheet shows (Escape reaches it from every
// control), so it is the focus stop a screen reader hears as the sheet opens: it is named for its sheet.
class PresentationElement final : public QAccessibleWidget {
public:
    explicit PresentationElement(WorkspacePresentationView* view) : QAccessibleWidget(view, QAccessible::Client) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            auto* view = static_cast<WorkspacePresentationView*>(widget());
            // Worked out at each request, so a heading that changes while the sheet is open is
            // read with its new text. A name set on the view itself comes first.
            return view->accessibleName().isEmpty() ? sheetName(view->content()) : view->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
};

// An installed factory is asked about objects of other classes too; null leaves those to the other
// factories and Qt's own elements.
QAccessibleInterface* presentationElement(const QString&, QObject* object) {
    if (auto* view = qobject_cast<WorkspacePresentationView*>(object)) return new PresentationElement(view);
    return nullptr;
}

} // namespace

// The services in the braced list are passed as QObject pointers. The dynamic_cast gives null for
// an account or execution service that is not a QObject, so a user of the list must expect null
// entries. The two callbacks read the workspace when they are called, not when the pieces are
// made.
AgentPieces agentPieces(Workspace& workspace) {
    return AgentPieces{workspace,
                       workspace.agent(),
                       workspace.agentCommands(),
                       workspace.preferences(),
                       {dynamic_cast<QObject*>(&workspace.account()), static_cast<QObject*>(&workspace.windowPieces().market),
                        dynamic_cast<QObject*>(&workspace.walletServices().execution)},
                       [&workspace] { return workspace.draft().draftError(); },
                       [&workspace] {
                           if (workspace.router().overlay()) workspace.router().setOverlay(std::nullopt);
                       }};
}

// The returned closure owns the list. An empty factory is skipped, since calling an empty
// std::function throws, and a null result moves on to the next one. Given an empty factory, one
// that returns null and one that makes a view, the third decides; if none makes a view the result
// is null and makeContent() goes on to its own panels.
WorkspacePresentationView::ContentFactory WorkspacePresentationView::firstOf(std::vector<ContentFactory> factories) {
    return [factories = std::move(factories)](const Workspaces& workspaces, const WorkspacePresentation& presentation,
                                              const ContentContext& context) -> QWidget* {
        for (const ContentFactory& factory : factories) {
            if (!factory) continue;
            if (QWidget* made = factory(workspaces, presentation, context)) return made;
        }
        return nullptr;
    };
}

// The same number sizes the viewport, the empty slot and, for panels, the fixed frame, so the
// three agree. Funding gives 480; the account panel falls through to 570.
double WorkspacePresentationView::width(const WorkspacePresentation& presentation) {
    return std::visit(
        [](const auto& shown) -> double {
            using Shown = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<Shown, WorkspacePresentation::Panel>) {
                if (shown.overlay == Overlay::markets) return 650;
                if (shown.overlay == Overlay::funding) return 480;
                return 570;
            } else if constexpr (std::is_same_v<Shown, WorkspacePresentation::Leverage>) {
                return 380;
            } else if constexpr (std::is_same_v<Shown, WorkspacePresentation::Inspection>) {
                return 620;
            } else {
                return 450;  // the order and the cancel confirmations
            }
        },
        presentation.value);
}

bool WorkspacePresentationView::fixesWidth(const WorkspacePresentation& presentation) {
    return std::holds_alternative<WorkspacePresentation::Panel>(presentation.value);
}

QColor WorkspacePresentationView::background(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.125f, 0.133f, 0.141f) : QColor(Qt::white);
}

WorkspacePresentationView::WorkspacePresentationView(Workspace& workspace, WorkspacePresentation presentation,
                                                     OpenWindow openWindow, ColorScheme scheme,
                                                     ColorSchemeContrast contrast, double scale, QSizeF container,
                                                     QWidget* parent, const NumberFormattingPreferences* numbers,
                                                     ContentFactory factory)
    : QWidget(parent), workspace_(workspace), presentation_(std::move(presentation)),
      openWindow_(std::move(openWindow)), factory_(std::move(factory)), scheme_(scheme), contrast_(contrast), numbers_(numbers) {
    // Must be settled before makeContent(), which dereferences numbers_. The fallback object
    // belongs to this view, so content must not use it after the view.
    if (numbers_ == nullptr) {
        ownNumbers_ = std::make_unique<NumberFormattingPreferences>(workspace_.preferences());
        numbers_ = ownNumbers_.get();
    }
    scale_ = scale;
    setObjectName(QStringLiteral("workspacePresentation"));
    // The view must accept focus itself to get key presses when no control inside has it; keys
    // that a focused control ignores reach it through the parent chain.
    setFocusPolicy(Qt::StrongFocus);
    static std::once_flag named;
    // Accessibility factories are registered for the whole process, so one registration serves
    // every sheet.
    std::call_once(named, [] { QAccessible::installFactory(presentationElement); });
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, Palette{scheme_, contrast_}.text());
    colors.setColor(QPalette::Text, Palette{scheme_, contrast_}.text());
    colors.setColor(QPalette::Window, background(scheme_));
    setPalette(colors);

    content_ = makeContent();
    viewport_ = new WorkspacePresentationViewport(width(presentation_), kMaximumHeight, content_, scale, container);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewport_, 0, Qt::AlignCenter);
    // Comes after content_ and viewport_ are set, because it uses them without a null check.
    // Inside a constructor the virtual call reaches this class's own version.
    applyWorkspaceTextScale(scale);

    // A click beside the sheet closes it the way Escape does.
    backdrop_ = new SheetBackdropDismissView(this);
    backdrop_->setDismiss([this] { dismiss(); });
}

WorkspacePresentationView::~WorkspacePresentationView() = default;

void WorkspacePresentationView::setReduceMotion(bool reduceMotion) {
    // Only these two panels are told from here; for other content both casts give null and nothing
    // happens.
    if (auto* agent = qobject_cast<AgentPanel*>(content_)) agent->setReduceMotion(reduceMotion);
    if (auto* account = qobject_cast<AccountPanel*>(content_)) account->setReduceMotion(reduceMotion);
}

// Tries the factory first, so a factory can also replace a panel listed below. A funding overlay
// that the factory declines reaches the default case and then the slot, as does an order
// confirmation, which is no panel at all. The result is not null, which the rest of the class
// counts on.
QWidget* WorkspacePresentationView::makeContent() {
    if (factory_) {
        // The values stand in the order in which Workspaces declares its members. This object and
        // the context last only for the call, so a factory must copy what its view is to keep.
        const Workspaces workspaces{workspace_,
                                    workspace_.bookPieces(),
                                    workspace_.ticketPieces(),
                                    workspace_.activityPieces(),
                                    workspace_.fundingPieces(),
                                    workspace_.marginPieces(),
                                    workspace_.protectionPieces()};
        if (QWidget* made = factory_(workspaces, presentation_,
                                     ContentContext{scheme_, contrast_, scale_, *numbers_, openWindow_})) {
            return made;
        }
    }
    if (const auto* panel = std::get_if<WorkspacePresentation::Panel>(&presentation_.value)) {
        switch (panel->overlay) {
        case Overlay::markets: return new MarketPalette(workspace_, *numbers_, scheme_, contrast_, scale_);
        case Overlay::account: return new AccountPanel(workspace_, scheme_, contrast_, scale_);
        case Overlay::agent: return new AgentPanel(agentPieces(workspace_), scheme_, contrast_, scale_, nullptr, {}, numbers_);
        case Overlay::tradingSession: return new TradingSessionAuthorizationPanel(workspace_, scheme_, contrast_, scale_);
        case Overlay::walletConnect:
            // The wallet's panels read the wallet service itself; a workspace with another wallet keeps the slot.
            if (auto* wallet = dynamic_cast<WalletService*>(&workspace_.walletServices().wallet)) {
                WalletConnectionPanel::Options options;
                options.scheme = scheme_;
                options.contrast = contrast_;
                options.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
                return new WalletConnectPanel(*wallet, workspace_.environment(),
                                              walletPanelHost(workspace_, Overlay::walletConnect), std::move(options),
                                              scale_);
            }
            break;
        case Overlay::watchWallet:
            return new WatchWalletPanel(walletPanelHost(workspace_, Overlay::watchWallet), scheme_, contrast_, scale_);
        case Overlay::notifications: {
            NotificationViewOptions options;
            options.scheme = scheme_;
            options.contrast = contrast_;
            options.scale = scale_;
            return new NotificationsPanel(workspace_.notifications(), workspace_.environment(), std::move(options));
        }
        default: break;
        }
    }
    // Every presentation's own view comes with its part of the workstation; until then its slot.
    auto* slot = new PresentationSlot(width(presentation_), 1);
    slot->setObjectName(slotName(presentation_));
    return slot;
}

void WorkspacePresentationView::dismiss() {
    const auto role = workspace_.router().dismissPresentation(presentation_.id());
    // An order review started in the quick-execution window gives that window the focus back.
    if (role == WorkspaceWindowRole::execution && openWindow_) openWindow_(QStringLiteral("execution"));
}

void WorkspacePresentationView::setContainerSize(QSizeF container) { viewport_->setContainer(container); }

void WorkspacePresentationView::applyWorkspaceTextScale(double scale) {
    applyWorkspaceFont(this, 13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    // PresentationSlot has no Q_OBJECT macro, so qobject_cast cannot be used on it; for other
    // content the cast gives null.
    if (auto* slot = dynamic_cast<PresentationSlot*>(content_)) slot->setScale(scale);
    // The viewport first: back at the standard size it gives the content its own bounds again, which
    // the frame then narrows.
    viewport_->applyWorkspaceTextScale(scale);
    WorkspaceFrame frame;
    // Without a fixed width the frame limits the height only: a funding panel is held 480 wide and
    // at most 650 high, an order confirmation gets just the 650.
    if (fixesWidth(presentation_)) frame = WorkspaceFrame::fixed(width(presentation_), std::nullopt);
    frame.maxHeight = kMaximumHeight;
    applyWorkspaceFrame(content_, frame, scale);
    updateGeometry();
}

void WorkspacePresentationView::keyPressEvent(QKeyEvent* event) {
    // Only Escape without modifiers closes the sheet, and accept() keeps the key from travelling
    // on to a parent. Shift+Escape takes the default route.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A child QWidget does not fill its background from the palette unless autoFillBackground is set,
// so the sheet's colour is painted here.
void WorkspacePresentationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background(scheme_));
}

} // namespace veltrane
