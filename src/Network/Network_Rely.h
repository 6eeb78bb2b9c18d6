// Reliable datagrams: an optional layer over UDP sockets that numbers datagrams, checks them with a CRC, drops
// duplicates, acknowledges what arrived and sends again what was not acknowledged. Both ends must have it on.
//
// Packet: CRC-32 of bytes 4.. (4 bytes), type (1: 0 unreliable, 1 reliable data, 2 acknowledgement), three zero
// bytes, sequence number (4), then the payload or the acknowledged sequence numbers (4 bytes each).
#pragma once
#include <cstdint>

constexpr int kRelyHeaderBytes = 12;
constexpr int kRelyRing = 255;

int Rely_SendReliable(int socketId, const char* host, int port, int bufferId, int size);
int Rely_SendRaw(int socketId, const char* host, int port, int bufferId, int size);
// Where the payload to deliver begins, or null to drop the datagram.
const uint8_t* Rely_Filter(int socketId, const uint8_t* packet, int length, const char* sender, int senderPort);
bool Rely_RecordReceived(int socketId, const char* sender, int senderPort, uint32_t sequence);
bool Rely_Acknowledge(uint32_t sequence);
void Rely_Update();
// Peers and pending packets forgotten, the sequence counter back at 1.
void Rely_Reset();
// The packets waiting on the socket and the peers heard through it forgotten: at its destruction, and when its
// reliable layer is switched off.
void Rely_ForgetSocket(int socketId);
// The clock the layer's acknowledgement and re-send intervals are measured on (microseconds); null puts the
// network's clock back. For tests.
typedef int64_t (*TRelyClock)();
TRelyClock Rely_SetClock(TRelyClock clock);
// How many packets wait for their acknowledgement (for tests and the load figures).
int Rely_PendingCount();
