/*
 * Shows the scenes of one area as grid rows and turns the user's commands and edits into named
 * requests to the engine through the facade. The rows hold no state of their own: after a change
 * they are rebuilt by Refill from what the engine reports, and the scene id kept with the name
 * item ties a row to its scene. CreatePane has to run before there is a grid, so methods reachable
 * earlier check Report() first. Notices from the facade arrive in Notify, which switches the area
 * or refreshes the durations, while selecting a row makes its scene current.
 */
#include "layout/CScenesPane.h"

#include "kit/KitMessageBox.h"
#include "kit/KitToolBar.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/Trigger.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <string>
#include <vector>

const char* const CScenesPane::kPortUsedText = "this port has been used!";

namespace {

// Stands for "no scene" as the selection result, as the id sent with a new scene, and as the start
// value of ids that a reply is expected to fill.
constexpr int kNoScene = -1;

QString Text(const std::string& key) { return LanguageTexts::Instance().GetControlText(key); }

// The column number is padded to two digits, so column 3 gives "ID_SCENES_COLUMNS03".
std::string ColumnKey(int column) { return QString::asprintf("ID_SCENES_COLUMNS%02d", column).toStdString(); }

// Value 0 is the endless choice and 1 to kMaxLoops are counts. These values are what is sent as
// "cycles", and UpdateLinkColumns looks captions up by them.
QList<KitReportChoice> LoopChoices()
{
    QList<KitReportChoice> choices{{Text("ID_SCENES_LOOP_ALWAYS"), 0}};
    const QString loops = Text("ID_SCENES_LOOPS");
    for (int n = 1; n <= CScenesPane::kMaxLoops; ++n)
        choices.append({loops.arg(n), n});
    return choices;
}

// Value 0 is the default entry, the same 0 that GetScenePort returns for a scene without a port,
// so its result can be looked up here directly.
QList<KitReportChoice> PortChoices()
{
    QList<KitReportChoice> choices{{Text("ID_SCENES_PORT_DEFAULT"), 0}};
    const QString port = Text("ID_SCENES_PORT");
    for (int n = 1; n <= CScenesPane::kMaxPort; ++n)
        choices.append({port.arg(n), n});
    return choices;
}

// Finds the value behind a caption by exact text. Text that is not among the choices gives
// nullopt, which callers take as "send nothing".
std::optional<int> ValueOf(const QList<KitReportChoice>& choices, const QString& caption)
{
    for (const KitReportChoice& choice : choices)
        if (choice.caption == caption)
            return choice.value;
    return std::nullopt;
}

std::optional<QString> CaptionOf(const QList<KitReportChoice>& choices, int value)
{
    for (const KitReportChoice& choice : choices)
        if (choice.value == value)
            return choice.caption;
    return std::nullopt;
}

}  // namespace

CScenesPane::CScenesPane(UIDataServer& facade, QWidget* parent) : CPaneView(parent), facade_(facade)
{
    m_nToolBarId = kToolBarResource;
}

// The facade must not keep a pointer to a destroyed pane, so the registration made in CreatePane
// ends here.
CScenesPane::~CScenesPane() { facade_.RemoveObserver(this); }

void CScenesPane::CreatePane()
{
    // A second call would add the columns and connect the signals again, and each edit would then
    // be handled twice.
    if (IsCreated())
        return;
    facade_.AddObserver(this);
    CreateView();

    CXTPScenesReportControl* report = Report();
    report->setAccessibleName(Text("ID_SCENE"));
    // Column by column: the item it shows, its width and whether it can be edited.
    const struct {
        int item, width;
        bool editable;
    } columns[] = {{ItemIndex, 40, false}, {ItemName, 100, true}, {ItemDuration, 50, false}, {ItemLoops, 70, true},
                   {ItemNext, 40, true},   {ItemStop, 40, true},  {ItemPort, 40, true}};
    // The position in the array is the column number, so the array must keep the order of the
    // Column enum. Column and item numbers differ: column 0 (ColIndex) shows item 6 (ItemIndex),
    // and column 1 (ColName) shows item 0 (ItemName).
    for (int column = 0; column < 7; ++column)
        report->AddColumn(columns[column].item, Text(ColumnKey(column)), columns[column].width, columns[column].editable);
    report->SetTreeColumn(ColName);
    report->setRootIsDecorated(false);
    report->SetColumnChoices(ColLoops, LoopChoices());
    report->SetColumnChoices(ColPort, PortChoices());
    report->SetAutoSizeColumns(true);
    // Long names are cut, whole in their tooltips; the other columns stay in view.
    report->SetShrinkColumnsToFit(true);
    report->SetElidedColumns({ColName, ColNext});
    // ValueChanged passes an item number and not a column, which is why OnValueChanged switches on
    // the Item values.
    connect(report, &KitReportGrid::SelectionChanged, this, [this] { OnSelectionChanged(); });
    connect(report, &KitReportGrid::ValueChanged, this,
            [this](QTreeWidgetItem* row, int item, const QString& text) { OnValueChanged(row, item, text); });
}

void CScenesPane::OnCommand(int commandId)
{
    switch (commandId) {
    case ID_ADD_SCENE:
        OnAddScene();
        break;
    case ID_COPY_SCENE:
        OnCopyScene();
        break;
    case ID_DELETE_SCENE:
        OnDeleteScene();
        break;
    case ID_RENAME_SCENE:
        OnRenameScene();
        break;
    case ID_MOVE_SCENE_UP:
        OnMoveSceneUp();
        break;
    case ID_MOVE_SCENE_DOWN:
        OnMoveSceneDown();
        break;
    default:
        break;
    }
}

// Rows ------------------------------------------------------------------------------------

int CScenesPane::SceneId(const QTreeWidgetItem* row) const { return Report()->ItemData(row, ItemName); }

// With several rows selected the first one counts. Before the pane is created, or with nothing
// selected, the result is kNoScene.
int CScenesPane::GetSelectedSceneId() const
{
    const QList<QTreeWidgetItem*> selected = Report() ? Report()->SelectedRows() : QList<QTreeWidgetItem*>();
    return selected.isEmpty() ? kNoScene : SceneId(selected.front());
}

// An id that is not listed leaves the selection as it was. A successful selection also reaches the
// engine by way of OnSelectionChanged.
void CScenesPane::SelectSceneById(int id)
{
    if (!Report())
        return;
    for (QTreeWidgetItem* row : Report()->TopLevelRows())
        if (SceneId(row) == id) {
            Report()->SelectRow(row);
            return;
        }
}

// With ports 2 and 5 both naming scene 7, the walk stops at 2. The static form takes the area from
// the caller and accepts null.
int CScenesPane::GetScenePort(const zuvaro::dmx::Area* area, int sceneId)
{
    if (!area)
        return 0;
    for (const auto& [port, trigger] : area->triggers)  // ascending ports
        if (trigger && trigger->scene_id == sceneId)
            return port;
    return 0;
}

void CScenesPane::ForgetArea()
{
    // With the id at -1 the next real area differs from it and refills the list anyway, so the
    // reload flag is no longer needed.
    m_nAreaId = -1;
    areasReloaded_ = false;
    if (Report()) {
        Report()->ClearRecords();
        Report()->viewport()->update();
    }
}

// Rebuilds the rows from the engine. Row pointers taken earlier must not be used afterwards, and a
// caller that wants a row selected selects it again by id.
void CScenesPane::Refill()
{
    CXTPScenesReportControl* report = Report();
    if (!report)
        return;
    report->ClearRecords();
    facade_.GetCurrentArea();

    std::vector<std::pair<int, QString>> scenes;
    JsonRequest request;
    request.AddInt("area_id", m_nAreaId);
    // The reply handler fills a local by reference and the result is read right after, so this
    // relies on Send running the handler before it returns. The same holds for the other requests
    // with a handler.
    facade_.Send("ForEachScene", request, [&scenes](EventData* reply) {
        scenes.emplace_back(reply->GetInt("id"), QString::fromStdString(reply->GetString("name")));
    });
    const zuvaro::dmx::Area* area = scenes.empty() ? nullptr : facade_.GetArea(m_nAreaId);
    for (const auto& [id, name] : scenes)
        AddSceneRow(id, name, area);

    // Runs after the last row is added, because the choices of the Next column are built from all
    // rows.
    UpdateLinkColumns();
    UpdateDurations();
}

void CScenesPane::AddSceneRow(int id, const QString& name, const zuvaro::dmx::Area* area)
{
    QList<KitReportItem> items;
    // Creates one blank item for each Item value, 0 to 6, so that the items can then be set by
    // their enum index.
    for (int item = ItemName; item <= ItemIndex; ++item)
        items.append(KitReportItem{});
    // The scene id travels as the data of the name item, where SceneId reads it back.
    items[ItemName] = KitReportItem{name, id, true};
    // Without the area the position comes from the rows already present: the first row gets 0, the
    // second 1.
    const int index = area ? area->SceneIndexOf(id) : Report()->topLevelItemCount();
    items[ItemIndex].text = QString::number(index);
    Report()->AddRecord(items);
}

void CScenesPane::UpdateLinkColumns()
{
    CXTPScenesReportControl* report = Report();
    if (!report)
        return;
    const QList<QTreeWidgetItem*> rows = report->TopLevelRows();
    QList<KitReportChoice> next;
    // One list serves the whole column, so a scene is also offered as its own follower. Rows whose
    // scene the engine no longer has are left out.
    for (QTreeWidgetItem* row : rows)
        if (const zuvaro::dmx::Scene* scene = facade_.GetScene(m_nAreaId, SceneId(row)))
            next.append({QString::fromStdString(scene->name), SceneId(row)});
    report->SetColumnChoices(ColNext, next);

    const zuvaro::dmx::Area* area = facade_.GetArea(m_nAreaId);
    const QList<KitReportChoice> loops = report->ColumnChoices(ColLoops);
    const QList<KitReportChoice> ports = report->ColumnChoices(ColPort);
    for (QTreeWidgetItem* row : rows) {
        const zuvaro::dmx::Scene* scene = facade_.GetScene(m_nAreaId, SceneId(row));
        if (!scene)
            continue;
        // A next id without a scene sets no text, and the cell stays blank after a refill.
        if (const zuvaro::dmx::Scene* following = facade_.GetScene(m_nAreaId, scene->next_scene_id))
            report->SetItemText(row, ItemNext, QString::fromStdString(following->name));
        if (const std::optional<QString> caption = CaptionOf(loops, scene->cycles))
            report->SetItemText(row, ItemLoops, *caption);
        std::optional<QString> port = CaptionOf(ports, GetScenePort(area, scene->id));
        if (!port)
            port = CaptionOf(ports, GetScenePort(area, kNoScene));
        if (port)
            report->SetItemText(row, ItemPort, *port);
    }
    report->viewport()->update();
}

void CScenesPane::UpdateDurations()
{
    CXTPScenesReportControl* report = Report();
    if (!report)
        return;
    for (QTreeWidgetItem* row : report->TopLevelRows())
        if (const zuvaro::dmx::Scene* scene = facade_.GetScene(m_nAreaId, SceneId(row))) {
            // One unit of the timeline counts as 40 ms: a duration of 75 gives 3000 ms and is
            // shown as "3.00s".
            const float seconds = float(scene->timeline_duration * 40) / 1000.0f;
            report->SetItemText(row, ItemDuration, QString::asprintf("%.2fs", seconds));
        }
    report->viewport()->update();
}

// Commands --------------------------------------------------------------------------------

void CScenesPane::OnAddScene()
{
    const QString name = facade_.MakeNewSceneName(m_nAreaId);
    JsonRequest request;
    request.AddInt("area_id", m_nAreaId);
    // The new scene has no id yet; the one it receives comes back in the reply and is read by
    // AddAndSelect.
    request.AddInt("id", kNoScene);
    request.AddString("name", name.toStdString());
    AddAndSelect("AddScene", request);
}

void CScenesPane::OnCopyScene()
{
    const int id = GetSelectedSceneId();
    if (id == kNoScene)
        return;
    const QString name = facade_.MakeSceneCopyName(m_nAreaId, id);
    JsonRequest request;
    request.AddInt("area_id", m_nAreaId);
    request.AddInt("id", id);
    // The copy's name goes under "scene_name", since "id" here names the source scene; AddScene
    // uses "name".
    request.AddString("scene_name", name.toStdString());
    AddAndSelect("CopyScene", request);
}

// A scene the engine accepted is listed and selected, which makes it current.
void CScenesPane::AddAndSelect(const char* command, JsonRequest& request)
{
    int newId = kNoScene;
    // A result other than 0 means the request was refused, and the list and selection then stay
    // untouched.
    if (facade_.Send(command, request, [&newId](EventData* reply) { newId = reply->GetInt("id"); }) != 0)
        return;
    Refill();
    SelectSceneById(newId);
}

void CScenesPane::OnDeleteScene()
{
    const int id = GetSelectedSceneId();
    if (id == kNoScene)
        return;
    // Port and time triggers are gathered before anything is deleted, because the question lists
    // them and the same ids are used for the cleanup afterwards.
    const int port = GetScenePort(facade_.GetArea(m_nAreaId), id);
    const std::vector<int> timeTriggers = TimeTriggersOf(id);
    if (!MayDeleteWithWhatStartsIt(id, timeTriggers.size(), port))
        return;
    JsonRequest request;
    request.AddInt("area_id", m_nAreaId);
    request.AddInt("id", id);
    const bool deleted = facade_.Send("DelScene", request) == 0;
    if (deleted) {
        // The port goes with the scene, and only once the scene is gone.
        JsonRequest trigger;
        trigger.AddInt("area_id", m_nAreaId);
        trigger.AddInt("id", port);
        facade_.Send("DelTrigger", trigger);
        DeleteTimeTriggers(timeTriggers);
        Refill();
    }
    // A refused deletion never counts as losing the current scene. Both ids are compared because
    // the current scene may belong to another area than the one listed.
    const bool wasCurrent = deleted && facade_.CurrentAreaId() == m_nAreaId && facade_.CurrentSceneId() == id;
    if (Report()->topLevelItemCount() == 0 || wasCurrent)
        ClearCurrentScene();
}

std::vector<int> CScenesPane::TimeTriggersOf(int sceneId) const
{
    JsonRequest walk;
    walk.AddInt("area_id", m_nAreaId);
    std::vector<int> ids;
    // The engine lists the time triggers of the whole area, so those of other scenes are filtered
    // out here.
    facade_.Send("ForEachTimeTrigger", walk, [&](EventData* reply) {
        if (reply->GetInt("scene_id") == sceneId)
            ids.push_back(reply->GetInt("id"));
    });
    return ids;
}

void CScenesPane::DeleteTimeTriggers(const std::vector<int>& ids)
{
    for (int id : ids) {
        JsonRequest remove;
        remove.AddInt("area_id", m_nAreaId);
        remove.AddInt("id", id);
        facade_.Send("DelTimeTrigger", remove);
    }
    // One notice follows the whole loop instead of one per trigger, and an empty list sends none.
    if (!ids.empty())
        facade_.NotifyObservers(this, PanelEvent::TimeTriggersChanged, 0);
}

bool CScenesPane::MayDeleteWithWhatStartsIt(int sceneId, size_t timeTriggers, int port)
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    // The scenes whose Next is this one lose that link.
    QStringList linking;
    // The scene itself is skipped: a Next that points back to its own scene vanishes with it and
    // needs no question.
    if (const zuvaro::dmx::Area* area = facade_.GetArea(m_nAreaId))
        for (const auto& [id, scene] : area->scenes)
            if (scene && id != sceneId && scene->next_scene_id == sceneId)
                linking.append(texts.GetText("ID_SCENE_DELETE_NAME").arg(QString::fromStdString(scene->name)));
    if (timeTriggers == 0 && port == 0 && linking.isEmpty())
        return true;
    const zuvaro::dmx::Scene* scene = facade_.GetScene(m_nAreaId, sceneId);
    QStringList lines{texts.GetText("ID_SCENE_DELETE_ASK").arg(scene ? QString::fromStdString(scene->name) : QString())};
    if (timeTriggers > 0)
        lines.append(QStringLiteral("- ") + texts.GetText("ID_SCENE_DELETE_TIMES").arg(timeTriggers));
    if (port > 0)
        lines.append(QStringLiteral("- ") + texts.GetText("ID_SCENE_DELETE_PORT").arg(port));
    if (!linking.isEmpty())
        lines.append(QStringLiteral("- ") + texts.GetText("ID_SCENE_DELETE_LINKS").arg(linking.join(QLatin1Char(' '))));
    // With two time triggers, port 4 and no links, the text is the question, two lines starting
    // with "- ", a blank line and the confirmation.
    const QString text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + texts.GetText("ID_SCENE_DELETE_CONFIRM");
    return KitMessageBox::Show(this, text, KitMessageBox::YesNo, texts.GetLanguageId(), KitMessageBox::Question) ==
           KitMessageBox::AnswerYes;
}

void CScenesPane::ClearCurrentScene()
{
    facade_.SetCurrentScene(-1, this);
    if (links.emptyTimeline)
        links.emptyTimeline();
}

void CScenesPane::OnRenameScene()
{
    // Only opens the cell for editing, on the focused row; the new name is sent from
    // OnValueChanged.
    if (Report() && Report()->FocusedRow())
        Report()->EditCell(Report()->FocusedRow(), ColName);
}

void CScenesPane::OnMoveSceneUp() { MoveScene("MoveUpScene"); }

void CScenesPane::OnMoveSceneDown() { MoveScene("MoveDownScene"); }

void CScenesPane::MoveScene(const char* command)
{
    JsonRequest request;
    request.AddInt("area_id", m_nAreaId);
    request.AddInt("id", GetSelectedSceneId());
    int newId = kNoScene;
    // A move can change the scene's id, so the reply's "new_id" is used to find the row again
    // after the refill. If no id comes back, nothing is selected.
    facade_.Send(command, request, [&newId](EventData* reply) { newId = reply->GetInt("new_id"); });
    Refill();
    if (newId != kNoScene)
        SelectSceneById(newId);
    facade_.NotifyObservers(this, PanelEvent::ScenesChanged, 0);
}

// Notifications ---------------------------------------------------------------------------

void CScenesPane::OnValueChanged(QTreeWidgetItem* row, int itemIndex, const QString& text)
{
    if (!row)
        return;
    const int id = SceneId(row);  // the edited row, whichever row is selected
    // Sends the area, the scene and the single field that add puts in, so an edit of one cell
    // names no other property.
    auto update = [&](auto add) {
        JsonRequest request;
        request.AddInt("area_id", m_nAreaId);
        request.AddInt("id", id);
        add(request);
        facade_.Send("UpdateScene", request);
    };
    switch (itemIndex) {
    case ItemName:
        // An empty name keeps the old one.
        if (!text.isEmpty()) {
            update([&](JsonRequest& r) { r.AddString("name", text.toStdString()); });
            UpdateLinkColumns();
            facade_.NotifyObservers(this, PanelEvent::ScenesChanged, 0);
        }
        break;
    case ItemLoops:
        if (const std::optional<int> n = ValueOf(Report()->ColumnChoices(ColLoops), text))
            update([&](JsonRequest& r) { r.AddInt("cycles", *n); });
        break;
    case ItemNext:
        if (const std::optional<int> n = ValueOf(Report()->ColumnChoices(ColNext), text)) {
            update([&](JsonRequest& r) { r.AddInt("next_scene_id", *n); });
            UpdateLinkColumns();
        }
        break;
    case ItemPort:
        ChoosePort(id, text);
        break;
    default:
        break;
    }
    Refill();  // shows what the engine holds, also after a refused choice
}

void CScenesPane::ChoosePort(int sceneId, const QString& caption)
{
    const std::optional<int> port = ValueOf(Report()->ColumnChoices(ColPort), caption);
    if (!port)
        return;
    // The check comes before the old binding is removed, so a refused choice leaves the scene on
    // the port it had.
    if (facade_.GetTrigger(m_nAreaId, *port) != nullptr) {
        KitMessageBox::Show(this, QString::fromLatin1(kPortUsedText), KitMessageBox::Ok,
                            LanguageTexts::Instance().GetLanguageId());
        return;
    }
    // The old port is released before the new one is bound. A scene moving from port 2 to port 5
    // sends DelTrigger for 2, then UpdateTrigger for 5; choosing the default sends only the first.
    JsonRequest remove;
    remove.AddInt("area_id", m_nAreaId);
    remove.AddInt("id", GetScenePort(facade_.GetArea(m_nAreaId), sceneId));
    facade_.Send("DelTrigger", remove);
    if (*port > 0) {
        JsonRequest bind;
        bind.AddInt("area_id", m_nAreaId);
        bind.AddInt("id", *port);
        bind.AddInt("scene_id", sceneId);
        facade_.Send("UpdateTrigger", bind);
    }
}

void CScenesPane::OnSelectionChanged()
{
    const int id = GetSelectedSceneId();
    // An emptied selection, as when rows are cleared, does not change the current scene;
    // OnDeleteScene resets it itself where needed.
    if (id == kNoScene)
        return;
    facade_.SetCurrentScene(id, this);
    facade_.OutputSceneStartFrame();
}

void CScenesPane::Notify(IPanelObserver* sender, int code, intptr_t parameter)
{
    // The pane refreshes itself after its own changes, so its own notices need no second pass.
    if (sender == this)
        return;
    switch (code) {
    case PanelEvent::CurrentAreaChanged: {
        // The parameter carries the address of an int, not the id itself; null means no area.
        const int id = parameter ? *reinterpret_cast<const int*>(parameter) : -1;
        // A repeated notice for the listed area does nothing, which keeps the selection. After
        // AreasReloaded the same id refills once, and the flag is cleared.
        if (id != m_nAreaId || areasReloaded_) {
            m_nAreaId = id;
            areasReloaded_ = false;
            Refill();
        }
        break;
    }
    case PanelEvent::AreasReloaded:
        // The ids may stand for other areas now; the rows stay, and so does the area
        // their requests name, until the next current area is told.
        areasReloaded_ = true;
        break;
    case PanelEvent::SceneUpdated:
    case PanelEvent::FixturesChanged:  // a fixture removed took its effects' time along
        UpdateDurations();
        break;
    default:
        break;
    }
}

void CScenesPane::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    // The order is that of the toolbar buttons, 0 to 5.
    static const char* const kTips[] = {"ID_ADDAREA", "ID_COPYSCENES", "ID_DELETEAREA",
                                        "ID_RENAMEAREA", "ID_PREAREA", "ID_NEXTAREA"};
    if (KitToolBar* bar = ToolBar())
        for (int i = 0; i < 6; ++i)
            bar->SetButtonTooltip(i, texts.GetControlText(kTips[i]));
    if (Report()) {
        for (int i = 0; i < Report()->ColumnCount(); ++i)
            Report()->SetColumnCaption(i, texts.GetControlText(ColumnKey(i)));
        // The loop and port captions, and the rows showing them.
        Report()->SetColumnChoices(ColLoops, LoopChoices());
        Report()->SetColumnChoices(ColPort, PortChoices());
        // Cells hold caption text and edits are matched by it, so the rows are refilled only after
        // the new choices are in place.
        Refill();
        Report()->setAccessibleName(texts.GetControlText("ID_SCENE"));
    }
}
