// Datagrams and framed messages made at random and sent on loopback to a game's sockets and servers: empty, cut,
// oversized and garbled ones, frames whose headers claim any length, debugger-looking packets and reliable-layer
// packets, over connections opened, fed and dropped at random. The game must take or refuse each without a crash
// or a hang, and still receive a well-formed message afterwards. The run is bounded by time and prints its seed.
#include "NetworkFixture.h"
#include "../TestSupport/TimedFuzz.h"
#include "Network/Network_Server.h"
#include "Support/Support_Digest.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void PutWord(std::string& s, uint32_t w) { s.append(reinterpret_cast<const char*>(&w), 4); }

// A message of one of the shapes a peer may send.
std::string Message(TimedFuzz& f) {
    std::string s;
    auto junk = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) s += (char)f.Below(256);
    };
    switch (f.Below(7)) {
    case 0: break; // empty
    case 1: junk(f.Below(64)); break;
    case 2: { // a frame, its length true or not, possibly cut
        uint32_t body = (uint32_t)f.Below(300);
        PutWord(s, kFrameMagic);
        PutWord(s, 12);
        const uint32_t claims[] = {body, body + 1, 0xFFFFFFFFu, 0x7FFFFFFFu, (uint32_t)kMaxMessageBytes + 1, 1u << 20};
        PutWord(s, claims[f.Below(6)]);
        junk(body);
        if (f.OneIn(3)) s.resize(f.Below(s.size() + 1));
        break;
    }
    case 3: { // a debugger-looking header
        PutWord(s, kDebugPacketMagic);
        PutWord(s, kDebugPacketHeaderSize);
        const uint32_t sizes[] = {0, 11, 44, 45, 0x7FFFFFFFu};
        PutWord(s, sizes[f.Below(5)]);
        junk(f.Below(48));
        break;
    }
    case 4: { // a reliable-layer packet with a right or wrong check
        std::string body;
        body += (char)f.Below(4);
        body.append(3, '\0');
        PutWord(body, (uint32_t)f.Below(1000));
        for (size_t i = 0, n = f.Below(40); i < n; ++i) body += (char)f.Below(256);
        uint32_t crc = CRC32_Buffer(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        if (f.OneIn(4)) crc ^= 1;
        PutWord(s, crc);
        s += body;
        break;
    }
    case 5: junk(1000 + f.Below(20000)); break; // large
    default: { // the client words of the handshake, whole or cut
        for (uint32_t w : kClientWords) PutWord(s, w);
        s.resize(f.Below(s.size() + 1));
        break;
    }
    }
    return s;
}

TEST_F(NetworkTest, RandomDatagramsAndFramesAreTakenOrRefusedAndReceptionGoesOn) {
    TimedFuzz f("network", 30);
    int udpPort = 0, udpServerPort = 0, tcpPort = 0, rawPort = 0, relyPort = 0;
    int udp = FreeUdpSocket(&udpPort);
    int rely = FreeUdpSocket(&relyPort);
    int udpServer = FreeServer(1, 8, true, &udpServerPort);
    int tcp = FreeServer(0, 8, false, &tcpPort);
    int raw = FreeServer(0, 8, true, &rawPort);
    ASSERT_GE(udp, 0);
    ASSERT_GE(rely, 0);
    ASSERT_GE(udpServer, 0);
    ASSERT_GE(tcp, 0);
    ASSERT_GE(raw, 0);
    Call("network_set_config", {2, rely});
    int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<int> clients;
    int messages = 0;
    while (f.More()) {
        SCOPED_TRACE(f.Where());
        switch (f.Below(4)) {
        case 0: { // a datagram
            const int ports[] = {udpPort, relyPort, udpServerPort};
            std::string m = Message(f);
            sockaddr_in a = Loopback(ports[f.Below(3)]);
            sendto(sender, m.data(), m.size(), 0, (sockaddr*)&a, sizeof a);
            ++messages;
            break;
        }
        case 1: // a new connection
            if (clients.size() < 8) {
                int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                sockaddr_in a = Loopback(f.OneIn(2) ? tcpPort : rawPort);
                connect(c, (sockaddr*)&a, sizeof a);
                clients.push_back(c);
            }
            break;
        case 2: // bytes on a connection, in one send or a few
            if (!clients.empty()) {
                int c = clients[f.Below(clients.size())];
                std::string m = Message(f);
                for (size_t at = 0; at < m.size();) {
                    size_t n = f.OneIn(3) ? 1 + f.Below(m.size() - at) : m.size() - at;
                    if (send(c, m.data() + at, n, MSG_NOSIGNAL) <= 0) break;
                    at += n;
                }
                ++messages;
            }
            break;
        default:
            if (!clients.empty() && f.OneIn(6)) {
                size_t k = f.Below(clients.size());
                close(clients[k]);
                clients.erase(clients.begin() + (long)k);
            }
            break;
        }
        for (int n = 0, steps = 1 + (int)f.Below(3); n < steps; ++n) Network_Update();
    }
    for (int c : clients) close(c);
    std::printf("[fuzz network] %d cases, %d messages sent\n", f.Cases(), messages);
    // Every receiver still takes a well-formed message.
    Events().clear();
    for (int port : {udpPort, udpServerPort}) {
        sockaddr_in a = Loopback(port);
        sendto(sender, "still here", 10, 0, (sockaddr*)&a, sizeof a);
    }
    auto has = [](int id) {
        for (const std::string& d : DataOf(id))
            if (d == "still here") return true;
        return false;
    };
    EXPECT_TRUE(StepUntil([&] { return has(udp) && has(udpServer); }, 10));
    close(sender);
    Peer peer("client", {tcpPort});
    EXPECT_TRUE(StepUntil([&] { return !OfType(1).empty(); }, 20))
        << "the handshake server takes a new client; the peer printed:\n" << peer.Output();
}

} // namespace
