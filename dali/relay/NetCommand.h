#pragma once

#include <cstdint>

// Command codes of the relay protocol (the u32 at offset 12 of a packet).
enum class NetCommand : uint32_t {
    kLogin = 0x1001,          // client: {"device_id", "realm_id", "realm_passwd", "type"}
    kHeartbeat = 0x1003,      // client: {"device_id"}
    kLoginAck = 0x11001,      // server: payload not read
    kWriteDali = 0x2004,      // server: {"dali_address", "dali_command"}
    kWriteDaliAck = 0x12004,  // client: {"device_id"}
    kQueryDali = 0x12005,     // server: as kWriteDali; client: the answer with the same code
};
