/*
 * Checks typed file names and builds timestamped ones, keeping no state.
 */
#include "client/ProjectNames.h"

namespace ProjectNames {

bool IsPlainName(const QString& name)
{
    // Two dots are refused anywhere, so "a..b" fails too.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

QString TimestampedName(const char* prefix, const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Zero padding makes 5 March, 14:07:09 end in "-0305-14h07m09s".
    return QString::asprintf("%s-%d-%02d%02d-%02dh%02dm%02ds", prefix, date.year(), date.month(), date.day(),
                             clock.hour(), clock.minute(), clock.second());
}

}  // namespace ProjectNames
