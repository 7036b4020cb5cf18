/*
 * Keeps one replaceable dialog runner and lends it a copy of the ids, so a cancelled dialog leaves
 * the caller's list unchanged.
 */
#include "timeline/FixtureOrder.h"

#include "client/UIDataServer.h"

namespace {
FixtureOrderRunner& Runner()
{
    static FixtureOrderRunner runner;
    return runner;
}
}  // namespace

void SetFixtureOrderRunner(FixtureOrderRunner runner)
{
    Runner() = std::move(runner);
}

bool RunFixtureOrder(QWidget* parent, UIDataServer& facade, std::vector<int>& ids)
{
    if (!Runner())
        return false;
    facade.drawGridCells = true;
    facade.notifyGridSelection = false;
    std::vector<int> order = ids;
    const bool confirmed = Runner()(parent, order);
    if (confirmed)
        ids = order;
    // These are fixed values, not the ones found on entry, so callers should already have the
    // cells hidden.
    facade.notifyGridSelection = true;
    facade.drawGridCells = false;
    return confirmed;
}
