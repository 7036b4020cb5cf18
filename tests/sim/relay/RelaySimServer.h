#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One packet received from a client, as the simulated relay server read it.
struct RelaySimPacket {
    int connection = 0;  // 1 for the first accepted connection, and so on
    uint32_t command = 0;
    uint16_t word8 = 0;   // the two 16-bit header fields
    uint16_t word10 = 0;
    std::string payload;
};

// A relay server on loopback for the relay client's tests: listens on 127.0.0.1 on a
// free port, accepts one client at a time (a new one replaces the old), records every
// byte and every packet that arrives, and sends whatever bytes a test scripts: packets,
// pieces of packets, garbage, absurd lengths.
class RelaySimServer {
public:
    static constexpr uint32_t kMagic = 0x414C4D42;  // "ALMB"

    RelaySimServer() = default;
    ~RelaySimServer();
    RelaySimServer(const RelaySimServer&) = delete;
    RelaySimServer& operator=(const RelaySimServer&) = delete;

    bool Start();
    void Stop();
    int Port() const { return port_; }

    // Arrivals.
    int Connections() const;  // accepted so far
    bool Connected() const;   // a client is connected now
    std::vector<RelaySimPacket> Packets() const;
    std::vector<RelaySimPacket> Packets(uint32_t command) const;
    size_t Count(uint32_t command) const { return Packets(command).size(); }
    std::vector<uint8_t> Received(int connection) const;  // raw bytes of that connection
    // Waits until `condition` holds; it is checked at once and after every arrival,
    // connection and close. Gives the last result.
    bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 10000) const;
    bool WaitForCount(uint32_t command, size_t count, int timeout_ms = 10000) const;

    // Scripted bytes to the connected client; false when none is connected.
    bool Send(const std::vector<uint8_t>& bytes);
    bool SendPacket(uint32_t command, const std::string& json) { return Send(Encode(command, json)); }
    // Closes the client's connection from the server's side.
    void CloseConnection();

    // A whole packet, and a header announcing `length` payload bytes.
    static std::vector<uint8_t> Encode(uint32_t command, const std::string& json);
    static std::vector<uint8_t> Header(uint32_t command, uint32_t length);

private:
    void Serve();
    void Parse();  // takes the whole packets out of pending_; caller holds mutex_
    void CloseClientLocked();

    int listen_fd_ = -1;
    int wake_fd_ = -1;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int client_fd_ = -1;
    int connections_ = 0;
    bool stopping_ = false;
    std::vector<RelaySimPacket> packets_;
    std::vector<std::vector<uint8_t>> received_;  // per connection
    std::vector<uint8_t> pending_;                // bytes not yet parsed
};
