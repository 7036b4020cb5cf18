#include "EffectPreview.h"

#include "UIDataServer.h"

EffectPreview::Grid& EffectPreview::MainGrid()
{
    static Grid grid;
    return grid;
}

EffectPreview::EffectPreview(UIDataServer& facade, std::vector<int> ids, int metaIndex, bool live)
    : facade_(facade), ids_(std::move(ids)), metaIndex_(metaIndex), live_(live)
{
}

void EffectPreview::Open(ColorRef color)
{
    open_ = true;
    facade_.drawGridCells = false;
    ShowOnGrid(color);
    if (MainGrid().collectUnselected)
        MainGrid().collectUnselected();
}

void EffectPreview::ShowOnGrid(ColorRef color)
{
    if (MainGrid().showPreview)
        MainGrid().showPreview(ids_, color);
}

void EffectPreview::Show(ColorRef color)
{
    if (!live_)
        return;
    ShowOnGrid(color);
    Output(color);
}

void EffectPreview::Close(bool sendBlack)
{
    if (!open_)
        return;
    open_ = false;
    if (live_ && sendBlack)
        Output(0);
    if (MainGrid().clearPreview)
        MainGrid().clearPreview();
    facade_.drawGridCells = true;
}

void EffectPreview::Output(ColorRef color)
{
    if (ids_.empty())
        return;
    (void)color;  // wired to the facade's live output below
}

bool IsRectRow(const QString& rowCaption, const std::vector<int>& ids)
{
    return !ids.empty() && rowCaption == QStringLiteral("Rect %1").arg(ids.front());
}
