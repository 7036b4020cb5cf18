#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// A socket on a loopback address of its own (127.x.y.z), sending datagrams to one port of
// 127.0.0.1: another sender on the network, as a link that hears senders sees it.
class LoopbackSender {
public:
    LoopbackSender(const std::string& address, int to_port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &from.sin_addr);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(to_port));
        inet_pton(AF_INET, "127.0.0.1", &to_.sin_addr);
    }
    ~LoopbackSender() { close(fd_); }
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    bool Bound() const { return bound_; }
    bool Send(const void* bytes, size_t n) const {
        return sendto(fd_, bytes, n, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) ==
               static_cast<ssize_t>(n);
    }
    bool Send(const std::string& bytes) const { return Send(bytes.data(), bytes.size()); }
    bool Send(const std::vector<uint8_t>& bytes) const { return Send(bytes.data(), bytes.size()); }

private:
    int fd_;
    bool bound_ = false;
    sockaddr_in to_{};
};
