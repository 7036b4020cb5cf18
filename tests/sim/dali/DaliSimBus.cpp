/*
 * Simulates the bus by passing each forward frame to every gear in turn and merging their replies
 * into one result. Transmit also decides whether a frame repeats the one before it, logs it and
 * then tells the observer. The text and JSON reports are built from that log and from the gear's
 * present state.
 */
#include "DaliSimBus.h"

#include <cstdio>

#include "JsonReply.h"

DaliSimGear& DaliSimBus::AddGear(const DaliSimGearConfig& config) {
    // Each gear has its own allocation, so references handed out stay valid when the list grows.
    gear_.push_back(std::make_unique<DaliSimGear>(config));
    return *gear_.back();
}

DaliSimGear* DaliSimBus::GearAt(int short_address) {
    // A negative address finds nothing, even if a gear reports the same negative value; among
    // duplicates the first added wins.
    for (auto& g : gear_)
        if (g->short_address() == short_address && short_address >= 0) return g.get();
    return nullptr;
}

DaliSimBackward DaliSimBus::Transmit(uint8_t address, uint8_t data) {
    const int64_t now = clock_.NowMs();
    // A repeat cannot itself start a pair: of equal frames at 0, 40 and 80 ms, the second is a
    // repeat and the third begins anew.
    const bool repeat = has_last_ && !last_was_repeat_ && last_.address == address &&
                        last_.data == data && now - last_.time_ms <= kRepeatWindowMs;

    DaliSimFrame frame;
    frame.time_ms = now;
    frame.address = address;
    frame.data = data;
    bool first = true;
    for (auto& g : gear_) {
        std::optional<uint8_t> a = g->Receive(address, data, now, repeat, strict_);
        if (!a) continue;
        ++frame.answers;
        // The first answer sets the value and later ones are compared with it: FF and FF stay
        // readable unless equal answers are set to collide, while FF and 00 always collide.
        if (first) frame.answer = *a;
        else if (*a != frame.answer || equal_answers_collide_) frame.collision = true;
        first = false;
    }
    if (frame.collision) frame.answer = 0;
    frames_.push_back(frame);
    // Kept apart from the log, so ClearFrames between two equal frames does not break the pair.
    last_ = frame;
    has_last_ = true;
    last_was_repeat_ = repeat;

    if (observer_) observer_(frame);

    DaliSimBackward back;
    back.collision = frame.collision;
    back.answered = frame.answers > 0 && !frame.collision;
    back.value = frame.answer;
    return back;
}

std::vector<std::pair<uint8_t, uint8_t>> DaliSimBus::Sent() const {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    out.reserve(frames_.size());
    for (const auto& f : frames_) out.emplace_back(f.address, f.data);
    return out;
}

std::string DaliSimBus::FramesText() const {
    std::string out;
    char line[96];
    for (const auto& f : frames_) {
        char back[32];
        if (f.collision) std::snprintf(back, sizeof back, "collision");
        else if (f.answers > 0) std::snprintf(back, sizeof back, "%02X", f.answer);
        else std::snprintf(back, sizeof back, "none");
        std::snprintf(line, sizeof line, "%lld ms  %02X %02X  -> %s\n",
                      static_cast<long long>(f.time_ms), f.address, f.data, back);
        out += line;
    }
    return out;
}

std::string DaliSimBus::StateJson() const {
    JsonReply doc;
    zu::json::Value list(rapidjson::kArrayType);
    auto& a = doc.Allocator();
    const int64_t now = clock_.NowMs();
    for (const auto& g : gear_) {
        JsonReply one;
        const char* init = "disabled";
        switch (g->init_state(now)) {
            case DaliSimGear::InitState::kEnabled: init = "enabled"; break;
            case DaliSimGear::InitState::kWithdrawn: init = "withdrawn"; break;
            default: break;
        }
        std::vector<int> groups, scenes;
        for (int i = 0; i < 16; ++i) {
            // Bit i stands for group i: a mask of 0x0005 lists groups 0 and 2.
            if ((g->groups() >> i) & 1) groups.push_back(i);
            scenes.push_back(g->scene(i));
        }
        one.AddInt("short_address", g->short_address())
            .AddInt("random_address", static_cast<int>(g->random_address()))
            .AddInt("device_type", g->device_type())
            .AddInt("powered", g->powered() ? 1 : 0)
            .AddString("init", init)
            .AddInt("level", g->level())
            .AddInt("dtr0", g->dtr0())
            .AddInt("dtr1", g->dtr1())
            .AddInt("dtr2", g->dtr2())
            .AddIntArray("groups", groups)
            .AddIntArray("scenes", scenes);
        if (g->device_type() == 8) {
            std::vector<int> scene_tc;
            for (int i = 0; i < 16; ++i) scene_tc.push_back(g->scene_tc(i));
            one.AddInt("tc", g->tc())
                .AddInt("tc_coolest", g->tc_coolest())
                .AddInt("tc_warmest", g->tc_warmest())
                .AddInt("tc_physical_coolest", g->tc_physical_coolest())
                .AddInt("tc_physical_warmest", g->tc_physical_warmest())
                .AddIntArray("scenes_tc", scene_tc);
        }
        // Copied with the outer document's allocator, because `one` and its memory end with this
        // pass.
        list.PushBack(zu::json::Value(one.Doc(), a), a);
    }
    doc.AddInt64("time_ms", now);
    doc.AddValue("gear", list);
    return doc.ToString();
}
