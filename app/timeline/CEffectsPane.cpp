/*
 * Offers effect kinds as icons and reports where one is dropped. CreatePane must run first: it
 * builds one CEffectList for each tab and forwards their dropped callbacks to dropEffect. The
 * items start with their off icon and cannot be dragged; a TimelineRowsBuilt notification or a
 * change of tab then enables the list concerned. Dragging is done by hand with mouse events and a
 * floating label, not with Qt's drag and drop, so the receiver gets a screen point.
 */
#include "timeline/CEffectsPane.h"

#include "kit/KitResources.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The key serves both to look up the label and to identify the dropped kind.
struct Kind {
    const char* key;
    int offIcon;
    int onIcon;
};

// The order here is the row order of the effects list: ApplyLanguage and SetEffectsListEnabled
// pair rows with entries by index, so the list must not hold more items than this table.
const Kind kEffectKinds[] = {
    {"ID_EFFECT_STATIC", 455, 334},
    {"ID_EFFECT_GRADIENT", 452, 335},
    {"ID_EFFECT_CURVE", 449, 337},
    {"ID_EFFECT_COLORMIXING", 448, 336},
};
const Kind kMatrixKind = {"ID_EFFECT_MATRIX", 453, 347};

constexpr int kKeyRole = Qt::UserRole;
constexpr int kIconSize = 32;

void SetKindItem(QListWidget* list, const Kind& kind, bool enabled)
{
    QListWidgetItem* item = new QListWidgetItem(KitResources::Icon(enabled ? kind.onIcon : kind.offIcon),
                                                LanguageTexts::Instance().GetControlText(kind.key), list);
    // The key is stored beside the label so that a drop can be recognised whatever the language.
    item->setData(kKeyRole, QString::fromUtf8(kind.key));
}

void SetItemIcon(QListWidget* list, int row, const Kind& kind, bool enabled)
{
    if (QListWidgetItem* item = list->item(row))
        item->setIcon(KitResources::Icon(enabled ? kind.onIcon : kind.offIcon));
}

}  // namespace

CEffectList::CEffectList(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setIconSize(QSize(kIconSize, kIconSize));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setGridSize(QSize(96, 72));
    setWordWrap(true);
    setDragEnabled(false);
    setStyleSheet(QStringLiteral("QListWidget { background: rgb(240, 240, 240); border: none; }"));
}

// The drag label has no parent widget, so Qt would not delete it together with the list.
CEffectList::~CEffectList() { EndDragImage(); }

bool CEffectList::BeginDrag()
{
    const QList<QListWidgetItem*> selected = selectedItems();
    // A drag needs exactly one selected item, whose row is in draggable_ and whose icon gives a
    // pixmap; otherwise nothing starts and dragging_ stays false.
    if (selected.size() != 1)
        return false;
    const int row = this->row(selected.front());
    if (std::find(draggable_.begin(), draggable_.end(), row) == draggable_.end())
        return false;
    const QPixmap image = selected.front()->icon().pixmap(iconSize());
    if (image.isNull())
        return false;
    dragging_ = true;
    auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    // The label lies under the pointer, so it must let mouse events through.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setPixmap(image);
    label->resize(image.size());
    // Puts the pointer 20 pixels inside the image; mouseMoveEvent uses the same offset, so the
    // image does not jump on the first move.
    label->move(QCursor::pos() - QPoint(20, 20));
    label->show();
    dragImage_ = label;
    // No grab of our own: the window system keeps sending the pointer to the list's viewport
    // while the button that began the drag is held, wherever the pointer goes.
    return true;
}

void CEffectList::EndDragImage()
{
    // QPointer becomes null when the label is deleted, so calling this again does nothing.
    if (dragImage_)
        delete dragImage_.data();
}

void CEffectList::mousePressEvent(QMouseEvent* event)
{
    if (dragging_) {
        // A second press cancels the drag without a drop.
        EndDragImage();
        dragging_ = false;
        // With both flags cleared, further moves cannot start a new drag and the coming release
        // does not call dropped.
        pressed_ = false;
    } else {
        pressed_ = event->button() == Qt::LeftButton;
        pressPoint_ = event->position().toPoint();
    }
    QListWidget::mousePressEvent(event);
}

void CEffectList::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ && pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared even if BeginDrag refuses, so one press makes one attempt instead of retrying on
        // each move.
        pressed_ = false;
        BeginDrag();
    }
    if (dragging_) {
        if (dragImage_)
            dragImage_->move(event->globalPosition().toPoint() - QPoint(20, 20));
        // The base class does not see moves during a drag, so it cannot change the selection that
        // the release will report.
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void CEffectList::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    if (dragging_) {
        // The drag is ended before the callback runs, so a callback that opens a dialog finds no
        // label left on screen and no drag in progress.
        dragging_ = false;
        EndDragImage();
        const QList<QListWidgetItem*> selected = selectedItems();
        QString text;
        std::string key;
        if (!selected.isEmpty()) {
            text = selected.front()->text();
            key = selected.front()->data(kKeyRole).toString().toStdString();
        }
        // Called wherever the button is released, even over this list; the receiver has to judge
        // by the point.
        if (dropped)
            dropped(event->globalPosition().toPoint(), text, key);
    }
    QListWidget::mouseReleaseEvent(event);
}

CEffectsPane::CEffectsPane(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade) {}

CEffectsPane::~CEffectsPane()
{
    // The facade would otherwise keep a pointer to a destroyed pane.
    if (registered_)
        facade_.RemoveObserver(this);
}

void CEffectsPane::CreatePane()
{
    if (IsCreated())
        return;
    facade_.AddObserver(this);
    registered_ = true;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    tab_ = new QTabBar(this);
    const LanguageTexts& texts = LanguageTexts::Instance();
    tab_->addTab(texts.GetControlText("ID_EFFECT_TAB01"));
    tab_->addTab(texts.GetControlText("ID_EFFECT_TAB02"));
    tab_->setExpanding(false);
    layout->addWidget(tab_);
    effects_ = new CEffectList(this);
    matrix_ = new CEffectList(this);
    effects_->setAccessibleName(texts.GetControlText("ID_EFFECT_TAB01"));
    matrix_->setAccessibleName(texts.GetControlText("ID_EFFECT_TAB02"));
    layout->addWidget(effects_, 1);
    layout->addWidget(matrix_, 1);
    // Hovering selects an item of the effects list.
    effects_->setMouseTracking(true);
    connect(effects_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        // Not during a drag, as the item selected at the release is the one that gets dropped.
        if (!effects_->IsDragging())
            effects_->setCurrentItem(item);
    });
    auto drop = [this](QPoint point, const QString& text, const std::string& key) {
        if (dropEffect)
            dropEffect(point, text, key);
    };
    effects_->dropped = drop;
    matrix_->dropped = drop;
    FillEffectLists();
    // Connected last, because QTabBar emits currentChanged for the first tab added, at a time when
    // both lists were still null.
    connect(tab_, &QTabBar::currentChanged, this, &CEffectsPane::OnTabChanged);
}

void CEffectsPane::FillEffectLists()
{
    SetKindItem(matrix_, kMatrixKind, false);
    matrix_->hide();
    for (const Kind& kind : kEffectKinds)
        SetKindItem(effects_, kind, false);
}

void CEffectsPane::ApplyLanguage()
{
    if (!IsCreated())
        return;
    LanguageTexts& texts = LanguageTexts::Instance();
    // Only the labels change; the keys stored in the items stay as they are.
    for (int i = 0; i < effects_->count(); ++i)
        effects_->item(i)->setText(texts.GetControlText(kEffectKinds[i].key));
    matrix_->item(0)->setText(texts.GetControlText(kMatrixKind.key));
    tab_->setTabText(TabEffects, texts.GetControlText("ID_EFFECT_TAB01"));
    tab_->setTabText(TabMatrix, texts.GetControlText("ID_EFFECT_TAB02"));
    effects_->setAccessibleName(texts.GetControlText("ID_EFFECT_TAB01"));
    matrix_->setAccessibleName(texts.GetControlText("ID_EFFECT_TAB02"));
}

void CEffectsPane::Notify(IPanelObserver* sender, int code, intptr_t parameter)
{
    // For this code the parameter is the address of a bool, so the code and a null value are
    // tested before it is read.
    if (sender == this || code != PanelEvent::TimelineRowsBuilt || !parameter)
        return;
    EnableEffectLists(*reinterpret_cast<const bool*>(parameter));
}

bool CEffectsPane::GroupsPaneShowsRects() const
{
    // An unset callback counts as no rectangles.
    return facade_.windows.groupsPaneShowsRects && facade_.windows.groupsPaneShowsRects();
}

void CEffectsPane::EnableEffectLists(bool timelineHasRows)
{
    if (!IsCreated())
        return;
    // Only the list of the current tab is updated. The matrix list depends on the groups pane and
    // ignores timelineHasRows.
    if (tab_->currentIndex() == TabEffects)
        SetEffectsListEnabled(timelineHasRows);
    else
        SetMatrixListEnabled(GroupsPaneShowsRects());
}

void CEffectsPane::SetEffectsListEnabled(bool enable)
{
    // Enabling makes rows 0 to 3 draggable; disabling passes an empty set, which makes BeginDrag
    // refuse them all.
    std::vector<int> rows;
    for (int i = 0; i < effects_->count(); ++i) {
        SetItemIcon(effects_, i, kEffectKinds[i], enable);
        if (enable)
            rows.push_back(i);
    }
    effects_->SetDraggable(std::move(rows));
}

void CEffectsPane::SetMatrixListEnabled(bool enable)
{
    SetItemIcon(matrix_, 0, kMatrixKind, enable);
    matrix_->SetDraggable(enable ? std::vector<int>{0} : std::vector<int>{});
}

void CEffectsPane::OnTabChanged(int index)
{
    if (!IsCreated())
        return;
    if (index == TabEffects) {
        matrix_->hide();
        effects_->show();
        // Choosing a tab can turn its list on but not off; otherwise the list keeps the state it
        // had.
        if (GroupsPaneShowsRects())
            SetEffectsListEnabled(true);
    } else if (index == TabMatrix) {
        effects_->hide();
        matrix_->show();
        std::vector<int> ids;
        facade_.GetGroupsPaneFixtureIds(ids);
        // Without fixtures in the groups pane the list is left as it is and the other panels are
        // not told.
        if (!ids.empty()) {
            SetMatrixListEnabled(true);
            facade_.NotifyObservers(this, PanelEvent::FixtureSelectionChanged, 0);
        }
    }
}

void CEffectsPane::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the pane.
    if (event->key() == Qt::Key_Escape) {
        // An accepted key event is not passed on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
