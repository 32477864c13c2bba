/*
 * Builds two controls for command overlays, each coloured from the scheme and contrast passed in
 * and sized by the text scale. Both take their colours once, when they are built, so a change of
 * scheme needs new ones.
 */
#include "VeltraneApp/design/CommandPanelParts.h"

#include <QLineEdit>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

QuietButton* closePanelButton(QObject& owner, std::function<void()> closeOverlay, ColorScheme scheme,
                              ColorSchemeContrast contrast, double scale) {
    auto* close = new QuietButton(QString(), false, scheme, contrast, scale);
    close->setObjectName(QStringLiteral("closePanel"));
    close->setLabel(new SymbolImage(QStringLiteral("xmark"), 13, Palette{scheme, contrast}.text(), scale));
    // The button shows a symbol and no text, so this name is what a screen reader has to announce.
    close->setAccessibleName(QString::fromStdString(L10n::Common::closePanel()));
    // With the owner as context, the connection ends when the owner is destroyed, and a later
    // click cannot reach a callback that uses it.
    QObject::connect(close, &QAbstractButton::clicked, &owner, std::move(closeOverlay));
    return close;
}

QLineEdit* commandField(const QString& name, const QString& placeholder, double fontSize, ColorScheme scheme,
                        ColorSchemeContrast contrast, double scale) {
    const Palette colors{scheme, contrast};
    // Made without a parent: the caller has to put it in a layout or give it one.
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    applyWorkspaceFont(field, fontSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
    // A changed copy is set back, which keeps the other colour roles as they were.
    QPalette fieldColors = field->palette();
    fieldColors.setColor(QPalette::Base, Qt::transparent);
    fieldColors.setColor(QPalette::Text, colors.text());
    fieldColors.setColor(QPalette::PlaceholderText, colors.muted());
    field->setPalette(fieldColors);
    return field;
}

} // namespace veltrane
