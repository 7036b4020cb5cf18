#pragma once

#include <functional>
#include <vector>

class QWidget;
class UIDataServer;

// Opens the fixture-order dialog on a list of fixture ids. While it is open the main grid
// draws its cells and announces no selection; afterwards both go back. True when the user
// confirmed a new order, which then replaces ids.
bool RunFixtureOrder(QWidget* parent, UIDataServer& facade, std::vector<int>& ids);

// How the fixture-order dialog is shown: runs it modally on the ids and returns whether
// it was confirmed. Until the program sets it, no dialog opens and nothing changes.
using FixtureOrderRunner = std::function<bool(QWidget* parent, std::vector<int>& ids)>;
void SetFixtureOrderRunner(FixtureOrderRunner runner);
