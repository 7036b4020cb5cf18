#pragma once

#include <string>

#include "core/model/DMXObj.h"

namespace zuvaro::dmx {

// A DMX output of 512 channels; its commands write "id" and "ip_addr" themselves.
class Universe : public DMXObj {
public:
    explicit Universe(DMXObj* owner) : DMXObj(owner) {}

    int id = -1;  // universe number, from 1
    std::string ip_addr;
};

}  // namespace zuvaro::dmx
