/*
 * Looks up icons, toolbar contents, captions and the style sheet by number in fixed tables. Each
 * table is a function-local static, so it is built on first use and does not depend on the order
 * in which global objects start. Icon and CommandIcon search different tables but end in the same
 * resource folder, and both register the resources before they make an icon. An id that a table
 * lacks gives an empty or null result, except in Cursor, which falls back to the arrow.
 */
#include "kit/KitResources.h"

#include <QFile>
#include <map>

// Q_INIT_RESOURCE declares a function of the resource system, so it must be expanded outside any
// namespace; that is why this is a static function and does not stand in the unnamed namespace
// below.
static void InitKitResources()
{
    Q_INIT_RESOURCE(kit);
}

namespace {

// Maps a resource id to the name of an SVG, without folder or extension, which IconPath adds. Ids
// may share a picture: 433 and 442 both give "new". If an id were listed twice the map would keep
// just one entry, with no warning.
const std::map<int, const char*>& IconFiles()
{
    static const std::map<int, const char*> files = {
        {128, "application"},     {326, "add-fixture"},         {360, "date-picker"},
        {361, "calendar-day"},    {362, "calendar-month"},      {363, "calendar-week"},
        {393, "download"},        {394, "upload"},              {411, "app-button"},
        {432, "areas"},           {433, "new"},                 {434, "open"},
        {435, "save"},            {461, "device-connected"},    {462, "device-disconnected"},
        {556, "firmware"},        {408, "controller"},          {409, "drive"},
        {442, "new"},             {497, "device-connected"},    {498, "device-disconnected"},
        {500, "rdm-fixture"},     {501, "rdm-fixture"},         {502, "rdm-fixture"},
        {503, "rdm-info"},        {504, "rdm-info"},            {505, "controller"},
        {506, "controller"},      {507, "controller"},
        // the patch manager: model, folder and device items, the tab buttons
        {330, "fixture-model"},   {466, "library-folder"},      {418, "online-device"},
        {465, "tab-close"},       {464, "tab-add"},
        {440, "areas"},           {365, "scene-drag"},
        // Effect dialog toolbars, by command id, and the screen-colour picker button.
        {554, "eyedropper"},      {32844, "duration"},          {32849, "duration"},
        {32850, "duration"},      {32851, "duration"},          {32852, "duration"},
        {32854, "duration"},      {32848, "delete-key"},        {32966, "direction-left"},
        {32971, "direction-right"}, {32973, "fixture-order"},   {32993, "fixture-order"},
        {32994, "fixture-order"}, {32943, "percent"},           {32846, "light-beam"},
        {32847, "percent"},
        // Effect kinds of the effects pane: coloured when they can be dragged, grey when not.
        {334, "effect-static"},   {335, "effect-gradient"},     {337, "effect-curve"},
        {336, "effect-colormixing"}, {347, "effect-matrix"},
        {455, "effect-static-off"}, {452, "effect-gradient-off"}, {449, "effect-curve-off"},
        {448, "effect-colormixing-off"}, {453, "effect-matrix-off"},
    };
    return files;
}

// Toolbar resources: the areas list's and the scenes list's strips, the patch manager's.
const std::map<int, QList<int>>& ToolBars()
{
    // The order inside a list is the order of the buttons; the order of the toolbars means
    // nothing. Toolbar 320 has 17 entries, three of them 0, which splits its 14 commands into runs
    // of four, four, two and four.
    static const std::map<int, QList<int>> bars = {
        {311, {32784, 32785, 32786, 32790, 32789}},
        {315, {32791, 32794, 32799, 32796, 32797, 32798}},
        {391, {32837, 32838, 32839, 32840, 32842, 32843, 32979, 33000}},
        {131, {32864, 32866, 32908, 32957}},
        // The groups pane's groups and rectangles strips, the fixture-order dialog's and
        // the area editor's.
        {320, {32800, 32801, 32816, 32803, 0, 32817, 32805, 32806, 32807, 0, 32808, 32809, 0, 32811, 32812,
               32813, 32814}},
        {551, {32996, 32997, 0, 32998, 32999}},
        {542, {32977, 32978, 32981, 32986, 32975}},
        {543, {32924}},
    };
    return bars;
}

const std::map<int, const char*>& CommandIconFiles()
{
    // CommandIcon searches this table alone, so it does not find the command ids kept in
    // IconFiles, such as 32844. Every non-zero command in ToolBars has an entry here; one added to
    // a toolbar needs a line here too, or its icon is null.
    static const std::map<int, const char*> files = {
        {32784, "item-add"},    {32785, "item-delete"}, {32786, "item-rename"}, {32790, "item-up"},
        {32789, "item-down"},   {32791, "item-add"},    {32794, "item-copy"},   {32799, "item-delete"},
        {32796, "item-rename"}, {32797, "item-up"},     {32798, "item-down"},
        // The timelines pane's toolbar.
        {32837, "timeline-size"},  {32838, "timeline-stretch"}, {32839, "timeline-repeat"},
        {32840, "timeline-compress"}, {32842, "timeline-play"}, {32843, "timeline-stop"},
        {32979, "timeline-pause"}, {33000, "timeline-step"},
        {32864, "scan-devices"}, {32866, "delete-fixtures"}, {32908, "test-fixtures"}, {32957, "delete-universe"},
        {32800, "item-add"},      {32801, "item-delete"},      {32816, "item-rename"},
        {32803, "fixture-order"}, {32817, "select-all"},       {32805, "unselect-all"},
        {32806, "invert-selection"}, {32807, "half-selection"}, {32808, "zoom"},
        {32809, "lock"},          {32811, "layout-line"},      {32812, "layout-circle"},
        {32813, "layout-rectangle"}, {32814, "layout-matrix"}, {32996, "rect-add"},
        {32997, "rect-delete"},   {32998, "zoom"},             {32999, "lock"},
        {32977, "item-up"},       {32978, "item-down"},        {32981, "zoom"},
        {32986, "record"},        {32975, "stop"},             {32924, "item-delete"},
    };
    return files;
}

const std::map<int, QString>& Captions()
{
    // The numbers here are command ids and may equal a resource id without harm: 131 is a toolbar
    // in ToolBars but the caption "Download scene" in this table.
    static const std::map<int, QString> captions = {
        {129, QStringLiteral("Add fixture(s)")},  {149, QStringLiteral("Areas")},
        {131, QStringLiteral("Download scene")},  {132, QStringLiteral("Upload scene")},
        {32845, QStringLiteral("Device state")},  {150, QStringLiteral("Rdm Functions")},
        {151, QStringLiteral("Update Firmware")}, {130, QStringLiteral("Day")},
        {116, QStringLiteral("Week")},            {117, QStringLiteral("Month")},
        {118, QStringLiteral("Date picker")},
        {32784, QStringLiteral("Add")},           {32785, QStringLiteral("Delete")},
        {32786, QStringLiteral("Rename")},        {32790, QStringLiteral("Up")},
        {32789, QStringLiteral("Down")},          {32791, QStringLiteral("Add")},
        {32794, QStringLiteral("Duplicate")},     {32799, QStringLiteral("Delete")},
        {32796, QStringLiteral("Rename")},        {32797, QStringLiteral("Up")},
        {32798, QStringLiteral("Down")},
        {32837, QStringLiteral("Size")},
        {32838, QStringLiteral("Stretch all blocks till the end of the scene")},
        {32839, QStringLiteral("Repeat all blocks till the end of the scene")},
        {32840, QStringLiteral("Compress")},      {32842, QStringLiteral("Play")},
        {32843, QStringLiteral("Stop")},
        {32800, QStringLiteral("Add")},           {32801, QStringLiteral("Delete")},
        {32816, QStringLiteral("Rename")},        {32803, QStringLiteral("Fixtures order")},
        {32817, QStringLiteral("Select all")},    {32805, QStringLiteral("Unselect all")},
        {32806, QStringLiteral("Invert section")}, {32807, QStringLiteral("Half section")},
        {32808, QStringLiteral("Zoom")},          {32809, QStringLiteral("Lock")},
        {32811, QStringLiteral("Line")},          {32812, QStringLiteral("Cricle")},
        {32813, QStringLiteral("Rectangle")},     {32814, QStringLiteral("Matrix")},
        {32996, QStringLiteral("Add rectangle")}, {32997, QStringLiteral("Delete rectangle")},
        {32998, QStringLiteral("Zoom")},          {32999, QStringLiteral("Lock")},
        {32977, QStringLiteral("Move up")},       {32978, QStringLiteral("Move down")},
        {32981, QStringLiteral("Zoom")},          {32986, QStringLiteral("Record")},
        {32975, QStringLiteral("Stop")},          {32924, QStringLiteral("Remove every fixture from the area")},
    };
    return captions;
}

}  // namespace

void KitResources::Init()
{
    // The initialiser of a local static runs once, and C++ makes other threads wait for it, so
    // Init can be called freely. The explicit registration is needed because the linker can drop
    // resource code in a static library that nothing refers to, and paths under :/kit would then
    // not be found.
    static const bool done = [] {
        InitKitResources();
        return true;
    }();
    (void)done;
}

// Only builds the path and does not call Init, so code that opens the path itself must call Init
// first. Id 433 gives ":/kit/res/icons/new.svg".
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
    // An unknown id gives a null icon, which Cursor tests for. Nothing checks that a listed file
    // exists, so a new name in the table needs its SVG in the resource as well.
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QList<int> KitResources::ToolBarCommands(int resourceId)
{
    const auto it = ToolBars().find(resourceId);
    return it == ToolBars().end() ? QList<int>() : it->second;
}

QIcon KitResources::CommandIcon(int commandId)
{
    Init();
    const auto it = CommandIconFiles().find(commandId);
    if (it == CommandIconFiles().end())
        return {};
    return QIcon(QStringLiteral(":/kit/res/icons/%1.svg").arg(QLatin1String(it->second)));
}

QCursor KitResources::Cursor(int resourceId, QPoint hotSpot)
{
    const QIcon icon = Icon(resourceId);
    if (icon.isNull())
        return QCursor(Qt::ArrowCursor);
    // The hot spot counts in pixels of this 32 by 32 image. The default (-1, -1) is passed on as
    // it is, and Qt then takes the centre, here (16, 16).
    return QCursor(icon.pixmap(32, 32), hotSpot.x(), hotSpot.y());
}

QString KitResources::Caption(int commandId)
{
    const auto it = Captions().find(commandId);
    return it == Captions().end() ? QString() : it->second;
}

QString KitResources::StyleSheet()
{
    Init();
    // Read anew at each call, with no cache; the ribbon and the status bar both ask for it in
    // their constructors. When the file cannot be opened they get an empty string, which means no
    // styling and no error.
    QFile file(QStringLiteral(":/kit/res/kit.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
