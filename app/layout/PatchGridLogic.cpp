/*
 * Does the arithmetic and bookkeeping of the patch grid, without painting. The static methods map
 * between 1-based channels, 0-based cell indexes and pixels, with CellRect as the base for strips,
 * hit tests and captions. The members change the records and the selection. Two views of the
 * selection exist side by side: IsSelected looks at every id slot, while IsAmongBandSelection
 * looks only at the first selectionCount slots. Code that changes one must keep the other in mind.
 */
#include "layout/PatchGridLogic.h"

#include <algorithm>

int PatchGridLogic::ChannelAtPoint(QPoint point, QSize client)
{
    // Negative coordinates are refused first because integer division rounds toward zero: x = -5
    // would otherwise fall into column 0.
    if (point.x() < 0 || point.y() < 0 || point.x() >= client.width() || point.y() >= client.height())
        return -1;
    // Point (50, 40) lies in row 40 / 33 = 1 and column 50 / 24 = 2, which gives channel 32 + 2 +
    // 1 = 35.
    const int channel = (point.y() / kCellHeight) * kColumns + point.x() / kCellWidth + 1;
    return channel <= kUniverseChannels ? channel : -1;
}

QRect PatchGridLogic::CellRect(int index, int cells)
{
    const int left = (index % kColumns) * kCellWidth;
    const int top = (index / kColumns) * kCellHeight;
    return QRect(left, top, cells * kCellWidth, kCellHeight);
}

std::vector<QRect> PatchGridLogic::StripRects(const PatchRecord& record, int* cutCells)
{
    // One part for every row the strip crosses, each from the row's first cell on.
    std::vector<QRect> parts;
    const int last = std::min(record.last, kUniverseChannels - 1);
    for (int index = record.first; index <= last;) {
        // For indexes 30 to 35 the first row ends at 32, so the parts are 2 cells at index 30 and
        // 4 cells at index 32.
        const int rowEnd = (index / kColumns + 1) * kColumns;
        const int cells = std::min(rowEnd, last + 1) - index;
        parts.push_back(CellRect(index, cells));
        index += cells;
    }
    // A record that yields no part still gets one rectangle, so parts.front() below is valid.
    if (parts.empty())
        parts.push_back(CellRect(record.first, record.Length()));
    if (cutCells)
        *cutCells = parts.front().width() / kCellWidth;
    return parts;
}

QString PatchGridLogic::Label(const PatchRecord& record)
{
    const QString name = record.Length() == 1 ? QStringLiteral("s") : record.modelName;
    return QStringLiteral("\n%1.%2").arg(name).arg(record.fixtureId);
}

QRect PatchGridLogic::FirstNumberBox() { return QRect(kTextInset, 0, kCellWidth - 2 * kTextInset, kCellHeight); }

QRect PatchGridLogic::LastNumberBox(int cells)
{
    return QRect((cells - 1) * kCellWidth + kTextInset, 0, kCellWidth - 2 * kTextInset, kCellHeight);
}

int PatchGridLogic::LabelPart(const std::vector<QRect>& parts, int labelWidth)
{
    int widest = -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].width() - 2 * kLabelInset >= labelWidth)
            return static_cast<int>(i);
        // The strict comparison keeps the first of equally wide parts. The result is -1 only when
        // there are no parts.
        if (widest < 0 || parts[i].width() > parts[static_cast<size_t>(widest)].width())
            widest = static_cast<int>(i);
    }
    return widest;
}

bool PatchGridLogic::SpanContains(int addr, int count, QPoint point)
{
    for (int k = 0; k < count; ++k) {
        const int index = addr - 1 + k;
        if (index >= 0 && index < kUniverseChannels && CellRect(index, 1).contains(point))
            return true;
    }
    return false;
}

bool PatchGridLogic::SpanTouches(int addr, int count, const QRect& band)
{
    for (int k = 0; k < count; ++k) {
        const int index = addr - 1 + k;
        if (index < 0 || index >= kUniverseChannels)
            continue;
        // Edges count: a cell's right and bottom edges lie one past its pixels.
        const QRect cell = CellRect(index, 1);
        // QRect::right() would give left + width - 1, so the edges are computed by hand: cell 0
        // reaches x = 24, and a band starting there touches it.
        const int right = cell.left() + kCellWidth, bottom = cell.top() + kCellHeight;
        if (cell.left() <= band.right() && right >= band.left() && bottom >= band.top() &&
            cell.top() <= band.bottom())
            return true;
    }
    return false;
}

void PatchGridLogic::RemoveRecord(int fixtureId)
{
    auto it = std::find_if(records.begin(), records.end(), [&](const PatchRecord& r) { return r.fixtureId == fixtureId; });
    if (it != records.end())
        records.erase(it);
}

void PatchGridLogic::MoveRecord(int fixtureId, int addr)
{
    for (PatchRecord& r : records) {
        if (r.fixtureId == fixtureId) {
            // Length() depends on first and last, so it must be read before either changes.
            const int length = r.Length();
            r.first = addr - 1;
            r.last = r.first + length - 1;
            return;
        }
    }
}

bool PatchGridLogic::IsSelected(int fixtureId) const
{
    return std::find(selection.begin(), selection.end(), fixtureId) != selection.end();
}

bool PatchGridLogic::IsAmongBandSelection(int fixtureId) const
{
    // The clamp keeps the end iterator inside the array whatever the public count holds.
    const int n = std::clamp(selectionCount, 0, kUniverseChannels);
    return std::find(selection.begin(), selection.begin() + n, fixtureId) != selection.begin() + n;
}

void PatchGridLogic::SelectOnly(int fixtureId)
{
    selection = EmptyIdSlots();
    selection[0] = fixtureId;
    // The count stays 0 although slot 0 is filled: the id is selected but not part of a band, and
    // the next AppendToSelection writes over slot 0.
    selectionCount = 0;
    rubberBand = false;
}

void PatchGridLogic::ClearSelection()
{
    selection = EmptyIdSlots();
    selectionCount = 0;
}

void PatchGridLogic::AppendToSelection(int fixtureId)
{
    if (IsAmongBandSelection(fixtureId) || selectionCount >= kUniverseChannels)
        return;
    selection[selectionCount++] = fixtureId;
}

std::vector<int> PatchGridLogic::SelectedIds() const
{
    std::vector<int> ids;
    for (int id : selection) {
        if (id == -1)
            break;
        ids.push_back(id);
    }
    return ids;
}

bool PatchGridLogic::StepFits(int lowest, int highest, int step)
{
    // A selection spanning channels 500 to 510 may move by 2 but not by 3.
    return lowest + step >= 1 && highest + step <= kUniverseChannels;
}

bool PatchGridLogic::Collides(const OccupancyTable& table, const Span& moved, int d)
{
    // The address is already the new one, so subtracting d gives the old span. A fixture of 4
    // channels moved from 10 to 12 held 10 to 13, which the table still marks as taken, so only 14
    // and 15 are checked.
    const int oldFirst = moved.addr - d, oldLast = moved.addr - d + moved.count - 1;
    for (int k = moved.count - 1; k >= 0; --k) {
        const int channel = moved.addr + k;
        if (channel >= oldFirst && channel <= oldLast)
            continue;
        // Channels are 1-based here; the table's slot is channel - 1. A channel outside
        // the universe counts as taken.
        if (channel < 1 || channel > kUniverseChannels || table[channel - 1] != 0)
            return true;
    }
    return false;
}

bool PatchGridLogic::CaptionItem(int index, KitAccessibleItems::Item& out) const
{
    if (index < 0 || index >= kUniverseChannels)
        return false;
    out = {QString::number(index + 1), CellRect(index, 1), QAccessible::Cell, false};
    // If records overlap on this channel, each adds its label, and the last one decides the
    // selected flag.
    for (const PatchRecord& record : records)
        if (record.first <= index && index <= record.last) {
            out.caption += QStringLiteral(" ") + Label(record).trimmed();
            out.selected = IsSelected(record.fixtureId);
        }
    return true;
}

int PatchGridLogic::CaptionItemAt(QPoint point)
{
    const int channel = ChannelAtPoint(point);
    return channel > 0 ? channel - 1 : -1;
}
