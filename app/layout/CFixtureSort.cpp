/*
 * Puts a list of fixtures into an order chosen by hand, either by moving the selected row or by
 * clicking fixtures on a grid in the wanted sequence. FixtureSortRows holds the order and the
 * recording state without any widgets; CFixtureSort turns toolbar commands and clicks into calls
 * on it, then rebuilds the list with ShowRows and copies the recording state to the grid with
 * ApplyMarks. The rows are a working copy: accept writes their ids back to fixtureIds_, and until
 * then the ids given to the constructor stand.
 */
#include "layout/CFixtureSort.h"

#include "kit/KitIds.h"
#include "kit/KitToolBar.h"
#include "layout/CGroupGrid.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kToolBarResource = 542;
// These must match the button order of the toolbar resource, which the tooltip table in the
// constructor follows too.
constexpr int kUp = 0, kDown = 1, kRecord = 3;  // toolbar positions
}  // namespace

// FixtureSortRows -----------------------------------------------------------------------

bool FixtureSortRows::MoveUp()
{
    // The first row cannot go up, and an out-of-range selection, including -1, moves nothing. The
    // selection moves with the row, so repeated calls carry the same fixture upwards.
    if (selected < 1 || selected >= static_cast<int>(rows.size()))
        return false;
    std::swap(rows[selected], rows[selected - 1]);
    --selected;
    return true;
}

bool FixtureSortRows::MoveDown()
{
    if (selected < 0 || selected + 1 >= static_cast<int>(rows.size()))
        return false;
    std::swap(rows[selected], rows[selected + 1]);
    ++selected;
    return true;
}

int FixtureSortRows::RowOf(int fixtureId) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == fixtureId)
            return static_cast<int>(i);
    return -1;
}

// The recorded fixtures fill places 0 to counter, so one not yet recorded sits below them and
// taking it out does not shift them. With rows 1, 2, 3 a click on 3 gives counter 0 and 3, 1, 2; a
// click on 2 then gives counter 1 and 3, 2, 1. A fixture already recorded, or not in the list, is
// ignored and leaves counter as it was.
FixtureSortRows::Step FixtureSortRows::RecordStep(int fixtureId)
{
    if (fixtureId == lastRecorded || std::find(recorded.begin(), recorded.end(), fixtureId) != recorded.end())
        return Ignored;
    const int row = RowOf(fixtureId);
    if (row < 0)
        return Ignored;
    ++counter;
    if (counter >= static_cast<int>(rows.size())) {
        StopRecording();
        return Finished;
    }
    // A copy, because the erase invalidates a reference to the row.
    const Row moved = rows[row];
    rows.erase(rows.begin() + row);
    rows.insert(rows.begin() + counter, moved);
    lastRecorded = fixtureId;
    marks.emplace_back(fixtureId, counter);
    recorded.push_back(fixtureId);
    return Placed;
}

void FixtureSortRows::StopRecording()
{
    // With counter at -1 the next recording starts at place 0 again, since RecordStep counts up
    // before placing. The rows keep the order reached so far.
    counter = -1;
    marks.clear();
    recorded.clear();
}

std::vector<int> FixtureSortRows::Ids() const
{
    std::vector<int> ids;
    for (const Row& row : rows)
        ids.push_back(row.id);
    return ids;
}

// CFixtureSort ---------------------------------------------------------------------------

CFixtureSort::CFixtureSort(UIDataServer& facade, const std::vector<int>& fixtureIds, QWidget* parent)
    : QDialog(parent), facade_(facade), fixtureIds_(fixtureIds)
{
    KitIds::Set(this, 541);
    setWindowTitle(LanguageTexts::Instance().GetControlText("ID_GROUPS_FIXTURES_ORDER"));
    resize(680, 460);

    toolBar_ = new KitToolBar(this);
    toolBar_->LoadToolBar(kToolBarResource);
    toolBar_->SetButtonSize(30);
    static const char* const kTips[] = {"ID_PREAREA", "ID_NEXTAREA", "ID_GROUPS_FIXTURES_ZOOM", "ID_FIXTRUES_REC",
                                        "ID_TIMELINE_BAR07"};
    // The table is indexed by button position, so a toolbar resource with more than five buttons
    // needs more entries here.
    for (int i = 0; i < toolBar_->ButtonCount(); ++i) {
        const QString tip = LanguageTexts::Instance().GetText(kTips[i]);
        if (!tip.isEmpty())
            toolBar_->SetButtonTooltip(i, tip);
    }
    connect(toolBar_, &KitToolBar::CommandRequested, this, [this](int id) { OnCommand(id); });

    grid_ = new CGroupGrid(facade_, this);
    KitIds::Set(grid_, kGridId);
    grid_->setMinimumSize(360, 280);

    list_ = new QTreeWidget(this);
    KitIds::Set(list_, kListId);
    grid_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_FIXTURE_GRID"));
    list_->setAccessibleName(LanguageTexts::Instance().GetName("ID_GROUPS_FIXTURES_ORDER"));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(3);
    list_->setHeaderLabels({LanguageTexts::Instance().GetControlText("ID_AREA_COLUMNS01"), LanguageTexts::Instance().GetControlText("ID_AREA_COLUMNS02"),
                            LanguageTexts::Instance().GetControlText("ID_AREA_COLUMNS03")});
    const int widths[] = {70, 70, 50};
    for (int c = 0; c < 3; ++c) {
        list_->setColumnWidth(c, widths[c]);
        list_->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    list_->setFixedWidth(widths[0] + widths[1] + widths[2] + 24);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAlternatingRowColors(true);
    connect(list_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnListClick(list_->indexOfTopLevelItem(item)); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LanguageTexts::Instance().GetControlText("IDC_OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LanguageTexts::Instance().GetControlText("IDC_CANCEL"), QDialogButtonBox::RejectRole);
    KitIds::Set(ok, 1);
    KitIds::Set(cancel, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(grid_, 1);
    body->addWidget(list_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(toolBar_);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(10, 6, 10, 0);
    inner->addLayout(body, 1);
    inner->addWidget(buttons);
    layout->addLayout(inner, 1);

    grid_->SetFixtures(fixtureIds_);
    for (int id : fixtureIds_) {
        FixtureSortRows::Row row;
        row.id = id;
        // A fixture or model that is not found leaves its columns empty, but the row stays so that
        // its id is not lost from the result.
        if (const zuvaro::dmx::Fixture* fixture = facade_.GetFixture(id)) {
            if (const zuvaro::dmx::FixtureModel* model = facade_.GetFixtureModel(fixture->model_id))
                row.model = QString::fromStdString(model->name);
            // The last channel is inclusive: address 10 with 4 channels gives 10-13.
            row.range = QStringLiteral("%1-%2").arg(fixture->addr).arg(fixture->addr + fixture->channel_count - 1);
        }
        rows_.rows.push_back(row);
    }
    ShowRows();
    grid_->orderOwner = [this](int id) { OnGridClick(id); };
    grid_->orderCounter = -1;
}

CFixtureSort::~CFixtureSort()
{
    // The callback holds this dialog, while the grid is a child that is destroyed only after this
    // destructor has run.
    if (grid_)
        grid_->orderOwner = nullptr;
}

void CFixtureSort::ShowRows()
{
    list_->clear();
    for (const FixtureSortRows::Row& row : rows_.rows) {
        auto* item = new QTreeWidgetItem(list_, {row.model, row.range, QString::number(row.id)});
        for (int c = 0; c < 3; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
    if (rows_.selected >= 0 && rows_.selected < list_->topLevelItemCount())
        list_->setCurrentItem(list_->topLevelItem(rows_.selected));
}

void CFixtureSort::ApplyMarks()
{
    grid_->orderCounter = rows_.counter;
    grid_->ordering = recording_;
    grid_->orderMarks = rows_.marks;
    grid_->update();
}

void CFixtureSort::SetRecording(bool on)
{
    recording_ = on;
    // Up and Down would move rows out of the recorded block at the top that RecordStep counts on,
    // so they are off while it runs.
    for (int position : {kUp, kDown, kRecord})
        toolBar_->SetButtonEnabled(position, !on);
    if (!on)
        rows_.StopRecording();
    // StopRecording comes before this call, so the grid receives counter -1 and no marks, and its
    // numbers vanish.
    ApplyMarks();
}

void CFixtureSort::OnCommand(int commandId)
{
    switch (commandId) {
    case CmdUp:
    case CmdDown:
        list_->setFocus();
        if (commandId == CmdUp ? rows_.MoveUp() : rows_.MoveDown())
            ShowRows();
        break;
    case CmdZoom:
        // Steps through 0, 1, 2 and back to 0; a negative index also goes to 0.
        grid_->zoomIndex = grid_->zoomIndex < 0 || grid_->zoomIndex >= 2 ? 0 : grid_->zoomIndex + 1;
        grid_->update();
        break;
    case CmdRecord:
        SetRecording(true);
        break;
    case CmdStop:
        SetRecording(false);
        break;
    default:
        break;
    }
}

void CFixtureSort::OnGridClick(int fixtureId)
{
    if (recording_) {
        switch (rows_.RecordStep(fixtureId)) {
        case FixtureSortRows::Placed:
            ShowRows();
            ApplyMarks();
            break;
        case FixtureSortRows::Finished:
            SetRecording(false);
            break;
        case FixtureSortRows::Ignored:
            break;
        }
        return;
    }
    list_->clearSelection();
    const int row = rows_.RowOf(fixtureId);
    if (row >= 0) {
        list_->setCurrentItem(list_->topLevelItem(row));
        list_->setFocus();
    }
}

void CFixtureSort::OnListClick(int row)
{
    rows_.selected = row;
    // A row outside the list selects id 0 instead of reading past the rows.
    const int id = row >= 0 && row < static_cast<int>(rows_.rows.size()) ? rows_.rows[row].id : 0;
    grid_->SelectFixtures({id});
}

void CFixtureSort::accept()
{
    fixtureIds_ = rows_.Ids();
    QDialog::accept();
}
