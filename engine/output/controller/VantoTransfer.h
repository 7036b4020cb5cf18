#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "output/controller/VantoLink.h"

// Called with a percentage before each block of a transfer; true cancels it (13).
using VantoProgress = std::function<bool(int percent)>;

// One transfer over a controller's link: a file sent to the controller in blocks, or
// fetched from it. It keeps what its steps showed of the controller (DownloadOutcome);
// the link keeps only what it learnt of the link.
class VantoTransfer {
public:
    static constexpr int kDownloadBlock = 237;  // data bytes per download block
    static constexpr int kUploadBlock = 128;    // data bytes per upload block

    explicit VantoTransfer(VantoLink& link) : link_(link) {}

    // What a download's steps showed of the controller, beside its result.
    struct DownloadOutcome {
        // The end went out and its acknowledgement did not come: the controller may hold the
        // file, which only reading it back can tell.
        bool end_unconfirmed = false;
        // The start went out unconfirmed and the controller refused the first block: the
        // start never reached it.
        bool start_not_taken = false;
        // The controller refused the start by its own answer (a size or kind it takes no
        // file of): going again would change nothing.
        bool start_refused = false;
    };
    // How a download's blocks are proved.
    enum class BlockProof {
        kEach,           // each by the proof behind it
        kReadBackLater,  // by the caller's read-back: each alone, its acknowledgement unproved
        kEachTwice,      // each sent twice, each send proved by the proof behind it
    };
    // Sends a file of the given kind: start, 237-byte blocks (block 0 first with its six
    // leading bytes zeroed, and again whole at the end), end. With kReadBackLater the
    // caller proves the blocks by reading the file back: each goes out alone and its
    // acknowledgement is taken unproved (a copy of an earlier one may stand in for it), at the
    // controller's own pace; with kEachTwice a copy stands in for a lost block only where
    // both its sends were lost. The start and the end are proved as ever.
    int Download(uint8_t kind, const uint8_t* data, uint32_t size, const VantoProgress& progress,
                 DownloadOutcome* outcome = nullptr, BlockProof blocks = BlockProof::kEach);
    // Fetches the file of `kind` in 128-byte blocks, several block requests in flight at
    // once, and hands it on in order without holding it: `total` hears the size the
    // controller announces (false ends the fetch with 1), `take` each block's bytes in turn
    // (false ends it with 1).
    int UploadEach(uint8_t kind, const std::function<bool(uint32_t total)>& total,
                   const std::function<bool(const uint8_t* bytes, int length)>& take, const VantoProgress& progress);
    // As UploadEach, the file collected.
    int Upload(uint8_t kind, std::vector<uint8_t>* data, const VantoProgress& progress);

    // One download block (kind, u16 0, u32 offset, data) of a transfer the controller holds
    // open, acknowledged; `stop` as for the exchange; *refused: the acknowledgement said 0.
    int SendBlock(const std::vector<uint8_t>& block, const std::function<bool()>& stop = {},
                  bool* refused = nullptr);

private:
    // A step through the link's exchange: sent with its proof right behind it (the echo, or
    // without it a question); `reply` gets every frame of the step's answer command that
    // came after every earlier proof's answer and before its own, or behind it within the
    // reordering window, and whether that came.
    int Step(uint8_t command, const std::vector<uint8_t>& payload, int limit_ms, const std::function<bool()>& stop,
             vanto::Reply* reply);
    // A download's start or end; *unconfirmed: it went out and its acknowledgement did not
    // come; *refused: the controller's answer said 0.
    int Edge(uint8_t edge, uint8_t kind, uint32_t size, const std::function<bool()>& stop, bool* unconfirmed,
             bool* refused);
    // A block proved by the proof behind it, sent again while that shows it unacknowledged.
    int SendBlockProved(const std::vector<uint8_t>& block, const std::function<bool()>& stop, bool* refused);
    // How long a proved block's send is awaited: `floor_ms`, or longer for a slow controller.
    int BlockWaitMs(int floor_ms) const;
    // A block of a download proved by its read-back: alone, its acknowledgement unproved.
    int SendBlockAlone(const std::vector<uint8_t>& block, const std::function<bool()>& stop, bool* refused);

    VantoLink& link_;
    BlockProof blocks_ = BlockProof::kEach;
    // Acknowledgements of blocks sent more than once that may still come, until when: the
    // blocks meanwhile go with their proofs all the same, which take them along.
    int owed_acks_ = 0;
    std::chrono::steady_clock::time_point owed_until_{};
    // Blocks sent alone since the last one with its proof; on a network the link saw lose or
    // copy (VantoLink::PoorNetwork) every block goes with its proof.
    int alone_since_proof_ = 0;
};
