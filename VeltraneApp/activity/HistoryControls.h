#pragma once

// The controls above a paged-history table: the "Range" picker, a busy indicator with Stop while the
// kind loads, otherwise Refresh and (while more pages may exist) Load more or, after a failed page,
// Retry; the number of records held; a caption naming the time range covered and how complete it is,
// with the exchange's own limit; and the last error in the warning colour. Caption and error show at
// most two lines with the whole text as their tooltip. The block shows whatever the history service
// holds for its kind and only starts or stops the service's loads. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <QLabel>
#include <QWidget>

#include "VeltraneApp/activity/ActivityContext.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/account/AccountHistoryService.h"

class QComboBox;
class QProgressBar;
class QScrollArea;

namespace veltrane {

class Clock;
class QuietButton;
class SymbolImage;

// A plain-text label of at most `lines` lines, the rest elided; the whole text is its tooltip.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int lines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The text as shown in `width`: whole lines, the last one elided at its end.
    static QString clamp(const QString& text, const QFont& font, int width, int lines);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    QString full_;
    int lines_;
};

class HistoryControls : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    HistoryControls(const ActivityContext& context, std::shared_ptr<Clock> clock, double scale, double contentInset,
                    QWidget* parent = nullptr);

    AccountHistoryKind kind() const { return kind_; }
    // Shows the controls of `kind` and reads its state now.
    void setKind(AccountHistoryKind kind);
    // Reads the kind's state from the history service.
    void refresh();

    // The caption's first part for a cursor.
    static QString scope(const AccountHistoryCursor& cursor);
    // The caption: the scope when there is a cursor, and the kind's exchange limit, joined with " · ".
    static QString caption(AccountHistoryKind kind, const AccountHistoryCursor* cursor);
    // The kind's exchange limit note; empty for funding and the account log.
    static QString limitNote(AccountHistoryKind kind);
    static QString periodTitle(AccountHistoryPeriod period);

    // Parts, for the tests.
    QComboBox* rangePicker() const { return range_; }
    QuietButton* refreshButton() const { return refreshButton_; }
    QuietButton* stopButton() const { return stop_; }
    QuietButton* pagingButton() const { return paging_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QLabel* countLabel() const { return count_; }
    ClampedLabel* captionLabel() const { return caption_; }
    ClampedLabel* errorLabel() const { return error_; }
    // The warning colour of the error line in this scheme.
    QColor warningColor() const;

    void applyWorkspaceTextScale(double scale) override;

private:
    void build();
    AccountHistoryService* service() const;
    std::int64_t now() const;

    const ActivityContext& context_;
    std::shared_ptr<Clock> clock_;
    double scale_;
    double inset_;
    AccountHistoryKind kind_ = AccountHistoryKind::fills;

    QScrollArea* rowScroll_ = nullptr;
    QWidget* row_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    QComboBox* range_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QuietButton* stop_ = nullptr;
    QuietButton* refreshButton_ = nullptr;
    SymbolImage* refreshIcon_ = nullptr;
    QuietButton* paging_ = nullptr;
    QLabel* count_ = nullptr;
    ClampedLabel* caption_ = nullptr;
    ClampedLabel* error_ = nullptr;
};

} // namespace veltrane
