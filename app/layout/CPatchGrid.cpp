/*
 * Shows one universe as a grid of channels and turns mouse work on it into engine requests. The
 * engine holds the real patch: queries_ reads it, requests change it, and Reload rebuilds the
 * records and the shown occupancy table from it. Three kinds of drag share the pointer code:
 * moving selected fixtures, a new fixture made from a dragged model, and a device marker taken
 * from a fixture or brought from the device list. Fixture moves are sent while the pointer travels
 * and are tested for collisions at the release, which either keeps them or sends the way back.
 * Device addresses and the form's refresh go through the host.
 */
#include "layout/CPatchGrid.h"

#include "kit/KitIds.h"
#include "kit/KitSleeper.h"
#include "client/JsonRequest.h"
#include "client/MissingModels.h"
#include "client/UIDataServer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <climits>

namespace {

const QColor kBackground(230, 230, 230);
const QColor kGridLine(128, 128, 128);
const QColor kStripFill(240, 240, 240);
const QColor kStripFrame(125, 125, 125);
const QColor kSelection(255, 128, 0);

QFont CellFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    return font;
}

// Changes the address in the engine and nothing else. The caller has to bring the record along
// with MoveRecord or Reload, or the picture stays behind.
void MoveFixture(UIDataServer& facade, int id, int addr)
{
    JsonRequest request;
    request.AddInt("id", id);
    request.AddInt("addr", addr);
    facade.Send("UpdateFixture", request);
}

// The device marker: a grey shaded ball.
void PaintMarker(QPainter& painter, const QRect& box, const QColor& outline)
{
    QRadialGradient shade(box.left() + box.width() * 0.35, box.top() + box.height() * 0.35, box.width() * 0.7);
    shade.setColorAt(0, QColor(250, 250, 250));
    shade.setColorAt(1, QColor(90, 90, 90));
    painter.setPen(QPen(outline, outline == kSelection ? 2 : 1));
    painter.setBrush(shade);
    painter.drawEllipse(box.adjusted(0, 0, -1, -1));
}

}  // namespace

CPatchGrid::CPatchGrid(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade), queries_(facade)
{
    KitIds::Set(this, kControlId);
    setFixedSize(PatchGridLogic::GridSize());
    // Moves must arrive with no button held too, because UpdateHover finds the marker that the
    // next press takes.
    setMouseTracking(true);
}

void CPatchGrid::Reload()
{
    logic_.records.clear();
    // The index counts from 0, the engine's universes from 1.
    const int universe = logic_.universeIndex + 1;
    OccupancyTable table = EmptyOccupancy();
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        if (f.universe != universe)
            continue;
        // Addresses count from 1 and slots from 0: address 5 with 4 channels marks slots 4 to 7.
        // Slots outside the universe are skipped, so an unset address cannot write past the table.
        for (int slot = f.addr - 1; slot <= f.addr + f.channelCount - 2; ++slot)
            if (slot >= 0 && slot < kUniverseChannels)
                table[slot] = 1;
        PatchRecord record;
        record.fixtureId = f.id;
        record.first = f.addr - 1;
        record.last = record.first + f.channelCount - 1;
        record.modelId = f.modelId;
        record.deviceUuid = static_cast<uint32_t>(f.uuid);
        PatchFixtureQueries::Model model;
        // A fixture whose model cannot be found still gets a record, under a substitute name.
        record.modelName = queries_.GetModel(f.modelId, model) ? model.name : MissingModelName(f.modelId);
        logic_.records.push_back(record);
    }
    // The table follows what the engine holds, whatever was refused or only partly done.
    if (logic_.HasShownTable())
        logic_.Shown() = table;
}

void CPatchGrid::LoadOccupancy()
{
    // The loop below only sets slots to 1, so without this clearing the channels of moved or
    // deleted fixtures would stay taken.
    for (OccupancyTable& table : logic_.occupancy)
        table = EmptyOccupancy();
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        // Universes count from 1, and those without a table are passed over.
        if (f.universe < 1 || f.universe > static_cast<int>(logic_.occupancy.size()))
            continue;
        OccupancyTable& table = logic_.occupancy[f.universe - 1];
        for (int slot = f.addr - 1; slot <= f.addr + f.channelCount - 2; ++slot)
            if (slot >= 0 && slot < kUniverseChannels)
                table[slot] = 1;
    }
}

// The cursor is touched only when the state changes. Repeated moves on the same side of the border
// therefore leave alone a cursor that was set elsewhere.
void CPatchGrid::ShowForbidden(bool forbidden)
{
    if (forbidden && normalCursorShown_) {
        setCursor(Qt::ForbiddenCursor);
        normalCursorShown_ = false;
    } else if (!forbidden && !normalCursorShown_) {
        unsetCursor();
        normalCursorShown_ = true;
    }
}

void CPatchGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    logic_.mouseDown = p;
    // The marker goes first: it lies on its fixture's first cell, so the search below would
    // otherwise start a fixture drag. hover_ comes from the last mouse move.
    if (hover_) {
        // The device marker of the fixture is taken away.
        markerPoint_ = p;
        markerDrag_ = true;
        // Address and model of the device were noted by UpdateHover; this call adds its uuid and
        // unbinds it in the engine.
        DetachDevice(hoveredFixture_);
        update();
        return;
    }
    const int universe = logic_.universeIndex + 1;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        if (f.universe != universe || f.channelCount < 1 || !PatchGridLogic::SpanContains(f.addr, f.channelCount, p))
            continue;
        // A press on a member of a band selection keeps the whole selection, so that the drag
        // moves all of it. Any other fixture becomes the sole selection.
        if (!logic_.IsAmongBandSelection(f.id))
            logic_.SelectOnly(f.id);
        logic_.draggingFixtures = true;
        // Steps are counted from the channel under the pointer, not from the fixture's address, so
        // a fixture taken in its middle does not jump.
        logic_.currentChannel = PatchGridLogic::ChannelAtPoint(p, size());
        logic_.dragOffset = 0;
    }
    if (!logic_.draggingFixtures) {
        logic_.rubberBand = true;
        logic_.band = QRect(p, p);
    }
    logic_.mouseDown = p;
    update();
}

void CPatchGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // UpdateHover must not run during a marker drag: DropMarker still needs the fixture, address
    // and model noted before the press.
    if (markerDrag_) {
        markerPoint_ = p;
        update();
        return;
    }
    UpdateHover(p);
    if (logic_.draggingFixtures && (event->buttons() & Qt::LeftButton))
        DragSelectionTo(p);
    if (logic_.rubberBand) {
        logic_.band = QRect(logic_.mouseDown, p);
        update();
    }
}

// Moves the parent's area into grid coordinates and cuts it with the grid. With a 400 x 300 parent
// and the grid scrolled down by 100 the result starts at (0, 100) and is 400 x 300, as far as the
// grid reaches. Without a parent the whole grid counts.
QRect CPatchGrid::ShownRect() const
{
    const QWidget* view = parentWidget();
    return view ? rect() & QRect(mapFromParent(QPoint(0, 0)), view->size()) : rect();
}

// Moves the selection by the channels the pointer has crossed since the last step, all fixtures or
// none. Occupied channels do not stop it, so a selection can pass over other fixtures;
// EndFixtureDrag or DropModel judges the final place.
void CPatchGrid::DragSelectionTo(QPoint p)
{
    if (!ShownRect().contains(p)) {
        ShowForbidden(true);
        return;
    }
    ShowForbidden(false);
    const int c = PatchGridLogic::ChannelAtPoint(p, size());
    if (c == logic_.currentChannel || c < 0)
        return;
    const int step = c - logic_.currentChannel;
    // Noted even when the step is refused below, so the next step counts from here. dragOffset
    // adds up accepted steps only.
    logic_.currentChannel = c;
    // The selection is tested as one block: fixtures on 10 to 13 and 20 to 25 give 10 and 25. A
    // lowest still at INT_MAX means that no selected fixture was found in the engine.
    int lowest = INT_MAX, highest = INT_MIN;
    const std::vector<int> ids = logic_.SelectedIds();
    for (int id : ids) {
        PatchFixtureQueries::Fixture f;
        if (!queries_.GetFixture(id, f))
            continue;
        lowest = std::min(lowest, f.addr);
        highest = std::max(highest, f.addr + f.channelCount - 1);
    }
    if (ids.empty() || lowest == INT_MAX || !PatchGridLogic::StepFits(lowest, highest, step))
        return;
    // The sum of all steps is what EndFixtureDrag needs for the way back: steps of +3, +6 and -1
    // leave 8.
    logic_.dragOffset += step;
    for (int id : ids) {
        PatchFixtureQueries::Fixture f;
        if (!queries_.GetFixture(id, f))
            continue;
        MoveFixture(facade_, id, f.addr + step);
        logic_.MoveRecord(id, f.addr + step);
    }
    update();
}

void CPatchGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    // A marker drag has its own ending; none of the band or fixture handling below applies to it.
    if (markerDrag_) {
        markerDrag_ = false;
        DropMarker(p);
        logic_.draggingFixtures = false;
        update();
        return;
    }
    ShowForbidden(false);
    const bool wasBand = logic_.rubberBand;
    logic_.rubberBand = false;
    if (!logic_.draggingFixtures) {
        // An offset of 0 means the fixtures are back where they started, with nothing to test or
        // re-address. A temporary fixture is left to DropModel, which decides whether it stays.
        if (wasBand)
            EndRubberBand();
    } else if (logic_.temporaryFixture == -1 && logic_.dragOffset != 0) {
        EndFixtureDrag(p);
    }
    logic_.draggingFixtures = false;
    update();
}

void CPatchGrid::EndRubberBand()
{
    // The band replaces the old selection rather than adding to it, so a band over empty cells
    // deselects everything.
    logic_.ClearSelection();
    // A band drawn up or to the left has a negative width or height, so it is normalized before
    // the overlap test.
    const QRect band = logic_.band.normalized();
    const int universe = logic_.universeIndex + 1;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures())
        if (f.universe == universe && PatchGridLogic::SpanTouches(f.addr, f.channelCount, band))
            logic_.AppendToSelection(f.id);
}

// Keeps or undoes the finished drag for the selection as a whole: one collision, or a release
// outside the shown part, sends every fixture back. The engine already holds the new addresses, so
// undoing means another request for each fixture.
void CPatchGrid::EndFixtureDrag(QPoint p)
{
    const int d = logic_.dragOffset;
    logic_.dragOffset = 0;
    const std::vector<int> ids = logic_.SelectedIds();
    bool collision = false;
    if (logic_.HasShownTable()) {
        for (int id : ids) {
            PatchFixtureQueries::Fixture f;
            // f.addr is the address after the move and d the distance covered, so f.addr - d is
            // where the fixture came from.
            if (queries_.GetFixture(id, f) &&
                PatchGridLogic::Collides(logic_.Shown(), {f.addr, f.channelCount}, d)) {
                collision = true;
                break;
            }
        }
    }
    const bool stands = ShownRect().contains(p) && !collision;
    for (int id : ids) {
        PatchFixtureQueries::Fixture f;
        if (!queries_.GetFixture(id, f))
            continue;
        if (!stands) {
            // A fixture dragged from 1 to 9 has d = 8 and returns to 9 - 8 = 1. Its device was not
            // told of any step, so it needs no correction.
            MoveFixture(facade_, id, f.addr - d);
            logic_.MoveRecord(id, f.addr - d);
        } else if (f.uuid != -1 && f.addr != -1 && host_) {
            // The device follows its fixture to the new address.
            setCursor(Qt::WaitCursor);
            // Only a drag that stands reaches the device, with one address for the whole move
            // instead of one for each step. The pause follows each device, so the wait grows with
            // their number.
            host_->AssignDeviceAddress(static_cast<uint32_t>(f.uuid), f.addr, true);
            KitSleeper::Sleep(kDeviceSettleMs);
            unsetCursor();
        }
    }
    // The records and the table follow the engine again.
    Reload();
    if (host_)
        host_->GridChanged();
}

// Entering the shown part adds a real fixture to the engine through the host, and leaving it
// deletes that fixture again. temporaryFixture holds its id and -1 means there is none, so a
// second entry makes a new fixture with a new id.
void CPatchGrid::ModelDragMove(int modelId, QPoint p)
{
    lastDragPoint_ = p;
    const bool inside = ShownRect().contains(p);
    if (logic_.temporaryFixture == -1 && inside) {
        PatchFixtureQueries::Model model;
        if (!host_ || !queries_.GetModel(modelId, model))
            return;
        const int id = host_->PatchModelAtCursor(model.name, p, -1);
        // Nothing was added; temporaryFixture stays -1 and the next move tries again.
        if (id == -1)
            return;
        logic_.temporaryFixture = id;
        PatchFixtureQueries::Fixture f;
        // Counting starts at the fixture's own address, so the call at the end pulls it under the
        // pointer. Placed at 40 with the pointer on 37, it gets a step of -3 if that fits.
        if (queries_.GetFixture(id, f))
            logic_.currentChannel = f.addr;
        // DragSelectionTo moves whatever is selected, so the new fixture has to be the sole
        // selection.
        logic_.SelectOnly(id);
        logic_.draggingFixtures = true;
        update();
    } else if (logic_.temporaryFixture != -1 && !inside) {
        logic_.RemoveRecord(logic_.temporaryFixture);
        if (host_)
            host_->DeleteFixture(logic_.temporaryFixture);
        logic_.temporaryFixture = -1;
        logic_.draggingFixtures = false;
        update();
    }
    // The new fixture follows the pointer.
    if (logic_.draggingFixtures)
        DragSelectionTo(p);
}

// Decides whether the temporary fixture stays, by looking at its channels in the shown table. The
// new fixture must not be marked there yet, or it would block itself; that is why Reload comes
// after the test. With no temporary fixture only the drag state is cleared.
void CPatchGrid::DropModel()
{
    const int id = logic_.temporaryFixture;
    if (id != -1 && logic_.HasShownTable()) {
        PatchFixtureQueries::Fixture f;
        // A fixture the engine does not know counts as not free and skips the loop. A slot outside
        // the universe refuses it as well.
        bool free = queries_.GetFixture(id, f);
        for (int slot = f.addr - 1; free && slot <= f.addr + f.channelCount - 2; ++slot)
            free = slot >= 0 && slot < kUniverseChannels && logic_.Shown()[slot] == 0;
        if (free) {
            // A kept fixture is entered among those added to this universe while the dialog is
            // open.
            if (host_)
                PutIdInFirstFreeSlot(host_->AddedFixturesOfShownUniverse(), id);
        } else {
            if (host_)
                host_->DeleteFixture(id);
            logic_.RemoveRecord(id);
            // A refused drop can still mean the fixture under the pointer. The new one is deleted
            // first so that it does not lie there itself, and the last drag point is used because
            // the drop brings none.
            if (host_)
                host_->LinkDeviceAtCursor(lastDragPoint_);
        }
        Reload();
        if (host_)
            host_->GridChanged();
    }
    logic_.temporaryFixture = -1;
    logic_.draggingFixtures = false;
    update();
}

void CPatchGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Render(painter);
}

// Paints from back to front: grid, channel numbers, fixture strips, then the band and the dragged
// marker. Strips cover the numbers of their cells and therefore carry their own.
void CPatchGrid::Render(QPainter& painter)
{
    const QRect client = rect();
    painter.fillRect(client, kBackground);
    painter.setPen(QPen(kGridLine, 0));
    painter.setBrush(Qt::white);
    painter.drawRect(client.adjusted(0, 0, -1, -1));
    for (int x = 0; x < client.width(); x += PatchGridLogic::kCellWidth)
        painter.drawLine(x, 0, x, client.height() - 1);
    for (int y = 0; y < client.height(); y += PatchGridLogic::kCellHeight)
        painter.drawLine(0, y, client.width() - 1, y);

    painter.setFont(CellFont());
    painter.setPen(Qt::black);
    for (int index = 0; index < kUniverseChannels; ++index) {
        // The leading line break in the text puts the number on the cell's second line.
        const QRect cell = PatchGridLogic::CellRect(index, 1).adjusted(1, 1, -1, -1);
        painter.drawText(cell, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("\n%1").arg(index + 1));
    }

    for (const PatchRecord& record : logic_.records)
        PaintRecord(painter, record);

    if (logic_.rubberBand) {
        painter.setPen(QPen(kSelection, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(logic_.band.normalized());
    }
    // The box reaches 10 pixels left of and above the pointer and 6 beyond it, so the marker
    // surrounds the point.
    if (markerDrag_ || deviceDrag_)
        PaintMarker(painter, QRect(markerPoint_.x() - 10, markerPoint_.y() - 10, 16, 16), kSelection);
}

// Draws the strip once as a single image, as if the row had no end, and then copies it piece by
// piece to its parts. Text and marker thus need no knowledge of the row breaks, apart from the
// label's box.
void CPatchGrid::PaintRecord(QPainter& painter, const PatchRecord& record)
{
    const int n = record.Length();
    if (n < 1)
        return;
    const int w = PatchGridLogic::kCellWidth, h = PatchGridLogic::kCellHeight;
    // A strip running past a row's end is drawn in parts; its label goes whole into the
    // first part that holds it (else the widest) instead of being cut at the row's end.
    const std::vector<QRect> parts = PatchGridLogic::StripRects(record);
    const QFont font = CellFont();
    const QFontMetrics metrics(font);
    const QString labelText = PatchGridLogic::Label(record);
    int labelTextWidth = 0;
    for (const QString& line : labelText.split(QLatin1Char('\n')))
        labelTextWidth = std::max(labelTextWidth, metrics.horizontalAdvance(line));
    const int labelPart = PatchGridLogic::LabelPart(parts, labelTextWidth);
    // Widths of the parts before the label's part give its place in the uncut image. With parts 48
    // and 96 wide and the label in the second, the box starts at 48 plus the inset.
    int labelLeft = 0;
    for (int i = 0; i < labelPart; ++i)
        labelLeft += parts[static_cast<size_t>(i)].width();
    const int inset = PatchGridLogic::kLabelInset;
    const QRect labelBox(labelLeft + inset, 0, parts[static_cast<size_t>(labelPart)].width() - 2 * inset, h);
    QImage strip(n * w, h, QImage::Format_RGB32);
    strip.fill(kStripFill);
    {
        // The inner block ends this painter before the image is drawn from.
        QPainter s(&strip);
        s.setFont(font);
        s.setPen(Qt::black);
        s.drawText(PatchGridLogic::FirstNumberBox(), Qt::AlignLeft | Qt::AlignTop, QString::number(record.first + 1));
        // The outline takes the strip's own colour unless the pointer is on the marker, so it
        // shows only then.
        if (record.HasDevice())
            PaintMarker(s, QRect(2, 9, 16, 16),
                        hover_ && hoveredFixture_ == record.fixtureId ? kSelection : kStripFill);
        // On a single channel the first and last number are the same, so it is written once.
        if (n > 1) {
            s.setPen(Qt::black);
            s.drawText(PatchGridLogic::LastNumberBox(n), Qt::AlignRight | Qt::AlignTop,
                       QString::number(record.last + 1));
        }
        s.setPen(Qt::black);
        // Each line is shortened by itself; cutting the joined text would lose the later lines.
        QStringList lines = labelText.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = s.fontMetrics().elidedText(line, Qt::ElideRight, labelBox.width());
        s.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
    }
    const bool selected = logic_.IsSelected(record.fixtureId);
    const QPen pen = selected ? QPen(kSelection, 2) : QPen(kStripFrame, 1);
    int offset = 0;
    for (const QRect& part : parts) {
        painter.drawImage(part.topLeft(), strip, QRect(offset, 0, part.width(), h));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(part.adjusted(0, 0, -1, -1));
        // The next part continues in the image where this one ended: after a part 48 wide it
        // starts at x = 48.
        offset += part.width();
    }
}

// Takes a channel counted from 1. The search runs to the end, so of overlapping fixtures the last
// one counts; without a match out is left as it was.
bool CPatchGrid::FixtureAtChannel(int channel, PatchFixtureQueries::Fixture& out) const
{
    bool found = false;
    const int universe = logic_.universeIndex + 1;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        if (f.universe == universe && channel >= f.addr && channel <= f.addr + f.channelCount - 1) {
            out = f;
            found = true;
        }
    }
    return found;
}

// The sensitive spot is the first cell of a fixture that has a device. hoveredFixture_ and the
// dragged address and model keep their last values when the pointer leaves, so they say something
// about the pointer only together with hover_.
void CPatchGrid::UpdateHover(QPoint p)
{
    const bool before = hover_;
    const int beforeId = hoveredFixture_;
    hover_ = false;
    const int universe = logic_.universeIndex + 1;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        if (f.universe != universe || f.uuid == -1 || f.addr < 1 || f.addr > kUniverseChannels)
            continue;
        if (PatchGridLogic::CellRect(f.addr - 1, 1).contains(p)) {
            hoveredFixture_ = f.id;
            hover_ = true;
            draggedDeviceAddr_ = f.addr;
            draggedDeviceModel_ = f.modelId;
        }
    }
    if (before != hover_ || beforeId != hoveredFixture_)
        update();
}

void CPatchGrid::BindDevice(int fixtureId, uint32_t uuid)
{
    JsonRequest request;
    request.AddInt("id", fixtureId);
    request.AddInt("uuid", static_cast<int>(uuid));
    facade_.Send("UpdateFixture", request);
}

// The uuid has to be read before the unbinding, since the engine no longer knows it afterwards.
// The record is changed directly, so the marker disappears without a full Reload.
void CPatchGrid::DetachDevice(int fixtureId)
{
    PatchFixtureQueries::Fixture f;
    if (queries_.GetFixture(fixtureId, f))
        draggedDevice_ = static_cast<uint32_t>(f.uuid);
    BindDevice(fixtureId, PatchRecord::kNoDevice);
    for (PatchRecord& r : logic_.records)
        if (r.fixtureId == fixtureId)
            r.deviceUuid = PatchRecord::kNoDevice;
}

// Ends a marker drag in one of three ways: the device stays unbound, goes to a free fixture of the
// same model, or returns to its fixture. The address sent to the host matches the outcome, and
// Reload then brings the markers in line.
void CPatchGrid::DropMarker(QPoint p)
{
    const int channel = ShownRect().contains(p) ? PatchGridLogic::ChannelAtPoint(p, size()) : -1;
    if (!host_)
        return;
    PatchFixtureQueries::Fixture target;
    if (channel == -1 || !FixtureAtChannel(channel, target)) {
        // Outside the grid or on empty cells: the device stays unbound at its old address.
        host_->AssignDeviceAddress(draggedDevice_, draggedDeviceAddr_, false);
    } else if (target.uuid == -1 && target.modelId == draggedDeviceModel_) {
        // The source fixture lost its device at the press, so dropping the marker back on it also
        // comes here and restores the binding.
        BindDevice(target.id, draggedDevice_);
        host_->AssignDeviceAddress(draggedDevice_, target.addr, true);
    } else {
        // Another model, or a fixture with a device: the marker goes back.
        BindDevice(hoveredFixture_, draggedDevice_);
        host_->AssignDeviceAddress(draggedDevice_, draggedDeviceAddr_, true);
    }
    // The next marker drag needs a fresh mouse move that finds a marker.
    hover_ = false;
    Reload();
}

// Only moves the painted marker; unlike a model drag it changes nothing in the engine before the
// drop. It also notes the model, which DropOnlineDevice relies on and does not receive itself.
void CPatchGrid::DeviceDragMove(int modelId, QPoint p)
{
    deviceDrag_ = true;
    markerPoint_ = p;
    draggedDeviceModel_ = modelId;
    update();
}

void CPatchGrid::EndDeviceDrag()
{
    deviceDrag_ = false;
    update();
}

void CPatchGrid::DropOnlineDevice(uint32_t uuid, QPoint p)
{
    draggedDevice_ = uuid;
    const int c = ShownRect().contains(p) ? PatchGridLogic::ChannelAtPoint(p, size()) : -1;
    if (c == -1 || !host_)
        return;
    PatchFixtureQueries::Fixture target;
    if (FixtureAtChannel(c, target)) {
        // Binding needs a fixture of the same model without a device. On any other fixture the
        // drop ends with no change, and no new fixture is tried.
        if (target.uuid == -1 && target.modelId == draggedDeviceModel_) {
            BindDevice(target.id, uuid);
            host_->AssignDeviceAddress(uuid, target.addr, true);
            Reload();
        }
        return;
    }
    PatchFixtureQueries::Model model;
    if (!queries_.GetModel(draggedDeviceModel_, model) || !logic_.HasShownTable())
        return;
    const int n = model.channelCount;
    // c is the first channel, counted from 1. In a universe of 512 a fixture of 4 channels fits at
    // 509 (509 + 4 - 1 = 512) but not at 510.
    if (n < 1 || c + n - 1 > kUniverseChannels)
        return;
    // One taken channel refuses the whole fixture; it is not shifted to the next gap.
    for (int channel = c; channel <= c + n - 1; ++channel)
        if (logic_.Shown()[channel - 1] != 0)
            return;
    JsonRequest request;
    request.AddInt("id", -1);
    request.AddInt("universe_id", logic_.universeIndex + 1);
    request.AddInt("model_id", draggedDeviceModel_);
    request.AddInt("uuid", static_cast<int>(uuid));
    request.AddInt("addr", c);
    request.AddInt("channel_count", n);
    facade_.Send("AddFixture", request);
    host_->AssignDeviceAddress(uuid, c, true);
    // The new fixture is drawn at once.
    Reload();
    host_->GridChanged();
}
