/*
 * Wraps the POSIX IPv4 socket calls so that callers see plain results and a per-thread error code
 * instead of errno. Most calls end in Done or Fail, which turn errno into the scripts' numbering
 * and store it for LastError. Calls that take a port check its range before an address is built,
 * and the transfer, accept and wait calls start again when a signal interrupts them. A
 * non-blocking connect runs through Connect, WaitWritable and then PendingError. Apart from the
 * error code, the state kept here is a reserve descriptor and a per-thread poll list.
 */
#include "os/OS_Socket.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace psock {

namespace {
// Successful calls set this back to 0, so a caller has to read it on the same thread before its
// next socket call.
thread_local int t_lastError = 0;

// Errno values without a case of their own are moved up by 10000: EPIPE, 32 on Linux, becomes
// 10032. The process's and the system's descriptor limits share 10024, so callers test one number
// for both.
int Translate(int e) {
    switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return kWouldBlock;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return 10000 + e;
    }
}

// Records errno and passes a result on.
int Fail(int result) {
    // errno has to be read before another library call can overwrite it.
    t_lastError = Translate(errno);
    return result;
}
// Only negative results count as failures, so descriptors and byte counts pass through unchanged.
int Done(int result) {
    if (result < 0) return Fail(result);
    t_lastError = 0;
    return result;
}

// A port a script names is refused outside 0..65535 (it would otherwise be cut to its low 16 bits: another port).
bool PortRefused(int port) {
    if (port >= 0 && port <= 65535) return false;
    // No system call has failed here, so errno is set by hand for the caller's Fail(-1) to
    // translate into 10022.
    errno = EINVAL;
    return true;
}

// The address must already be in network order; only the port is swapped here.
sockaddr_in Ipv4(uint32_t address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = address;
    return a;
}

int SetInt(int s, int level, int name, int value) { return Done(setsockopt(s, level, name, &value, sizeof value)); }

// Splits the time into seconds and microseconds: 1500 gives 1 s and 500000 µs. Negative values
// become 0, which the socket layer takes as no time limit at all.
int SetTimeout(int s, int name, int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return Done(setsockopt(s, SOL_SOCKET, name, &tv, sizeof tv));
}

int WaitFor(int s, short events, int timeoutMs) {
    // poll skips negative descriptors, so without this test a missing handle would look merely not
    // ready.
    if (s < 0) return -1;
    pollfd p{s, events, 0};
    int r;
    // poll takes a negative time as "wait for ever"; here it means no wait.
    do r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r < 0) return Fail(-1);
    if (r == 0) return 0;
    if (p.revents & POLLNVAL) return -1;
    // Errors and hang-ups count as ready, so that the caller goes on to the read or write that
    // reports them.
    return (p.revents & (events | POLLERR | POLLHUP)) ? 1 : 0;
}
} // namespace

int LastError() { return t_lastError; }

// The close-on-exec flag is set as the socket is made, leaving no moment in which a program
// started by another thread could inherit it.
int CreateStream() { return Done(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }
int CreateDatagram() { return Done(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)); }

int SetNoDelay(int s, bool on) { return SetInt(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

int SetLinger(int s, bool on, int seconds) {
    linger l{on ? 1 : 0, seconds};
    return Done(setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int SetNonBlocking(int s, bool on) {
    // The current flags are read first so that only O_NONBLOCK changes.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return Fail(-1);
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Done(fcntl(s, F_SETFL, flags) < 0 ? -1 : 0);
}

// A receive that runs out of this time fails with EAGAIN, so LastError gives kWouldBlock, not
// kTimedOut.
int SetReceiveTimeout(int s, int milliseconds) { return SetTimeout(s, SO_RCVTIMEO, milliseconds); }
int SetSendTimeout(int s, int milliseconds) { return SetTimeout(s, SO_SNDTIMEO, milliseconds); }
// Has to be called before the bind it is meant to affect.
int SetReuseAddress(int s) { return SetInt(s, SOL_SOCKET, SO_REUSEADDR, 1); }
int SetBroadcast(int s) { return SetInt(s, SOL_SOCKET, SO_BROADCAST, 1); }

// Port 0 passes the check and lets the system pick a free port.
int BindAny(int s, int port) {
    if (PortRefused(port)) return Fail(-1);
    sockaddr_in a = Ipv4(htonl(INADDR_ANY), port);
    return Done(bind(s, (sockaddr*)&a, sizeof a));
}

int BindLoopback(int s, int port) {
    if (PortRefused(port)) return Fail(-1);
    sockaddr_in a = Ipv4(htonl(INADDR_LOOPBACK), port);
    return Done(bind(s, (sockaddr*)&a, sizeof a));
}

int Listen(int s, int backlog) { return Done(listen(s, backlog)); }

// The peer's address stays in network order while the port is turned to host order. Neither output
// is written on failure.
int Accept(int s, uint32_t* peerAddress, int* peerPort) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int h;
    do h = accept4(s, (sockaddr*)&a, &len, SOCK_CLOEXEC);
    while (h < 0 && errno == EINTR);
    if (h < 0) return Fail(-1);
    t_lastError = 0;
    if (peerAddress) *peerAddress = a.sin_addr.s_addr;
    if (peerPort) *peerPort = ntohs(a.sin_port);
    return h;
}

bool Resolve(const char* host, uint32_t* address) {
    if (!host) {
        t_lastError = 10022;
        return false;
    }
    if (!std::strcmp(host, "localhost")) host = "127.0.0.1";
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) == 1) {
        *address = a.s_addr;
        t_lastError = 0;
        return true;
    }
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid; only the
    // first address found is used.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0 || !found) {
        t_lastError = r == EAI_NONAME ? 11001 : 11002; // host not found / try again
        if (found) freeaddrinfo(found);
        return false;
    }
    *address = ((sockaddr_in*)found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    t_lastError = 0;
    return true;
}

std::string DottedText(uint32_t address) {
    const uint8_t* b = (const uint8_t*)&address;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

int Connect(int s, uint32_t address, int port) {
    if (PortRefused(port)) return Fail(-1);
    sockaddr_in a = Ipv4(address, port);
    int r;
    do r = connect(s, (sockaddr*)&a, sizeof a);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
        t_lastError = 0;
        return 0;
    }
    // A connect that goes on in the background is reported as "would block", as scripts expect.
    t_lastError = errno == EINPROGRESS ? kWouldBlock : Translate(errno);
    return -1;
}

// Gives the code as its result and leaves LastError alone. Reading SO_ERROR also clears it, so a
// second call no longer sees the same error.
int PendingError(int s) {
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &len) < 0) return Translate(errno);
    return Translate(e);
}

// May send fewer bytes than asked; the caller has to send the rest.
int Send(int s, const void* data, int length, int flags) {
    if (length < 0) length = 0;
    ssize_t n;
    do n = send(s, data, (size_t)length, flags | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return Done((int)n);
}

// On a stream, 0 for a positive size means the peer has closed its side.
int Receive(int s, void* buffer, int size, int flags) {
    if (size <= 0) return 0;
    ssize_t n;
    do n = recv(s, buffer, (size_t)size, flags);
    while (n < 0 && errno == EINTR);
    return Done((int)n);
}

int ReceiveFrom(int s, void* buffer, int size, int flags, std::string* sender, int* senderPort) {
    if (size <= 0) return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n;
    do n = recvfrom(s, buffer, (size_t)size, flags, (sockaddr*)&a, &len);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(-1);
    t_lastError = 0;
    if (sender) *sender = DottedText(a.sin_addr.s_addr);
    if (senderPort) *senderPort = ntohs(a.sin_port);
    return (int)n;
}

int ReceiveWaitingFrom(int s, void* buffer, int size, std::string* sender, int* senderPort) {
    // MSG_DONTWAIT affects this one call, so the socket may stay in blocking mode.
    return ReceiveFrom(s, buffer, size, MSG_DONTWAIT, sender, senderPort);
}

int SendTo(int s, uint32_t address, int port, const void* data, int length) {
    if (PortRefused(port)) return Fail(-1);
    sockaddr_in a = Ipv4(address, port);
    if (length < 0) length = 0;
    ssize_t n;
    do n = sendto(s, data, (size_t)length, MSG_NOSIGNAL, (sockaddr*)&a, sizeof a);
    while (n < 0 && errno == EINTR);
    return Done((int)n);
}

int BytesAvailable(int s) {
    int n = 0;
    if (s < 0 || ioctl(s, FIONREAD, &n) < 0) return 0;
    return n < 0 ? 0 : n;
}

// The port is also the result, so success is any value from 0 up.
int PeerName(int s, std::string* text, int* port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(s, (sockaddr*)&a, &len) < 0) return Fail(-1);
    if (text) *text = DottedText(a.sin_addr.s_addr);
    int p = ntohs(a.sin_port);
    if (port) *port = p;
    return p;
}

int WaitReadable(int s, int timeoutMs) { return WaitFor(s, POLLIN, timeoutMs); }
int WaitWritable(int s, int timeoutMs) { return WaitFor(s, POLLOUT, timeoutMs); }

int ReadableNow(const int* handles, int n, bool* readable) {
    // Kept between calls so that frequent polling reuses its memory.
    static thread_local std::vector<pollfd> fds;
    fds.resize((size_t)n);
    for (int i = 0; i < n; ++i) fds[(size_t)i] = pollfd{handles[i], POLLIN, 0};
    int r;
    do r = poll(fds.data(), (nfds_t)n, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) return Fail(-1);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // A closed connection counts as readable, since a read then returns at once. Negative
        // handles are skipped by poll and come out false.
        readable[i] = (fds[(size_t)i].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !(fds[(size_t)i].revents & POLLNVAL);
        count += readable[i];
    }
    return count;
}

// Ends both directions but keeps the descriptor, which still needs Close.
void Shutdown(int s) {
    if (s >= 0) shutdown(s, SHUT_RDWR);
}

// Not repeated after an interruption: Linux has already freed the number, and another thread may
// have been given it.
int Close(int s) { return s < 0 ? -1 : Done(close(s)); }

namespace {
int g_spare = -1;
} // namespace

bool HoldSpareDescriptor() {
    // Does nothing while one is held; after a release it must be called again to refill the
    // reserve.
    if (g_spare < 0) g_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return g_spare >= 0;
}

void ReleaseSpareDescriptor() {
    if (g_spare >= 0) close(g_spare);
    g_spare = -1;
}

int RaiseDescriptorLimit(int wanted) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) < 0) return -1;
    rlim_t target = (rlim_t)wanted;
    // Only the soft limit is raised, up to the hard one: wanting 65536 with limits of 1024 and
    // 4096 gives 4096. A soft limit already high enough is left alone.
    if (l.rlim_max != RLIM_INFINITY && target > l.rlim_max) target = l.rlim_max;
    if (l.rlim_cur < target) {
        l.rlim_cur = target;
        setrlimit(RLIMIT_NOFILE, &l);
        // Read again so that the result is the limit in force, even when the change was refused.
        getrlimit(RLIMIT_NOFILE, &l);
    }
    return (int)l.rlim_cur;
}

} // namespace psock
