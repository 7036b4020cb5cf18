#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BallastItem.h"
#include "Dali100Interface.h"
#include "EventData.h"
#include "JsonReply.h"

class IDaliListener;
class NetClient;

// The DALI gateway manager, the handle of the DALI library: the table of the 64 short
// addresses, the command table, the bus transport and the host's listeners. Every
// command runs under one recursive lock, so a reply callback or a listener may send a
// further command on the same thread.
class DaliMng {
public:
    using Handler = int (DaliMng::*)(EventData*);

    DaliMng();
    ~DaliMng();
    DaliMng(const DaliMng&) = delete;
    DaliMng& operator=(const DaliMng&) = delete;

    // "device": the USB interface; "demo": the stand-in transport; anything else: none.
    int Init(const std::string& mode);

    // Runs a command under the command lock; `not_found` is the result for a name that is
    // not in the table.
    int Magic(const std::string& command, EventData* request, int not_found);

    void AddListener(IDaliListener* listener);
    void RemoveListener(IDaliListener* listener);
    // Calls every listener in order; one that throws ends this event's delivery.
    void NotifyListeners(const std::string& event, const std::string& json);

    std::recursive_mutex& CommandLock() { return lock_; }
    const std::map<std::string, Handler>& Commands() const { return commands_; }
    Dali100Interface* Transport() const { return transport_.get(); }
    const std::string& Serial() const { return serial_; }
    // The cloud relay client, made by Init; null before.
    NetClient* Relay() const { return relay_.get(); }

    // The table entry of short address a (0..63), null otherwise.
    dali::BallastItem* GetBallast(int a);

    // Frames. SendFrame pauses 25 ms after the frame; QueryFrame sets answer and status
    // to 0 and asks. Both do nothing without a transport.
    void SendFrame(uint8_t address, uint8_t data);
    void QueryFrame(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status);

    // Request readers: a member of the wrong type counts as missing; array elements that
    // are not ints are skipped. A null request has no members.
    static bool ReadKey(EventData* request, const char* key, int& out);
    static int KeyOr0(EventData* request, const char* key);
    static std::vector<int> ReadArray(EventData* request, const char* key);
    static bool ReadText(EventData* request, const char* key, std::string& out);
    // Sends one reply to the request's callback (none for a null request or no callback).
    static void Reply(EventData* request, JsonReply& reply) { reply.SendTo(request); }

    // Handler of a command whose family is not available yet: 1.
    int NotBuilt(EventData* ed);

    // Command handlers.
    // transport and raw frames
    int OnConnect(EventData* ed);
    int OnDisconnect(EventData* ed);
    int OnHasConnected(EventData* ed);
    int OnWriteToDali(EventData* ed);
    int OnWriteToDaliReturnResponse(EventData* ed);
    int OnQueryBallastVersion(EventData* ed);
    // commissioning
    int OnDetectAddr(EventData* ed);
    int OnInitAssignAddr(EventData* ed);
    int OnExtendAssignAddr(EventData* ed);
    int OnRepeatAssignAddr(EventData* ed);
    int OnClearAddr(EventData* ed);
    int OnChangeAddr(EventData* ed);
    int OnDeleteAddr(EventData* ed);
    int OnScanDevice(EventData* ed);
    int OnHasDetected(EventData* ed);
    int OnChangeBallastAddr(EventData* ed);
    int OnClearBallastAddr(EventData* ed);
    // ballast table, groups and scenes
    int OnGetAllOnlineBallasts(EventData* ed);
    int OnGetAllOnlineGroups(EventData* ed);
    int OnReadGroupInfo(EventData* ed);
    int OnReadBallastInfo(EventData* ed);
    int OnWriteBallastInfo(EventData* ed);
    int OnWriteGroupInfo(EventData* ed);
    int OnRead(EventData* ed);
    int OnWrite(EventData* ed);
    int OnLoadFromFile(EventData* ed);
    int OnSaveToFile(EventData* ed);
    int OnQueryBallastByScene(EventData* ed);
    int OnQueryGroupByScene(EventData* ed);
    int OnGetBallastInfo(EventData* ed);
    int OnQueryBallastByGroup(EventData* ed);
    int OnAddBallastToGroup(EventData* ed);
    int OnRemoveBallastFromGroup(EventData* ed);
    int OnQueryAllBallast(EventData* ed);
    int OnWriteBallastSenceInfo(EventData* ed);
    int OnSetBallastSenceInfo(EventData* ed);
    int OnGetBallastSenceInfo(EventData* ed);
    int OnDebugAdd10Ballasts(EventData* ed);
    // relay client
    int OnNetActive(EventData* ed);
    // colour temperature
    int OnSetTempColorTemp(EventData* ed);
    int OnQuerySceneBallastColorTemp(EventData* ed);
    int OnQueryBallastColorTempLimits(EventData* ed);
    int OnWriteBallasetColorTempLimits(EventData* ed);
    int OnWriteBallasetColorTempToScene(EventData* ed);
    int OnQueryBallasetTypes(EventData* ed);

    // Set by "DetectAddr", cleared by every address search and "ClearAddr".
    bool detected = false;

private:
    void InitCommands();

    std::list<IDaliListener*> listeners_;
    std::array<dali::BallastItem, 64> ballasts_{};
    std::map<std::string, Handler> commands_;
    std::unique_ptr<Dali100Interface> transport_;
    std::unique_ptr<NetClient> relay_;
    std::string serial_;
    std::recursive_mutex lock_;
};
