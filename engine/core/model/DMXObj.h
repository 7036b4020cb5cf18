#pragma once

namespace zuvaro::dmx {

// Root of the engine's polymorphic objects: each knows the object that holds it.
class DMXObj {
public:
    explicit DMXObj(DMXObj* owner = nullptr) : owner_(owner) {}
    virtual DMXObj* GetOwner() { return owner_; }
    // Objects are deleted through base pointers (maps of owned objects), so the
    // destructor is virtual.
    virtual ~DMXObj() = default;

    void SetOwner(DMXObj* owner) { owner_ = owner; }

protected:
    DMXObj* owner_;
};

}  // namespace zuvaro::dmx
