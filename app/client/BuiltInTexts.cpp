/*
 * Supplies the English fallback for the texts of the client's controls. One constant table maps a
 * text key to a literal; a lookup by key and a listing of the keys both read it. GetControlText
 * joins the table with the loaded language: GetText is asked first, and the table answers when
 * that gives an empty text. The table does not change once it is built, so these functions need no
 * order of calls, and the pointers handed out stay good for the life of the program.
 */
#include "client/LanguageTexts.h"

#include <map>

namespace {

// The English texts of the controls' names, captions and tooltips, which they carry before
// a language applies and whenever the language file lacks the key.
const std::map<std::string, const char*>& BuiltInTable()
{
    // Built on the first call and then kept, so code that runs during static initialisation can
    // already ask for a text; the language makes the build happen once even when two threads race
    // for it. A map keeps the first of two entries with the same key and drops the later one
    // silently, so a line added here needs a key the table does not hold yet. Keys are compared
    // byte for byte: one altered here alone, in case or in spelling, no longer answers to the code
    // that asks for it.
    static const std::map<std::string, const char*> table = {
        // areas pane
        {"ID_AREA", "Areas"},
        {"ID_AREA_COLUMNS01", "Name"},
        {"ID_AREA_COLUMNS02", "Address"},
        {"ID_AREA_COLUMNS03", "Id"},
        {"ID_AREA_COLUMNS04", "Fade"},
        {"ID_AREA_COLUMNS05", "Dimmer"},
        {"ID_ADDAREA", "Add"},
        {"ID_DELETEAREA", "Delete"},
        {"ID_RENAMEAREA", "Rename"},
        {"ID_PREAREA", "Move up"},
        {"ID_NEXTAREA", "Move down"},
        // scenes pane
        {"ID_SCENE", "Scenes"},
        {"ID_COPYSCENES", "Duplicate"},
        {"ID_SCENES_COLUMNS00", "Index"},
        {"ID_SCENES_COLUMNS01", "Name"},
        {"ID_SCENES_COLUMNS02", "Duration"},
        {"ID_SCENES_COLUMNS03", "Always loop"},
        {"ID_SCENES_COLUMNS04", "Next"},
        {"ID_SCENES_COLUMNS05", "Stop"},
        {"ID_SCENES_COLUMNS06", "Port"},
        {"ID_SCENES_LOOP_ALWAYS", "Always loop"},
        {"ID_SCENES_LOOPS", "%1 Loops"},
        {"ID_SCENES_PORT_DEFAULT", "Default"},
        {"ID_SCENES_PORT", "Port:%1"},
        // groups pane
        {"ID_GROUP", "Groups"},
        {"ID_GROUPS_TAB01", "Fixtures"},
        {"ID_GROUPS_TAB02", "Rectangles"},
        {"ACC_FIXTURE_GRID", "Fixture grid"},
        {"ID_GROUPS_FIXTURES_ADD", "Add a group of the selected fixtures"},
        {"ID_GROUPS_FIXTURES_DELETE", "Delete group"},
        {"ID_GROUPS_FIXTURES_RENAME", "Rename group"},
        {"ID_GROUPS_FIXTURES_ORDER", "Fixtures order"},
        {"ID_GROUPS_FIXTURES_SELECTALL", "Select all"},
        {"ID_GROUPS_FIXTURES_UNSELECTALL", "Unselect all"},
        {"ID_GROUPS_FIXTURES_INVERTSELECT", "Invert selection"},
        {"ID_GROUPS_FIXTURES_HALFSELECT", "Half selection"},
        {"ID_GROUPS_FIXTURES_ZOOM", "Zoom"},
        {"ID_GROUPS_FIXTURES_LOCK", "Lock"},
        {"ID_GROUPS_FIXTURES_LINE", "Line"},
        {"ID_GROUPS_FIXTURES_CIRCLE", "Circle"},
        {"ID_GROUPS_FIXTURES_RECTANGE", "Rectangle"},
        {"ID_GROUPS_FIXTURES_MATRIX", "Matrix"},
        {"ID_GROUPS_RECT_ADD", "Add rectangle"},
        {"ID_GROUPS_RECT_DEL", "Delete rectangle"},
        // effects pane
        {"ID_EFFECT_TAB01", "Effects"},
        {"ID_EFFECT_TAB02", "Matrix Effects"},
        {"ID_EFFECT_STATIC", "Static"},
        {"ID_EFFECT_GRADIENT", "Gradient"},
        {"ID_EFFECT_CURVE", "Curve"},
        {"ID_EFFECT_COLORMIXING", "Color Mixing"},
        {"ID_EFFECT_MATRIX", "Matrix"},
        // timelines pane
        {"ID_TIMELINE", "Timelines"},
        {"ACC_TIMELINE", "Timeline"},
        {"ACC_TIMELINE_ZOOM", "Timeline zoom"},
        {"ID_TIMELINE_BAR01", "Size"},
        {"ID_TIMELINE_BAR02", "Stretch all blocks till the end of the scene"},
        {"ID_TIMELINE_BAR03", "Repeat all blocks till the end of the scene"},
        {"ID_TIMELINE_BAR04", "Compress"},
        {"ID_TIMELINE_BAR06", "Play"},
        {"ID_TIMELINE_BAR07", "Stop"},
        {"ID_TIMELINE_BAR08", "Pause"},
        {"ID_TIMELINE_BAR09", "Next frame"},
        // dialogs
        {"IDC_OK", "OK"},
        {"IDC_CANCEL", "Cancel"},
        {"ID_DEVICE_CONNECTED", "Device connected"},
        {"ID_DEVICE_DISCONNECTED", "Device disconnected"},
        {"ID_DEVICE_NOT_ANSWERING", "Controller does not answer"},
        {"ID_DEVICE_NAME", "Controller: %1"},
        {"ID_DEVICE_NAME_NONE", "No controller chosen"},
        {"ID_STATUS_READY", "Ready"},
        {"ID_STATUS_SAVED", "Saved"},
        {"ID_STATUS_UDP_PORT_TAKEN", "%1 - UDP port %2 is taken by another program; speaking from port %3"},
        {"ID_DOWNLOAD_SENDS_TO", "Download to the controller %1"},
        {"ID_DOWNLOAD_NO_CONTROLLER", "No controller chosen: a download to a controller reaches none"},
        {"ID_CONNECT_SEARCHING", "Searching..."},
        {"ID_CONNECT_NONE_FOUND", "None found"},
        {"ID_CONNECT_STILL_FILLING",
         "The list of controllers is still filling: wait until it shows the controller to use, then press OK"},
        {"ID_CONNECT_LIST_CHANGED",
         "The list filled in while OK was pressed: check the controller it shows and press OK again"},
        {"ID_FIXTRUES_ROW", "Rows"},
        {"ID_FIXTRUES_COL", "Columns"},
        {"ID_EDITAREAFIXTURE", "Areas"},
        {"IDC_STATICNUMBER", "Number of fixtures"},
        {"ID_DOWNLOAD_SCENE_DATA", "Scene Data"},
        {"ID_DOWNLOAD_TIME_TRIGGER_DATA", "Time Trigger Data"},
        {"ID_DOWNLOAD_PROJECT_DATA", "Project Data"},
        {"ID_DOWNLOAD_PORT_TRIGGER", "Port Trigger"},
        {"ID_DOWNLOAD_SCENE_JUMP_INFO", "Scene Jump Info"},
        {"ID_DOWNLOAD_TO_DIR", "Download to dir"},
        // time-trigger dialog
        {"ID_TRIGGER_TITLE", "Trigger"},
        {"ID_TRIGGER_ONCE", "Once"},
        {"ID_TRIGGER_DAILY", "Daily"},
        {"ID_TRIGGER_WEEKLY", "Weekly"},
        {"ID_TRIGGER_TIME", "Time:"},
        {"ID_TRIGGER_TIME_REFUSED", "%1 fits no time here: hours run from 00 to 23, minutes from 00 to 59"},
        {"ID_TRIGGER_MONDAY", "Mon."},
        {"ID_TRIGGER_TUESDAY", "Tues."},
        {"ID_TRIGGER_WEDNESDAY", "Wed."},
        {"ID_TRIGGER_THURSDAY", "Thur."},
        {"ID_TRIGGER_FRIDAY", "Fri."},
        {"ID_TRIGGER_SATURDAY", "Sat."},
        {"ID_TRIGGER_SUNDAY", "Sun."},
        // effect dialogs
        {"ID_LEFT", "Direction left"},
        {"ID_RIGHT", "Direction right"},
        {"ID_GRADIENT_DELETE", "Delete"},
        {"ID_STATIC_PERCENT", "Percent"},
        {"ID_STATIC_BEAM_ON", "Light beam on"},
        {"ID_CURVE_TYPE1", "Constant Level"},
        {"ID_CURVE_TYPE2", "Sinus"},
        {"ID_CURVE_TYPE3", "Sinus 3"},
        {"ID_CURVE_TYPE4", "Triangle"},
        {"ID_CURVE_TYPE5", "Square"},
        {"ID_CURVE_TYPE6", "Simple Pulse"},
        {"ID_CURVE_TYPE7", "Breath"},
        {"ID_CURVE_TYPE8", "DoublePulse"},
        // a download's lines about a drive
        {"ID_DRIVE_CLEARED",
         "Cleared what an interrupted download had left: the drive keeps its previous show"},
        {"ID_DRIVE_FINISHED",
         "Put in place the show an interrupted download had written"},
        {"ID_DRIVE_UNTRUSTED",
         "The drive held a download journal it does not trust: it was not followed, the files it names are untouched"},
        {"ID_DRIVE_STAGED_OTHER",
         "The drive's staging folder holds %1, which is no plain file: the download journal was not followed, the drive's show files are untouched"},
        {"ID_DRIVE_DAMAGED",
         "The files an interrupted download had written are damaged: they were cleared, the drive keeps its previous show"},
        {"ID_DRIVE_MIXED",
         "The files an interrupted download had written are damaged: the drive may hold parts of two shows, a new download to it writes a whole one"},
        {"ID_DRIVE_BLOCKED",
         "a folder named %1 on the drive has a name downloads keep for their own files: nothing was written, the drive keeps its show; rename or remove that folder"},
        {"ID_DRIVE_BLOCKED_SHOW_FILE",
         "%1 on the drive is no plain file, and a download keeps that name for a show file: nothing was written, the drive keeps its show; rename or remove it"},
        {"ID_DRIVE_REMOVED_LOOK",
         "The drive was removed while it was looked at"},
        {"ID_DRIVE_FAILED",
         "The drive cannot be written"},
        {"ID_DRIVE_REMOVED",
         "the drive was removed before anything of the new show was put in place"},
        {"ID_DRIVE_REMOVED_KEPT",
         "the drive was removed before anything of the new show was put in place: it holds its previous show"},
        {"ID_DRIVE_REMOVED_JOURNAL",
         "the drive was removed once the new show was written to it: it holds the new show's files beside the previous show's, and the download dialog or the next download to it puts the new show in place"},
        {"ID_DRIVE_REMOVED_MOVES",
         "the drive was removed while the new show was put in place: it may hold parts of the new show and of the previous one, and the download dialog or the next download to it puts the whole new show in place"},
        {"ID_DRIVE_NO_ENTRIES",
         "the new show needs %1 more files on the drive beside the previous one, its file system has room for %2: the drive keeps its previous show"},
        {"ID_DRIVE_NO_ENTRIES_LEFT",
         "the drive's file system has no room for more files, though it may have free space: the drive keeps its previous show"},
        // a device task's lines about a controller
        {"ID_CONTROLLER_TWO_SHOWS",
         "the controller may hold parts of two shows, the new one and the previous one: the next whole download puts the new show in place"},
        {"ID_CONTROLLER_UNPROVED",
         "the file was sent, but the controller did not give it back as it was sent: it may lack part of the new show; download again"},
        {"ID_TABLE_NOT_READ_BACK",
         "not read back: the controller gives no copy of this table back; only its acknowledgements tell that it was stored whole"},
        {"ID_DOWNLOAD_FINISHED_NOT_READ_BACK",
         "Download has finished, but not all of it was read back: the tables marked \"not read back\" stand on the controller's acknowledgements alone"},
        {"ID_TASK_STOP_WAIT",
         "Stopping: waiting for the controller to confirm the file it was sent"},
        {"ID_UPLOAD_NO_FOLDER",
         "the folder %1 does not exist: nothing was uploaded; choose another folder"},
    };
    // A reference to the one table, not a copy: the iterators that BuiltInText compares come from
    // two calls and must belong to the same map.
    return table;
}

}  // namespace

// Looks in the table alone, whatever language is in use. The result points at a string literal, so
// a caller does not free it and may keep it. A key without an entry, the empty one included, gives
// a null pointer and not an empty text, which has to be tested before use: "ID_AREA" gives
// "Areas", while "id_area" gives null.
const char* LanguageTexts::BuiltInText(const std::string& key)
{
    // A search with find leaves the table as it is on a miss; the subscript operator would have to
    // insert the key and does not work on a const map.
    const auto it = BuiltInTable().find(key);
    return it != BuiltInTable().end() ? it->second : nullptr;
}

// Lists the table's keys, each once, as a copy the caller may change. They come in the map's byte
// order, not in the order of the panes above: "ACC_TIMELINE" stands before "IDC_OK", and that
// before "ID_AREA", because the letter C sorts before the underscore.
std::vector<std::string> LanguageTexts::BuiltInKeys()
{
    std::vector<std::string> keys;
    for (const auto& [key, text] : BuiltInTable())
        keys.push_back(key);
    return keys;
}

// Gives the text to show for a key, in the applied language where it has one and in English
// otherwise. Markers such as %1 come back unfilled, so the caller puts the values in. A
// translation has to keep the same markers as the English line: DriveShow::Describe, for one,
// passes a single value with "ID_DRIVE_STAGED_OTHER", whose text holds a single %1. The markers
// are numbered, so a translation may place them in another order.
QString LanguageTexts::GetControlText(const std::string& key) const
{
    // An empty answer counts as no answer: a text that comes back empty from the language is shown
    // in English and does not leave a control blank.
    const QString text = GetText(key);
    if (!text.isEmpty())
        return text;
    const char* builtIn = BuiltInText(key);
    // The literals are read as UTF-8, so a character outside ASCII in the table must be stored in
    // that encoding. A key that neither source knows gives a null QString, for which isEmpty is
    // true as well; the key's own name is not shown in its place.
    return builtIn ? QString::fromUtf8(builtIn) : QString();
}
