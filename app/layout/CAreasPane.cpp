/*
 * Shows the areas as a tree: areas at the top, fixture models below them, and the single fixtures
 * below those. Inserting, deleting and moving go out through the facade as JSON requests, after
 * which Refresh rebuilds the whole tree and the row to select is found again by area id, since the
 * old row pointers are gone by then. Choosing a row passes its area to the facade as the current
 * one; a choice made elsewhere comes back through Notify, which selects the row with the grid's
 * signals blocked. CreatePane has to run before the tree can show anything.
 */
#include "layout/CAreasPane.h"

#include "kit/KitToolBar.h"
#include "layout/CScenesPane.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/MissingModels.h"
#include "client/UIDataServer.h"

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"

#include <QSignalBlocker>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
// Stands for no selection, marks model and fixture rows as not being areas, and is the id sent
// with an insert when no row is selected.
constexpr int kNoArea = -1;
// In column order; CreatePane and ApplyLanguage both index these five by column number, so a new
// column needs a key here and a higher bound in both loops.
const char* const kColumnKeys[] = {"ID_AREA_COLUMNS01", "ID_AREA_COLUMNS02", "ID_AREA_COLUMNS03",
                                   "ID_AREA_COLUMNS04", "ID_AREA_COLUMNS05"};
}  // namespace

CAreasPane::CAreasPane(UIDataServer& facade, QWidget* parent) : CPaneViewArea(parent), facade_(facade)
{
    m_nToolBarId = kToolBarResource;
}

// The facade holds a plain pointer to this pane from CreatePane on, so it has to be taken back
// before the pane is gone.
CAreasPane::~CAreasPane() { facade_.RemoveObserver(this); }

void CAreasPane::CreatePane(CScenesPane* scenesPane)
{
    // A second call would register the observer, add the columns and connect the signals twice.
    if (IsCreated())
        return;
    facade_.AddObserver(this);
    CreateView();
    m_pScenesPane = scenesPane;

    KitReportGrid* report = Report();
    const LanguageTexts& texts = LanguageTexts::Instance();
    report->setAccessibleName(texts.GetControlText("ID_AREA"));
    const int widths[] = {100, 70, 40, 20, 20};
    for (int i = 0; i < 5; ++i)
        report->AddColumn(i, texts.GetControlText(kColumnKeys[i]), widths[i], true);
    report->SetTreeColumn(ColName);
    report->setIndentation(20);
    report->SetAutoSizeColumns(true);
    // All five columns stay in view at the docked size; in a narrow pane the names keep
    // their room while the other columns narrow to their captions.
    report->SetShrinkColumnsToFit(true);
    report->SetNameColumn(ColName);
    connect(report, &KitReportGrid::SelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(report, &KitReportGrid::ValueChanged, this,
            [this](QTreeWidgetItem* row, int item, const QString& text) { OnValueChanged(row, item, text); });
    Refresh();
}

void CAreasPane::OnCommand(int commandId)
{
    switch (commandId) {
    case ID_INSERT_AREA:
        OnInsertArea();
        break;
    case ID_DELETE_AREA:
        OnDeleteArea();
        break;
    case ID_RENAME_AREA:
        OnRenameArea();
        break;
    case ID_MOVE_AREA_UP:
        OnMoveAreaUp();
        break;
    case ID_MOVE_AREA_DOWN:
        OnMoveAreaDown();
        break;
    default:
        break;
    }
}

// Rows ------------------------------------------------------------------------------------

QTreeWidgetItem* CAreasPane::SelectedTopRow() const
{
    const QList<QTreeWidgetItem*> selected = Report() ? Report()->SelectedRows() : QList<QTreeWidgetItem*>();
    if (selected.isEmpty())
        return nullptr;
    // With several rows selected the first one counts. A selected fixture or model row stands for
    // the area it hangs under, so the climb ends at the row without a parent.
    QTreeWidgetItem* row = selected.front();
    while (row->parent())
        row = row->parent();
    return row;
}

int CAreasPane::GetSelectedAreaId() const
{
    const QTreeWidgetItem* row = SelectedTopRow();
    return row ? Report()->ItemData(row, 0) : kNoArea;
}

// The area to select once the selected one is gone: the row after it, or the one before it when it
// is last. With rows 1, 2, 3, row 2 gives 3 and row 3 gives 2; a lone row gives kNoArea.
int CAreasPane::GetNeighbourAreaId() const
{
    QTreeWidgetItem* row = SelectedTopRow();
    if (!row)
        return kNoArea;
    const QList<QTreeWidgetItem*> areas = Report()->TopLevelRows();
    const qsizetype at = areas.indexOf(row);
    if (at + 1 < areas.size())
        return Report()->ItemData(areas[at + 1], 0);
    if (at > 0)
        return Report()->ItemData(areas[at - 1], 0);
    return kNoArea;
}

// An id that no row carries leaves the selection as it is.
void CAreasPane::SelectAreaById(int id)
{
    if (!Report())
        return;
    for (QTreeWidgetItem* row : Report()->TopLevelRows())
        if (Report()->ItemData(row, 0) == id) {
            Report()->SelectRow(row);
            return;
        }
}

void CAreasPane::Refresh()
{
    KitReportGrid* report = Report();
    if (!report)
        return;
    report->ClearRecords();

    // The reply handler only copies ids and names; the rows are built after Send has returned,
    // because AddFixtureChildren asks the facade for more data.
    std::vector<std::pair<int, QString>> areas;
    facade_.Send("ForEachArea", "{}", [&areas](EventData* reply) {
        areas.emplace_back(reply->GetInt("id"), QString::fromStdString(reply->GetString("name")));
    });
    for (const auto& [id, name] : areas) {
        QTreeWidgetItem* row = report->AddRecord({KitReportItem{name, id, true}});
        AddFixtureChildren(row);
        row->setExpanded(true);
    }

    // Sent only when the rows are complete. Notify does not act on this code, so the pane cannot
    // set off its own reload.
    facade_.NotifyObservers(this, PanelEvent::AreasReloaded, 0);
    report->viewport()->update();
}

void CAreasPane::AddFixtureChildren(QTreeWidgetItem* areaRow)
{
    KitReportGrid* report = Report();
    const zuvaro::dmx::Area* area = facade_.GetArea(report->ItemData(areaRow, 0));
    if (!area)
        return;
    // Old children go first, so the method can also be called again on a filled row, as
    // ApplyLanguage does.
    report->RemoveChildren(areaRow);

    // Every fixture must be there; one whose model the engine does not know stands under
    // that model's name for a model missing here.
    struct Entry {
        const zuvaro::dmx::Fixture* fixture;
        std::string model;
    };
    std::vector<Entry> entries;
    std::set<std::string> models;  // byte order, each name once
    std::set<std::string> missing;
    // Gathers everything before adding a row: one fixture that cannot be found leaves the area
    // without children instead of with a partial list.
    for (int fixtureId : area->fixture_ids) {
        const zuvaro::dmx::Fixture* fixture = facade_.GetFixture(fixtureId);
        if (!fixture)
            return;
        const zuvaro::dmx::FixtureModel* model = facade_.GetFixtureModel(fixture->model_id);
        std::string name = model ? model->name : MissingModelName(fixture->model_id).toStdString();
        if (!model)
            missing.insert(name);
        entries.push_back({fixture, name});
        models.insert(std::move(name));
    }

    for (const std::string& model : models) {
        const QString name = QString::fromStdString(model);
        QTreeWidgetItem* modelRow = report->AddRecord({KitReportItem{name, kNoArea, false}}, areaRow);
        // A missing model's name ends in words: its fixtures' numbers stand apart.
        const QString numbered = missing.count(model) ? QStringLiteral("%1 %2") : QStringLiteral("%1%2");
        // Numbering starts at 1 for each model and follows the order of the area's fixture ids.
        // Two fixtures of a known model "Spot" become "Spot1" and "Spot2".
        int n = 0;
        for (const Entry& entry : entries) {
            if (entry.model != model)
                continue;
            const zuvaro::dmx::Fixture* f = entry.fixture;
            // The second column is the span of channels, both ends included: address 10 with 16
            // channels shows "10-25".
            report->AddRecord({KitReportItem{numbered.arg(name).arg(++n), kNoArea, false},
                               KitReportItem{QStringLiteral("%1-%2").arg(f->addr).arg(f->addr + f->channel_count - 1),
                                             kNoArea, false},
                               KitReportItem{QString::number(f->id), kNoArea, false}},
                              modelRow, false);
        }
    }
}

// Commands --------------------------------------------------------------------------------

void CAreasPane::OnInsertArea()
{
    const QString name = facade_.MakeNewAreaName();
    const int selected = GetSelectedAreaId();
    JsonRequest request;
    // Asks for the id just after the selected area: with area 3 selected, 4 is sent.
    request.AddInt("id", selected == kNoArea ? kNoArea : selected + 1);
    request.AddString("name", name.toStdString());
    int newId = kNoArea;
    const int result = facade_.Send("InsertArea", request, [&newId](EventData* reply) { newId = reply->GetInt("id"); });
    if (result != 0)
        return;
    Refresh();
    SelectAreaById(newId);
}

void CAreasPane::OnDeleteArea()
{
    KitReportGrid* report = Report();
    // The last remaining area cannot be deleted. The tests below also spare the first row and id
    // 1, and a selected model or fixture row does not delete the area above it.
    if (!report || report->topLevelItemCount() == 1)
        return;
    const QList<QTreeWidgetItem*> selected = report->SelectedRows();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.front();
    if (row == report->topLevelItem(0) || row->parent())
        return;
    const int id = report->ItemData(row, 0);
    if (id == kNoArea || id == 1)
        return;

    JsonRequest request;
    request.AddInt("id", id);
    facade_.Send("DelArea", request);
    const int neighbour = GetNeighbourAreaId();  // from the rows as they were
    Refresh();
    if (neighbour != kNoArea)
        SelectAreaById(neighbour);
}

void CAreasPane::OnRenameArea()
{
    // Works on the focused row, not the selected one; a changed text arrives in OnValueChanged,
    // which sends it.
    if (Report() && Report()->FocusedRow())
        Report()->EditCell(Report()->FocusedRow(), ColName);
}

void CAreasPane::OnMoveAreaUp() { MoveArea("MoveUpArea"); }

void CAreasPane::OnMoveAreaDown() { MoveArea("MoveDownArea"); }

void CAreasPane::MoveArea(const char* command)
{
    const int id = GetSelectedAreaId();
    if (id == kNoArea)
        return;
    JsonRequest request;
    request.AddInt("id", id);
    // A move can change the area's id, so the selection follows the id in the reply. Without one,
    // no row is selected after the rebuild.
    int newId = kNoArea;
    facade_.Send(command, request, [&newId](EventData* reply) { newId = reply->GetInt("new_id"); });
    Refresh();
    if (newId != kNoArea)
        SelectAreaById(newId);
}

// Notifications ---------------------------------------------------------------------------

void CAreasPane::OnValueChanged(QTreeWidgetItem* row, int itemIndex, const QString& text)
{
    if (!row)
        return;
    // Model and fixture rows carry kNoArea, so a change on them is never sent as an area name.
    const int id = Report()->ItemData(row, itemIndex);
    if (id == kNoArea)
        return;
    JsonRequest request;
    request.AddInt("id", id);
    request.AddString("name", text.toStdString());
    facade_.Send("UpdateArea", request);
}

void CAreasPane::OnSelectionChanged()
{
    int id = GetSelectedAreaId();
    // An empty selection leaves the facade's current area alone, which lets Notify select it again
    // after a rebuild.
    if (id == kNoArea)
        return;
    // Passing itself as the sender lets Notify tell its own change from one made elsewhere.
    facade_.SetCurrentArea(id, this);
}

void CAreasPane::Notify(IPanelObserver* sender, int code, intptr_t)
{
    if (code == PanelEvent::CurrentAreaChanged && sender != this && Report()) {
        // Chosen elsewhere (the download dialog): the row shows it.
        const QSignalBlocker quiet(Report());
        SelectAreaById(facade_.CurrentAreaId());
        return;
    }
    if (code != PanelEvent::FixturesChanged && code != PanelEvent::ProjectLoaded)
        return;
    Refresh();
    // The current area, which the other panes still show, stays the chosen row.
    if (Report()) {
        const QSignalBlocker quiet(Report());
        SelectAreaById(facade_.CurrentAreaId());
    }
}

void CAreasPane::ResetView()
{
    // The links are optional callbacks; one that is not set is skipped.
    if (links.reloadGroups)
        links.reloadGroups();
    if (m_pScenesPane)
        m_pScenesPane->ForgetArea();
    if (links.emptyTimeline)
        links.emptyTimeline();
}

void CAreasPane::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    static const char* const kTips[] = {"ID_ADDAREA", "ID_DELETEAREA", "ID_RENAMEAREA", "ID_PREAREA", "ID_NEXTAREA"};
    if (KitToolBar* bar = ToolBar())
        for (int i = 0; i < 5; ++i)
            bar->SetButtonTooltip(i, texts.GetControlText(kTips[i]));
    if (Report())
        for (int i = 0; i < 5; ++i)
            Report()->SetColumnCaption(i, texts.GetControlText(kColumnKeys[i]));
    if (Report())
        Report()->setAccessibleName(texts.GetControlText("ID_AREA"));
    // Fixtures of a model missing here are named in the language.
    if (Report() && !FindMissingModels(facade_).empty()) {
        // Only the children are rebuilt, so the area rows stay and AreasReloaded is not sent. The
        // block keeps the loss of a selected fixture row from reaching OnSelectionChanged.
        const QSignalBlocker quiet(Report());
        for (QTreeWidgetItem* row : Report()->TopLevelRows())
            AddFixtureChildren(row);
    }
}
