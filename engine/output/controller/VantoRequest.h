#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ResultCodes.h"
#include "output/links/VantoLimits.h"
#include "output/links/DeviceFrame.h"

// One controller request and how its answer is told: the request object the exchange
// (VantoLink::Exchange) sends and waits for. Every command builds one; none sends and
// waits by hand.
namespace vanto {

// Command bytes of the requests; answers carry command + 0x80.
using device_command::Command;
using enum device_command::Command;

// Channel values in one control frame, and asked for at most by one Query.
constexpr int kControlChunk = 512;

// How an answer is proved to be its request's, by what the controller sends back. There
// is no default: each request says its own.
enum class Proof {
    kUnset,
    // It repeats values of its request that tell it from every other answer (a block's
    // offset, a port and scene): the first frame that fits is the answer; a frame of its
    // command with other values, or of another command, is no answer of it and dropped.
    kRepeats,
    // It repeats nothing that tells it apart: a proof question goes right behind it (the
    // echo, an upload at an offset of the link's own, where the controller answers it; else
    // a Query whose count no recent Query used), and the answer is the frame of its command
    // that comes after every earlier proof's answer and before that proof's answer.
    kEchoBehind,
    // No other request of its command can be awaited (the end of an update): the first
    // frame that fits is the answer, and copies of it are dropped.
    kSingle,
    // The link's own, to bring it in step: a request whose answer nothing owed can be (or
    // an echo, whose answer repeats its offset); every frame before that answer is dropped.
    kProbe,
    // The link's own, to learn whether the controller answers the echo: two echoes and a
    // question behind them, the question's answer ending the wait.
    kLearn,
    // Many controllers may answer (a request to a broadcast address) over a link that tells
    // each datagram's sender: it goes out once, never asked again, and the wait lasts its
    // whole limit; every frame that fits, of every datagram that came meanwhile, is handed
    // back with its sender. Nothing is proved and nothing owed: the caller judges.
    kGatherAll,
    // Proved later by its caller, from what it reads back (a download block): it goes out
    // alone and the first frame that fits is handed back unproved; it may be a late copy of an
    // earlier send's. A wait that ends without one owes it and says nothing: the caller sends
    // again.
    kReadBackLater,
};

// What the link does before a request goes out.
enum class Before {
    kInStep,   // the link is brought in step (a probe when it is out of step)
    kInTask,   // inside an update: a closed link opened again, what waits dropped; no
               // probe, and a frame nothing asked for fails the update
    kAnyStep,  // as kInTask, whatever the link's step (an update's abort)
    kNothing,  // nothing but the request goes out (a transfer's steps, the link checked
               // at the transfer's start)
};

// What an answer must carry to be a request's: the request's command + 0x80 (filled in by
// the exchange), the whole frame's length, its bounds, and the request's values it
// repeats (offset in the answer's payload, byte). -1: any.
struct AnswerShape {
    uint8_t command = 0;
    int length = -1;
    int min_length = -1;
    int max_length = -1;
    std::vector<std::pair<int, uint8_t>> echoes{};
    int misfit = zu::kFail;  // the result when the first answer in step does not fit
};

struct Request {
    uint8_t command = 0;
    std::vector<uint8_t> payload{};
    AnswerShape answer{};
    Proof proof = Proof::kUnset;
    // It changes the controller (a key, a state, a block): never sent twice. A question
    // (false) whose answer did not come is asked again within its limit.
    bool changes = true;
    Before before = Before::kInStep;
    int pause_ms = 0;    // the controller works this long before it answers
    int limit_ms = vanto_limits::kAnswerMs;
    // A failed send ends the exchange with its result; false: it is awaited as sent (and
    // nothing comes).
    bool send_counts = true;
    // A transfer step (kEchoBehind, changes): every frame of its command that came after
    // every earlier proof's answer and before its own proof's answer, or behind that answer
    // within the reordering window, is handed back for the caller to judge (never an earlier
    // step's acknowledgement judged missing), and the proof is asked again while nothing
    // comes. A wait that ends without the proof's answer owes nothing: the transfer keeps its
    // own account.
    bool gather = false;
    // Posted at live output's pace: it goes out only if the link takes it at once.
    bool live = false;
    // The same request went out before: the answer that comes may be the earlier send's, so
    // it measures no round trip.
    bool resent = false;
};

// Where a datagram came from.
struct Sender {
    std::string address;
    int port = 0;
};

// A datagram a gathering exchange (kGatherAll) heard, frames in it or not: its sender, its
// bytes (up to the answer's longest length), and the first of the reply's frames cut from it (-1: none that fits).
struct Heard {
    Sender from{};
    std::vector<uint8_t> bytes{};
    int first_frame = -1;
};

// What an exchange brought back: the answer frame (start byte to checksum), or for a step
// that gathers every frame it gathered; and whether the proof's answer came. A gathering
// exchange (kGatherAll) also gives each frame's sender (senders[i] sent frames[i]) and
// every datagram it heard, in the order they came.
struct Reply {
    std::vector<std::vector<uint8_t>> frames{};
    bool proved = false;
    std::vector<Sender> senders{};
    std::vector<Heard> heard{};
};

}  // namespace vanto
