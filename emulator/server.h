// The emulator's sockets: ROOT/dev/vyxN for each adapter and the control
// socket ROOT/vyxemu.ctl, served by one single-threaded poll loop; beside
// each adapter's socket its event page, ROOT/dev/vyxN.events.
#ifndef VYXEMU_SERVER_H
#define VYXEMU_SERVER_H

#include "emulator.h"
#include "event_page.h"
#include "protocol.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyxemu {

class Server {
public:
    Server(Emulator& emulator, std::string root) : emulator_(emulator), root_(std::move(root)) {}
    ~Server() { Shutdown(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Creates ROOT/dev and the sockets. False with a message on failure
    // (nothing is left behind).
    bool Start(std::string& error);
    // Serves until *stop becomes non-zero. waitMask is the signal mask in
    // effect while waiting (the stop signals are blocked outside the wait,
    // so a signal can never slip in between the check and the wait).
    void Run(volatile std::sig_atomic_t* stop, const sigset_t* waitMask);
    // Closes every connection and removes the sockets this server made.
    void Shutdown();

    std::string DevicePath(int index) const;
    std::string ControlPath() const;

private:
    enum class Kind { DeviceListener, ControlListener, Device, Control };
    struct Connection {
        Kind kind;
        int adapter = -1;  // listeners and devices
        int client = 0;    // devices: the emulator's client id
        FrameReader frames;
        std::string lineBuffer;
        std::vector<std::uint8_t> out;
        bool closeAfterWrite = false;
        // Devices: a request went unanswered (a hung adapter); every later
        // request is dropped unanswered, as its reply would be taken for the
        // missing one. Ends when the client closes.
        bool hung = false;
        // The request held was held because its adapter hangs: the adapter's
        // reset fails it (ResetHeld).
        bool hungByAdapter = false;
        // Devices: a reply held back (a delay fault) until heldUntil; the
        // connection's later requests are served after it goes.
        std::vector<std::uint8_t> held;
        bool holding = false;
        std::chrono::steady_clock::time_point heldUntil{};
    };

    bool Listen(const std::string& path, Kind kind, int adapter, std::string& error);
    void Accept(int listenFd, const Connection& listener);
    // False when the connection is to be closed.
    bool ReadFrom(int fd, Connection& c);
    // Serves the whole requests the connection has sent, until one is held;
    // false when the stream cannot be trusted (the connection is closed).
    bool ServeFrames(Connection& c);
    // Sends the held replies that are due; the milliseconds until the next
    // one is, -1 when none is held.
    int SendDueReplies();
    // Fails the requests held by the hang of each adapter reset since the
    // last look: the connections answer again.
    void ResetHeld();
    bool WriteTo(int fd, Connection& c);
    void CloseConnection(int fd);

    Emulator& emulator_;
    std::string root_;
    std::map<int, Connection> connections_;
    std::vector<std::string> socketPaths_;
    std::map<int, std::unique_ptr<EventPage>> eventPages_;  // by adapter
};

}  // namespace vyxemu

#endif
