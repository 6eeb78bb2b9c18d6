// The socket table behind the ids scripts hold, the per-step network update, and the networking events through
// which connections, disconnections, received data and finished connects reach the scripts.
#pragma once
#include <cstdint>

class qnSocket;
class qnServer;

// One entry of the 1024-entry table: a socket (a script's own or a client a server accepted) or a server.
struct NetworkSocketSlot {
    bool inUse = false;
    bool accepted = false; // a server's client: read by its server, not by the update
    qnSocket* socket = nullptr;
    qnServer* server = nullptr;
    uint32_t generation = 0; // counts the sockets and servers the entry has held: an id names one of them
};
constexpr int kNetworkSlots = 1024;
extern NetworkSocketSlot g_NetworkSockets[kNetworkSlots];

// The lowest free entry, marked in use; -1 when all are in use.
int NetworkSocketSlot_Alloc();
// Frees the first in-use entry holding the socket (and deletes the socket and any server); its index or -1.
int NetworkSocketSlot_FreeBySocket(qnSocket* socket);
// The table emptied (at registration and by tests); every socket and server is deleted.
void Network_Reset();

// Deletes a socket, or, while a step is reading it, closes it and deletes it when the reader lets go.
void Network_Dispose(qnSocket* socket);
void Network_Dispose(qnServer* server);
void Network_EndBusy(qnSocket* socket);

void Network_Destroy(int id);
void Network_DestroyAll();
void Network_Update();
void Network_ProcessServers();

int Network_CreateServer(int kind, int port, int maximum, bool raw);
int Network_CreateSocket(int kind, bool ext, int port);
int Network_SendUdp(int id, const char* host, int port, int buffer, int size, bool framed);
// The socket that sends for an entry: its own, or its server's listening socket; null when there is none.
qnSocket* Network_Sender(int id);
// Which of the sockets the entry has held it holds now (0 for an entry not in use): a later socket given the same
// id has another.
uint32_t Network_Generation(int id);

void Network_PostConnectEvent(int serverId, int socketId, int port, int otherPort, const char* ip, bool connected);
void Network_PostConnectResultEvent(int socketId, bool succeeded);
void Network_PostDataEvent(int socketId, int bufferId, int size);

// Runs the networking event (other event 68) of every instance that has it; tests may put their own in place.
typedef void (*TNetworkEventRunner)();
TNetworkEventRunner Network_SetEventRunner(TNetworkEventRunner runner);
