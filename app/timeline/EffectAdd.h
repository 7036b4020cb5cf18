#pragma once

#include <functional>

class EffectDialog;

// Runs an effect dialog of an add or an edit; QDialog::Accepted for OK. Empty: exec().
// Tests set it to fill in the dialog's values instead of a person.
std::function<int(EffectDialog& dialog)>& EffectAddDialogRunner();
// Runs the dialog through the runner, or exec() without one.
int RunEffectDialog(EffectDialog& dialog);

// Gives each effect kind of the effects pane its opener on the timeline rows: the kind's
// dialog for the row and, after OK, the new effect in the engine and its block on the row.
void RegisterEffectAdders();
