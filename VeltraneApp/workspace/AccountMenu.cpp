/*
 * Stacks two buttons whose clicks run the callbacks taken over at construction; whether each is
 * enabled is settled in the constructor.
 */
#include "workspace/AccountMenu.h"

#include <QPushButton>

#include "design/SecondaryButton.h"
#include "shell/WorkspaceTypography.h"
#include "text/l10n/Common.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

AccountMenu::AccountMenu(bool operationsEnabled, bool connectionEnabled, Actions actions, ColorScheme scheme,
                         double scale, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* stack = new WorkspaceVStack({}, 8, scale, this);
    applyWorkspacePadding(stack, workspaceAllEdges, 12, scale);
    manage_ = new SecondaryButton(text(L10n::Common::manageSessionAuthorization()), SecondaryButton::Size::regular,
                                  scheme, ColorSchemeContrast::standard, scale, this);
    manage_->setObjectName(QStringLiteral("manageAuthorization"));
    // Asks actions_, not the parameter, which the initialiser has already moved from. Permission
    // alone is not enough: with operationsEnabled true and no manageAuthorization callback, the
    // button stays disabled.
    manage_->setEnabled(operationsEnabled && static_cast<bool>(actions_.manageAuthorization));
    connect_ = new SecondaryButton(text(L10n::Common::connectWallet()), SecondaryButton::Size::regular, scheme,
                                   ColorSchemeContrast::standard, scale, this);
    connect_->setObjectName(QStringLiteral("connectWallet"));
    connect_->setEnabled(connectionEnabled);
    stack->add(manage_);
    stack->add(connect_);
    // With the menu as context object, Qt drops the connection when the menu is destroyed, so the
    // captured this cannot dangle.
    QObject::connect(manage_, &QPushButton::clicked, this, [this] {
        if (actions_.manageAuthorization) actions_.manageAuthorization();
    });
    // Calling an empty std::function throws, so a click without a callback does nothing.
    QObject::connect(connect_, &QPushButton::clicked, this, [this] {
        if (actions_.connectWallet) actions_.connectWallet();
    });
}

} // namespace veltrane
