#pragma once

#include <cstddef>
#include <cstdint>

// Every limit of a link in one place: how long each wait lasts, how often a request or its
// proof goes out, how much is read at once and how much of the link's past is remembered.
// The controller link's and its pipes' (vanto_limits), then the USB light device's
// (light_limits).
namespace vanto_limits {

// The link.
inline constexpr int kReopenWaitMs = 300;   // a command waits this long for a closed link
inline constexpr int kStopPollMs = 250;     // a wait a stop may end asks this often
inline constexpr int kProbeTries = 3;       // probes before a request, at most
inline constexpr int kProbeLimitMs = 1000;  // each probe's wait (and learning the echo's)
inline constexpr int kReportBytes = 64;     // data bytes of one USB input report
// An answer that did not come is looked for this long at most, and so many at once.
inline constexpr int kOwedForMs = 15000;
inline constexpr size_t kMaxOwed = 32;

// Requests and their answers.
inline constexpr int kQuestionTries = 2;  // a question is asked this often, its limit shared
inline constexpr int kAnswerMs = 1000;    // most answers come within this
inline constexpr int kSlowAnswerMs = 2000;  // acknowledged values, scans, states, task progress
inline constexpr int kAssignPauseMs = 25;   // the controller takes this long for an address

// Proofs. A proof is asked again once the controller's round trip passed without its
// answer (its smoothed time plus four times its spread, the spread counting at least
// 1/kRetrySlackShare of the smoothed time, within these bounds; kRetryFirstMs before one is
// known), doubling each time, kEchoAsks of them a try. The slack keeps a steady controller
// that serves one request after another, its proof's answer one round trip behind the
// request's, from being asked each proof twice. Once a request's answer
// came, its proof's answer is awaited at least kProofWaitMs (or twice the round trip).
inline constexpr int kRetryFirstMs = 1000;
inline constexpr int kRetrySlackShare = 4;
inline constexpr int kRetryLeastMs = 20;
inline constexpr int kRetryMostMs = 10000;
inline constexpr int kProofWaitMs = 1000;
inline constexpr int kEchoAsks = 4;
// An answer may come behind its proof's answer by as much as the network reorders: the
// largest gap seen a quarter more, within these bounds (and the round trip), halved once
// kReorderCalmAskings askings in a row came in order.
inline constexpr int kReorderFloorMs = 20;
inline constexpr int kReorderMostMs = 250;
inline constexpr int kReorderCalmAskings = 16;
// A controller holds one request when kDroppedToHoldOne proofs in a row, sent with their
// requests, went unanswered while the answers came; it is tried with both together again
// every kTogetherTrialEvery-th request.
inline constexpr int kDroppedToHoldOne = 3;
inline constexpr int kTogetherTrialEvery = 16;
// What the link remembers of answers (proofs answered, answers taken) is kept while a copy
// may still come: this long after the answer at least, four round trips if longer, or half as
// long again as the latest copy the network delivered (a proof answered twice), which the link
// learns up to kCopyLateMostMs. A proof not answered is remembered kOwedForMs, or as long as a
// copy if longer.
inline constexpr int kCopyLivesMs = 2000;
inline constexpr int kCopyLateMostMs = 30000;
// Each store of what the link remembers (answers seen, proved, taken; questions asked; trial
// echoes; echoes sent) holds one entry per distinct key, in kRememberedBytes at most: its
// key's bytes and kRememberedEntryBytes for the entry. When room is short the oldest goes.
inline constexpr size_t kRememberedBytes = 256 * 1024;
inline constexpr size_t kRememberedEntryBytes = 160;
// The echoes sent (32 bytes each): the link's own, kept while a copy of an answer may tell how
// late copies come, a quick controller's some seconds' worth.
inline constexpr size_t kEchoesSentBytes = 1024 * 1024;
// Each frame is judged by when it arrived (no later than), not when it was read: what was
// remembered stays kJudgedLateMs past its time, for frames that waited unread on the link
// while the engine stood still.
inline constexpr int kJudgedLateMs = 15000;
// The round trip is measured to an answer's arrival, where the link was watched while it
// came: a wait on the link woke for it, or a read found it at most kWatchedSlackMs after the
// link was found with nothing waiting. Bytes that may have waited longer measure nothing.
inline constexpr int kWatchedSlackMs = 2;
// A question proof is a Query of channel 0 on: counts 1 to kQueryCounts, taken in turn, above
// the Query's own count where at least kProofCountsAbove lie there.
inline constexpr int kQueryCounts = 512;
inline constexpr int kProofCountsAbove = 40;
inline constexpr int kTrialEveryMax = 64;       // without the echo: a trial echo this rarely

// Downloads: the start, each block, the end.
inline constexpr int kStartLimitMs = 1000;
inline constexpr int kStartPauseMs = 25;
inline constexpr int kBlockLimitMs = 1000;       // a block's first send
inline constexpr int kBlockResendLimitMs = 500;  // each later send
inline constexpr int kBlockSends = 3;            // sends while nothing comes behind them
inline constexpr int kBlockSendsAnswered = 8;    // sends in all
// The end: the controller stores the file before it answers (a tenth of a millisecond per
// byte on top of two seconds), and the next request leaves it kStoreMs more.
inline constexpr int kEndBaseMs = 2000;
inline constexpr int kStoreMs = 500;
inline constexpr int64_t EndLimitMs(uint32_t size) { return static_cast<int64_t>(size) / 10 + kEndBaseMs + kStoreMs; }
inline constexpr int kDownloadRounds = 3;  // downloads of one file at most
// A download proved by its read-back sends every kAloneBetweenProofs-th block with its proof,
// which takes along any acknowledgement a copy added; once the network lost or copied one,
// every block goes with its proof until kPoorNetworkMs passed without either.
inline constexpr int kAloneBetweenProofs = 16;
inline constexpr int kPoorNetworkMs = 30000;

// Uploads: requests in flight at most (one at first, more while the answers keep pace);
// asks of one block that may run out their time, and asks of it in all; an ask's limit
// before a round trip is known, its least once known, its most.
inline constexpr int kUploadWindow = 16;
inline constexpr int kUploadAsks = 3;
inline constexpr int kUploadAsksInAll = 8;
inline constexpr int kUploadFirstLimitMs = 1000;
inline constexpr int kUploadLeastLimitMs = 250;
inline constexpr int kUploadMostLimitMs = 60000;
inline constexpr double kPaceSlackMs = 2;  // an answer keeps pace within 1.5 x quickest + this
inline constexpr int kPaceProbeAfter = 16;  // answers in pace before a loss's window is tried

// The firmware update: how long the controller works before each answer.
inline constexpr int kFirmwareStartPauseMs = 3000;
inline constexpr int kFirmwareDataPauseMs = 10;
inline constexpr int kFirmwareEndPauseMs = 500;

// The live watch: a question at most every kAskEveryMs while frames flow (no more than
// kFlowGapMs apart), missed after kAnswerLimitMs; kMissesToSilence missed in a row find the
// controller silent.
inline constexpr int kAskEveryMs = 1000;
inline constexpr int kAnswerLimitMs = 1000;
inline constexpr int kMissesToSilence = 3;
inline constexpr int kFlowGapMs = 1000;
inline constexpr size_t kWatchOwedKept = 16;

// Discovery: a broadcast awaits answers kDiscoveryWaitMs (kDiscoveryAttempts times
// kDiscoveryAttemptMs; its progress shows a line for each of kDiscoveryAttempts), a
// question to one address kDirectedWaitMs; an answer is read up to kDiscoveryAnswerBytes.
// A gathering wait hands back kGatheredMost datagrams at most.
inline constexpr int kDiscoveryAttempts = 10;
inline constexpr int kDirectedAttempts = 3;
inline constexpr int kDiscoveryAttemptMs = 100;
inline constexpr int kDiscoveryWaitMs = kDiscoveryAttempts * kDiscoveryAttemptMs;
inline constexpr int kDirectedWaitMs = kDirectedAttempts * kDiscoveryAttemptMs;
inline constexpr int kDiscoveryAnswerBytes = 256;
inline constexpr size_t kGatheredMost = 1024;

// The pipes under a link, and the reader that cuts their bytes into frames.
// USB: a read waits at most kHidSliceMs at once; a flush reads kHidFlushReads reports at most.
inline constexpr int kHidSliceMs = 200;
inline constexpr int kHidFlushReads = 64;
// UDP: a receive goes on taking the peer's datagrams kUdpGatherMs after its first one at
// least. The shared endpoint keeps datagrams nobody awaits yet: kUdpKeptPerSender per
// sender, from kUdpKeptSenders senders at once, kUdpKeptBytes in all (each datagram's bytes
// and kUdpKeptOverhead), each for kUdpKeptMs. A discard reads what keeps coming for
// kUdpDiscardMs at most; what is waiting is read for at least kUdpReadSliceMs, also by a
// wait whose time is up; a read takes kUdpLongestDatagram bytes at most.
inline constexpr int kUdpGatherMs = 5;
inline constexpr size_t kUdpKeptPerSender = 32;
inline constexpr size_t kUdpKeptSenders = 64;
inline constexpr size_t kUdpKeptBytes = 256 * 1024;
inline constexpr size_t kUdpKeptOverhead = 64;
inline constexpr int kUdpKeptMs = 3000;
inline constexpr int kUdpDiscardMs = 20;
inline constexpr int kUdpReadSliceMs = 5;
inline constexpr size_t kUdpLongestDatagram = 65536;
// TCP: a connection is awaited kTcpConnectWaitMs; a connect under way for
// kTcpConnectPatienceMs may be replaced by a new one. An idle stream is probed after
// kTcpKeepAliveSeconds, then every kTcpKeepAliveSeconds, and broken after kTcpKeepAliveProbes
// unanswered probes. The send queue holds kTcpSendQueueBytes at most; a live frame starts
// only below kTcpLiveInFlightBytes unacknowledged.
inline constexpr int kTcpConnectWaitMs = 5000;
inline constexpr int kTcpConnectPatienceMs = 1000;
inline constexpr int kTcpKeepAliveSeconds = 1;
inline constexpr int kTcpKeepAliveProbes = 3;
inline constexpr int kTcpSendQueueBytes = 16384;
inline constexpr int kTcpLiveInFlightBytes = 8192;
// The frame reader holds this many bytes at most; beyond it the oldest are dropped.
inline constexpr size_t kReaderHeldBytes = 1 << 20;

}  // namespace vanto_limits

// The USB light device (output/light): its own link, none of the controller's waits.
namespace light_limits {

inline constexpr int kSliceMs = 200;         // one read waits at most this long
inline constexpr int kFrameLimitMs = 1000;   // the drain, and answers awaited as a burst
inline constexpr int kDrainReadBytes = 65;   // bytes of one read while draining
inline constexpr int kCountedLimitMs = 2000;  // answers of a known size

}  // namespace light_limits
