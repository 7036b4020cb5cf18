#include "output/links/TCPPipe.h"

#include <sys/socket.h>

#include <vector>

#include "ResultCodes.h"
#include "output/links/DevicePorts.h"

TCPPipe::~TCPPipe() {
    CloseSocket();
    peer_.clear();
}

void TCPPipe::CloseSocket() {
    if (socket_) socket_->Close();
    socket_.reset();
}

int TCPPipe::Open(std::string peer) { return Open(std::move(peer), DevicePorts::Tcp()); }

int TCPPipe::Open(std::string peer, int port, int wait_ms) {
    CloseSocket();
    socket_ = std::make_unique<ZuSocket>(0xFFFFFFFFu);
    socket_->init();
    socket_->Create(2, 1, 6, -1);
    peer_ = std::move(peer);
    port_ = port;
    if (socket_->Connect(peer_.c_str(), static_cast<unsigned short>(port))) socket_->WaitConnected(wait_ms);
    return zu::kOk;
}

bool TCPPipe::Reopen(int wait_ms) {
    if (IsOpen()) return true;
    if (peer_.empty()) return false;
    Open(std::string(peer_), port_, wait_ms);
    return IsOpen();
}

int TCPPipe::Send(uint8_t command, const uint8_t* payload, int length) {
    ByteBuffer frame = Frame(command, payload, length);
    if (frame.Length() == 0 || !socket_) return zu::kWriteFailed;
    const char* bytes = reinterpret_cast<const char*>(frame.Bytes());
    int sent = 0;
    while (sent < frame.Length()) {
        int n = socket_->Send(bytes + sent, frame.Length() - sent, 0);
        if (n <= 0) {
            socket_->GetError();
            return zu::kWriteFailed;
        }
        sent += n;
    }
    return zu::kOk;
}

int TCPPipe::Recv(int /*max_length*/, int timeout_ms, ByteBuffer* into) {
    if (into == nullptr) return zu::kNetRead;
    if (!socket_ || !socket_->Connected()) return zu::kOk;
    if (socket_->WaitReadable(timeout_ms)) {
        std::vector<char> chunk;
        int waiting = socket_->available();
        if (waiting == 0) {
            // Readable with nothing counted: the stream ended or broke, or bytes came just now.
            char probe;
            int n = socket_->Recv(&probe, 1, MSG_PEEK);
            if (n < 0) return zu::kNetRead;
            if (n > 0) waiting = socket_->available();
        }
        while (waiting > 0) {
            chunk.resize(static_cast<size_t>(waiting));
            int n = socket_->Recv(chunk.data(), waiting, 0);
            if (n < 0) {
                socket_->GetError();
                return zu::kNetRead;
            }
            if (n == 0) break;
            if (!into->Append(reinterpret_cast<const uint8_t*>(chunk.data()), n)) return zu::kNetRead;
            waiting = socket_->available();
        }
    }
    LogReceived(*into);
    return zu::kOk;
}

int TCPPipe::Flush() {
    if (!socket_ || !socket_->Connected()) return zu::kOk;
    std::vector<char> chunk;
    for (int waiting = socket_->available(); waiting > 0; waiting = socket_->available()) {
        chunk.resize(static_cast<size_t>(waiting));
        int n = socket_->Recv(chunk.data(), waiting, 0);
        if (n < 0) {
            socket_->GetError();
            return zu::kNetRead;
        }
        if (n == 0) break;
    }
    return zu::kOk;
}
