/*
 * Puts an effect row's colour on the main grid while a dialog is open and, on a live row, sends it
 * to the fixtures too. Open marks the preview active and hides the grid cells, Show passes on
 * later colours, and Close undoes it once. The grid is looked up on each use and tested for null.
 */
#include "timeline/EffectPreview.h"

#include "layout/CGroupGrid.h"
#include "client/UIDataServer.h"

EffectPreview::EffectPreview(UIDataServer& facade, std::vector<int> ids, int metaIndex, bool live)
    : facade_(facade), ids_(std::move(ids)), metaIndex_(metaIndex), live_(live)
{
}

CGroupGrid* EffectPreview::Grid() const
{
    return MainFixtureGrid(facade_);
}

void EffectPreview::Open(ColorRef color)
{
    open_ = true;
    facade_.drawGridCells = false;
    ShowOnGrid(color);
    if (CGroupGrid* grid = Grid())
        grid->CollectUnselectedFixtureIds();
}

void EffectPreview::ShowOnGrid(ColorRef color)
{
    if (CGroupGrid* grid = Grid()) {
        grid->previewFixtureIds = ids_;
        grid->previewColor = color;
        grid->update();
    }
}

void EffectPreview::Show(ColorRef color)
{
    if (!live_)
        return;
    ShowOnGrid(color);
    if (!ids_.empty())
        facade_.OutputFixtureColor(ids_, metaIndex_, color);
}

void EffectPreview::Close(bool sendBlack)
{
    // A second Close, or one without Open, must neither send black nor switch the cells back on.
    if (!open_)
        return;
    open_ = false;
    if (live_ && sendBlack && !ids_.empty())
        facade_.OutputFixtureColor(ids_, metaIndex_, 0);
    if (CGroupGrid* grid = Grid()) {
        grid->previewFixtureIds.clear();
        grid->dimmedFixtureIds.clear();
        grid->update();
    }
    facade_.drawGridCells = true;
}

bool IsRectRow(const QString& rowCaption, const std::vector<int>& ids)
{
    return !ids.empty() && rowCaption == QStringLiteral("Rect %1").arg(ids.front());
}
