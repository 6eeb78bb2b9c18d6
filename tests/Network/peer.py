#!/usr/bin/env python3
"""An independent peer for the network tests, written from the wire tables alone: the 12-byte frame header, the
connection handshake and its refusal, and reliable datagrams. Each mode plays one side of a conversation with the
runtime on 127.0.0.1 and prints what it saw, one line per fact, ending with DONE; a failed expectation prints
FAIL and exits with status 1.

Modes:
  server                 handshake server on a free port (printed as PORT n); echoes framed messages as "echo:<text>"
  serverwelcome          as server, but its server words and a framed "welcome" go out in one send
  serversplit            as server, but its greeting and its server words each go out in two sends, apart
  badgreeting            a server that greets with the wrong text
  longgreeting           a server whose greeting comes with one byte more in the same send
  client PORT            handshake client: split, batched and empty frames, then waits for one framed reply
  rawclient PORT         no handshake: sends raw bytes, waits for one raw reply
  unframed PORT          handshake client: bytes without a header, long and short, then a debugger packet with a
                         frame right behind it; waits for a framed reply after each
  badwords PORT          greets back with wrong words: the server must drop it
  oversize PORT          after the handshake, announces a message far beyond any cap: the server must drop it
  full PORT              two connections to a server that takes one: the second must be refused with KX:BYE
  udp PORT               datagrams to a socket: framed, raw, and a short one that only looks like a header
  relay PORT_A PORT_B    a lossy relay between two sockets: drops, duplicates and reorders datagrams
  load PORT N M          N clients, each sends M framed messages "c<i>-<j>" after the handshake, then waits
"""
import random
import select
import socket
import struct
import sys
import time

FRAME_MAGIC = 0xDEADC0DE
GREETING = b"KX:Hearth-Connect\x00"
CLIENT_WORDS = struct.pack("<4I", 0xCAFEBABE, 0xDEADB00B, 16, 0)
SERVER_WORDS = struct.pack("<3I", 0xDEAFBEAD, 0xF00DBEEB, 12)
REFUSAL = b"KX:BYE"


def say(*parts):
    print(*parts, flush=True)


def fail(why):
    say("FAIL", why)
    sys.exit(1)


def frame(payload):
    return struct.pack("<3I", FRAME_MAGIC, 12, len(payload)) + payload


def recv_exact(s, n, timeout=10.0):
    s.settimeout(timeout)
    data = b""
    while len(data) < n:
        try:
            chunk = s.recv(n - len(data))
        except socket.timeout:
            fail("timed out waiting for %d bytes (have %d)" % (n, len(data)))
        if not chunk:
            fail("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def recv_frame(s, timeout=10.0):
    head = recv_exact(s, 12, timeout)
    magic, size, length = struct.unpack("<3I", head)
    if magic != FRAME_MAGIC or size != 12:
        fail("not a frame header: %r" % head)
    return recv_exact(s, length, timeout) if length else b""


def wait_closed(s, timeout=10.0):
    """True when the peer closes (or resets) the connection before the timeout."""
    s.settimeout(timeout)
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def handshake(s):
    greeting = recv_exact(s, 18)
    if greeting != GREETING:
        fail("greeting %r" % greeting)
    s.sendall(CLIENT_WORDS)
    words = recv_exact(s, 12)
    if words != SERVER_WORDS:
        fail("server words %r" % words)
    say("HANDSHAKE")


def listen():
    l = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    l.bind(("127.0.0.1", 0))
    l.listen(8)
    say("PORT", l.getsockname()[1])
    l.settimeout(20)
    return l


def send_in_two(c, data):
    c.sendall(data[:5])
    time.sleep(0.05)
    c.sendall(data[5:])


def mode_server(welcome=False, split=False):
    l = listen()
    c, _ = l.accept()
    if split:
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        send_in_two(c, GREETING)
    else:
        c.sendall(GREETING)
    words = recv_exact(c, 16)
    if words[:12] != CLIENT_WORDS[:12]:
        fail("client words %r" % words)
    if split:
        send_in_two(c, SERVER_WORDS)
    else:
        c.sendall(SERVER_WORDS + (frame(b"welcome") if welcome else b""))
    say("HANDSHAKE")
    c.settimeout(20)
    while True:
        try:
            head = c.recv(12, socket.MSG_WAITALL)
        except (socket.timeout, ConnectionResetError):
            break
        if len(head) < 12:
            break
        magic, size, length = struct.unpack("<3I", head)
        if magic != FRAME_MAGIC or size != 12:
            fail("not a frame: %r" % head)
        payload = recv_exact(c, length) if length else b""
        say("GOT", payload.decode(errors="replace"))
        c.sendall(frame(b"echo:" + payload))
    say("DONE")


def mode_badgreeting():
    l = listen()
    c, _ = l.accept()
    c.sendall(b"KX:Hearth-Connecx\x00")
    say("CLOSED" if wait_closed(c) else "OPEN")
    say("DONE")


def mode_longgreeting():
    l = listen()
    c, _ = l.accept()
    c.sendall(GREETING + b"!")
    say("CLOSED" if wait_closed(c) else "OPEN")
    say("DONE")


def mode_client(port):
    s = connect(port)
    handshake(s)
    split = frame(b"split over many sends")
    for i in range(len(split)):
        s.sendall(split[i:i + 1])
        time.sleep(0.002)
    s.sendall(frame(b"one") + frame(b"two") + frame(b"three"))
    time.sleep(0.05)
    s.sendall(frame(b"") + frame(b"after-empty"))
    reply = recv_frame(s, 20)
    say("REPLY", reply.decode(errors="replace"))
    s.close()
    say("DONE")


def mode_rawclient(port):
    s = connect(port)
    s.sendall(b"raw hello")
    s.settimeout(20)
    data = s.recv(4096)
    say("REPLY", data.decode(errors="replace"))
    s.close()
    say("DONE")


def mode_unframed(port):
    s = connect(port)
    handshake(s)
    s.sendall(b"plain text, no header")
    recv_frame(s, 20)
    s.sendall(b"short!!")
    recv_frame(s, 20)
    # A debugger packet counts its own header in its length: 12 + 8 bytes, and a frame follows at once.
    s.sendall(struct.pack("<3I", 0xBE11C0DE, 44, 20) + b"debugpkt" + frame(b"behind"))
    recv_frame(s, 20)
    s.close()
    say("DONE")


def mode_badwords(port):
    s = connect(port)
    recv_exact(s, 18)
    s.sendall(struct.pack("<4I", 0xCAFEBABE, 0xDEADB00C, 16, 0))
    say("CLOSED" if wait_closed(s) else "OPEN")
    say("DONE")


def mode_oversize(port):
    s = connect(port)
    handshake(s)
    s.sendall(struct.pack("<3I", FRAME_MAGIC, 12, 0x7FFFFFF0) + b"x" * 100)
    say("CLOSED" if wait_closed(s) else "OPEN")
    say("DONE")


def mode_full(port):
    first = connect(port)
    handshake(first)
    second = connect(port)
    answer = recv_exact(second, 6)
    say("SECOND", answer.decode(errors="replace"))
    say("SECOND", "CLOSED" if wait_closed(second) else "OPEN")
    first.sendall(frame(b"still here"))
    reply = recv_frame(first, 20)
    say("FIRST", reply.decode(errors="replace"))
    first.close()
    say("DONE")


def mode_udp(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    say("PORT", s.getsockname()[1])
    s.sendto(frame(b"framed datagram"), ("127.0.0.1", port))
    s.sendto(b"raw datagram", ("127.0.0.1", port))
    # A header that claims far more than arrived: only what arrived may be delivered.
    s.sendto(struct.pack("<3I", FRAME_MAGIC, 12, 1000) + b"short", ("127.0.0.1", port))
    s.settimeout(20)
    data, sender = s.recvfrom(65536)
    say("REPLY", len(data), data[12:].decode(errors="replace") if data[:4] == struct.pack("<I", FRAME_MAGIC) else data.decode(errors="replace"))
    say("DONE")


def mode_relay(port_a, port_b, seconds=60.0):
    """Datagrams from A go to B and back. A quarter are dropped, a fifth sent twice, and one in six is held back
    and sent after the next one."""
    rng = random.Random(20261213)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    say("PORT", s.getsockname()[1])
    held = None
    forwarded = dropped = doubled = 0
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([s], [], [], 0.2)
        if not ready:
            if held:
                s.sendto(*held)
                held = None
            continue
        data, sender = s.recvfrom(65536)
        if data == b"STOP":
            break
        target = ("127.0.0.1", port_b if sender[1] == port_a else port_a)
        r = rng.random()
        if r < 0.25:
            dropped += 1
            continue
        if r < 0.42 and held is None:
            held = (data, target)
            continue
        s.sendto(data, target)
        forwarded += 1
        if rng.random() < 0.2:
            s.sendto(data, target)
            doubled += 1
        if held:
            s.sendto(*held)
            held = None
    say("RELAYED", forwarded, "DROPPED", dropped, "DOUBLED", doubled)
    say("DONE")


def mode_load(port, clients, messages):
    try:
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, clients + 64)), hard))
    except (ImportError, ValueError, OSError):
        pass
    socks = []
    # One at a time, each greeted before the next: the server's listen queue is short.
    for i in range(clients):
        s = connect(port)
        if recv_exact(s, 18, 60) != GREETING:
            fail("greeting")
        s.sendall(CLIENT_WORDS)
        if recv_exact(s, 12, 60) != SERVER_WORDS:
            fail("server words")
        socks.append(s)
    say("CONNECTED", clients)
    for j in range(messages):
        for i, s in enumerate(socks):
            s.sendall(frame(("c%d-%d" % (i, j)).encode()))
    say("SENT", clients * messages)
    # Hold the connections until the server has read everything (it closes them).
    for s in socks:
        wait_closed(s, 120)
    say("DONE")


def main():
    mode = sys.argv[1]
    args = [int(a) for a in sys.argv[2:]]
    try:
        run(mode, args)
    except OSError as e:
        fail("connection error: %s" % e)


def run(mode, args):
    {
        "server": lambda: mode_server(),
        "serverwelcome": lambda: mode_server(welcome=True),
        "serversplit": lambda: mode_server(split=True),
        "badgreeting": lambda: mode_badgreeting(),
        "longgreeting": lambda: mode_longgreeting(),
        "client": lambda: mode_client(*args),
        "rawclient": lambda: mode_rawclient(*args),
        "unframed": lambda: mode_unframed(*args),
        "badwords": lambda: mode_badwords(*args),
        "oversize": lambda: mode_oversize(*args),
        "full": lambda: mode_full(*args),
        "udp": lambda: mode_udp(*args),
        "relay": lambda: mode_relay(*args),
        "load": lambda: mode_load(*args),
    }[mode]()


if __name__ == "__main__":
    main()
