#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BallastItem.h"
#include "Dali100Interface.h"
#include "DaliFrame.h"
#include "EventData.h"
#include "JsonReply.h"

class IDaliListener;
class NetClient;

// Thrown when the interface refuses a frame or a read fails (it was pulled): the command
// ends there with kNoTransport, and nothing read so far is taken into the table.
struct DaliBusLost {};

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
    // not in the table, 1 for a request that does not fit the command (RequestFits), 3 when
    // the interface fails on the way.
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
    // to 0 and asks. Both do nothing without a transport and throw DaliBusLost when the
    // interface fails. A frame the table says acts only right after ENABLE DEVICE TYPE gets
    // one first (colour control, the only device type whose commands the library sends),
    // with the frame's pause after it (`enable_pause_ms` for QueryFrame), unless the frame
    // before was that or the same command (the second of a command sent twice). A report
    // read while an earlier query's may still come (of any status) is taken only after
    // ProveInStep, from the query asked again (no answer when the frame is no question that
    // may be asked again, or when no gear echoes and it was an answer). Inside a sequence
    // (below) the report counts as none instead, and the sequence as doubtful.
    void SendFrame(uint8_t address, uint8_t data);
    void QueryFrame(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status,
                    int enable_pause_ms = dali::frame::kFramePauseMs);
    void FlushInput();
    // Answers dropped so far: late (also those read while the link was proved in step), or
    // heard while an earlier one was owed and not proved.
    // A read during which it grew may have missed gear or items.
    int Doubts() const;
    // Loads DTR2 of every gear with a fresh token and asks for it, reading every report until
    // the token's: then every earlier report has been read or dropped. Gear colliding on it
    // prove it as well when asked again cannot part them. `address`: the query in doubt;
    // `heard`: its report's answer (the token differs from it). Never inside a
    // sequence.
    bool ProveInStep(uint8_t address, uint8_t heard);
    // The raw commands' query: the interface's report for exactly this frame, sent once.
    // A report waiting from before is dropped first, without a frame on the bus.
    void RawQuery(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status);
    // Proves the link in step when an answer may still be owed; nothing otherwise, and
    // nothing inside a sequence.
    void Settle();

    // The frame table tells which frames of the library's make a sequence that nothing of
    // its own may enter (DTR loads, their read-backs and the store that uses them, ENABLE
    // DEVICE TYPE and its command): inside one, QueryFrame proves nothing and asks nothing
    // again, and Settle does nothing; a report in doubt read there counts as none, and the
    // sequence as doubtful.
    // What a procedure watches over its frames: whether a report read inside a sequence
    // since it began was in doubt (then nothing read or stored there can be trusted).
    class SequenceWatch {
    public:
        explicit SequenceWatch(const DaliMng& mng) : mng_(mng), doubts_at_start_(mng.sequence_doubts_) {}
        bool Doubtful() const { return mng_.sequence_doubts_ != doubts_at_start_; }

    private:
        const DaliMng& mng_;
        int doubts_at_start_;
    };

    // What a read-back shows of a store. kProved: held, shown by what no corrupted answer
    // can fake (a presence and a silence proved by a token): it needs no second read-back.
    enum class Check { kHeld, kNotHeld, kUnknown, kProved };
    // The one confirming procedure for a store into gear. `store` sends the store's frames
    // (its DTR loads, read back, and the command) and gives false when it sent no command
    // (a DTR not held); `check` reads back every value the store may have touched. The link
    // is proved in step before each. A store goes out again only when two read-backs show
    // it not taken (at most kStoreTries sends); a read-back that tells nothing is read
    // again (kCheckReads reads a send). True once two read-backs show the gear holding
    // what was sent.
    bool Confirm(const std::function<bool()>& store, const std::function<Check()>& check);
    // A value to be stored or trusted: `read` (kOk with the value, kCollision, kFail) is run,
    // the link proved in step before each, until two runs in a row agree (at most
    // kAgreeReads); a run giving a negative outcome (it could tell nothing) agrees with none.
    // kOk with `value`, kCollision, kFail (nothing answered, twice), or -1: no two runs agreed.
    int ReadAgreed(const std::function<int(int&)>& read, int& value);

    // What a command's request may hold: each member's name and kind.
    enum class KeyKind { kInt, kIntList, kFileName };
    struct Key {
        const char* name;
        KeyKind kind;
    };
    // Whether the request may run: blank or a JSON object whose members are all among
    // `keys`, each of its kind (an int fits 32 bits; a list holds only such ints; a file
    // name is a UTF-8 text without a NUL). A null request has no members.
    static bool RequestFits(EventData* request, const std::vector<Key>& keys);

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

    // Set by "DetectAddr", cleared by every address search, "ClearAddr" and a loaded
    // ballast-table file.
    bool detected = false;

    // --- commissioning, ballast table, groups, scenes, colour temperature ---
    // Presence query of short address a (once where no gear were heard, asked again while
    // silent where they were); sets its online flag. When an answer came late
    // meanwhile, a and the addresses found silent before it since the line was last in step
    // are asked again. 1 without a transport or for an address outside 0..63.
    int CheckPresence(int a);
    // CheckPresence for a command on the gear at a: whether it answers, silence proved (an
    // answer still on its way is waited for) before the entry counts as offline.
    bool PresentAt(int a);
    // COMPARE: whether any gear in initialisation answered.
    bool Compare();
    // Lowest short address whose entry is not online; -1 when all are.
    int FindFreeAddress();
    // Random-address search with the INITIALISE data byte; progress replies to `request`.
    // keep_own: a gear found keeps the short address it holds unless a gear found before
    // it in this search kept that one; otherwise addresses are handed out from the lowest.
    // A gear is withdrawn once QUERY SHORT ADDRESS answers the address programmed (a few
    // PROGRAMs at most); afterwards every gear found draws anew until each address given
    // showed one gear alone on a draw with a fresh random address (ConfirmOneGearEach); where
    // it does not, the gear there are searched among themselves and draw again. Gear sharing a
    // random address draw new ones (a few times at most) and are met again; a gear met again
    // after its WITHDRAW is withdrawn again. Gear without a short address that still answer
    // COMPARE afterwards are searched for again. Ends with TERMINATE, sent again while gear
    // answer after it (Terminate). Where every gear took part (data 0x00), each address the
    // search did not give is asked once: a gear there was not met. An address where gear were
    // heard (HeardAt) is given to another gear only once its own was met there and shown taking
    // another (or, for an address a move or a PROGRAM could not show, met where it was before);
    // where every gear took part, one heard and not met makes the search give 1, naming those
    // addresses in {"unmet_addrs"}, and they stay heard (the gear may be switched off): the
    // search again, with the gear powered, or "DeleteAddr" at an address whose luminaire was
    // taken off the line, is the way out. Before its RANDOMISE the search asks the gear of
    // pending_randoms_ where they are (MetByRandom); each pass of its check parts its own gear
    // from one switched on at an address it gave (PartForeign). 1 when the search stopped
    // early or left gear as they were (sharing a random or a short address, not taking
    // theirs, finding none free, never reached, not met, still initialised, or whether gear
    // are left in the search stayed in doubt), or when answers came late meanwhile; the reply
    // {"left_random_addrs"} then names the random addresses they hold.
    int AssignAddresses(uint8_t data, EventData* request, bool keep_own);
    // Visit table entries in address order; the visitor returns true to stop.
    void ForEachBallast(const std::function<bool(int, dali::BallastItem*)>& fn);
    void ForEachOnlineBallast(const std::function<bool(int, dali::BallastItem*)>& fn);
    // One gear's groups and scenes between the table and the bus (1 without a transport
    // or for an address outside 0..63). A read gives kCollision when it left items unknown:
    // gear at the address answered differently (those items are marked as clashing) or did
    // not answer; unknown items keep the values the table held. A write stores only known
    // items: groups that a read (once where all were read or shown held before, until two
    // reads agree otherwise) shows differing, and scenes the host or a file set; an item
    // shown held becomes read. Values it could not show held (the gear silent, a scene of
    // colour gear whose colour could not be read) keep their place in the table, still to be
    // written: kFail. kCollision (WriteVerdict) only where gear at the address disagree.
    int ReadGroups(int a);
    int WriteGroups(int a);
    int ReadSceneLevels(int a);
    // With `check_read`, a scene read before (or stored and shown held) is read once first:
    // raw frames or another program may have changed it since; one the gear no longer holds
    // is stored again.
    int WriteSceneLevels(int a, bool check_read = false);
    int ReadSceneColorTemps(int a);
    // What a write learnt of one gear's colour: ColourGear(a) and its present colour
    // temperature (-2: not asked yet; -1: not told).
    struct GearColour {
        int kind = -2;
        int actual = -2;
    };
    // Stores the level of a scene set by the host or a file. Colour gear keep the scene's
    // colour: the table's, or the one read from the gear first when the table does not know
    // it (kept beside the scene, which stays level only); a scene the gear is not in takes
    // the gear's present colour with its level (its colour is not read). A colour the gear
    // clamps is stored clamped and named in clamped_. kFail when it
    // stored nothing because that colour could not be read, or the gear never showed it held
    // what was sent.
    int StoreSceneLevel(int a, int n, dali::SceneItem& scene, GearColour& gear);
    // Colours of record scenes the gear of the last write holds clamped to its limits:
    // (address, scene, the record's colour, the gear's).
    struct Clamp {
        int a, n, set, held;
    };
    std::vector<Clamp> clamped_;
    // The write's clamps named in the reply {"clamped": [{"addr", "scene", "set", "held"}]}:
    // kClamped where the write was otherwise whole, `result` else.
    int ReplyClamped(EventData* request, int result);
    // Values a write left on gear that answers (it did not show them held): a scene (group
    // -1) or a group (scene -1) of gear a, or its colour limits (both -1).
    struct Unheld {
        int a, scene, group;
    };
    std::vector<Unheld> unheld_;
    // After a write that left values on gear a (kFail): where the gear answers, each value the
    // entry still owes it (its scenes, its groups, as asked, and scenes it did not tell) goes
    // to unheld_ and kUnheld; kFail
    // where nothing answers (or it owes none).
    int SortLeft(int a, int written, bool scenes, bool groups);
    // Scenes (bit n) held before whose level gear a did not tell the last write of its scenes:
    // where it answers, SortLeft names them too.
    std::array<uint16_t, 64> untold_{};
    // A one-gear write's reply: {"left_addrs": [a]} for kFail, {"collision_addrs": [a]} for
    // kCollision, then ReplyShortfall.
    int ReplyLeft(EventData* request, int a, int result);
    // The write's unheld values named in the reply {"unheld": [{"addr", "scene"|"group"|"limits"}]},
    // then its clamps (ReplyClamped). 2, then 1, then kUnheld, then kClamped.
    int ReplyShortfall(EventData* request, int result);
    // Counts the installer's settings: entry a was set now (its set_at).
    uint64_t set_count_ = 0;
    void Stamp(int a);
    // Whether gear a holds scene n as the table has it: its level, and its colour where the
    // table has one and the gear is colour gear. One clean answer tells (a silence is asked
    // again); kUnknown when gear disagree or nothing answers.
    Check SceneHeld(int a, int n, const dali::SceneItem& scene, GearColour& gear);
    // Groups, scene levels and colour temperatures of online gear a read into its entry,
    // whole or not at all. kCollision when some were left unknown (gear at a disagreed on
    // them or stopped answering); read whole, the entry owes its gear nothing (`unwritten`).
    int ReadEntry(int a, bool groups_first);
    // Groups and scene levels of entry a written to the gear; its `unwritten` mark set when
    // values were left (kFail), or items the gear disagreed on (kCollision), cleared otherwise.
    int WriteEntry(int a, bool scenes_first);
    // A write's outcome at a: kCollision when it left clashing items alone, or left values
    // unwritten while answers at a collided since `clashes_before` (ClashesAt); kFail when it
    // left values unwritten; kOk otherwise.
    int WriteVerdict(int a, bool clash_items, bool left, int clashes_before) const;
    // Questions to short address a so far whose answers collided: gear there disagree.
    int ClashesAt(int a) const { return clashes_[static_cast<size_t>(a)]; }
    // The gear that held short address `from` (-1: none) now holds `to`: entry `to` takes
    // what the table knew of the scenes and groups of `from`; when the gear held no address,
    // only what the host or a file set for `to` stays known. Entry `from` stays: another
    // gear may still hold it. Nothing for `to` outside 0..63 or equal to `from`; online
    // flags are left alone. An item `from` has no record of keeps the record of `to` (a
    // deleted luminaire's, for the gear that replaces it), with what was read of the gear
    // kept beside it.
    // `since`: the setting count when the move began; an entry `to` set after it is not
    // landed on (the moved gear's record stays at `from`, which the caller then vacates).
    // False then.
    bool GearAddressed(int from, int to, uint64_t since = UINT64_MAX);

    // A search stops after this many gear found in one run.
    static constexpr int kMaxSearchRounds = 128;
    // Sends of one store (and of a DTR value) before it is given up, read-backs of one send,
    // reads of a value until two agree, and questions that must all go unanswered before
    // silence counts where gear are listed or a command's promise rests on it.
    static constexpr int kStoreTries = 3;
    static constexpr int kCheckReads = 6;
    static constexpr int kAgreeReads = 4;
    static constexpr int kPresenceTries = 3;

    // What questions of one kind found on the line: an answer (one gear or several, readable
    // or not), silence, or nothing sure: an answer came late or could not be proved
    // meanwhile, and may have been theirs.
    enum class Heard { kSilence, kAnswer, kUnsure };
    // Asks (address, data) up to `tries` times until anything answers. With `prove`, silence
    // counts only once the line has echoed a token after the questions and no answer came
    // late or unproved meanwhile; while it is in doubt the questions are asked again (a few
    // rounds at most). Without, silence is taken as heard.
    Heard Ask(uint8_t address, uint8_t data, int tries, bool prove);
    // Whether anything answers at short address a: asked once where no gear were heard,
    // kPresenceTries times where they were (HeardAt). An answer in doubt counts as one.
    bool AnswersAt(int a);
    // Whether nothing answers at short address a, proved (kPresenceTries questions): what a
    // command that empties or frees an address promises.
    bool SilentAt(int a);
    // Loads DTR0, DTR1 or DTR2 (`which`) with `value` until gear a report it back; false
    // when they never do (then nothing may be stored from it).
    bool LoadDtr(int a, int which, uint8_t value);
    // DTR0 = value in every gear, read back by broadcast (one answer: a gear holding another
    // value collides or differs): 1 held, 0 nobody answers, -1 not held (3 tries).
    int LoadDtrEverywhere(uint8_t value);
    // Stores scene n of gear a with this level (255: removed from the scene) and, when
    // `tc` is not negative, this colour temperature, and reads both back; sent again on a
    // mismatch. Without `set_colour` only the level is sent: `tc` is the gear's present
    // colour, which the scene takes with it. False when the gear never held what was sent.
    // With `clamped`, a colour the gear clamps to the limits it reports is taken clamped:
    // `*clamped` is then the colour it holds (-1: as sent).
    bool StoreScene(int a, int n, int level, int tc, bool set_colour = true, int* clamped = nullptr);
    // Adds gear a to group g or removes it, until QUERY GROUPS reports it so; false when it
    // never does.
    bool StoreGroup(int a, int g, bool member);
    // Moves the gear at short address `from` to `to` (-1: no short address); the DTR0 and
    // the move are confirmed by what answers: a gear at `to` and, for another address, proved
    // silence at `from`. The store is sent again only while the gear answers at `from` and
    // not at `to`. False when that is not what the line shows. Once its store went out,
    // `to` counts as heard (HeardAt): the gear may hold it switched off. `stored`: whether the
    // store went out (the DTR0 read back from the gear at `from`).
    bool MoveGear(int from, int to, bool* stored = nullptr);
    // Whether gear a is colour gear: 1 yes, 0 no, -1 not told. Type 8 is colour; a gear
    // of several types (0xFF) is colour when it answers a colour-control query.
    int ColourGear(int a);
    // After a colour store that did not take: whether gear a answers as plain gear (no colour
    // control); then the reply {"not_colour_addrs": [a]} says so.
    bool NotColourGear(EventData* request, int a);

private:
    // Presence of all 64 addresses (CheckPresence), the silence proved once after the scan;
    // replies when `request` has a callback, once the scan is done.
    int Detect(EventData* request);
    // Runs the detection (without replies) unless it has run since the last address change.
    void DetectIfNeeded();
    // Sends one frame and pauses `ms` (0: no pause).
    void SendPause(uint8_t address, uint8_t data, int ms);
    // Query followed by a pause; gives whether the gear answered.
    bool QueryPause(uint8_t address, uint8_t data, uint8_t& answer, int ms);
    // Settles the search registers on the lowest random address; `value` holds H, M, L.
    void SettleRandomAddress(uint8_t value[3], EventData* request);
    void NotifyGroup(int a, int g, bool removed);
    // The colour-temperature value that QUERY COLOUR VALUE reports after DTR0 = `selector`
    // (frames with `pause_ms` after each but the last query): kOk when both halves were
    // answered, kCollision when gear disagreed on either, kFail otherwise.
    int QueryColourValue(uint8_t address, uint8_t selector, int pause_ms, int& value);
    // Scene n of gear a as the gear reports it: QUERY SCENE LEVEL n (which also picks the
    // scene for the colour queries: its level and status), the scene's colour type (not
    // used) and its colour temperature `tc`, with the outcome of QueryColourValue.
    int QuerySceneColour(int a, int n, uint8_t& level, uint8_t& level_status, int& tc);

    // What one random-address search has met and given.
    struct SearchState {
        // Addresses not to hand out: online before the search (as the table says), found
        // held on the way (taken), and kept or programmed by it (claimed).
        std::array<bool, 64> online_before{}, taken{}, claimed{};
        // Short addresses the search gave (kept or programmed) and not yet confirmed to
        // hold one gear each, with the random address of the gear found.
        std::vector<std::pair<int, uint32_t>> given;
        // Random addresses of gear the search left as they were, not knowing whether they
        // hold a short address (sharing a random address, not withdrawing).
        std::vector<int> left;
        // Short addresses of the gear the search withdrew with an address.
        std::vector<int> held;
        bool stopped = false;
        bool none_free = false;
        // Gear without a short address answered after the search: it did not reach them.
        bool unreached = false;
        int partings = 0;
        int rounds = 0;
        // Gear left without a short address (met again by each pass of the end check), and
        // short and random addresses of gear left holding one.
        std::vector<int> left_free;
        std::vector<std::pair<int, uint32_t>> left_held;
        // Addresses where gear were heard before the search, and those whose gear the search
        // met (it reported that short address): only those are given to other gear.
        std::array<bool, 64> heard_before{}, met{};
        // Addresses whose gear the search met holding them and then programmed with another.
        std::array<bool, 64> moved_off{};
        // Addresses given that were shown held by one gear alone.
        std::array<bool, 64> alone{};
        // The check searching among the gear it put in (among): the addresses it gives there to
        // the first gear found holding them (open) and those where it found one (found_open),
        // and the random address the gear at each showed on this draw and was withdrawn at (-1:
        // none). A gear found at any other address is only withdrawn.
        bool among = false;
        std::array<bool, 64> open{}, found_open{};
        std::array<int64_t, 64> shown{};
        // RANDOMISEs sent since the search began (draws), and for each address given, how many
        // when its gear was met with the random address given with it.
        int draws = 0;
        std::array<int, 64> given_draw{};
        // Addresses a PROGRAM SHORT ADDRESS went out for while the gear fell silent, with its
        // random address and whether the address was heard before: it may hold one, switched
        // off, until it is met again holding none or another.
        struct Unanswered {
            int a;
            uint32_t random;
            bool was_heard;
            int own;  // the short address the gear held (-1: none)
        };
        std::vector<Unanswered> unanswered;
        // For each address given: the short address its gear held before the search (-1:
        // none), and the random address it last showed, with the draw it showed it on (the
        // check's, when shown alone).
        std::array<bool, 64> given_here{};
        std::array<int, 64> origin{};
        std::array<int64_t, 64> random_of{};
        std::array<int, 64> random_draw{};
        bool Unsettled(int a) const;
        // `own`: the short address the gear holds (-1: none, -2: not known).
        void Leave(uint32_t random, int own = -2);
    };
    // The short address to program into the gear that the search registers select, whose
    // own short address is `own` (-1: none). With keep_own: `own` unless it is claimed.
    // Otherwise the lowest address where nothing answers, or `own` when that gear alone
    // answers there. -1 when none is free.
    int PickAddress(const uint8_t random[3], int own, bool keep_own, SearchState& s);
    // PROGRAM SHORT ADDRESS a, a few times until QUERY SHORT ADDRESS answers it, or answers
    // collide (gear sharing the random address: parted by ConfirmOneGearEach).
    // `silent`: the last QUERY SHORT ADDRESS went unanswered (the gear may have taken a).
    bool ProgramShortAddress(int a, bool& silent);
    // Finds, addresses and withdraws the gear in the search one by one until none answers.
    void SearchGear(EventData* request, bool keep_own, SearchState& s);
    // Where answers at short address a collide and the search's gear, met again by `random`
    // (the random address it was met with, while no RANDOMISE went out since), is one gear
    // answering a, another gear holds a (one that held it, switched on since a was proved
    // silent): the search's gear takes a free address, the other keeps a and is withdrawn. The
    // address the search's gear holds then: `a` where that does not show, -1 where it could
    // not move (it stays at a beside the other).
    int PartForeign(int a, uint32_t random, SearchState& s);
    // A few passes until every address given is shown held by one gear: each pass puts the
    // gear at each address pending in the search (INITIALISE), parts them from gear switched
    // on there since (PartForeign), makes them draw again, withdraws each at the random
    // address it shows and proves none left; where gear are left, they are searched among
    // themselves, the first found at an address keeps it and the others take free addresses.
    void ConfirmOneGearEach(EventData* request, SearchState& s);
    // The random address gear at short address a report, when they all report one.
    bool RandomAt(int a, uint8_t random[3]);
    // Reads the random address at each address the check showed alone once more, before the
    // search ends: where gear collide there, or another random address answers than the one
    // shown on the current draw, a gear switched off while the check ran came back holding
    // it. Those addresses go back to the check (s.given); true when there are any.
    bool AloneStill(SearchState& s);
    // The search's replies {"moves": [{"random", "from", "to"}, ...]}: each gear that held a
    // short address before it and holds another now; then {"assigned": [{"random", "addr"},
    // ...]}: each gear it programmed with an address, moved or new.
    void ReplyMoves(EventData* request, const SearchState& s);
    // Whether anything answers at short address a, silence proved (an answer still on its way
    // is asked for again): what a command that acts on the gear there asks first.
    bool AnswersAtProved(int a);
    // Whether the gear at short address a is exactly the one with this random address.
    bool OnlyGearAt(int a, const uint8_t random[3]);
    // Whether any gear without a short address answers (QUERY MISSING SHORT ADDRESS, asked
    // again while nobody does).
    bool AnyMissingAddress();
    // Whether a gear in the search holds this random address (QUERY SHORT ADDRESS answers).
    bool Held(int random);
    // The random addresses gear without a short address hold now, met one by one and
    // withdrawn (at most `most`).
    std::vector<int> FreeRandoms(EventData* request, size_t most);
    // TERMINATE until no gear answers COMPARE nor, at these short addresses and those the
    // table lists, VERIFY SHORT ADDRESS, nor, at these random addresses, QUERY SHORT ADDRESS,
    // each silence proved: no gear stays in a search or a detection, withdrawn or not. False
    // when some still answer or it stays in doubt. Without `listed`, the table's addresses are
    // not asked (nothing was withdrawn since the INITIALISE).
    bool Terminate(const std::vector<int>& addresses, const std::vector<int>& randoms = {}, bool listed = true);
    // Short addresses where anything answers: each asked once, an address where gear were
    // heard (HeardAt) until it answers (kPresenceTries times at most); once the line is in
    // step, the silent ones are asked again while an answer came late or unproved meanwhile.
    // `sure` is false when that never settled.
    std::vector<int> AnsweringAddresses(bool& sure);
    // Whether gear were heard at short address a: the table lists it, something answered a
    // presence question there, the table listed it until a silence, or a move's store or a
    // search's PROGRAM SHORT ADDRESS was sent there. Silence alone never frees such an address,
    // nor does a command that did not meet its gear: only its gear shown holding another or
    // none (a move, a delete, a search, its random address), or "DeleteAddr" there while
    // nothing answers (the installer's word that its luminaire is gone).
    bool HeardAt(int a) const;
    // The random address the gear at short address a report, read until two reads agree;
    // false when they never do (several gear, or none, answer there).
    bool AgreedRandomAt(int a, uint32_t& random);
    // Deletes the short address of the gear at a: true once the delete went out and the gear
    // showed it took it (its random address, read first and held by no gear without a short
    // address then, is found among gear without a short address, and a is silent). Silence
    // alone proves nothing.
    bool DeleteShown(int a);
    // Whether gear without a short address hold these random addresses: INITIALISE for gear
    // without one, QUERY SHORT ADDRESS at each (asked again while silent), TERMINATE. Gives,
    // for each, whether such a gear answered that it holds none.
    std::vector<bool> FreeGearHold(const std::vector<uint32_t>& randoms);
    // Whether a gear without a short address may hold each of these random addresses, before a
    // delete: then a gear found there afterwards is no proof. Asked only when QUERY MISSING
    // SHORT ADDRESS finds such gear; an answer in doubt, or gear left initialised, counts as held.
    std::vector<bool> FreeGearMayHold(const std::vector<uint32_t>& randoms);
    // The gear at short address a, and only they, draw a new random address (TERMINATE first:
    // no other gear still in initialisation draws with them).
    void DrawAlone(int a);
    // Settles the line after questions taken as unanswered: when an answer came late, the
    // addresses found silent since the line was last in step are asked again.
    void ConcludeSilence();

    void InitCommands();

    std::list<IDaliListener*> listeners_;
    std::array<dali::BallastItem, 64> ballasts_{};
    std::map<std::string, Handler> commands_;
    std::map<std::string, std::vector<Key>> keys_;
    std::unique_ptr<Dali100Interface> transport_;
    std::unique_ptr<NetClient> relay_;
    std::string serial_;
    // Gear were initialised and not sent TERMINATE since (the interface went away).
    bool initialised_ = false;
    // The last token loaded into DTR2 to prove an answer, and the answers left unproved.
    uint8_t token_ = 0x5A;
    static constexpr int kProofTries = 3;
    // The last ProveInStep heard no gear at all (meaningful while answers are owed).
    bool silent_ = false;
    // Reports read after the token's query before a try is given up.
    static constexpr int kProofReads = 8;
    int unproved_ = 0;
    // A raw frame went out without a pause: its report (from an interface that reports
    // every frame) may still come.
    bool report_may_follow_ = false;
    // Reports in doubt read inside a sequence so far.
    int sequence_doubts_ = 0;
    // A sequence of the frame table is open after the last frame sent; the device type the
    // last frame enabled (-1: none).
    bool sequence_open_ = false;
    int enabled_type_ = -1;
    // The last frame sent, and whether it went out right after ENABLE DEVICE TYPE.
    std::pair<uint8_t, uint8_t> last_frame_{};
    bool last_enabled_ = false;
    // ENABLE DEVICE TYPE before (address, data) where the table says it must come first.
    void EnableFor(uint8_t address, uint8_t data, int pause_ms);
    // Moves the sequence on by a frame about to be sent: whether its answer is read inside
    // a sequence.
    bool EnterFrame(uint8_t address, uint8_t data);
    // No sequence goes on from here: a procedure's step starts (a sequence it left off ends).
    void EndSequence();
    // Short addresses where something answered a presence question, the table listed gear
    // until a silence, or a move's store or a PROGRAM SHORT ADDRESS was sent (HeardAt).
    std::array<bool, 64> heard_{};
    // Questions to each short address whose answers collided (QueryFrame's status): gear
    // there disagreed. Only ever counted up.
    std::array<int, 64> clashes_{};
    // Records an answer to a presence question at a short address (heard_).
    void NoteHeard(uint8_t address, uint8_t data);
    // For an address heard only because a move's store or a search's PROGRAM SHORT ADDRESS
    // was sent there, the gear falling silent: the address the gear held (-1: none).
    std::array<int, 64> move_from_ = [] {
        std::array<int, 64> a{};
        a.fill(-1);
        return a;
    }();
    // The setting count when each such move began (set_count_).
    std::array<uint64_t, 64> move_since_{};
    // Addresses heard whose gear could not be shown holding them or leaving them (a search's
    // PROGRAM SHORT ADDRESS went out while it fell silent, ClearAddr could not show its
    // delete), with the random address the gear held: heard until a gear answers there, or
    // the gear, met by its random address, holds none or another (MetByRandom, ClearAddr).
    std::vector<std::pair<int, uint32_t>> pending_randoms_;
    // Addresses a search gave and could not show held by one gear alone where it gave 1 (a gear
    // off while it checked may share it): the next search checks the gear there with its own,
    // and "DetectAddr" names those that answer. Cleared once shown alone, deleted or cleared.
    std::array<bool, 64> recheck_{};
    // At a search's start, before its RANDOMISE: each gear of pending_randoms_ in the search
    // is asked its short address by its random address.
    void MetByRandom();
    // Whether address a, heard because of a move that could not be shown, is shown free
    // now: the gear of a move onto a answers at the address it moved from and a is proved
    // silent, or the gear of a move from a answers where it went and a is proved silent
    // (ShownMoved). Frees it when so.
    bool ShownStayed(int a);
    // The gear of a move onto `to` that could not be shown answers there, and the address it
    // moved from is proved silent: the move is taken (the table follows it).
    bool ShownMoved(int to);
    // Whether the gear of such a move onto a was met at the address it moved from (`met`).
    bool MovedBack(int a, const std::array<bool, 64>& met) const;
    // Addresses CheckPresence found silent while an answer was still owed.
    std::vector<int> silent_since_step_;
    // Asks again every address in silent_since_step_ (setting those that answer online) and
    // then a (none when negative): whether a answers.
    bool RecheckSilent(int a);
    // Answers late or unproved so far, those read before a token's echo included.
    int Unsure() const { return Doubts(); }
    std::recursive_mutex lock_;
};
