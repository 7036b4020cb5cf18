/*
 * Lets the user move fixtures between areas, with a list of areas on the left and a fixture grid
 * on the right. The two halves share the grid's editedAreaId: choosing a row sets it, and the grid
 * sends its changes for that area and then calls back through host.loadAreaList, which rebuilds
 * the list so that the counts agree. Changes go to the engine at once, so Cancel does not undo
 * them; changed_ remembers that the other panes have to be told. The constructor fills the list
 * first, since that decides which area is edited at the start.
 */
#include "layout/CEditArea.h"

#include "kit/KitIds.h"
#include "kit/KitReportGrid.h"
#include "kit/KitToolBar.h"
#include "layout/CGroupGrid.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kToolBarResource = 543;
constexpr int kGlobalArea = 1;
}  // namespace

CEditArea::CEditArea(UIDataServer& facade, QWidget* parent) : QDialog(parent), facade_(facade)
{
    resize(760, 500);
    toolBar_ = new KitToolBar(this);
    toolBar_->LoadToolBar(kToolBarResource);
    toolBar_->SetButtonSize(30);
    connect(toolBar_, &KitToolBar::CommandRequested, this, [this](int id) {
        if (id == kEmptyAreaCommand)
            EmptyFocusedArea();
    });

    list_ = new KitReportGrid(this);
    KitIds::Set(list_, kListId);
    list_->AddColumn(0, QStringLiteral("Name"), 80);
    list_->AddColumn(1, QStringLiteral("Number of fixtures"), 80);
    list_->SetAutoSizeColumns(true);
    list_->setFixedWidth(240);
    list_->setRootIsDecorated(false);
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row, QTreeWidgetItem*) {
        if (row)
            OnRowChosen(list_->indexOfTopLevelItem(row));
    });

    grid_ = new CGroupGrid(facade_, this);
    KitIds::Set(grid_, kGridId);
    grid_->areaEditorMode = true;
    // The grid calls this after it has sent its updates, so the flag is set here and the counts
    // are read afresh.
    grid_->host.loadAreaList = [this] {
        changed_ = true;
        LoadAreaList();
    };

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    KitIds::Set(ok_, kOkId);
    KitIds::Set(cancel_, kCancelId);
    // QDialog makes its push buttons auto-default, which would let Enter in the list or the grid
    // close the dialog; keyPressEvent handles Enter on a focused button instead.
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CEditArea::accept);
    connect(cancel_, &QPushButton::clicked, this, &CEditArea::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(list_);
    body->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(10, 6, 10, 10);
    inner->addLayout(body, 1);
    inner->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar_);
    layout->addLayout(inner, 1);

    LoadAreaList();
    // ShowArea fills the grid with the cells of area 1, and the edited area that LoadAreaList
    // picked is put back afterwards. With no area listed it becomes 0, for which the grid draws no
    // overlay and moves no fixtures.
    const int edited = grid_->editedAreaId;
    grid_->ShowArea(kGlobalArea);
    grid_->editedAreaId = list_->topLevelItemCount() == 0 ? 0 : edited;
    ApplyLanguage();
}

void CEditArea::LoadAreaList()
{
    QTreeWidgetItem* focused = list_->FocusedRow();
    const int keep = focused ? list_->indexOfTopLevelItem(focused) : 0;
    // Clearing and refilling could fire currentItemChanged and run OnRowChosen on a half-built
    // list; with signals blocked, the refocused row below has to call it by hand.
    const QSignalBlocker quiet(list_);
    list_->ClearRecords();
    std::vector<int> ids;
    facade_.Send("ForEachArea", "{}", [&ids](EventData* reply) { ids.push_back(reply->GetInt("id")); });
    bool first = true;
    // The ids are gathered first and each area is asked for once the walk is over, so no request
    // is sent from inside a reply.
    for (int id : ids) {
        if (id == kGlobalArea)
            continue;
        JsonRequest request;
        request.AddInt("id", id);
        QString name;
        std::vector<int> fixtures;
        facade_.Send("GetArea", request, [&](EventData* reply) {
            name = QString::fromStdString(reply->GetString("name"));
            ReadJsonIntArray(reply, "fixture_ids", fixtures);
        });
        list_->AddRecord({{name, id, false}, {QString::number(fixtures.size()), 0, false}});
        if (first)
            grid_->editedAreaId = id;
        first = false;
    }
    // Row 0 needs no restoring of the edited area, because the loop has already made the first
    // listed area the edited one. A kept position past the new end is dropped.
    if (keep > 0 && keep < list_->topLevelItemCount()) {
        list_->setCurrentItem(list_->topLevelItem(keep));
        // The refocused row's area stays the edited one.
        OnRowChosen(keep);
    }
    grid_->update();
}

int CEditArea::AreaIdByName(const QString& name)
{
    int found = -1;
    const std::string wanted = name.toStdString();
    facade_.Send("ForEachArea", "{}", [&](EventData* reply) {
        if (reply->GetString("name") == wanted)
            found = reply->GetInt("id");
    });
    return found;
}

void CEditArea::OnRowChosen(int row)
{
    QTreeWidgetItem* item = row >= 0 ? list_->topLevelItem(row) : nullptr;
    if (!item)
        return;
    const int id = AreaIdByName(list_->ItemText(item, 0));
    if (id != -1)
        grid_->editedAreaId = id;
    grid_->update();
}

void CEditArea::EmptyFocusedArea()
{
    QTreeWidgetItem* row = list_->FocusedRow();
    if (!row)
        return;
    JsonRequest request;
    request.AddInt("id", AreaIdByName(list_->ItemText(row, 0)));
    request.AddIntArray("fixture_ids", {});
    facade_.Send("UpdateArea", request);
    changed_ = true;
    LoadAreaList();
}

void CEditArea::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    const QString tip = texts.GetText("ID_DELETEAREAFIXTURE");
    if (!tip.isEmpty())
        toolBar_->SetButtonTooltip(0, tip);
    setWindowTitle(LanguageTexts::Instance().GetControlText("ID_EDITAREAFIXTURE"));
    ok_->setText(LanguageTexts::Instance().GetControlText("IDC_OK"));
    cancel_->setText(LanguageTexts::Instance().GetControlText("IDC_CANCEL"));
    list_->SetColumnCaption(0, LanguageTexts::Instance().GetControlText("ID_AREA_COLUMNS01"));
    list_->SetColumnCaption(1, LanguageTexts::Instance().GetControlText("IDC_STATICNUMBER"));
    list_->setAccessibleName(texts.GetName("ID_AREA"));
    grid_->setAccessibleName(texts.GetName("ACC_FIXTURE_GRID"));
}

void CEditArea::accept()
{
    // Sent even when nothing changed, unlike in reject.
    facade_.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    QDialog::accept();
}

void CEditArea::reject()
{
    // What was sent stays in the engine; the panes must show it.
    if (changed_)
        facade_.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    QDialog::reject();
}

void CEditArea::keyPressEvent(QKeyEvent* event)
{
    // Escape is swallowed here, so it does not reach QDialog, which would call reject.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Enter presses OK or Cancel when it has the focus (neither is a default button).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (focusWidget() == ok_ || focusWidget() == cancel_)) {
        event->accept();
        static_cast<QPushButton*>(focusWidget())->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
