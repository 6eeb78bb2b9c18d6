// IPv4 sockets over POSIX: stream and datagram handles, their options, and readiness tests with poll (no limit
// on descriptor numbers). Handles are plain descriptors, -1 for none. Failures return -1 and leave an error code
// in LastError(), given in the socket-error numbering scripts and logs use (10035 "would block" and so on).
// Sends never raise SIGPIPE.
#pragma once
#include <cstdint>
#include <string>

namespace psock {

constexpr int kWouldBlock = 10035;
constexpr int kTimedOut = 10060;

// The last error of this thread's socket calls, in socket-error numbers (0 when none).
int LastError();

int CreateStream();
int CreateDatagram();
int SetNoDelay(int s, bool on);
int SetLinger(int s, bool on, int seconds);
int SetNonBlocking(int s, bool on);
int SetReceiveTimeout(int s, int milliseconds);
int SetSendTimeout(int s, int milliseconds);
int SetReuseAddress(int s);
int SetBroadcast(int s);
int BindAny(int s, int port);
// Bound to 127.0.0.1 only (the debugger server).
int BindLoopback(int s, int port);
int Listen(int s, int backlog);
// The new handle, or -1; the peer's address and port (host order) when given.
int Accept(int s, uint32_t* peerAddress, int* peerPort);

// An IPv4 address in network order; "localhost" is 127.0.0.1 without a lookup, dotted text is taken as it
// stands, anything else is looked up. False (with the lookup's error in LastError()) when it cannot be resolved.
bool Resolve(const char* host, uint32_t* address);
std::string DottedText(uint32_t address);
// 0 when connected; -1 otherwise, with kWouldBlock in LastError() when a non-blocking connect is under way.
int Connect(int s, uint32_t address, int port);
// The error a pending connect ended with (0 when none).
int PendingError(int s);

int Send(int s, const void* data, int length, int flags);
int Receive(int s, void* buffer, int size, int flags);
// The sender's dotted address and port (host order) when given.
int ReceiveFrom(int s, void* buffer, int size, int flags, std::string* sender, int* senderPort);
// One datagram that has arrived already, never waiting: its length (0 for an empty datagram), or -1 with
// kWouldBlock in LastError() when none is waiting.
int ReceiveWaitingFrom(int s, void* buffer, int size, std::string* sender, int* senderPort);
int SendTo(int s, uint32_t address, int port, const void* data, int length);
// The bytes waiting to be read; 0 when the test fails.
int BytesAvailable(int s);
// The peer's dotted address and port; -1 when the socket has no peer.
int PeerName(int s, std::string* text, int* port);

// Waits at most timeoutMs (0: no wait) until s can be read or written; 1 ready, 0 not, -1 failure.
int WaitReadable(int s, int timeoutMs);
int WaitWritable(int s, int timeoutMs);
// Marks which of n handles can be read now (no wait); returns how many can, or -1 on failure.
int ReadableNow(const int* handles, int n, bool* readable);

void Shutdown(int s);
int Close(int s);

// Raises this process's limit of open descriptors as far as allowed; returns the new limit.
int RaiseDescriptorLimit(int wanted);
// One descriptor held in reserve, so that a connection waiting while every other descriptor is in use can still be
// taken and refused: held (true when it could be), and given up just before that accept.
bool HoldSpareDescriptor();
void ReleaseSpareDescriptor();
// The error number of descriptors running out (the process's or the system's limit).
constexpr int kNoDescriptors = 10024;

} // namespace psock
