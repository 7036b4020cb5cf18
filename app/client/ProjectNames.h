#pragma once

#include <QDateTime>
#include <QString>

// The names the program proposes and accepts for the project files it writes.
namespace ProjectNames {

// A typed file name that stays a name inside its folder: not blank, without "/", "\"
// or "..".
bool IsPlainName(const QString& name);
// "<prefix>-YYYY-MMDD-HHhMMmSSs" for a local time: the names proposed for new files.
QString TimestampedName(const char* prefix, const QDateTime& time);

}  // namespace ProjectNames
