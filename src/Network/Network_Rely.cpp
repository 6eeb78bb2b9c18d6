/*
 * Turns datagrams into numbered packets, remembers which numbers arrived from whom, and repeats
 * what stays unacknowledged. Sending copies the payload into a packet buffer, sends it and keeps
 * it in the pending list. Incoming datagrams pass through Rely_Filter, which checks them, records
 * their numbers in a ring per sender and clears the pending packets an acknowledgement names.
 * Rely_Update does the timed work, turning rings into acknowledgement packets and sending old
 * packets again, so it has to be called regularly. A socket's state must be forgotten before its
 * id is given out again.
 */
#include "Network/Network_Rely.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Network/Network_Main.h"
#include "Network/Network_Socket.h"
#include "Support/Support_Digest.h"
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {
// A sender of numbered packets: the ring of received numbers, those from read up to write not yet acknowledged.
struct RelyPeer {
    std::string address;
    int port = 0;
    int socketId = 0;
    uint32_t generation = 0; // the socket's, when the peer was first heard
    // Flushing moves read but erases nothing, so a duplicate is recognised until its number is
    // overwritten, 255 packets later. Unused entries are 0, which does not clash with senders that
    // count from 1.
    uint32_t ring[kRelyRing] = {};
    uint8_t read = 0;
    uint8_t write = 0;
    int64_t lastAck = 0;
};

// A packet waiting for its acknowledgement (reliable data and acknowledgements alike).
struct RelyPending {
    uint32_t sequence;
    int buffer;
    std::string host;
    int port;
    int socketId;
    uint32_t generation; // the socket's when the packet was made: another socket given its id never sends it
    int64_t sent;
    int sends;
};

// Peers are made by traffic from outside; past this many the oldest is forgotten, so a flood of senders
// cannot grow memory without end.
constexpr size_t kMaxPeers = 4096;

// One counter numbers data and acknowledgements for all sockets and peers, so a number alone picks
// out the waiting packet.
struct RelyState {
    uint32_t sequence = 1;
    std::list<std::unique_ptr<RelyPeer>> peers;
    std::list<RelyPending> pending;
};
RelyState g_rely;

int64_t NetworkClock() { return Network::Now(); }
TRelyClock g_clock = NetworkClock;
int64_t Now() { return g_clock(); }

constexpr int64_t kAckInterval = 1000000;   // microseconds
constexpr int64_t kResendInterval = 3000000;
// Packets waiting for their acknowledgement at most: past it a reliable send is refused. A packet sent this many
// times unacknowledged is given up (its peer is taken to be gone).
constexpr size_t kMaxPending = 1024;
constexpr int kMaxSends = 10;

// A new buffer holding a whole packet: header (type, sequence, CRC) and body.
int MakePacket(uint8_t type, uint32_t sequence, const uint8_t* body, int bodySize) {
    int id = BufferTable_Create(bodySize + kRelyHeaderBytes, 3, 1);
    IBuffer* b = BufferTable_Get(id);
    if (!b) return -1;
    uint8_t* p = b->m_pData;
    std::memset(p, 0, kRelyHeaderBytes);
    p[4] = type;
    std::memcpy(p + 8, &sequence, 4);
    if (bodySize > 0) std::memcpy(p + kRelyHeaderBytes, body, (size_t)bodySize);
    // The checksum skips its own 4 bytes but covers the zeroed bytes 5 to 7: a 5-byte body gives a
    // 17-byte packet with 13 bytes checked. Rely_Filter checks the same span on arrival.
    uint32_t crc = CRC32_Buffer(p + 4, (size_t)bodySize + kRelyHeaderBytes - 4);
    std::memcpy(p, &crc, 4);
    b->m_UsedSize = bodySize + kRelyHeaderBytes;
    return id;
}

// Takes over the packet buffer, which is deleted when the packet is acknowledged, given up or
// forgotten with its socket, or right here when the list is full.
void AddPending(uint32_t sequence, int buffer, const char* host, int port, int socketId) {
    if (g_rely.pending.size() >= kMaxPending) {
        BufferTable_Delete(buffer); // an acknowledgement not kept: the peer sends its packets again
        return;
    }
    g_rely.pending.push_back(
        RelyPending{sequence, buffer, host ? host : "", port, socketId, Network_Generation(socketId), Now(), 1});
}

RelyPeer* FindPeer(const char* text, int port, int socketId) {
    // The generation keeps a new socket that was given an old id from matching peers heard through
    // the former one.
    for (auto& p : g_rely.peers)
        if (p->port == port && p->socketId == socketId && p->generation == Network_Generation(socketId) &&
            p->address == text)
            return p.get();
    return nullptr;
}

int SendAcks(int socketId, const std::string& host, int port, const std::vector<uint32_t>& numbers) {
    uint32_t sequence = g_rely.sequence++;
    int packet = MakePacket(2, sequence, (const uint8_t*)numbers.data(), (int)(numbers.size() * 4));
    if (packet < 0) return -1;
    int r = Rely_SendRaw(socketId, host.c_str(), port, packet, -1);
    // Acknowledgements wait for an acknowledgement themselves. If one were lost for good, the
    // sender would go on repeating data that Rely_RecordReceived drops as a duplicate without
    // noting it for acknowledgement again.
    AddPending(sequence, packet, host.c_str(), port, socketId);
    return r;
}

void FlushPeer(RelyPeer& peer) {
    // With read at 250 and write at 3 this is -247, and adding 255 gives 8: entries 250 to 254 and
    // 0 to 2.
    int outstanding = peer.write - peer.read;
    if (peer.write < peer.read) outstanding += kRelyRing;
    if (outstanding == 0) return;
    std::vector<uint32_t> numbers;
    for (int i = peer.read; i != peer.write; i = (i + 1) % kRelyRing) numbers.push_back(peer.ring[i]);
    // If the socket has gone or been replaced, nothing is sent, yet the numbers still count as
    // handled, so the ring is emptied either way.
    if (peer.generation == Network_Generation(peer.socketId))
        SendAcks(peer.socketId, peer.address, peer.port, numbers);
    peer.read = peer.write;
    peer.lastAck = Now();
}
} // namespace

int Rely_SendRaw(int socketId, const char* host, int port, int bufferId, int size) {
    if (size == -1) {
        IBuffer* b = BufferTable_Get(bufferId);
        size = b ? b->m_UsedSize : 0;
    }
    return Network_SendUdp(socketId, host, port, bufferId, size, false);
}

int Rely_SendReliable(int socketId, const char* host, int port, int bufferId, int size) {
    IBuffer* source = BufferTable_Get(bufferId);
    if (!source) return -1;
    if (size > source->m_Size) size = source->m_Size;
    if (size < 0) size = 0;
    if (g_rely.pending.size() >= kMaxPending) {
        g_MainConsole.Output("RELY: %d packets wait for acknowledgement, packet to %s:%d not sent\n",
                             (int)g_rely.pending.size(), host ? host : "", port);
        return -1;
    }
    uint32_t sequence = g_rely.sequence++;
    int packet = MakePacket(1, sequence, source->m_pData, size);
    if (packet < 0) return -1;
    int r = Rely_SendRaw(socketId, host, port, packet, size + kRelyHeaderBytes);
    // Kept even when the send failed, so Rely_Update tries again although the caller gets an
    // error.
    AddPending(sequence, packet, host, port, socketId);
    // The result counts payload only: 112 bytes sent for a payload of 100 returns 100. A count
    // that covers no more than the header becomes -4.
    if (r < kRelyHeaderBytes + 1) return r < 0 ? r : -4;
    return r - kRelyHeaderBytes;
}

bool Rely_RecordReceived(int socketId, const char* sender, int senderPort, uint32_t sequence) {
    RelyPeer* peer = FindPeer(sender, senderPort, socketId);
    if (peer) {
        for (uint32_t n : peer->ring) {
            if (n == sequence) {
                g_MainConsole.Output("Already received packet %d from %s:%d\n", (int)sequence, sender, senderPort);
                return false;
            }
        }
    } else {
        if (g_rely.peers.size() >= kMaxPeers) g_rely.peers.pop_front();
        auto fresh = std::make_unique<RelyPeer>();
        fresh->address = sender;
        fresh->port = senderPort;
        fresh->socketId = socketId;
        fresh->generation = Network_Generation(socketId);
        fresh->lastAck = Now();
        peer = fresh.get();
        g_rely.peers.push_back(std::move(fresh));
    }
    peer->ring[peer->write] = sequence;
    // From an empty ring with read at 0, the 254th number puts write at 254 and sets off the
    // flush; one more would bring write back to 0, which means empty.
    peer->write = (uint8_t)((peer->write + 1) % kRelyRing);
    // Full (write one short of read): acknowledge everything now.
    if ((peer->write + 1) % kRelyRing == peer->read) FlushPeer(*peer);
    return true;
}

bool Rely_Acknowledge(uint32_t sequence) {
    for (auto it = g_rely.pending.begin(); it != g_rely.pending.end(); ++it) {
        if (it->sequence != sequence) continue;
        BufferTable_Delete(it->buffer);
        g_rely.pending.erase(it);
        return true;
    }
    return false;
}

// The numbers of one acknowledgement packet: sorted once, then the waiting packets are walked once, so a peer's
// large acknowledgement costs about (numbers + waiting) x log(numbers), not their product.
static void Rely_AcknowledgeAll(const uint8_t* words, int count) {
    if (count <= 0 || g_rely.pending.empty()) return;
    std::vector<uint32_t> numbers((size_t)count);
    for (int i = 0; i < count; ++i) numbers[(size_t)i] = Network_Word(words + 4 * i);
    std::sort(numbers.begin(), numbers.end());
    for (auto it = g_rely.pending.begin(); it != g_rely.pending.end();) {
        if (!std::binary_search(numbers.begin(), numbers.end(), it->sequence)) {
            ++it;
            continue;
        }
        BufferTable_Delete(it->buffer);
        it = g_rely.pending.erase(it);
    }
}

const uint8_t* Rely_Filter(int socketId, const uint8_t* packet, int length, const char* sender, int senderPort) {
    if (length < 8) {
        g_MainConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender, senderPort);
        return nullptr;
    }
    // Comes before anything is recorded, so a damaged packet goes unacknowledged and a reliable
    // sender repeats it.
    if (CRC32_Buffer(packet + 4, (size_t)length - 4) != Network_Word(packet)) {
        g_MainConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", sender, senderPort);
        return nullptr;
    }
    uint8_t type = packet[4];
    // An unreliable packet has no sequence number: its payload starts at byte 8, and it is neither
    // recorded nor acknowledged.
    if (type == 0) return packet + 8;
    if ((type == 1 || type == 2) && length >= kRelyHeaderBytes) {
        uint32_t sequence = Network_Word(packet + 8);
        bool fresh = Rely_RecordReceived(socketId, sender, senderPort, sequence);
        if (type == 1) return fresh ? packet + kRelyHeaderBytes : nullptr;
        // A repeated acknowledgement is not worked through twice. A 20-byte packet names (20 - 12)
        // / 4 = 2 numbers.
        if (fresh) Rely_AcknowledgeAll(packet + kRelyHeaderBytes, (length - kRelyHeaderBytes) / 4);
        return nullptr;
    }
    g_MainConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender, senderPort);
    return nullptr;
}

void Rely_Update() {
    int64_t now = Now();
    // An empty ring leaves lastAck alone, so after a quiet second a new packet is acknowledged on
    // the next update, while steady traffic is gathered into about one acknowledgement a second.
    for (auto& peer : g_rely.peers)
        if (now - peer->lastAck > kAckInterval) FlushPeer(*peer);
    for (auto it = g_rely.pending.begin(); it != g_rely.pending.end();) {
        // New and repeated packets go to the back, which keeps the list in order of sending time;
        // the first one still too young ends the walk.
        if (now - it->sent <= kResendInterval) return;
        RelyPending entry = *it;
        it = g_rely.pending.erase(it);
        int sent = -1;
        // The first send counts as 1, so a packet goes out at most 10 times and is given up no
        // sooner than 30 seconds after it was made.
        if (entry.sends >= kMaxSends)
            g_MainConsole.Output("RELY: packet %u to %s:%d never acknowledged, given up\n", (unsigned)entry.sequence,
                                 entry.host.c_str(), entry.port);
        else if (entry.generation == Network_Generation(entry.socketId) && Network_Sender(entry.socketId) &&
                 BufferTable_Get(entry.buffer))
            sent = Rely_SendRaw(entry.socketId, entry.host.c_str(), entry.port, entry.buffer, -1);
        if (sent >= 0) {
            entry.sent = now;
            ++entry.sends;
            g_rely.pending.push_back(entry);
            // One packet is repeated per update, which spreads a backlog over several steps. The
            // loop goes on only past packets that were given up or could not be sent.
            return;
        }
        BufferTable_Delete(entry.buffer);
    }
}

void Rely_Reset() {
    // The list holds just buffer ids, so clearing it alone would leave the packets in the buffer
    // table.
    for (RelyPending& p : g_rely.pending) BufferTable_Delete(p.buffer);
    g_rely = RelyState{};
}

int Rely_PendingCount() { return (int)g_rely.pending.size(); }

void Rely_ForgetSocket(int socketId) {
    for (auto it = g_rely.pending.begin(); it != g_rely.pending.end();) {
        if (it->socketId != socketId) {
            ++it;
            continue;
        }
        BufferTable_Delete(it->buffer);
        it = g_rely.pending.erase(it);
    }
    g_rely.peers.remove_if([socketId](const std::unique_ptr<RelyPeer>& p) { return p->socketId == socketId; });
}

TRelyClock Rely_SetClock(TRelyClock clock) {
    TRelyClock old = g_clock;
    g_clock = clock ? clock : NetworkClock;
    // Null stands for the network's clock, so passing the result back in restores the former
    // clock.
    return old == NetworkClock ? nullptr : old;
}
