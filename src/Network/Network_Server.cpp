/*
 * Runs a listening socket and its clients, accepting stream connections or taking datagrams. For
 * streams, Process takes a snapshot of the readable sockets, then accepts or reads, and OnMessage
 * completes a client's login or passes its data on. Events posted on the way can destroy the
 * client or this very server, so deletion is put off through busy counts and doomed marks, and the
 * state is tested again before the next socket. Accepted clients, except a debugger's, have
 * entries in the global socket table; the server's list merely points to them.
 */
#include "Network/Network_Server.h"
#include "Base/Base_Console.h"
#include "Buffer/IBuffer.h"
#include "Network/Network_Main.h"
#include "Network/Network_Socket.h"
#include "Platform/MemoryManager.h"
#include "os/OS_Socket.h"
#include <cstring>

namespace {
DebugServerHooks g_debug = {};
// Listening stream servers: the spare descriptor is held while there is one.
int g_spareHolders = 0;
} // namespace

// Null clears the hooks. Each one is tested before it is called, so a partly filled set works too.
void Network_SetDebugServerHooks(const DebugServerHooks* hooks) { g_debug = hooks ? *hooks : DebugServerHooks{}; }

// Fills the first hole. A socket keeps its index until it is removed, which ProcessStream relies
// on when it compares an entry with its snapshot.
void qnSocketList::Add(qnSocket* socket) {
    for (qnSocket*& entry : sockets) {
        if (!entry) {
            entry = socket;
            break;
        }
    }
    if (count < kCapacity && !HoldsHandle(socket->handle)) handles[count++] = socket->handle;
}

bool qnSocketList::Remove(qnSocket* socket) {
    bool found = false;
    for (qnSocket*& entry : sockets) {
        if (entry == socket) {
            entry = nullptr;
            found = true;
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (handles[i] == socket->handle) {
            // Handles stay packed, unlike sockets: with count 4 and i at 1, 4 - 1 - 1 = 2 handles
            // move down. The match uses the socket's current handle, so callers remove a socket
            // before they close it.
            std::memmove(handles + i, handles + i + 1, sizeof handles[0] * (size_t)(count - i - 1));
            --count;
            break;
        }
    }
    return found;
}

bool qnSocketList::HoldsHandle(int handle) const {
    for (int i = 0; i < count; ++i)
        if (handles[i] == handle) return true;
    return false;
}

qnServer::qnServer(bool raw) : raw(raw) {
    datagram = static_cast<uint8_t*>(MEM_ALLOC(kDatagramBlock, false));
    // After a failed allocation this is 0, and ProcessDatagrams then reads nothing.
    datagramCapacity = datagram ? kDatagramBlock : 0;
    Network::StartSockets();
}

qnServer::~qnServer() { Close(); }

int qnServer::Open(int openKind, int port, int maximum, bool debugger) {
    maximumClients = maximum;
    kind = openKind;
    if (kind != eSocket_Tcp && kind != eSocket_Udp && kind != eSocket_StreamUnbound && kind != eSocket_StreamAsDatagrams)
        return -1;
    auto* s = new qnSocket(kind);
    s->debugger = debugger;
    s->Open();
    if (s->handle < 0) {
        g_MainConsole.Output("Error: Can't open main server socket\n");
        delete s;
        return -1;
    }
    int r = s->Bind(port);
    if (r < 0) {
        g_MainConsole.Output("cannot bind port ");
        delete s;
        return r;
    }
    if (kind == eSocket_Tcp || kind == eSocket_StreamUnbound) {
        psock::HoldSpareDescriptor();
        // Set before Listen can fail, so that Close still takes this server out of the count of
        // holders.
        holdsSpare = true;
        ++g_spareHolders;
        r = s->Listen(5);
        if (r < 0) {
            g_MainConsole.Output("cannot listen on selected port");
            delete s;
            return r;
        }
    } else {
        s->packetBuffer = new Buffer_Standard(packetBufferSize, eBuffer_Grow, 1);
    }
    // From here on Close deletes the socket; the failures above had to do it themselves.
    listening = s;
    s->port = port;
    live = new qnSocketList;
    // The listening socket is watched along with the clients but is not part of clientCount.
    live->Add(s);
    return 0;
}

void qnServer::SetId(int serverId) {
    id = serverId;
    if (listening) listening->id = serverId;
}

bool qnServer::Process() {
    if (!listening) return false;
    return (kind == eSocket_Tcp || kind == eSocket_StreamUnbound) ? ProcessStream() : ProcessDatagrams();
}

bool qnServer::RemoveClient(qnSocket* socket) {
    // Counting down only after a real removal means a second call for the same client changes
    // nothing.
    if (!live || !live->Remove(socket)) return false;
    --clientCount;
    return true;
}

void qnServer::Close() {
    delete listening;
    listening = nullptr;
    // The last stream server gone, the spare goes too: a later server takes one again at the lowest free number.
    if (holdsSpare && --g_spareHolders == 0) psock::ReleaseSpareDescriptor();
    holdsSpare = false;
    // The list goes, but not the clients it points to.
    delete live;
    live = nullptr;
    MEM_FREE(datagram);
    datagram = nullptr;
    datagramCapacity = 0;
}

void qnServer::Refuse(qnSocket* client) {
    client->PeerName();
    g_MainConsole.Output("Client Refused: %s\n", client->peer);
    if (client->Write(kRefusal, 6) != 6) g_MainConsole.Output("send error");
    client->Close();
    delete client;
}

bool qnServer::AcceptWithoutDescriptors() {
    int64_t now = Network::Now();
    if (now - noDescriptorsLogged >= 1000000) {
        Network::LogLastError();
        noDescriptorsLogged = now;
    }
    // The spare descriptor makes room to take each waiting connection and refuse it, so that the clients learn
    // at once and the queue does not keep the listening socket ready; without it the server waits a moment.
    int refused = 0;
    for (; refused < 64; ++refused) {
        // The first pass gives up the spare to take a connection; Refuse closes that client, which
        // frees a descriptor for the next pass. The limit of 64 bounds the time spent in one
        // visit.
        psock::ReleaseSpareDescriptor();
        int h = psock::Accept(listening->handle, nullptr, nullptr);
        if (h < 0) break;
        Refuse(new qnSocket(h, kind, false));
    }
    // Times are in microseconds, so the pause lasts one second, during which Accept returns at
    // once.
    if (!psock::HoldSpareDescriptor() || refused == 0) acceptPausedUntil = now + 1000000;
    return refused > 0;
}

void qnServer::Accept() {
    if (Network::Now() < acceptPausedUntil) return;
    int h = psock::Accept(listening->handle, nullptr, nullptr);
    if (h < 0 && psock::LastError() == psock::kNoDescriptors) {
        AcceptWithoutDescriptors();
        return;
    }
    if (h < 0) {
        Network::LogLastError();
        return;
    }
    // Wrapped before the limit is tested, because Refuse needs a socket object to write through
    // and then deletes it.
    auto* client = new qnSocket(h, kind, true);
    psock::SetNonBlocking(h, true);
    if (clientCount >= maximumClients) {
        Refuse(client);
        return;
    }
    int slot = -1;
    if (listening->debugger) {
        client->debugger = true;
    } else {
        slot = NetworkSocketSlot_Alloc();
        if (slot < 0) {
            Refuse(client);
            return;
        }
        NetworkSocketSlot& e = g_NetworkSockets[slot];
        // Network_Update still polls such a client but does not read it, so its data arrives
        // through ProcessStream.
        e.accepted = true;
        e.socket = client;
        e.server = nullptr;
    }
    ++clientCount;
    live->Add(client);
    client->PeerName();
    g_MainConsole.Output("Client(%d) Connected: %s\n", slot, client->peer);
    client->port = listening->port;
    // A raw client counts as connected at once. Any other is greeted first, and its connection
    // event waits until OnMessage has matched the reply.
    if (!raw) {
        client->state = eState_Greeted;
        if (client->Write(kGreeting, kGreetingBytes) != kGreetingBytes) {
            RemoveClient(client);
            g_MainConsole.Output("send error");
        }
    }
    if (client->debugger) client->packetBuffer = new Buffer_Standard(packetBufferSize, eBuffer_Grow, 1);
    client->id = slot;
    if (raw) {
        client->state = eState_Connected;
        // Posted once the client is fully set up, since the handler may use or destroy it; nothing
        // here touches the client afterwards.
        Network_PostConnectEvent(id, client->id, client->port, client->otherPort, client->peer, true);
    }
}

void qnServer::Disconnected(qnSocket* client) {
    g_MainConsole.Output("Client(%d) Disconnected: %s\n", client->id, client->peer);
    // Copied out first, because the event is posted after the client has been closed and its entry
    // freed.
    int savedPort = client->port, savedOther = client->otherPort;
    char savedPeer[64];
    std::memcpy(savedPeer, client->peer, sizeof savedPeer);
    if (client->debugger) {
        if (g_debug.clearBreakpoints) g_debug.clearBreakpoints();
        if (g_debug.setPaused) g_debug.setPaused(false);
        if (g_debug.setConnected) g_debug.setConnected(false);
    }
    RemoveClient(client);
    client->Close();
    int previous = client->state;
    client->state = eState_Closed;
    if (client->debugger) {
        client->doomed = true; // deleted when its reader is done
        return;
    }
    int slot = NetworkSocketSlot_FreeBySocket(client);
    // A client that never finished its login had no connection event, so it gets no disconnection
    // event either. The id reported is that of the entry just freed.
    if (previous >= eState_Connected) Network_PostConnectEvent(id, slot, savedPort, savedOther, savedPeer, false);
}

bool qnServer::ProcessStream() {
    // A visit made inside one of this visit's events (a blocking connect serves every server while it waits) reads
    // what is waiting then: this visit stops there, since its view of what can be read is no longer true.
    int32_t visit = ++visits;
    // Which of the watched sockets can be read, as they stand before this visit.
    watch.count = 0;
    for (int i = 0; i < qnSocketList::kCapacity; ++i) {
        qnSocket* s = live->sockets[i];
        if (!s || s->handle < 0) continue;
        watch.index[watch.count] = i;
        watch.handles[watch.count] = s->handle;
        watch.sockets[watch.count] = s;
        ++watch.count;
    }
    if (watch.count == 0) return false;
    int ready = psock::ReadableNow(watch.handles, watch.count, watch.readable);
    if (ready == 0) return false;
    if (ready < 0) {
        Network::LogLastError();
        return false;
    }
    for (int k = 0; k < watch.count; ++k) {
        if (doomed || !live) return true; // a script destroyed this server in one of the events
        // The snapshot belongs to the server, not to this call, so a nested visit has overwritten
        // it and k no longer points at this visit's sockets.
        if (visits != visit) return true;
        if (!watch.readable[k]) continue;
        int entry = watch.index[k];
        qnSocket* s = live->sockets[entry];
        // If an event removes the client at index 5 and a new one fills the hole, the entry holds
        // a socket that was not tested for reading.
        if (s != watch.sockets[k] || s->handle != watch.handles[k]) continue; // gone during this visit
        if (s == listening) {
            Accept();
            continue;
        }
        // Keeps the object valid through the checks below even if a handler destroys the client
        // during the read.
        ++s->busy;
        bool read = s->ReadFramed(this);
        // The login failed, so no connection was announced and the entry is freed without a
        // disconnection event. The socket is still busy here, which leaves the deleting to
        // Network_EndBusy.
        if (s->dropped) {
            if (s->debugger) s->doomed = true;
            else NetworkSocketSlot_FreeBySocket(s);
        } else if (!read && !s->doomed && live && live->sockets[entry] == s) {
            // Reached only while the client is still in its place: one that a script destroyed
            // during the read has left the list and is not reported.
            Disconnected(s);
        }
        Network_EndBusy(s);
    }
    return true;
}

bool qnServer::ProcessDatagrams() {
    if (!datagram || datagramCapacity < kDatagramBlock) return false;
    return Network_ReceiveDatagrams(listening->handle, datagram, this,
                                    [](void* context, int got, const std::string& sender, int senderPort) {
                                        auto* self = static_cast<qnServer*>(context);
                                        qnSocket* l = self->listening;
                                        std::memset(l->peer, 0, sizeof l->peer);
                                        std::strncpy(l->peer, sender.c_str(), 15);
                                        l->port = senderPort;
                                        l->otherPort = senderPort;
                                        self->OnMessage(l, self->datagram, got);
                                        // The visit's busy count keeps the server alive, so its
                                        // mark can still be read after a handler has destroyed it.
                                        return !self->doomed && self->listening != nullptr;
                                    }) > 0;
}

void qnServer::OnMessage(qnSocket* client, const uint8_t* data, int length) {
    bool datagrams = kind == eSocket_Udp || kind == eSocket_StreamAsDatagrams;
    if (!datagrams && client->state == eState_Greeted) {
        // The reply must begin with three 4-byte words, hence 12. The length is tested first, so a
        // shorter message fails the login without its words being read.
        if (length >= 12 && Network_Word(data) == kClientWords[0] && Network_Word(data + 4) == kClientWords[1] && Network_Word(data + 8) == kClientWords[2]) {
            client->Write(kServerWords, sizeof kServerWords);
            if (client->debugger) {
                if (g_debug.destroyPingSocket) g_debug.destroyPingSocket();
                if (g_debug.setConnected) g_debug.setConnected(true);
            } else {
                Network_PostConnectEvent(id, client->id, client->port, client->otherPort, client->peer, true);
            }
            client->state = eState_Connected;
        } else {
            g_MainConsole.Output("ERROR: login failed\n");
            RemoveClient(client);
            client->Close();
            client->dropped = true; // freed by the server's visit once the receiver has let go of it
        }
        // The login message is used up here and not delivered as data.
        return;
    }
    // Datagram kinds have no login, so their messages are passed on whatever the state; a stream
    // client must be connected first.
    if (datagrams || client->state == eState_Connected) {
        // Everything a debugger client sends is the debugger's: it refuses what is not a whole request.
        if (client->debugger && g_debug.processPacket) {
            if (client->packetBuffer) client->packetBuffer->Seek(0, 0);
            g_debug.processPacket(client, client->packetBuffer, data, length);
            return;
        }
        client->PostData(length, data);
    }
}
