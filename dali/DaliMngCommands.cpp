/*
 * Registers the request vocabulary of DaliMng by pairing each command name with the member
 * function that serves it and the request members that go with it. One static table holds these
 * rows, and a single loop spreads them over two containers of the object, commands_ for handlers
 * and keys_ for members, both filed under the same name. Nothing is sent on the bus here. The
 * handlers do their own reading and range checks once they are called.
 */
#include "DaliMng.h"

// The command table: every name the library answers, matched exactly, with the members
// its request may hold.
void DaliMng::InitCommands() {
    struct Entry {
        // Part of the interface to callers: a respelled name, even one that looks like a typo, no
        // longer matches the requests they send.
        const char* name;
        // A pointer to member, not bound to an object, so one table can serve every DaliMng
        // instance.
        Handler handler;
        // These names have to agree with what the handler passes to ReadKey. Being listed does not
        // make a member valid: OnSetTempColorTemp still returns kFail when color_temp is absent or
        // outside 0 to 0xFFFF.
        std::vector<Key> keys;
    };
    // Built on the first call and kept for the life of the program. Rows with the same members are
    // not aliases: ChangeAddr and ChangeBallastAddr both take old_addr and new_addr, yet without a
    // transport the first returns kFail and the second kNoTransport.
    static const Entry kTable[] = {
        {"Connect", &DaliMng::OnConnect, {}},
        {"Disconnect", &DaliMng::OnDisconnect, {}},
        {"DetectAddr", &DaliMng::OnDetectAddr, {}},
        {"InitAssignAddr", &DaliMng::OnInitAssignAddr, {}},
        {"ExtendAssignAddr", &DaliMng::OnExtendAssignAddr, {}},
        {"RepeatAssignAddr", &DaliMng::OnRepeatAssignAddr, {}},
        {"ClearAddr", &DaliMng::OnClearAddr, {}},
        {"ChangeAddr", &DaliMng::OnChangeAddr,
         {{"old_addr", KeyKind::kInt}, {"new_addr", KeyKind::kInt}}},
        {"DeleteAddr", &DaliMng::OnDeleteAddr, {{"addr", KeyKind::kInt}}},
        {"ScanDevice", &DaliMng::OnScanDevice, {}},
        {"GetAllOnlineBallasts", &DaliMng::OnGetAllOnlineBallasts, {}},
        {"GetAllOnlineGroups", &DaliMng::OnGetAllOnlineGroups, {}},
        {"ReadGroupInfo", &DaliMng::OnReadGroupInfo, {}},
        {"ReadBallastInfo", &DaliMng::OnReadBallastInfo, {{"addr", KeyKind::kInt}}},
        {"WriteBallastInfo", &DaliMng::OnWriteBallastInfo,
         {{"addr", KeyKind::kInt}, {"groups", KeyKind::kIntList}}},
        {"WriteGroupInfo", &DaliMng::OnWriteGroupInfo, {}},
        {"Read", &DaliMng::OnRead, {}},
        {"Write", &DaliMng::OnWrite, {}},
        {"HasConnected", &DaliMng::OnHasConnected, {}},
        {"HasDetected", &DaliMng::OnHasDetected, {}},
        {"LoadFromFile", &DaliMng::OnLoadFromFile, {{"path", KeyKind::kFileName}}},
        {"SaveToFile", &DaliMng::OnSaveToFile, {{"path", KeyKind::kFileName}}},
        {"WriteToDali", &DaliMng::OnWriteToDali,
         {{"dali_address", KeyKind::kInt}, {"dali_command", KeyKind::kInt}}},
        {"WriteToDaliReturnResponse", &DaliMng::OnWriteToDaliReturnResponse,
         {{"dali_address", KeyKind::kInt}, {"dali_command", KeyKind::kInt}}},
        {"ChangeBallastAddr", &DaliMng::OnChangeBallastAddr,
         {{"old_addr", KeyKind::kInt}, {"new_addr", KeyKind::kInt}}},
        {"ClearBallastAddr", &DaliMng::OnClearBallastAddr, {{"addr", KeyKind::kInt}}},
        {"QueryBallastVersion", &DaliMng::OnQueryBallastVersion, {{"addr", KeyKind::kInt}}},
        {"QueryBallastByScene", &DaliMng::OnQueryBallastByScene, {{"scene_addr", KeyKind::kInt}}},
        {"QueryGroupByScene", &DaliMng::OnQueryGroupByScene, {{"scene_addr", KeyKind::kInt}}},
        {"GetBallastInfo", &DaliMng::OnGetBallastInfo, {{"addr", KeyKind::kInt}}},
        {"QueryBallastByGroup", &DaliMng::OnQueryBallastByGroup,
         {{"group_addr", KeyKind::kInt}, {"belong_sign", KeyKind::kInt}}},
        {"AddBallastToGroup", &DaliMng::OnAddBallastToGroup,
         {{"group_addr", KeyKind::kInt}, {"addrs", KeyKind::kIntList}}},
        {"RemoveBallastFromGroup", &DaliMng::OnRemoveBallastFromGroup,
         {{"group_addr", KeyKind::kInt}, {"addrs", KeyKind::kIntList}}},
        {"QueryAllBallast", &DaliMng::OnQueryAllBallast, {}},
        {"WriteBallastSenceInfo", &DaliMng::OnWriteBallastSenceInfo,
         {{"addr", KeyKind::kInt}, {"scenes", KeyKind::kIntList}}},
        {"SetBallastSenceInfo", &DaliMng::OnSetBallastSenceInfo,
         {{"addr", KeyKind::kInt}, {"scenes", KeyKind::kIntList},
          {"scenes_color_temp", KeyKind::kIntList}, {"scenes_type", KeyKind::kIntList}}},
        {"GetBallastSenceInfo", &DaliMng::OnGetBallastSenceInfo, {{"addr", KeyKind::kInt}}},
        {"DebugAdd10Ballasts", &DaliMng::OnDebugAdd10Ballasts, {}},
        {"NetActive", &DaliMng::OnNetActive, {}},
        {"SetTempColorTemp", &DaliMng::OnSetTempColorTemp,
         {{"dali_address", KeyKind::kInt}, {"color_temp", KeyKind::kInt}}},
        {"QuerySceneBallastColorTemp", &DaliMng::OnQuerySceneBallastColorTemp,
         {{"dali_address", KeyKind::kInt}, {"scene_id", KeyKind::kInt}}},
        {"QueryBallastColorTempLimits", &DaliMng::OnQueryBallastColorTempLimits,
         {{"dali_address", KeyKind::kInt}}},
        {"WriteBallasetColorTempLimits", &DaliMng::OnWriteBallasetColorTempLimits,
         {{"dali_address", KeyKind::kInt}, {"high", KeyKind::kInt}, {"low", KeyKind::kInt}}},
        {"WriteBallasetColorTempToScene", &DaliMng::OnWriteBallasetColorTempToScene,
         {{"dali_address", KeyKind::kInt}, {"scene_id", KeyKind::kInt},
          {"color_temp", KeyKind::kInt}}},
        {"QueryBallasetTypes", &DaliMng::OnQueryBallasetTypes, {{"dali_address", KeyKind::kInt}}},
    };
    // SetTempColorTemp, for example, leaves its handler in commands_ and two kInt keys,
    // dali_address and color_temp, in keys_.
    for (const Entry& e : kTable) {
        commands_.emplace(e.name, e.handler);
        // Stored even when the list is empty, as for Connect, so a command without members still
        // has its entry. The row is const, so the list is copied and the table stays whole for the
        // next instance.
        keys_.emplace(e.name, e.keys);
    }
}
