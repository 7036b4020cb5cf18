#include "KitResources.h"

#include <QFile>
#include <map>

static void InitKitResources()
{
    Q_INIT_RESOURCE(kit);
}

namespace {

const std::map<int, const char*>& IconFiles()
{
    static const std::map<int, const char*> files = {
        {128, "application"},     {326, "add-fixture"},         {360, "date-picker"},
        {361, "calendar-day"},    {362, "calendar-month"},      {363, "calendar-week"},
        {393, "download"},        {394, "upload"},              {411, "app-button"},
        {432, "areas"},           {433, "new"},                 {434, "open"},
        {435, "save"},            {461, "device-connected"},    {462, "device-disconnected"},
        {556, "firmware"},        {408, "controller"},          {409, "drive"},
        {440, "areas"},
        {442, "new"},             {497, "device-connected"},    {498, "device-disconnected"},
        {500, "rdm-fixture"},     {501, "rdm-fixture"},         {502, "rdm-fixture"},
        {503, "rdm-info"},        {504, "rdm-info"},            {505, "controller"},
        {506, "controller"},      {507, "controller"},
    };
    return files;
}

const std::map<int, QString>& Captions()
{
    static const std::map<int, QString> captions = {
        {129, QStringLiteral("Add fixture(s)")},  {149, QStringLiteral("Areas")},
        {131, QStringLiteral("Download scene")},  {132, QStringLiteral("Upload scene")},
        {32845, QStringLiteral("Device state")},  {150, QStringLiteral("Rdm Functions")},
        {151, QStringLiteral("Update Firmware")}, {130, QStringLiteral("Day")},
        {116, QStringLiteral("Week")},            {117, QStringLiteral("Month")},
        {118, QStringLiteral("Date picker")},
    };
    return captions;
}

}  // namespace

void KitResources::Init()
{
    static const bool done = [] {
        InitKitResources();
        return true;
    }();
    (void)done;
}

QString KitResources::IconPath(int resourceId)
{
    const auto it = IconFiles().find(resourceId);
    if (it == IconFiles().end())
        return {};
    return QStringLiteral(":/kit/res/icons/%1.svg").arg(QLatin1String(it->second));
}

QIcon KitResources::Icon(int resourceId)
{
    Init();
    const QString path = IconPath(resourceId);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString KitResources::Caption(int commandId)
{
    const auto it = Captions().find(commandId);
    return it == Captions().end() ? QString() : it->second;
}

QString KitResources::StyleSheet()
{
    Init();
    QFile file(QStringLiteral(":/kit/res/kit.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
