#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SimFrame.h"

class SimHidDevice;

// Faults a simulated controller can put on its answers.
enum class SimFault {
    kNone,
    kSilence,       // no answer at all
    kBadChecksum,   // the checksum byte is wrong
    kShortFrame,    // the last three bytes are missing (at least one byte stays)
    kWrongAck,      // a negative or wrong acknowledgement: an ack byte 1 becomes 0, an
                    // echoed value (size, offset, port) is off by one, an upload answer
                    // names another kind; any other answer carries a wrong command byte
    kWrongCommand,  // the answer's command byte lacks bit 7 (the request's own command)
    kHeld,          // over TCP: the answer is kept back until ReleaseHeldAnswers()
    kLate,          // the answer is kept back until the next request on the same link has
                    // come, and then sent, just before that request's own answer, to where
                    // its own request came from (its connection, its sender's port)
    kReset,         // over TCP: the request is carried out, then the connection is reset
                    // instead of answered
    kRestart,       // over TCP: the request is carried out, then the controller restarts
                    // without a word, as ForgetTcpClients()
    kOtherBlock,    // an upload block is answered with the next block (its offset and data)
    kTwice,         // the answer goes out, and a copy of it 300 ms later
    kLost,          // the request never reaches the controller: it is neither carried out
                    // nor answered (a datagram lost on its way)
    kShorter,       // the answer's last byte is left out (a whole frame, one byte shorter)
    kLonger,        // the answer carries one byte more (0xEE) at its end
    kCopyNext,      // the answer goes out, and a copy of it once the next request on the
                    // same link has come, just before that request's own answer (a
                    // controller that repeats its last answer, a datagram delivered twice)
    kSlow,          // the controller takes longer for this answer (AnswerSlow); the answers
                    // of the requests behind it follow it, in order
    kCopyLater,     // as kCopyNext, but the copy waits for the second request that comes
                    // after this one (a request lost on its way does not come)
    kBehindNext,    // the answer is kept back and goes out right behind the answer of the
                    // next request on the same link (two datagrams the network swapped)
};

// Where a request came from, to send an answer there later: the connection it came on,
// the address and port that sent it, the USB device.
using SimReplyTo = std::function<void(const std::vector<uint8_t>&)>;

// What a controller sends for an upload beyond the file it holds (the link's echo asks
// for one): the offset asked, as any block (the default), nothing, an error status (one
// byte 0), or a frame cut short (its last three bytes missing).
enum class SimBeyond { kRepeats, kSilent, kErrorStatus, kShortFrame };

struct SimOnlineDevice {
    uint32_t uuid = 0;
    uint16_t address = 0;
};

// What the controller holds and remembers; read it with State(), change it with Configure().
struct SimControllerState {
    // identity, answered to 0x0C
    uint8_t device_code = 0x05;
    uint16_t software_version = 0x0102;
    std::vector<uint8_t> identifier = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

    uint8_t status = 1;  // the status byte of the 0x82 and 0x89 answers
    // What the bytes that the engine skips hold: -1 what the request had there (the start
    // address in 0x82 and 0x83, the three zeros of the firmware answers, the mode byte of
    // 0xB0), else this value in each.
    int skipped_fill = -1;
    std::vector<uint8_t> channels = std::vector<uint8_t>(65536 + 1024, 0);  // by start address
    uint8_t cur_task = 0, percent = 0, gear_num = 0;                         // 0x85
    std::vector<SimOnlineDevice> online;                                     // 0x86, 0x87
    std::vector<std::pair<uint32_t, uint8_t>> set_states;                    // 0x09 calls: uuid, state
    uint8_t decode_mode = 0;                                                 // 0x0B: 1 off, 2 on, 3 at a scene
    uint16_t decode_scene = 0;
    std::vector<uint16_t> keys;                                              // 0x0D calls
    std::map<uint16_t, uint16_t> port_triggers;                              // 0x30: port index -> scene index

    // Transfers to the controller (0x07 start, 0x08 blocks, 0x07 end), by kind.
    struct Transfer {
        uint32_t size = 0;
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets;  // of every block, in arrival order
    };
    std::map<uint8_t, Transfer> open_transfers;       // started, not ended
    std::map<uint8_t, std::vector<uint8_t>> received;  // ended: the assembled file

    // What 0x0A serves, by kind; a transfer that ends puts its file here too, so that it
    // can be read back, unless its kind is among the unreadable ones.
    std::map<uint8_t, std::vector<uint8_t>> uploads;
    std::vector<uint8_t> unreadable_kinds;
    std::map<uint8_t, uint32_t> upload_totals;        // a total to announce in place of the data's size

    // Firmware (0x10, 0x11, 0x12).
    std::vector<uint8_t> firmware;
    int firmware_end = 0;  // 0 none yet, 1 finished, 2 aborted
    bool updating = false;  // started, not ended
    // While updating, answer the firmware commands only (every other request is dropped).
    bool firmware_only_while_updating = false;

    // Speak as the USB light device instead: 0x08 carries {u32 offset, data} into
    // light_download, 0x0A {u32 offset, u8 length} is served from light_upload and
    // answered {u32 offset, u8 length, data}, 0x0C answers {device code, u8 version},
    // 0x0D takes a one-byte key; there are no transfer start or end, firmware or port
    // trigger commands.
    bool light_device = false;
    // Every answer goes out this long after its request came, in the order asked (a
    // controller far away on the network).
    int answer_ms = 0;
    // An upload beyond the file is answered with offset 0 in place of the offset asked.
    bool upload_beyond_at_zero = false;
    SimBeyond upload_beyond = SimBeyond::kRepeats;
    // The u16 and u32 of the answer to an upload header ({kind, 16, 0}), which the engine
    // skips: -1 the length and offset as any block, else this value in each byte.
    int upload_header_fill = -1;
    // The largest file a transfer start is taken for (larger ones are refused with 0).
    uint32_t max_transfer_bytes = 64u << 20;
    std::vector<uint8_t> light_download;
    std::vector<uint8_t> light_upload;

    // --- What the controller does with the echo over time (an upload at an offset beyond
    // the file it holds, which the link's echo asks for); each rule leaves it unanswered. ---
    // The first this many go unanswered (a controller still starting when chosen).
    int echo_silent_first = 0;
    // Only every echo_every-th is answered (1: each).
    int echo_every = 1;
    // Once `restarted` is set (a restart into another firmware), none is answered.
    bool echo_silent_after_restart = false;
    bool restarted = false;
    // How many came so far, answered or not.
    int echoes_seen = 0;

    // ---- Small and slow controllers ----
    // Requests the controller holds at once, the one it serves and those waiting behind it:
    // one that comes while it holds this many is dropped, neither carried out nor answered
    // (noted "full"). 0 holds any number. Only requests still waiting for request_ms count.
    int holds_requests = 0;
    // Each request takes the controller this long, served one after another: its answer
    // leaves request_ms after the answer before it, or after it came if the controller idled.
    int request_ms = 0;
    // Above request_ms: each request takes a time drawn between request_ms and this (a
    // controller whose requests take it 200 to 700 ms each).
    int request_ms_max = 0;
    // False: an upload of a table (kinds 0x90 to 0x93) is answered as of a kind the
    // controller holds nothing of (a total of 0), whatever it was sent.
    bool gives_back_tables = true;
};

// One entry of the transcript.
struct SimFrameRecord {
    std::string link;        // "udp", "tcp" or "hid"
    bool to_controller = true;
    std::vector<uint8_t> bytes;
    std::string note;        // "", "rejected", "ignored", or the fault put on an answer
    // Frames the controller had sent over UDP and TCP when this record was made: a request
    // with the same count as an earlier one came before that one's answer left.
    uint64_t sent_before = 0;
};

// A controller that speaks the device frame protocol over UDP and TCP on loopback and
// as a HID device behind FakeHidBackend (or, with light_device set, the USB light device). It answers every controller command, assembles
// transfers, serves uploads and firmware, can put faults on its answers and keeps a
// transcript of every frame.
//
//   SimController sim;
//   int udp = sim.StartUdp(0);                       // 127.0.0.1, a free port
//   int tcp = sim.StartTcp(0);
//   FakeHidBackend hid; hid.Attach(0x04D8, 0x003F, sim.HidDevice());
//   sim.InjectFault(SimFault::kSilence, 0x0C);       // next answer to 0x0C is lost
//   sim.State().received.at(0x80);                   // a file that was downloaded
//
// The engine reaches controllers at UDP 8890 and TCP 81 unless ZU_UDP_PORT, ZU_TCP_PORT
// (and ZU_UDP_LOCAL_PORT=0 for a free local port per link) name others: tests set them to the
// ports returned here.
class SimController {
public:
    SimController();
    ~SimController();
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    // Serves the protocol on a loopback address; port 0 takes a free one. Returns the
    // bound port, 0 on failure (or for an address outside 127.0.0.0/8).
    int StartUdp(int port, const std::string& address = "127.0.0.1");
    int StartTcp(int port, const std::string& address = "127.0.0.1");
    // Serves UDP on every address of the network namespace it is called in, so that
    // broadcasts reach it. Refused (0) unless the calling thread left the process's
    // namespace for one of its own: only there may a test listen beyond loopback.
    int StartUdpInOwnNamespace(int port);
    // The same for TCP.
    int StartTcpInOwnNamespace(int port);
    // Closes every accepted TCP connection (the listener stays).
    void DropTcpClients();
    // Restarts without closing its TCP connections (a power cut): its side of every
    // connection is dropped without a word, so that the other side learns of it only
    // from the reset its next segment (a request, a keep-alive probe) gets. Where the
    // system refuses to drop a connection silently (no CAP_NET_ADMIN), each is reset now.
    void ForgetTcpClients();
    // Stops reading its TCP connections (true) as a cable pulled out would: what comes
    // stays in the link's queues until reading goes on (false).
    void PauseTcpInput(bool paused);
    // The receive buffer of the TCP connections accepted from the next StartTcp on (0:
    // the system's); a small one lets a paused link fill up at once.
    void SetTcpReceiveBuffer(int bytes) { tcp_receive_buffer_ = bytes; }
    // The controller's stack delays its acknowledgements (true) as an interactive peer's
    // does, sending them only with an answer or tens of milliseconds later, or sends them
    // at once (false, the default). With kRestart, a request is then carried out and
    // forgotten before it was acknowledged.
    void DelayTcpAcks(bool delayed);
    // Whether the controller's stack holds a small answer back while one it wrote before is
    // unacknowledged (true, the default: Nagle's algorithm, so that of two answers written
    // in turn the second waits for the peer's acknowledgement of the first), or sends each
    // at once (false: TCP_NODELAY). Holds for the connections accepted from then on.
    void UseNagle(bool nagle) { tcp_nagle_ = nagle; }
    // Where UDP answers go: to the port the request came from (0, the default) or to this
    // port of the sender's address; and whether they leave from the controller's own port
    // (false, the default) or from another, random one.
    void SetUdpAnswers(int to_port, bool from_other_port);
    // Puts a frame of a command no request has (0xC0) on USB every every_ms, unasked, from
    // the first USB request on; 0 stops. Returns once the change holds.
    void ReportContinuously(int every_ms);
    // Sends the answers kept back by kHeld to every TCP client, late; returns once sent.
    void ReleaseHeldAnswers();
    // The next `count` answers to `command` (-1: any), after the first `skip`, go out
    // after_ms after their request came, to where the request came from, whatever came
    // meanwhile. With down_ms, the controller's link is down for that long from the
    // request on (see SetOwnLink).
    void AnswerLate(int command, int after_ms, int count = 1, int skip = 0, int down_ms = 0);
    // The next `count` answers to `command`, after the first `skip`, take the controller
    // after_ms more; the answers of the requests behind each follow it, in order.
    void AnswerSlow(int command, int after_ms, int count = 1, int skip = 0);
    // The next `count` answers to `command`, after the first `skip`, go out, and a copy of
    // each after_ms later (kTwice at that delay).
    void CopyAfter(int command, int after_ms, int count = 1, int skip = 0);
    // Answers sent late (AnswerLate) or as copies (kTwice) so far: a test waits for them.
    size_t LateSent() const { return late_sent_.load(); }
    // Frames sent over UDP and TCP so far (SimFrameRecord::sent_before).
    uint64_t Sent() const { return sent_.load(); }
    // Late answers and copies due but not sent yet (a lossy network's copies among them).
    size_t LateOwed() const { return late_owed_.load(); }
    // A copy of the lossy network that the timer can send only this long past its bound (the
    // process it shares with the engine stood still) is dropped.
    static constexpr int kCopyLatenessMs = 250;
    // The network interface through which the controller, in a network namespace of its
    // own (the calling thread's), reaches the engine: AnswerLate's down_ms takes it down
    // and up again. False when the calling thread is not in a namespace of its own.
    bool SetOwnLink(const std::string& interface);
    // Takes the own link (SetOwnLink) down or up, as a cable pulled out and put back.
    void SetLinkUp(bool up);
    // Stops the network links.
    void Stop();

    // The controller as a HID device, to attach to a FakeHidBackend.
    std::shared_ptr<SimHidDevice> HidDevice();

    // The next `count` answers to `command` (-1: to any command), after the first `skip`
    // of them, carry `fault`.
    void InjectFault(SimFault fault, int command = -1, int count = 1, int skip = 0);
    // A network between the controller and its peers: each request and each answer is lost
    // with probability `lose`, and each answer that goes out is delivered again with
    // probability `copy`, 1 to copy_max_ms later; the draws follow `seed`. 0, 0 stops.
    void SetLossyNetwork(double lose, double copy, int copy_max_ms, unsigned seed);
    // Each answer is delayed on its way by a time drawn up to max_ms, on its own, so that
    // answers overtake one another (a network that reorders); 0 stops. Draws follow the
    // lossy network's seed.
    void SetNetworkDelay(int max_ms);
    // The answers made from now on, numbered 0, 1, ... as they are made, go out in bursts:
    // each burst (answer numbers, in the order they go) once every answer in it is made,
    // the bursts one after another. An answer listed twice goes out twice (a copy); one up to
    // the highest listed that no burst lists is lost on its way. Later answers go as ever. A
    // network that holds, swaps and copies datagrams by exactly this much, whatever the
    // pace of either end.
    void DeliverInBursts(std::vector<std::vector<int>> bursts);
    // Every answer sent at once goes out in two pieces: its first `at` bytes, and a moment
    // later the rest (two TCP writes, two UDP datagrams); 0 sends each whole. USB carries
    // answers in 64-byte reports anyway.
    void SplitAnswers(int at) { split_at_ = at; }
    void ClearFaults();

    // Requests carrying `command` (and, when kind >= 0, that first payload byte: a
    // block's transfer kind) wait, unanswered, until Release(); Held() counts those
    // waiting now. On USB the sender waits in its write meanwhile.
    void Hold(uint8_t command, int kind = -1);
    void Release();
    int Held() const;
    // Switched off (true) until switched on again (false): every request is dropped
    // unanswered meanwhile, as a controller without power or behind a pulled cable.
    void SetSilent(bool silent);

    SimControllerState State() const;
    void Configure(const std::function<void(SimControllerState&)>& change);
    // Whether the controller answers an upload beyond its file, the link's echo (true: with
    // the offset asked, as it does unless told otherwise), or keeps silent to it (false).
    void AnswerEcho(bool answers);

    std::vector<SimFrameRecord> Transcript() const;
    // Request frames (whole, as received) carrying `command`, oldest first.
    std::vector<std::vector<uint8_t>> Requests(uint8_t command) const;
    void ClearTranscript();
    // Also writes every record as a line of text to this file ("" stops).
    void SetTranscriptFile(const std::string& path);

    // Handles one checked request frame; returns the answer frames to send back now.
    // `reply_to` reaches where the request came from, for answers sent later.
    std::vector<std::vector<uint8_t>> Handle(const std::vector<uint8_t>& frame, const std::string& link,
                                             const SimReplyTo& reply_to = {});
    // Records rejected input bytes.
    void Reject(const std::vector<uint8_t>& bytes, const std::string& link);

private:
    struct FaultRule {
        SimFault fault;
        int command;
        int count;
        int skip;
        int after_ms = 0;  // kLate with a time: sent that long after the request
        int down_ms = 0;
    };
    // Something the controller does at a time of its own (a late answer, its link up).
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::function<void()> act;
    };
    void Schedule(int after_ms, std::function<void()> act);
    void ScheduleAt(std::chrono::steady_clock::time_point due, std::function<void()> act);
    void TimerLoop();
    int StartTcpOn(int port, const std::string& address, bool any_address);
    std::vector<uint8_t> Answer(uint8_t command, const std::vector<uint8_t>& payload, bool* answered);
    std::vector<uint8_t> LightAnswer(uint8_t command, const std::vector<uint8_t>& payload, bool* answered);
    FaultRule TakeFault(uint8_t command);
    // Whether this request of `command` is lost on its way (a kLost rule takes it).
    bool TakeLost(uint8_t command);
    void Record(const std::string& link, bool to_controller, const std::vector<uint8_t>& bytes,
                const std::string& note);
    void UdpLoop(int fd);
    void TcpLoop(int fd);
    // Has the TCP loop act on the event file descriptor and waits until it has.
    void AskTcpLoop(int event_fd);

    mutable std::mutex mutex_;
    SimControllerState state_;
    std::vector<FaultRule> faults_;
    // A deque: a record joins without moving the others, so that the millionth frame of a
    // long download is answered as fast as the first (a vector's doubling stalled the
    // link for over a second).
    std::deque<SimFrameRecord> transcript_;
    std::string transcript_path_;
    bool silent_ = false;
    int hold_command_ = -1;
    int hold_kind_ = -1;
    int held_ = 0;
    std::condition_variable hold_cv_;

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};  // frames sent over UDP and TCP
    std::atomic<size_t> late_sent_{0};
    std::atomic<size_t> late_owed_{0};
    std::atomic<int> split_at_{0};
    bool cut_next_answer_ = false;  // under mutex_: the answer being built is cut short
    int wake_fd_ = -1;
    int udp_fd_ = -1;
    int tcp_fd_ = -1;
    int drop_fd_ = -1;
    int release_fd_ = -1;
    int forget_fd_ = -1;
    int pause_fd_ = -1;
    std::atomic<bool> input_paused_{false};
    std::atomic<bool> delay_acks_{false};
    std::atomic<bool> tcp_nagle_{true};
    int delay_fd_ = -1;
    std::atomic<int> udp_answer_port_{0};
    std::atomic<bool> udp_answer_elsewhere_{false};
    int udp_other_fd_ = -1;  // unbound until used: a random port
    // Continuous USB reports: their period and the USB device to put them on.
    int report_every_ms_ = 0;
    uint64_t report_generation_ = 0;
    SimReplyTo usb_reply_;
    void ReportTick(uint64_t generation);
    int tcp_receive_buffer_ = 0;
    std::vector<std::vector<uint8_t>> heldAnswers_;  // answers kept back, under mutex_
    // kLate answers by link, each with where its request came from.
    std::map<std::string, std::vector<std::pair<SimReplyTo, std::vector<uint8_t>>>> late_;
    // Copies (kCopyLater) that join late_ when the next request comes.
    std::map<std::string, std::vector<std::pair<SimReplyTo, std::vector<uint8_t>>>> later_;
    // Answers (kBehindNext) that go out behind the next answer on their link.
    std::map<std::string, std::vector<std::vector<uint8_t>>> behind_;
    // DeliverInBursts: the bursts, the next to go, the answers made so far and those kept.
    struct Bursts {
        std::vector<std::vector<int>> bursts;
        size_t next = 0;
        int made = 0;
        int last = -1;
        std::map<int, std::vector<uint8_t>> kept;
    } bursts_;
    // When the last answer held back by answer_ms or kSlow goes out, by link.
    std::map<std::string, std::chrono::steady_clock::time_point> busy_until_;
    // Answers held back in order and not sent yet, by link: one due now goes behind them, so
    // that a timer running late never lets a later answer overtake them.
    std::map<std::string, std::shared_ptr<std::atomic<int>>> in_order_owed_;
    // Small and slow controllers: when each request held (holds_requests) is answered, by link.
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> serving_;
    // Whether the controller holds holds_requests requests on `link` now (under mutex_).
    bool HoldsNoMore(const std::string& link);
    bool reset_pending_ = false;  // kReset: the TCP loop resets the connection it handles
    bool restart_pending_ = false;  // kRestart: the TCP loop forgets every connection
    // Timed actions, run by a thread of their own; act_mutex_ is held while one runs.
    std::mutex timer_mutex_;
    std::condition_variable timer_cv_;
    std::vector<Timed> timed_;
    bool timer_stop_ = false;
    std::thread timer_thread_;
    std::mutex act_mutex_;
    std::atomic<uint64_t> timer_generation_{0};  // a Stop() drops what was scheduled before
    int own_ns_fd_ = -1;
    std::string own_link_;
    std::mutex drop_mutex_;
    std::condition_variable drop_cv_;
    uint64_t drop_requested_ = 0;
    uint64_t drop_done_ = 0;
    std::thread udp_thread_;
    std::thread tcp_thread_;
    std::shared_ptr<SimHidDevice> hid_;
    // The lossy network (SetLossyNetwork), under mutex_.
    double lose_ = 0, copy_ = 0;
    int copy_max_ms_ = 0;
    int delay_max_ms_ = 0;
    std::mt19937 draws_;
    bool Draw(double probability) {
        return probability > 0 && std::uniform_real_distribution<double>(0, 1)(draws_) < probability;
    }
};
