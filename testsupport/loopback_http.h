// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks of the HTTP client: one thread,
// one connection at a time, "Connection: close" after every answer, every wait bounded. Paths:
//   /status/<n>  answers status n          /echo   answers the request's body
//   /big         answers 256 KiB           /slow    reads the request's body slowly
//   anything else answers 200 "hello".
// Hostile paths, each held until the client goes, the server stops or kHoldMs pass:
//   /silent  says nothing                  /trickle  sends its headers a byte at a time
//   /continue  repeats "100 Continue"       /endless  a body without length, up to kEndlessBody
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct LoopbackRequest {
    std::string method;
    std::string path;
    std::string head; // the request line and headers as received
    std::string body;
    // Stays false on the hostile paths, which are recorded before any further body is read.
    bool complete = false; // the whole body arrived
};

// The constructor returns with the socket already listening, so a client may connect at once. The
// server thread shares requests_ under lock_, and the stop flag and slow counter as atomics.
class LoopbackHttpServer {
public:
    // Bounds each wait for data, not the whole request: every piece that arrives starts it anew.
    static constexpr int kWaitMs = 5000;
    static constexpr size_t kBigBody = 256u << 10;
    static constexpr int kHoldMs = 12000;
    static constexpr size_t kEndlessBody = 64u << 20;

    LoopbackHttpServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left at zero, so the system picks a free one and getsockname reads it back.
        // A failed socket call ends here too, since bind refuses -1.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        // Started last, when listener_ is ready for it to use.
        thread_ = std::thread([this] { Serve(); });
    }

    // The flag ends the loop, the join waits for a connection still being handled, and the
    // listener is closed after that because the thread polls it.
    ~LoopbackHttpServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Copies under the lock, so a test can look at the list while the server goes on.
    std::vector<LoopbackRequest> Requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    size_t RequestCount() const {
        std::lock_guard guard(lock_);
        return requests_.size();
    }
    /// Bytes of request bodies received on /slow so far.
    size_t SlowBytes() const { return slowBytes_.load(); }

private:
    void Serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The short timeout lets an idle server notice stop_ within about 50 ms.
            if (poll(&waiting, 1, 50) <= 0) continue;
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            Handle(connection);
            close(connection);
        }
    }

    // Appends one piece of at most limit bytes. False means a timeout, an error or a client that
    // closed.
    bool Receive(int connection, std::string* into, size_t limit) {
        pollfd waiting{connection, POLLIN, 0};
        if (poll(&waiting, 1, kWaitMs) <= 0) return false;
        char buffer[16384];
        const ssize_t got = recv(connection, buffer, limit < sizeof buffer ? limit : sizeof buffer, 0);
        if (got <= 0) return false;
        into->append(buffer, static_cast<size_t>(got));
        return true;
    }

    static size_t Send(int connection, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and
            // could end the test process.
            const ssize_t n = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        return sent;
    }

    // Knows these two spellings; without either the length is 0 and no body is awaited. strtoull
    // skips the blank after the colon and stops at the line end.
    static size_t ContentLength(const std::string& head) {
        for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
            const size_t at = head.find(name);
            if (at != std::string::npos)
                return std::strtoull(head.c_str() + at + std::strlen(name), nullptr, 10);
        }
        return 0;
    }

    void Handle(int connection) {
        std::string data;
        size_t headEnd;
        // Reads until the blank line, giving up on headers that pass 64 KiB without one.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
            if (data.size() > 65536 || !Receive(connection, &data, 16384)) return;
        LoopbackRequest request;
        // Two characters keep the last header's line end, and four skip the blank line too. What
        // follows may already be the start of the body.
        request.head = data.substr(0, headEnd + 2);
        request.body = data.substr(headEnd + 4);
        const size_t firstSpace = request.head.find(' ');
        const size_t secondSpace = request.head.find(' ', firstSpace + 1);
        request.method = request.head.substr(0, firstSpace);
        // For "GET /big HTTP/1.1" the spaces are at 3 and 8, so this takes 4 characters from
        // position 4: "/big".
        request.path = request.head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // Comes before the 100 Continue answer, so /silent really sends nothing.
        if (Hold(connection, request)) return;
        if (request.head.find("100-continue") != std::string::npos)
            Send(connection, "HTTP/1.1 100 Continue\r\n\r\n");

        const size_t expected = ContentLength(request.head);
        const bool slow = request.path == "/slow";
        bool complete = true;
        while (request.body.size() < expected) {
            if (slow) {
                slowBytes_ = request.body.size();
                usleep(2000);
            }
            // On /slow at most 4096 bytes are taken after each 2 ms pause, so roughly 2 MB a
            // second at best.
            if (!Receive(connection, &request.body, slow ? 4096 : 16384)) {
                complete = false;
                break;
            }
        }
        // A body longer than announced is not complete either, though it still gets an answer.
        request.complete = complete && request.body.size() == expected;

        int status = 200;
        std::string body = "hello";
        if (request.path.rfind("/status/", 0) == 0) status = std::atoi(request.path.c_str() + 8);
        if (request.path == "/echo") body = request.body;
        if (request.path == "/big") body.assign(kBigBody, 'b');
        {
            // Recorded before the answer is sent, so a client that has its answer will find its
            // request in Requests().
            std::lock_guard guard(lock_);
            requests_.push_back(request);
        }
        // A body that broke off gets no answer, just the closed connection.
        if (!complete) return;
        Send(connection, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }

    // The hostile paths; false for any other.
    bool Hold(int connection, const LoopbackRequest& request) {
        const std::string& path = request.path;
        if (path != "/silent" && path != "/trickle" && path != "/continue" && path != "/endless")
            return false;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
        }
        const std::string status = "HTTP/1.1 200 OK\r\n";
        if (path == "/endless") Send(connection, status + "Connection: close\r\n\r\n");
        const std::string chunk(65536, 'e');
        // One byte goes out per round, and 12000 / 100 gives 120 rounds. The text has 17 + 7 + 120
        // = 144 bytes, so the headers are still unfinished when the hold ends.
        const std::string trickle = status + "X-Pad: " + std::string(kHoldMs / 100, 'a');
        size_t sent = 0;
        for (int waited = 0; !stop_ && waited < kHoldMs; waited += 100) {
            if (path == "/endless") {
                if (sent >= kEndlessBody) return true;
                // Must not block, or a client that stops reading would keep the thread from seeing
                // stop_. A full socket gives EAGAIN and falls through to the timed poll below.
                const ssize_t n = send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) sent += static_cast<size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
                if (n > 0) {
                    // Cancels the 100 the loop adds, so a client that keeps reading is limited by
                    // kEndlessBody instead.
                    waited -= 100; // time counts only while the client takes nothing
                    continue;
                }
            }
            if (path == "/trickle") sent += Send(connection, trickle.substr(sent, 1));
            if (path == "/continue") Send(connection, "HTTP/1.1 100 Continue\r\n\r\n");
            pollfd waiting{connection, POLLIN, 0};
            char byte;
            // The poll paces the rounds. Peeking leaves request bytes unread; a result of 0 or an
            // error means the connection is over.
            if (poll(&waiting, 1, 100) > 0 && recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                return true; // the client went
        }
        return true;
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> slowBytes_{0};
    // Mutable because the const getters lock it.
    mutable std::mutex lock_;
    std::vector<LoopbackRequest> requests_;
    std::thread thread_;
};

} // namespace testsupport
