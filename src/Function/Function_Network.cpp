// The network builtins: sockets and servers by the small ids of the socket table, connecting, sending and the
// layer's settings. What arrives reaches the scripts as networking events (Network/Network_Main).
#include "Function/Function_Network.h"
#include "Buffer/Buffer_Manager.h"
#include "Function/Function_Builtin.h"
#include "Network/Network_Main.h"
#include "Network/Network_Rely.h"
#include "Network/Network_Server.h"
#include "Network/Network_Socket.h"
#include <algorithm>

using namespace builtin;

namespace {
// The range test comes before the table is indexed, so a negative id or one of kNetworkSlots and
// above gives null instead of reading outside g_NetworkSockets. A slot that is not in use gives
// null too, and callers test for it before using the socket.
qnSocket* SocketOf(int id) {
    if (id < 0 || id >= kNetworkSlots || !g_NetworkSockets[id].inUse) return nullptr;
    return g_NetworkSockets[id].socket;
}

// The bytes of a buffer to send: never more than it holds.
bool SendSpan(int buffer, int size, const uint8_t** data, int* length) {
    // An unknown buffer returns false before either output is written, so callers must leave at
    // once and not read them. With 64 bytes held, a size of 100 becomes 64 and a size of -5
    // becomes 0, so true can still mean nothing to send.
    IBuffer* b = BufferTable_Get(buffer);
    if (!b) return false;
    *data = b->m_pData;
    *length = std::clamp(size, 0, b->m_Size);
    return true;
}

BUILTIN(network_create_socket) {
    ARGS(1);
    // This form has no second value, so it passes false with a filler 0; the _ext form passes true
    // with the script's own number.
    Real(result, Network_CreateSocket(I(args, 0), false, 0));
}

BUILTIN(network_create_socket_ext) {
    ARGS(2);
    Real(result, Network_CreateSocket(I(args, 0), true, I(args, 1)));
}

BUILTIN(network_create_server) {
    ARGS(3);
    // The raw form below makes the same call and differs only in the last flag.
    Real(result, Network_CreateServer(I(args, 0), I(args, 1), I(args, 2), false));
}

BUILTIN(network_create_server_raw) {
    ARGS(3);
    Real(result, Network_CreateServer(I(args, 0), I(args, 1), I(args, 2), true));
}

BUILTIN(network_connect) {
    // Set before the checks, so a wrong count or a negative id leaves 0, while an id without a
    // socket or a missing host gives -1.
    Real(result, 0);
    Network::StartSockets();
    // Counted by hand and exactly; it has to stand before the first read of args.
    if (argc != 3) {
        Error_Report("Illegal argument count", false);
        return;
    }
    int id = I(args, 0);
    if (id < 0) {
        Error_Report("Illegal socket index", false);
        return;
    }
    qnSocket* s = SocketOf(id);
    const char* host = S(args, 1);
    if (!s || !host) {
        Real(result, -1);
        return;
    }
    // While the handshake waits, the servers of this program are served and their events run: a script that
    // destroys this socket there leaves it to be deleted once the connect is done with it.
    ++s->busy;
    Real(result, s->ConnectWithHandshake(host, I(args, 2)));
    // Takes the pointer and not the id, because the slot may have been given up during the wait.
    // It pairs with the increment above, so no return may be placed between the two.
    Network_EndBusy(s);
}

BUILTIN(network_connect_raw) {
    ARGS(3);
    Real(result, 0);
    Network::StartSockets();
    int id = I(args, 0);
    if (id < 0) {
        Error_Report("Illegal socket index", false);
        return;
    }
    qnSocket* s = SocketOf(id);
    const char* host = S(args, 1);
    // Plain Connect with no handshake, so no busy count is held around it.
    Real(result, s && host ? s->Connect(host, I(args, 2)) : -1);
}

// network_send_packet and network_send_raw: the socket's send operation over a buffer's first bytes.
void SendToSocket(QNValue& result, QNValue* args, int (qnSocket::*send)(const void*, int)) {
    Real(result, -1);
    qnSocket* sender = Network_Sender(I(args, 0));
    const uint8_t* data;
    int length;
    // The sender is tested first, and data and length have values only once SendSpan has returned
    // true, so the send must stay behind this test.
    if (!sender || !SendSpan(I(args, 1), I(args, 2), &data, &length)) return;
    Real(result, (sender->*send)(data, length));
}

BUILTIN(network_send_packet) {
    ARGS(3);
    // The framed and raw forms differ only in the member function handed over.
    SendToSocket(result, args, &qnSocket::SendFramed);
}

BUILTIN(network_send_raw) {
    ARGS(3);
    SendToSocket(result, args, &qnSocket::Write);
}

BUILTIN(network_send_broadcast) {
    ARGS(4);
    Real(result, -1);
    Network::StartSockets();
    const uint8_t* data;
    int length;
    // The buffer is tested before the sender here, so a bad buffer reports an error even when the
    // sender is bad as well.
    if (!SendSpan(I(args, 2), I(args, 3), &data, &length)) {
        Error_Report("Illegal Buffer ID", false);
        return;
    }
    qnSocket* sender = Network_Sender(I(args, 0));
    if (!sender) return;
    int r = sender->Broadcast(I(args, 1), data, length);
    // Success returns the clamped length and not r: a request for 50 bytes from a buffer of 16
    // gives 16. A negative r is passed on unchanged.
    Real(result, r < 0 ? r : length);
}

BUILTIN(network_send_udp) {
    ARGS(5);
    const char* host = S(args, 1);
    Real(result, host ? Network_SendUdp(I(args, 0), host, I(args, 2), I(args, 3), I(args, 4), true) : -1);
}

BUILTIN(network_send_udp_raw) {
    ARGS(5);
    const char* host = S(args, 1);
    Real(result, host ? Network_SendUdp(I(args, 0), host, I(args, 2), I(args, 3), I(args, 4), false) : -1);
}

BUILTIN(network_resolve) {
    ARGS(1);
    Network::StartSockets();
    const char* host = S(args, 0);
    // The resolved string is a temporary that lives until the end of this statement, so its
    // pointer must not be kept beyond it.
    Text(result, host ? Network::ResolveToText(host).c_str() : "");
}

BUILTIN(network_destroy) {
    ARGS(1);
    Network_Destroy(I(args, 0));
}

BUILTIN(network_set_timeout) {
    ARGS(3);
    Real(result, 0);
    qnSocket* s = Network_Sender(I(args, 0));
    if (s) Real(result, s->SetTimeouts(I(args, 1), I(args, 2)));
}

BUILTIN(network_set_config) {
    ARGS(2);
    Real(result, 0);
    // Argument 1 is a socket id only for settings 2 to 4; for 0 and 1 it is the value itself.
    int id = I(args, 1);
    switch (I(args, 0)) {
    case 0:
        Network::g_connectTimeoutMs = std::max(0, I(args, 1));
        break;
    case 1:
        Network::g_nonBlockingConnect = B(args, 1);
        break;
    case 2:
    case 3:
        if (qnSocket* s = SocketOf(id)) {
            // Setting 2 turns the flag on and 3 turns it off.
            s->reliable = I(args, 0) == 2;
            if (!s->reliable) Rely_ForgetSocket(id); // its waiting packets are never sent again
        }
        break;
    case 4:
        if (qnSocket* s = SocketOf(id)) Real(result, s->SetHardClose());
        break;
    default:
        Error_Report("network_set_config : unknown parameter", false);
        Real(result, -1);
    }
}
} // namespace

void InitFunctions_Network() {
    Network_Reset();
// Builds the script name and the F_ function from one token, so the two can't drift apart; the
// count must still agree with what the builtin reads.
#define REG(name, n) Code_Function_Register(#name, F_##name, n, 1)
    REG(network_create_socket, 1);
    REG(network_create_socket_ext, 2);
    REG(network_create_server, 3);
    REG(network_create_server_raw, 3);
    REG(network_connect, 3);
    REG(network_connect_raw, 3);
    REG(network_send_packet, 3);
    REG(network_send_raw, 3);
    REG(network_send_broadcast, 4);
    REG(network_send_udp, 5);
    REG(network_send_udp_raw, 5);
    REG(network_resolve, 1);
    REG(network_destroy, 1);
    REG(network_set_timeout, 3);
    REG(network_set_config, 2);
#undef REG
}
