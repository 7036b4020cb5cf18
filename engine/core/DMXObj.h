#pragma once

namespace zuvaro::dmx {

// Root of the engine's polymorphic objects: each knows the object that holds it.
class DMXObj {
public:
    explicit DMXObj(DMXObj* owner = nullptr) : owner_(owner) {}
    virtual DMXObj* GetOwner() { return owner_; }
    virtual ~DMXObj() = default;

protected:
    DMXObj* owner_;
};

}  // namespace zuvaro::dmx
