/*
 * Joins output reports into RDM messages, puts each on a line of simulated responders and sends a
 * lone reply back as input reports. The interface's own discovery request is handled here instead:
 * Discover may un-mute the line, then Branch searches the UID range by halves, muting and
 * reporting each device it finds. The mutex guards the responder list and the traffic log, and is
 * held only inside PutOnLine and the accessors, so Branch can call itself freely.
 */
#include "SimRdmInterface.h"

#include "FakeHidPort.h"

SimRdmResponder& SimRdmInterface::AddResponder(rdm::Uid uid)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Each responder is allocated on its own, so the returned reference survives growth of the
    // vector.
    responders_.push_back(std::make_shared<SimRdmResponder>(uid));
    return *responders_.back();
}

std::vector<std::shared_ptr<SimRdmResponder>> SimRdmInterface::Responders() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return responders_;
}

std::vector<rdm::Packet> SimRdmInterface::LineTraffic() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return traffic_;
}

// Logs the packet, then offers its encoded bytes to every responder in turn. The number of replies
// tells the caller what happened: none is silence, one is a clean answer, more are a collision.
std::vector<std::vector<uint8_t>> SimRdmInterface::PutOnLine(const rdm::Packet& packet)
{
    const std::vector<uint8_t> bytes = rdm::Encode(packet);
    std::vector<std::vector<uint8_t>> replies;
    std::lock_guard<std::mutex> hold(mutex_);
    traffic_.push_back(packet);
    for (const auto& responder : responders_)
        if (auto reply = responder->Receive(bytes))
            replies.push_back(std::move(*reply));
    return replies;
}

void SimRdmInterface::ToHost(FakeHidPort& port, const std::vector<uint8_t>& message)
{
    for (const auto& report : rdm::SplitReports(message))
        port.QueueInput(report.data(), report.size());
}

void SimRdmInterface::OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>& report)
{
    if (report.size() < 2)
        return;
    // A message may span several reports; nothing goes on the line until it is complete.
    const auto message = incoming_.Add(report.data() + 1, report.size() - 1);  // after the report id
    if (!message)
        return;
    const auto request = rdm::Decode(message->data(), message->size());
    if (!request)
        return;
    if (request->commandClass == rdm::kDiscovery && request->pid == rdm::kInterfaceDiscovery) {
        Discover(port, *request);
        return;
    }
    const auto replies = PutOnLine(*request);
    // Two devices answering at once garble the line: the host hears nothing.
    if (replies.size() == 1)
        ToHost(port, replies.front());
}

void SimRdmInterface::Discover(FakeHidPort& port, const rdm::Packet& request)
{
    rdm::Packet line;
    line.source = request.source;
    line.destination = rdm::kBroadcast;
    line.commandClass = rdm::kDiscovery;
    line.portOrResponse = 1;
    // A first data byte of 1 starts afresh by un-muting all devices. Otherwise those muted by an
    // earlier run stay silent and only new ones are reported.
    if (!request.data.empty() && request.data[0] == 1) {
        line.pid = rdm::kDiscUnMute;
        PutOnLine(line);
    }
    // The top value, all ones, is left out because responders take it as the broadcast address.
    Branch(port, request, 0, 0xFFFFFFFFFFFEull);
}

void SimRdmInterface::Branch(FakeHidPort& port, const rdm::Packet& request, uint64_t lower, uint64_t upper)
{
    rdm::Packet branch;
    branch.source = request.source;
    branch.destination = rdm::kBroadcast;
    branch.commandClass = rdm::kDiscovery;
    branch.pid = rdm::kDiscUniqueBranch;
    branch.portOrResponse = 1;
    // Writes both bounds as six bytes each, high byte first, giving the 12 bytes a responder
    // insists on.
    for (uint64_t v : {lower, upper})
        for (int shift = 40; shift >= 0; shift -= 8)
            branch.data.push_back(uint8_t(v >> shift));
    const auto replies = PutOnLine(branch);
    if (replies.empty())
        return;
    if (replies.size() == 1) {
        if (const auto uid = rdm::DecodeDiscoveryReply(replies[0].data(), replies[0].size())) {
            rdm::Packet mute;
            mute.source = request.source;
            mute.destination = *uid;
            mute.commandClass = rdm::kDiscovery;
            mute.pid = rdm::kDiscMute;
            mute.portOrResponse = 1;
            // Must come before the range is searched again: an unmuted device would answer the
            // same branch each time and the recursion would not end.
            PutOnLine(mute);
            rdm::Packet found;
            found.destination = request.source;
            found.source = *uid;
            found.commandClass = rdm::kDiscoveryResponse;
            found.pid = rdm::kInterfaceDiscovery;
            ToHost(port, rdm::Encode(found));
            // Another device may hide behind a damaged reply: look again.
            Branch(port, request, lower, upper);
        }
        return;
    }
    // A range of one UID cannot be split. Two responders sharing a UID collide down to here and
    // neither is reported.
    if (lower == upper)
        return;
    // The full range splits at 0x7FFFFFFFFFFF, and the upper half starts at 0x800000000000. The
    // halves never overlap and keep shrinking, so the search ends.
    const uint64_t middle = lower + (upper - lower) / 2;
    Branch(port, request, lower, middle);
    Branch(port, request, middle + 1, upper);
}
