#pragma once

// The controllers' ports. The defaults stand unless the environment overrides them,
// which tests do to reach simulated controllers on free loopback ports:
//   ZU_UDP_PORT        controller UDP port (default 8890)
//   ZU_TCP_PORT        controller TCP port (default 81)
//   ZU_UDP_LOCAL_PORT  local UDP port that every pipe speaks from (default 8890; 0 = any
//                      free port, one for each pipe)
// A value that is not a port number is ignored.
class DevicePorts {
public:
    static int Udp();
    static int Tcp();
    static int UdpLocal();
};
