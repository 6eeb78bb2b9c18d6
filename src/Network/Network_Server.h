// A listening server: its listening socket, the sockets it watches, and the per-step service that accepts
// clients, runs the server side of the handshake, reads client messages and reports connections, disconnections
// and data. Script servers and the remote debugger's server are both made of it.
#pragma once
#include <cstdint>

class qnSocket;
class IBuffer;

// The watch list: up to 1024 sockets and their handles (handles packed at the front).
struct qnSocketList {
    static constexpr int kCapacity = 1024;
    int32_t count = 0;
    int32_t handles[kCapacity] = {};
    qnSocket* sockets[kCapacity] = {};
    void Add(qnSocket* socket);
    bool Remove(qnSocket* socket);
    bool HoldsHandle(int handle) const;
};

// What a server asks of the remote debugger for its debugger clients; a server with none installed treats
// debugger packets as data.
struct DebugServerHooks {
    void (*processPacket)(qnSocket* client, IBuffer* packetBuffer, const uint8_t* data, int length);
    void (*setConnected)(bool connected);
    void (*setPaused)(bool paused);
    void (*clearBreakpoints)();
    void (*destroyPingSocket)();
};
void Network_SetDebugServerHooks(const DebugServerHooks* hooks);

class qnServer {
public:
    explicit qnServer(bool raw);
    ~qnServer();
    qnServer(const qnServer&) = delete;
    qnServer& operator=(const qnServer&) = delete;

    // 0, or a negative result when the listening socket cannot be made, bound or set listening.
    int Open(int kind, int port, int maximumClients, bool debugger);
    void SetId(int id);
    bool Process();
    void OnMessage(qnSocket* client, const uint8_t* data, int length);
    bool RemoveClient(qnSocket* socket);
    void Close();

    qnSocket* listening = nullptr;
    qnSocketList* live = nullptr;
    uint8_t* datagram = nullptr;
    int32_t datagramCapacity = 0;
    int32_t packetBufferSize = 131072;
    int32_t id = 0;
    bool raw = false;
    int32_t kind = 0;
    int32_t maximumClients = 1014;
    int32_t clientCount = 0;
    int32_t busy = 0; // as for sockets: destroyed by a script while it serves, it is deleted when it is done
    bool doomed = false;

private:
    // The sockets one visit watches, gathered before any is read (sized once, not per step).
    struct Watch {
        int32_t count = 0;
        int32_t index[qnSocketList::kCapacity];
        int handles[qnSocketList::kCapacity];
        qnSocket* sockets[qnSocketList::kCapacity];
        bool readable[qnSocketList::kCapacity];
    } watch;

    bool ProcessStream();
    bool ProcessDatagrams();
    void Accept();
    bool AcceptWithoutDescriptors();
    bool holdsSpare = false;       // counted among the stream servers the spare descriptor is held for
    int64_t acceptPausedUntil = 0;  // microseconds: no accept before (descriptors ran out)
    int64_t noDescriptorsLogged = -1000000;
    int32_t visits = 0; // stream visits begun, counted so that a visit sees another made inside its events
    void Refuse(qnSocket* client);
    void Disconnected(qnSocket* client);
};
