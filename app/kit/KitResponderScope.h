#pragma once
#include <utility>

// Puts a responder (what answers a box, a menu or a file dialog instead of a person) in
// place while it lives, and gives the previous one back afterwards.
template <typename Responder, Responder (*Set)(Responder)>
class KitResponderScope {
public:
    explicit KitResponderScope(Responder responder) : previous_(Set(std::move(responder))) {}
    ~KitResponderScope() { Set(std::move(previous_)); }
    KitResponderScope(const KitResponderScope&) = delete;
    KitResponderScope& operator=(const KitResponderScope&) = delete;

private:
    Responder previous_;
};
