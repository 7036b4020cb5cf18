#pragma once
#include "kit/KitAccessible.h"
#include "kit/KitCalendarDataProvider.h"
#include "kit/KitCalendarLayout.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCalendarWidget;
class QLineEdit;
class QScrollBar;

// A calendar of day, week and month views painted with QPainter. Items come from a data
// provider (the control's own memory store unless another is given) and are read again
// by Populate. The control asks before a user edit (dragging, resizing, typing a subject)
// through BeforeEditOperation, whose receiver may cancel it; right clicks and double
// clicks are passed on with their point. A date picker can be coupled to choose the days.
class KitCalendarControl : public QWidget, public KitAccessibleItems {
    Q_OBJECT
public:
    using View = KitCalendarLayout::View;
    // The user edits announced before they happen.
    enum EditOperation {
        EditDragCopy = 1,
        EditDragMove = 2,
        EditResizeBegin = 3,
        EditResizeEnd = 4,
        EditSubjectByF2 = 5,
        EditSubjectByClick = 6,
        EditSubjectByTyping = 7,
        EditSubjectAfterResize = 8,
    };

    explicit KitCalendarControl(QWidget* parent = nullptr);
    ~KitCalendarControl() override;

    void SetView(View view);
    View ActiveView() const { return layout_.GetView(); }
    void SetMonthCompressWeekend(bool compress);
    bool MonthCompressWeekend() const { return layout_.CompressWeekend(); }
    // Shows the day (day view), its week or its month; kept within the date range.
    void ShowDate(QDate day);
    QDate ShownDate() const { return layout_.Date(); }
    void SetDateRange(QDate first, QDate last);
    void ScrollToSlot(int slot);

    KitCalendarDataProvider* DataProvider() const { return provider_.get(); }
    void SetDataProvider(std::shared_ptr<KitCalendarDataProvider> provider);
    // Reads the shown days' items again and repaints; held back while an update context
    // is open, and done once when the last one closes.
    void Populate();

    // Holds repaints and repopulation while it lives.
    class UpdateContext {
    public:
        explicit UpdateContext(KitCalendarControl* control);
        ~UpdateContext();
        UpdateContext(const UpdateContext&) = delete;
        UpdateContext& operator=(const UpdateContext&) = delete;

    private:
        QPointer<KitCalendarControl> control_;
    };
    bool UpdatesHeld() const { return held_ > 0; }

    const KitCalendarLayout& Layout() const { return layout_; }
    KitCalendarLayout::Hit HitTest(QPoint point) const { return layout_.HitTest(point); }
    // The item under a point, or none.
    const KitCalendarEvent* EventAt(QPoint point) const;
    // The selected item's id (-1 none).
    int SelectedEventId() const { return selectedId_; }

    // The header of a day column in the day or week view, in the date format of the
    // default locale (the program's language): the whole date over a single day, the date
    // without its year and with short names over the days of a week.
    static QString DayHeaderText(const QDate& day, bool singleDay);
    // A date format with its year field and the text that belongs to the year taken out.
    static QString DateFormatWithoutYear(const QString& format);

    // The items shown, with their time and subject as painted.
    int AccessibleItemCount() const override { return int(layout_.Placed().size()); }
    bool AccessibleItem(int index, Item& out) const override { return layout_.CaptionItem(index, selectedId_, out); }
    int AccessibleItemAt(QPoint point) const override { return layout_.CaptionItemAt(point); }

    // Couples a month calendar: choosing a day there shows it here, and the other way round.
    void AttachDatePicker(QCalendarWidget* picker);
    QCalendarWidget* DatePicker() const { return picker_; }

signals:
    void RightClicked(QPoint point);   // client coordinates
    void DoubleClicked(QPoint point);
    void BeforeEditOperation(int operation, const KitCalendarEvent& event, bool* cancel);
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class UpdateContext;
    void Hold() { ++held_; }
    void Release();
    void Relayout();
    void SyncScrollBar();
    bool AskEdit(int operation, const KitCalendarEvent& event);
    void FinishDrag(QPoint point);
    void BeginSubjectEdit(int operation);
    void EndSubjectEdit(bool keep);

    KitCalendarLayout layout_;
    std::shared_ptr<KitCalendarDataProvider> provider_;
    std::vector<std::vector<KitCalendarEvent>> perDay_;
    QScrollBar* scroll_ = nullptr;
    QPointer<QCalendarWidget> picker_;
    QLineEdit* subjectEditor_ = nullptr;
    QDate first_ = QDate(1900, 1, 1);
    QDate last_ = QDate(7999, 12, 31);
    int held_ = 0;
    bool pendingPopulate_ = false;
    int selectedId_ = -1;
    // A press on an item that may become a drag.
    struct Drag {
        bool pressed = false;
        bool active = false;
        int operation = 0;
        QPoint origin;
        KitCalendarEvent event;
    } drag_;
};
