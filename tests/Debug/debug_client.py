#!/usr/bin/env python3
"""A debugger client written from the debugger's packet tables, run against the bytecode test game started with
"-debugger PORT". Requests: magic 0xBE11C0DE, 44, total length, command, arguments (little-endian). Replies:
magic, total length, command, payload (the game-structure reply carries its own command word 2; the picked-
instance notice and the debug-information reply are the magic, the length and their words).

Modes (argument 1), then the runner and the game file:
  session   game structure (code, objects, names with builtin variables, code locals and strings, a timeline),
            frame status, execution state with globals and the instance list, instances, a list window, buffer
            pages, image pixels, a batch, objects by handle; pause, a step into the next code, resume; a
            breakpoint in the step event hit and cleared; steps into, over and out of a script call; watches (one
            that fails answers "Unable to evaluate"); a disconnect leaves the game running
  wait      "-debuggerwait": the game does not start until the debugger has sent its breakpoints
  wait_objects  the same with the object runtime (the game of objects_game/): held before its scripts define their
            functions; a debugger that quits first releases it; a held game ends on SIGTERM
  fuzz      thousands of malformed requests (steps with any mode and forged handles among them): well-formed ones with wild arguments are answered and keep the
            connection; requests that end before their arguments, carry impossible counts or are no request at
            all drop the connection, and the game goes on answering new connections. It runs for a time budget
            (TESSARA_FUZZ_SECONDS, 30 by default on eight cores; 0 sends every request) from a seed it prints
            (TESSARA_FUZZ_SEED replays a run with the same budget).
  counts    requests with wild counts for a bounded time (seed printed; TESSARA_FUZZ_SEED and TESSARA_FUZZ_SECONDS set
            them): replies are whole and within 64 MiB, larger ones and requests above 1 MiB drop the connection,
            and the runner's memory stays bounded
  profile   "-profiledump": the dump names the script the step event calls from bytecode
"""
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

MAGIC = 0xBE11C0DE
GREETING = b"KX:Hearth-Connect\x00"
CLIENT_WORDS = struct.pack("<4I", 0xCAFEBABE, 0xDEADB00B, 16, 0)
SERVER_WORDS = struct.pack("<3I", 0xDEAFBEAD, 0xF00DBEEB, 12)
V_REAL, V_STRING, V_ARRAY, V_PTR, V_UNDEFINED, V_OBJECT, V_INT32 = 0, 1, 2, 3, 5, 6, 7
V_INT64, V_BOOL = 10, 13


def fail(why):
    print("FAIL", why, flush=True)
    raise SystemExit(1)


def check(cond, why):
    if not cond:
        fail(why)


# ---- the wire ------------------------------------------------------------------------------------------------

def request(command, args=b""):
    return struct.pack("<4I", MAGIC, 44, 16 + len(args), command) + args


def text(s):
    b = s.encode() + b"\x00"
    return struct.pack("<I", len(b)) + b


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, fmt):
        n = struct.calcsize(fmt)
        check(self.p + n <= len(self.d), "reply ends early (%d of %d, %s)" % (self.p, len(self.d), fmt))
        v = struct.unpack_from("<" + fmt, self.d, self.p)
        self.p += n
        return v if len(v) > 1 else v[0]

    def u32(self): return self.take("I")
    def s32(self): return self.take("i")
    def u16(self): return self.take("H")
    def u64(self): return self.take("Q")
    def f32(self): return self.take("f")
    def f64(self): return self.take("d")

    def text(self):
        n = self.u32()
        check(n >= 1 and self.p + n <= len(self.d), "bad text length %d" % n)
        b = self.d[self.p:self.p + n]
        self.p += n
        check(b[-1:] == b"\x00", "text without its zero")
        return b[:-1].decode(errors="replace")

    def raw(self, n):
        check(self.p + n <= len(self.d), "reply ends early")
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def value(self):
        kind = self.u32()
        k = kind & 0x00FFFFFF
        if k in (V_REAL, V_BOOL):
            return self.f64()
        if k == V_STRING:
            return self.text()
        if k in (V_ARRAY, V_PTR, V_OBJECT):
            return ("ref", k, self.u64())
        if k == V_INT32:
            return self.s32()
        if k == V_INT64:
            return self.u64()
        return None


class Connection:
    def __init__(self, port, timeout=20.0):
        deadline = time.time() + timeout
        while True:
            try:
                self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if time.time() > deadline:
                    fail("cannot connect to port %d" % port)
                time.sleep(0.1)
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        check(self.exact(18) == GREETING, "greeting")
        self.s.sendall(CLIENT_WORDS)
        check(self.exact(12) == SERVER_WORDS, "server words")

    def exact(self, n, timeout=20.0):
        self.s.settimeout(timeout)
        data = bytearray(n)
        view, got = memoryview(data), 0
        while got < n:
            k = self.s.recv_into(view[got:], n - got)
            if not k:
                raise ConnectionError("closed")
            got += k
        return bytes(data)

    def send(self, packet):
        self.s.sendall(packet)

    def reply(self, timeout=20.0):
        head = self.exact(8, timeout)
        magic, length = struct.unpack("<2I", head)
        check(magic == MAGIC, "reply magic %08x" % magic)
        check(length >= 8, "reply length %d" % length)
        return self.exact(length - 8, timeout)

    def ask(self, command, args=b""):
        self.send(request(command, args))
        body = self.reply()
        r = Reader(body)
        check(r.u32() == command, "reply to %d" % command)
        return r

    def closed(self, timeout=10.0):
        """True when the runner closes the connection (and sends nothing more) before the timeout."""
        self.s.settimeout(timeout)
        try:
            while True:
                chunk = self.s.recv(65536)
                if not chunk:
                    return True
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True

    def close(self):
        self.s.close()


# ---- the runner --------------------------------------------------------------------------------------------

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Runner:
    def __init__(self, program, game, extra=()):
        program, game = os.path.abspath(program), os.path.abspath(game)
        self.dir = tempfile.mkdtemp(prefix="tessara_debugger_")
        self.port = free_port()
        self.log = os.path.join(self.dir, "out.log")
        env = dict(os.environ, XDG_DATA_HOME=self.dir, HOME=self.dir)
        self.out = open(os.path.join(self.dir, "stdout.txt"), "w")
        self.p = subprocess.Popen([program, "-noaudio", "-game", game, "-debugger", str(self.port)] + list(extra),
                                  cwd=self.dir, env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def alive(self):
        return self.p.poll() is None

    def stdout(self):
        if not self.out.closed:
            self.out.flush()
        with open(os.path.join(self.dir, "stdout.txt"), errors="replace") as f:
            return f.read()

    def counts(self):
        """The step counts the game has logged (its step event logs the global counter)."""
        out = []
        for line in self.stdout().splitlines():
            try:
                out.append(int(float(line)))
            except ValueError:
                pass
        return out

    def stop(self):
        if self.alive():
            self.p.send_signal(signal.SIGTERM)
            try:
                code = self.p.wait(30)
            except subprocess.TimeoutExpired:
                self.p.kill()
                fail("the runner did not end after SIGTERM")
            check(code == 0, "the runner ended with %d:\n%s" % (code, self.stdout()[-3000:]))
        self.out.close()


# ---- replies -----------------------------------------------------------------------------------------------

def game_structure(c):
    c.send(request(2))
    r = Reader(c.reply())
    check(r.u32() == 2, "structure command")
    check(r.u32() == 0x5645525F and r.u32() == 8, "VER_ section")
    r.u32()  # OS type
    check(r.u32() == 0x434F4445, "CODE section")
    codes = {}
    for _ in range(r.u32()):
        index, name, n = r.u32(), r.text(), r.u32()
        code = r.raw(n)
        r.raw((4 - n % 4) % 4)
        codes[name] = (index, code)
    check(r.u32() == 0x4F424A5F, "OBJ_ section")
    objects = {}
    for _ in range(r.u32()):
        index, flags, sprite, mask, depth, parent, name = (r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32(),
                                                           r.text())
        events = {}
        for etype in range(15):
            for _ in range(r.u32()):
                sub, code, block, cname = r.u32(), r.u32(), r.u64(), r.text()
                events[(etype, sub)] = (code, block, cname)
        objects[name] = (index, events)
    check(r.u32() == 0x53435254, "SCRT section")
    scripts = {}
    for _ in range(r.u32()):
        index = r.s32()
        if index >= 0:
            block, start = r.u64(), r.u64()
            check(block == (index + 1) << 32 and start == block, "script code handles")
        scripts[r.text()] = index
    check(r.u32() == 0x46554E43, "FUNC section")
    builtins = [r.text() for _ in range(r.u32())]
    variables = [r.text() for _ in range(r.u32())]  # builtin variables (games before the layer format)
    check("fps_real" in variables and "x" in variables, "builtin variable names")
    globals_ = {}
    for _ in range(r.s32()):
        i = r.s32()
        globals_[r.text()] = i
    for _ in range(r.s32()):
        r.s32(), r.text()
    locals_ = {}
    for _ in range(r.u32()):
        name = r.text()
        locals_[name] = [(r.s32(), r.text()) for _ in range(r.u32())]
    check(locals_.get("kxl_Script_scr_bump") == [(200000, "first"), (200001, "second")], "code locals %r" % locals_)
    check(r.u64() == 0, "no address for the string table")
    strings = [r.text() for _ in range(r.u32())]
    check("DebugGame" in strings or len(strings) >= 1, "the string table %r" % strings[:8])
    check(r.u32() == 0x43434F44, "CCOD section")
    rooms = []
    for _ in range(r.u32()):
        rooms.append(r.text())
        if r.u32() != 0xFFFFFFFF:
            r.u64()
        for _ in range(r.u32()):
            r.u32(), r.u64(), r.text(), r.u32()
    check(r.u32() == 0x544D4C4E, "TMLN section")
    timelines = {}
    for _ in range(r.u32()):
        name = r.text()
        timelines[name] = [(r.u32(), r.u32(), r.u64()) for _ in range(r.u32())]
    moment = codes["kxl_Timeline_tl_probe_5"][0]
    check(timelines == {"tl_probe": [(5, moment, (moment + 1) << 32)]}, "timelines %r" % timelines)
    check(r.p == len(r.d), "structure has %d bytes left over" % (len(r.d) - r.p))
    check(scripts.get("scr_bump") == codes["kxl_Script_scr_bump"][0], "scripts %r" % scripts)
    return codes, objects, builtins, globals_, rooms


def frame_status(c, echo, flags=0):
    r = c.ask(1, struct.pack("<Ii", echo, flags))
    paused, got = r.u32(), r.u32()
    check(got == echo, "frame status echo %d, expected %d" % (got, echo))
    r.s32()  # speed
    r.u32(), r.u64()
    r.text()  # console capture
    return paused


def execution_state(c, flags=0x7F, objects=False):
    """With the object runtime on (objects), the paused frame's self and other come as value records."""
    r = c.ask(11, struct.pack("<i", flags))
    paused = r.u32()
    state = {"paused": paused}
    if paused:
        r.u32(), r.u64()
        code = r.u64()
        state["code"] = code
        if code != 0xFFFFFFFFFFFFFFFF:
            state["pc"] = r.u32()
            if objects:
                state["self"], state["other"] = r.value(), r.value()
            else:
                state["self"], state["other"] = r.u32(), r.u32()
            for _ in range(r.u32()):
                r.s32(), r.value()
            if r.u32():
                read_instance(r)
            # The call stack: the current arguments, then its records (code, position, self, other, the
            # arguments and the locals), innermost first.
            n = r.u32()
            if n != 0xFFFFFFFF:
                state["arguments"] = [r.value() for _ in range(n)]
                frames = []
                for _ in range(r.u32()):
                    code, pc, self_id, other_id = r.u64(), r.u32(), r.u32(), r.u32()
                    args = [r.value() for _ in range(r.u32())]
                    local_count = r.u32()
                    for _ in range(local_count):
                        r.s32(), r.value()
                    frames.append({"code": code, "pc": pc, "self": self_id, "args": args})
                state["frames"] = frames
    globals_ = {}
    for _ in range(r.u32()):
        i = r.s32()
        globals_[i] = r.value()
    state["globals"] = globals_
    if paused:
        r.text()
    state["ds"] = [r.u32() for _ in range(6)]
    state["instances"] = [(r.u32(), r.u32()) for _ in range(r.u32())]
    if paused:
        n = r.u32()
        if n:
            check(n == 38, "draw state of %d words" % n)
            [r.u32() for _ in range(38)]
        textures = r.s32()
        state["surfaces"] = []
        if textures >= 1:
            state["application_surface"] = r.s32()
            state["surfaces"] = [r.u32() for _ in range(r.u32())]
        state["message"] = r.text()
    check(r.p == len(r.d), "execution state has %d bytes left over" % (len(r.d) - r.p))
    return state


def read_instance(r):
    inst = {"id": r.u32(), "object": r.u32()}
    inst["x"], inst["y"] = r.f32(), r.f32()
    [r.f32() for _ in range(9)]
    inst["sprite"] = r.s32()
    [r.f32(), r.f32(), r.u32(), r.f32(), r.u32(), r.f32(), r.f32(), r.f32()]
    inst["alarms"] = [r.s32() for _ in range(12)]
    [r.u32(), r.f32(), r.f32(), r.u32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.u32(), r.f32(), r.u32()]
    [r.s32(), r.u32(), r.s32(), r.s32(), r.s32(), r.s32()]
    [r.f32() for _ in range(4)]
    inst["physics"] = [r.u32() for _ in range(18)]
    [r.u32(), r.u32(), r.f32(), r.f32(), r.u32()]
    inst["variables"] = {}
    for _ in range(r.u32()):
        i = r.s32()
        inst["variables"][i] = r.value()
    return inst


def counter(state, globals_):
    return state["globals"][globals_["counter"]]


def wait_for(what, cond, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if cond():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def watch(c, watch_id, name, code, variables=(), functions=()):
    args = struct.pack("<I", watch_id) + text(name) + struct.pack("<I", len(code)) + code
    args += struct.pack("<I", len(variables))
    for var, refs in variables:
        args += text(var) + struct.pack("<I", len(refs))
        for kind, offset in refs:
            args += struct.pack("<2I", kind, offset)
    args += struct.pack("<I", len(functions))
    args += struct.pack("<I", 0) + struct.pack("<I", 0)  # no local names, no local markers
    return args


# ---- modes -------------------------------------------------------------------------------------------------

def session(program, game):
    run = Runner(program, game)
    try:
        c = Connection(run.port)
        print("CONNECTED", flush=True)
        codes, objects, builtins, globals_, rooms = game_structure(c)
        step_index, step_code = codes["kxl_Object_obj_main_Step_0"]
        check(len(step_code) == 0x38, "the step event's bytecode (%d bytes)" % len(step_code))
        bump_index = codes["kxl_Script_scr_bump"][0]
        check(objects["obj_main"][1][(3, 0)][0] == step_index, "the step event names its code")
        check((0, 0) in objects["obj_main"][1], "the create event")
        check("show_debug_message" in builtins and "ds_list_create" in builtins, "builtin names")
        check({"counter", "list", "buf"} <= set(globals_), "global names %r" % globals_)
        check(rooms == ["rm_main"], "rooms %r" % rooms)
        print("STRUCTURE", flush=True)

        check(frame_status(c, 1234, flags=0) == 0, "running")
        s = execution_state(c)
        check(s["paused"] == 0, "not paused")
        check(len(s["instances"]) == 1 and s["instances"][0][1] == objects["obj_main"][0], "the instance list")
        inst_id = s["instances"][0][0]
        wait_for("steps", lambda: counter(execution_state(c), globals_) >= 3)
        list_id = int(s["globals"][globals_["list"]])
        buf_id = int(s["globals"][globals_["buf"]])
        check(s["ds"][0] >= 1, "a list exists")
        print("STATE", flush=True)

        r = c.ask(7, struct.pack("<3I", 3, inst_id, 0xFFFFFFFB) + struct.pack("<I", 999999))
        check(r.u32() == 3, "three ids")
        check(r.u32() == inst_id and r.u32() == 1, "the instance")
        inst = read_instance(r)
        check((inst["id"], inst["x"], inst["y"]) == (inst_id, 16.0, 16.0), "instance record %r" % inst)
        check(inst["physics"] == [0] * 18 and inst["alarms"] == [-1] * 12, "physics zeros, alarms off")
        check(r.u32() == 0xFFFFFFFB and r.u32() == 0, "id -5 is no instance")
        check(r.u32() == 999999 and r.u32() == 0, "an unknown id is no instance")
        print("INSTANCES", flush=True)

        r = c.ask(13, struct.pack("<I3i", 2, 0, list_id, -1) + struct.pack("<3i", 0, 777, 0))
        check(r.u32() == 2, "two windows")
        check((r.u32(), r.u32(), r.u32()) == (0, list_id, 0), "window head")
        check((r.u32(), r.u32()) == (1, 1), "one entry shown")
        check(r.value() == 42.0, "the list holds 42")
        check((r.u32(), r.u32(), r.u32(), r.u32()) == (0, 777, 0, 0xFFFFFFFF), "a missing list")
        r = c.ask(17, struct.pack("<5I", 0, list_id, 0, 0, 0) + struct.pack("<d", 7.5))
        check(r.u32() == 1, "list entry set")
        r = c.ask(13, struct.pack("<I3i", 1, 0, list_id, 0))
        r.u32(), r.u32(), r.u32(), r.u32(), r.u32(), r.u32()
        check(r.value() == 7.5, "the list now holds 7.5")
        print("DATA STRUCTURES", flush=True)

        r = c.ask(16, struct.pack("<I", 2) + struct.pack("<iI", buf_id, 7) + struct.pack("<iI", 4242, 0))
        check(r.u32() == 2, "two pages")
        check(r.u32() == buf_id and r.u32() == 2500, "buffer size")
        r.u32(), r.u32(), r.u32()
        check((r.u32(), r.u32()) == (2048, 452), "page 7 of 2,500 bytes")
        check(r.raw(452) == b"\x00" * 452, "buffer bytes")
        check(r.u32() == 4242 and r.u32() == 0xFFFFFFFF, "a missing buffer")
        print("BUFFERS", flush=True)

        r = c.ask(19, struct.pack("<i", 2) + struct.pack("<iII", 7, 1, inst_id) + struct.pack("<i", 15))
        check(r.u32() == 2 and r.u32() == 7, "batch of two, first 7")
        check(r.u32() == 1 and r.u32() == inst_id and r.u32() == 1, "batch instance")
        read_instance(r)
        check(r.u32() == 15 and r.s32() == -1, "batch picked instance")
        print("BATCH", flush=True)

        # Pause: the counter stands still; a step from between frames stops at the first instruction of the next
        # code that runs (the step event, before it counts); resume.
        c.send(request(3))
        wait_for("pause", lambda: frame_status(c, 1) == 1)
        s = execution_state(c)
        held = counter(s, globals_)
        for surface in s["surfaces"][:1]:
            r = c.ask(18, struct.pack("<i", 2) + struct.pack("<2I", surface, 0) + struct.pack("<2I", 99999, 0))
            check(r.u32() == 2, "two images")
            first, second = r.s32(), r.s32()
            check(second == surface, "the surface's pair")
            w, h, n = r.u32(), r.u32(), r.u32()
            check(n == w * h * 4 and w > 0, "pixel count")
            r.raw(n)
            check(r.s32() == -1, "a missing surface")
            print("IMAGES", flush=True)
        time.sleep(0.5)
        check(counter(execution_state(c), globals_) == held, "paused game does not step")
        c.send(request(6, struct.pack("<I", 1)))
        wait_for("the step into the step event", lambda: execution_state(c).get("code") == (step_index + 1) << 32)
        s = execution_state(c)
        check(s["paused"] and s["pc"] == 0 and counter(s, globals_) == held, "stopped before the count %r" % s)
        c.send(request(4))
        wait_for("resumed", lambda: counter(execution_state(c), globals_) > held + 3)
        print("PAUSE STEP RESUME", flush=True)

        # A breakpoint at the step event's second read of the counter (offset 0x18).
        where = ((step_index + 1) << 32) | 0x18
        c.send(request(9, struct.pack("<IQI", 1, where, 1)))
        wait_for("the breakpoint", lambda: frame_status(c, 2) == 1)
        s = execution_state(c)
        check(s["code"] == (step_index + 1) << 32 and s["pc"] == 0x18, "stopped at the breakpoint %r" % s)
        check(s["self"] == inst_id, "self is the instance")
        at = counter(s, globals_)
        c.send(request(4))
        wait_for("the breakpoint again", lambda: frame_status(c, 3) == 1)
        check(counter(execution_state(c), globals_) == at + 1, "one step between two stops")
        c.send(request(9, struct.pack("<IQI", 1, where, 0)))
        c.send(request(4))
        wait_for("running without the breakpoint", lambda: counter(execution_state(c), globals_) > at + 5)
        # A position outside loaded code is refused (nothing stops).
        c.send(request(9, struct.pack("<IQI", 1, ((step_index + 1) << 32) | 0x1000, 1)))
        c.send(request(9, struct.pack("<IQI", 1, (5000 << 32) | 0x0, 1)))
        time.sleep(0.5)
        check(frame_status(c, 4) == 0, "no stop outside loaded code")
        print("BREAKPOINTS", flush=True)

        # Steps from a breakpoint on the call of scr_bump (0x2c): into the script, over its first instruction,
        # out to the instruction after the call; then over the whole call.
        call_at = ((step_index + 1) << 32) | 0x2c
        c.send(request(9, struct.pack("<IQI", 1, call_at, 1)))
        wait_for("the breakpoint on the call", lambda: frame_status(c, 6) == 1)

        def stopped_at(code, pc, what):
            def there():
                s = execution_state(c)
                return s["paused"] and s.get("code") == (code + 1) << 32 and s.get("pc") == pc
            wait_for(what, there)

        stopped_at(step_index, 0x2c, "the call")
        s = execution_state(c)
        check(s["frames"] == [] and s["arguments"] == [], "no call below the step event: %r" % s["frames"])
        bumps_before = s["globals"][globals_["bumps"]]
        c.send(request(6, struct.pack("<I", 0)))
        stopped_at(bump_index, 0, "a step into the script")
        # Inside the script the call stack holds the step event's call, with its position and its instance.
        frames = execution_state(c)["frames"]
        check(len(frames) == 1 and frames[0]["code"] == (step_index + 1) << 32 and frames[0]["self"] == inst_id,
              "the step event's call below the script: %r" % frames)
        check(frames[0]["pc"] in (0x2c, 0x34), "the call's position %r" % frames[0]["pc"])
        c.send(request(6, struct.pack("<I", 1)))
        stopped_at(bump_index, 8, "a step over one instruction of the script")
        c.send(request(6, struct.pack("<I", 2)))
        stopped_at(step_index, 0x34, "a step out of the script")
        check(execution_state(c)["globals"][globals_["bumps"]] == bumps_before + 1, "the script ran once")
        c.send(request(4))
        stopped_at(step_index, 0x2c, "the call again, a frame later")
        c.send(request(6, struct.pack("<I", 1)))
        stopped_at(step_index, 0x34, "a step over the call")
        check(execution_state(c)["globals"][globals_["bumps"]] == bumps_before + 2, "the call ran whole")
        # A mode beyond the three is taken as a step into.
        c.send(request(6, struct.pack("<I", 77)))
        wait_for("the odd mode noted", lambda: "Debugger step mode 77 taken as a step into" in run.stdout())
        wait_for("held again after the step", lambda: frame_status(c, 8) == 1)
        c.send(request(9, struct.pack("<IQI", 1, call_at, 0)))
        c.send(request(4))
        wait_for("running after the steps", lambda: frame_status(c, 7) == 0)
        # Nothing is picked in a game nobody clicked.
        r = c.ask(15)
        check(r.s32() == -1, "no picked instance")
        print("STEPPING", flush=True)

        # Watches: the counter, and one that fails at run time.
        read_counter = bytes.fromhex("fbff05c0a08601a0" "0000059c")
        args = struct.pack("<I", 3)
        args += watch(c, 11, "counter", read_counter, [("counter", [(0, 0)])])
        args += watch(c, 12, "never", read_counter, [("never", [(0, 0)])])
        args += watch(c, 13, "nothing", read_counter, [("no_such_variable", [(0, 0)])])
        r = c.ask(10, args)
        check(r.u32() == 3, "three watches")
        check(r.u32() == 11, "watch 11")
        v = r.value()
        check(isinstance(v, float) and v > at, "the counter through a watch: %r" % (v,))
        check(r.u32() == 12 and r.value() == "Unable to evaluate", "a global read before it is set")
        check(r.u32() == 13 and r.value() == "Unable to evaluate", "an unknown variable")
        check(frame_status(c, 5) == 0 and run.alive(), "the failed watch left the game running")
        print("WATCHES", flush=True)

        # A disconnect leaves the game running, and a new connection is served.
        before = counter(execution_state(c), globals_)
        c.close()
        time.sleep(1.0)
        check(run.alive(), "the game runs on after the disconnect")
        c = Connection(run.port)
        check(counter(execution_state(c), globals_) > before, "the game stepped meanwhile")
        c.close()
        print("DISCONNECT", flush=True)
    finally:
        run.stop()
    check("Debugger listening on 127.0.0.1:%d" % run.port in run.stdout(), "the listening line")
    print("DONE", flush=True)


def wait(program, game):
    run = Runner(program, game, ["-debuggerwait"])
    try:
        c = Connection(run.port)
        codes, objects, builtins, globals_, rooms = game_structure(c)
        time.sleep(0.5)
        s = execution_state(c)
        check(s["instances"] == [] and globals_["counter"] not in s["globals"], "the game waits %r" % s)
        check("...Waiting for debugger to connect..." in run.stdout(), "the waiting line")
        c.send(request(9, struct.pack("<I", 0)))
        wait_for("the game to start", lambda: execution_state(c)["globals"].get(globals_["counter"], 0) >= 2)
        check(len(execution_state(c)["instances"]) == 1, "the first room started")
        c.close()
    finally:
        run.stop()
    print("DONE", flush=True)


def wait_objects(program, game):
    """"-debuggerwait" with the object runtime (the game of objects_game/): the game is held before its scripts define
    their functions, so a debugger's breakpoints are in place when they run, and one in a script stops it there; it
    goes on once the debugger has sent them. A debugger that quits before it does releases the game, and a game that no debugger reaches ends on
    SIGTERM."""
    counter_id, defined_id = 0, 1  # the global ids the manifest gives
    run = Runner(program, game, ["-debuggerwait"])
    try:
        c = Connection(run.port)
        time.sleep(0.5)
        s = execution_state(c, objects=True)
        check(s["instances"] == [] and defined_id not in s["globals"], "the scripts wait %r" % s)
        check("...Waiting for debugger to connect..." in run.stdout(), "the waiting line")
        c.send(request(2))  # the game's structure is there to read before its objects are prepared
        check(len(c.reply()) > 16, "the game structure while held")
        # A breakpoint at the first instruction of scr_define (code 2), which has not run yet: the game goes on and
        # stops there, in the scripts' preparation.
        where = (2 + 1) << 32
        c.send(request(9, struct.pack("<IQI", 1, where, 1)))
        wait_for("the breakpoint in the script", lambda: frame_status(c, 2) == 1)
        s = execution_state(c, objects=True)
        check(s["code"] == where and s["pc"] == 0 and defined_id not in s["globals"], "stopped in scr_define %r" % s)
        check(s["self"][:2] == ("ref", V_OBJECT) and s["other"][:2] == ("ref", V_OBJECT), "self and other %r" % s)
        c.send(request(9, struct.pack("<IQI", 1, where, 0)))
        c.send(request(4))
        wait_for("the game to start", lambda: execution_state(c, objects=True)["globals"].get(counter_id, 0) >= 2)
        s = execution_state(c, objects=True)
        check(s["globals"].get(defined_id) == 1 and len(s["instances"]) == 1, "scripts and first room %r" % s)
        c.close()
    finally:
        run.stop()
    run = Runner(program, game, ["-debuggerwait"])
    try:
        c = Connection(run.port)
        c.send(request(20))
        c.close()
        wait_for("the game to start without its debugger", lambda: len(run.counts()) >= 2)
        check("Killing debug server" in run.stdout(), "the server's end")
    finally:
        run.stop()
    run = Runner(program, game, ["-debuggerwait"])
    try:
        wait_for("the hold", lambda: "...Waiting for debugger to connect..." in run.stdout())
        time.sleep(0.3)
        check(run.counts() == [], "a held game runs no step")
    finally:
        run.stop()
    print("DONE", flush=True)


def profile(program, game):
    """The profile dump of a running game names the script its step event calls from bytecode."""
    dump = os.path.join(tempfile.mkdtemp(prefix="tessara_profile_"), "profile.txt")
    run = Runner(program, game, ["-profiledump", dump, "0"])
    try:
        wait_for("steps", lambda: len(run.counts()) >= 20)
    finally:
        run.stop()
    with open(dump) as f:
        text = f.read()
    lines = {line.split()[0]: line.split()[1:] for line in text.splitlines()[7:] if line.strip()}
    for name in ("kxl_Object_obj_main_Step_0", "kxl_Script_scr_bump", "show_debug_message"):
        check(name in lines, "%s in the dump:\n%s" % (name, text))
    calls = lambda name: float(lines[name][2])
    check(calls("kxl_Script_scr_bump") > 0.5 and calls("kxl_Script_scr_bump") == calls("kxl_Object_obj_main_Step_0"),
          "scr_bump once with every step event:\n%s" % text)
    print("DONE", flush=True)


def budget_scale():
    """The default time budgets are set for a machine of eight cores, where the suite runs eight tests at a time; on
    fewer cores they shrink in proportion, down to a quarter (as the fuzz tests' FuzzBudgetScale does)."""
    return min(1.0, max(0.25, len(os.sched_getaffinity(0)) / 8))


def counts(program, game):
    """Requests with wild counts, bounded in time: every reply is whole and within the reply limit, a request whose
    reply would pass it (or that is larger than the request limit) drops its connection with a console line, and the
    runner's memory stays bounded."""
    seed = int(os.environ.get("TESSARA_FUZZ_SEED", str(int(time.time()))))
    seconds = float(os.environ.get("TESSARA_FUZZ_SECONDS") or 20 * budget_scale())
    print("seed %d, %g seconds" % (seed, seconds), flush=True)
    rnd = random.Random(seed)
    reply_limit, request_limit = 64 << 20, 1 << 20
    run = Runner(program, game)
    try:
        c = Connection(run.port)
        codes, objects, builtins, globals_, rooms = game_structure(c)
        wait_for("steps", lambda: counter(execution_state(c), globals_) >= 2)
        s = execution_state(c)
        buf_id = int(s["globals"][globals_["buf"]])
        list_id = int(s["globals"][globals_["list"]])
        inst_id = s["instances"][0][0]
        entries = {7: (4, lambda: struct.pack("<I", rnd.choice([inst_id, inst_id, 0xFFFFFFFB, rnd.getrandbits(32)]))),
                   8: (8, lambda: struct.pack("<Q", rnd.choice([0, 1, rnd.getrandbits(64)]))),
                   12: (12, lambda: struct.pack("<Qi", rnd.choice([0, 1, rnd.getrandbits(64)]), rnd.randrange(-2, 20))),
                   13: (12, lambda: struct.pack("<I2i", rnd.randrange(0, 7), rnd.choice([list_id, 0, 1, -1]), rnd.randrange(-2, 60))),
                   16: (8, lambda: struct.pack("<iI", rnd.choice([buf_id, buf_id, -1, 77]), rnd.randrange(0, 4))),
                   18: (8, lambda: struct.pack("<II", rnd.randrange(0, 4), rnd.randrange(0, 2)))}
        end = time.time() + seconds
        answered = refused = oversized = 0
        while time.time() < end:
            command = rnd.choice(sorted(entries) + [19, 0])
            if command == 0:  # more than a request may hold: dropped at its header
                size = rnd.choice([request_limit + 4, 2 * request_limit, 64 << 20])
                c.send(struct.pack("<4I", MAGIC, 44, size, 16))
                check(c.closed(10.0), "a request of %d bytes keeps its connection" % size)
                oversized += 1
                c.close()
                c = Connection(run.port)
                continue
            sub = command if command != 19 else rnd.choice(sorted(entries))
            each, entry = entries[sub]
            most = (request_limit - 16 - 12) // each
            n = min(most, int(2 ** rnd.uniform(0, 17.1)))
            body = struct.pack("<I", n) + b"".join(entry() for _ in range(n))
            if command == 19:
                body = struct.pack("<ii", 1, sub) + body
            c.send(request(command, body))
            try:
                head = c.exact(8, 60)
                magic, length = struct.unpack("<2I", head)
                check(magic == MAGIC, "reply magic %08x" % magic)
                check(12 <= length <= reply_limit, "a reply of %d bytes" % length)
                rest = c.exact(length - 8, 60)
                check(struct.unpack("<I", rest[:4])[0] == command, "reply to %d" % command)
                answered += 1
            except ConnectionError:
                check("would pass 64 MiB: refused" in run.stdout(), "a dropped reply without its line")
                refused += 1
                c.close()
                c = Connection(run.port)
        peak = 0
        with open("/proc/%d/status" % run.p.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    peak = int(line.split()[1]) // 1024
        print("answered %d, refused %d, oversized %d, peak %d MB" % (answered, refused, oversized, peak), flush=True)
        check(peak < 900, "the runner's memory peaked at %d MB" % peak)
        check(frame_status(c, 31337) in (0, 1) and run.alive(), "the runner answers on")
        c.close()
    finally:
        run.stop()
    print("DONE", flush=True)


def fuzz(program, game):
    seed = int(os.environ.get("TESSARA_FUZZ_SEED") or random.randrange(1 << 31))
    budget = float(os.environ.get("TESSARA_FUZZ_SECONDS") or 30 * budget_scale())
    print("FUZZ SEED %d, budget %g s (again: TESSARA_FUZZ_SEED=%d)" % (seed, budget, seed), flush=True)
    rnd = random.Random(seed)
    started = time.monotonic()

    def spent(share):
        """Whether the given share of the budget has passed (never without a budget)."""
        return budget > 0 and time.monotonic() - started >= budget * share

    run = Runner(program, game)
    try:
        c = Connection(run.port)

        def ping(conn, k):
            conn.send(request(1, struct.pack("<Ii", k, 0)))
            r = Reader(conn.reply())
            check(r.u32() == 1 and r.u32() in (0, 1) and r.u32() == k, "ping %d" % k)

        def wild_args(command):
            n = rnd.choice([0, 1, 2, 5])
            i32 = lambda: rnd.choice([0, 1, -1, -5, 7, 0x7FFFFFFF, -0x80000000, rnd.randrange(-1000, 1000)])
            if command == 1:
                return struct.pack("<Ii", rnd.getrandbits(32), rnd.choice([0, 2]))
            if command == 7:
                return struct.pack("<I", n) + b"".join(struct.pack("<i", i32()) for _ in range(n))
            if command == 8:
                return struct.pack("<I", n) + b"".join(struct.pack("<Q", rnd.getrandbits(64)) for _ in range(n))
            if command == 11:
                return struct.pack("<i", i32())
            if command == 12:
                return struct.pack("<I", n) + b"".join(struct.pack("<Qi", rnd.choice([0, 1, 2, 99, rnd.getrandbits(64)]), i32()) for _ in range(n))
            if command == 13:
                return struct.pack("<I", n) + b"".join(struct.pack("<Iii", rnd.randrange(0, 8), i32(), i32()) for _ in range(n))
            if command == 16:
                return struct.pack("<I", n) + b"".join(struct.pack("<iI", i32(), rnd.getrandbits(32)) for _ in range(n))
            if command == 17:
                head = struct.pack("<4i", rnd.randrange(-1, 7), i32(), i32(), i32())
                if rnd.random() < 0.5:
                    return head + struct.pack("<I", 1) + text("fuzz")
                return head + struct.pack("<I", 0) + struct.pack("<d", rnd.random())
            if command == 18:
                return struct.pack("<I", n) + b"".join(struct.pack("<iI", i32(), rnd.choice([0, 1])) for _ in range(n))
            if command == 10:
                code = bytes(rnd.getrandbits(8) for _ in range(rnd.choice([0, 4, 8, 12])))
                return struct.pack("<I", 1) + watch(None, 1, "w", code, [("counter", [(rnd.randrange(0, 4), rnd.randrange(0, 16))])])
            if command == 9:
                return struct.pack("<I", 1) + struct.pack("<QI", rnd.getrandbits(64), rnd.choice([0, 1]))
            if command == 6:
                return struct.pack("<I", rnd.choice([0, 1, 2, 3, 0xFFFFFFFF]))
            if command == 8 and rnd.random() < 0.5:
                return struct.pack("<I", n) + b"".join(struct.pack("<Q", rnd.choice([0, 1, 2, 3, 4096, 1 << 40])) for _ in range(n))
            return bytes(rnd.getrandbits(8) for _ in range(rnd.randrange(0, 24)))

        # Well-formed requests with wild arguments, and unknown commands: answered or ignored, never dropped.
        sent = 0
        for batch in range(40):
            if batch >= 2 and spent(0.5):
                break
            for _ in range(50):
                command = rnd.choice([1, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 4, 0, 5, 21, 22, 1000, 6, 3, 2])
                if command == 19:
                    sub = rnd.choice([7, 13, 16, 99])
                    args = struct.pack("<ii", 1, sub) + wild_args(sub)
                else:
                    args = wild_args(command)
                c.send(request(command, args))
                sent += 1
                # Clear any breakpoint a wild one may have set, and resume.
            c.send(request(9, struct.pack("<I", 0)))
            c.send(request(4))
            c.s.settimeout(20)
            # Drain replies until the ping's answer arrives.
            c.send(request(1, struct.pack("<Ii", 900000 + batch, 0)))
            while True:
                body = c.reply()
                r = Reader(body)
                if r.u32() == 1 and len(body) >= 12:
                    r.u32()
                    if r.u32() == 900000 + batch:
                        break
        print("WELL-FORMED", sent, flush=True)

        # Malformed requests: each drops the connection; the next connection is served.
        def malformed():
            kind = rnd.randrange(8)
            command = rnd.choice([1, 7, 8, 10, 11, 12, 13, 16, 17, 18, 19, 6, 9])
            if kind == 0:  # ends before its arguments (cut anywhere inside them)
                whole = {1: struct.pack("<Ii", 1, 0), 11: struct.pack("<i", 0), 6: struct.pack("<I", 0),
                         7: struct.pack("<3I", 2, 1, 2), 12: struct.pack("<IQi", 1, 1, 0),
                         13: struct.pack("<I3i", 1, 0, 0, 0), 16: struct.pack("<IiI", 1, 0, 0),
                         18: struct.pack("<I2I", 1, 0, 0), 17: struct.pack("<5Id", 0, 0, 0, 0, 0, 1.0),
                         9: struct.pack("<IQI", 1, 0, 0), 10: struct.pack("<II", 1, 1) + text("w")}
                command = rnd.choice(sorted(whole))
                args = whole[command]
                return request(command, args[:rnd.randrange(0, len(args))])
            if kind == 1:  # a count far beyond the bytes that follow
                command = rnd.choice([7, 8, 10, 12, 13, 16, 18, 19, 9])
                return request(command, struct.pack("<I", rnd.choice([2, 1000, 0x7FFFFFFF, 0xFFFFFFFF])))
            if kind == 2:  # a text without its terminator or longer than the request
                return request(17, struct.pack("<5I", 0, 0, 0, 0, 1) + struct.pack("<I", rnd.choice([5, 1000])) + b"abcde")
            if kind == 3:  # not a request at all
                return bytes(rnd.getrandbits(8) for _ in range(rnd.randrange(1, 40))) + b"\x00"
            if kind == 4:  # wrong magic after a whole header's worth of bytes
                return struct.pack("<4I", 0x12345678, 44, 16, 1)
            if kind == 5:  # a whole packet shorter than a request's header
                length = rnd.choice([12, 13, 15])
                return struct.pack("<3I", MAGIC, 44, length) + b"\x01" * (length - 12)
            if kind == 6:  # a batch whose sub-command runs out
                return request(19, struct.pack("<ii", 3, 7) + struct.pack("<I", 1))
            return request(10, struct.pack("<I", 1) + struct.pack("<I", 5) + struct.pack("<I", 100) + b"x")

        drops = 0
        for k in range(800):
            if k >= 50 and spent(1.0):
                break
            packet = malformed()
            try:
                c.send(packet)
            except OSError:
                pass
            if not c.closed(10.0):
                fail("connection kept after malformed request %d: %r" % (k, packet[:48]))
            drops += 1
            c.close()
            check(run.alive(), "the runner ended after malformed request %d" % k)
            c = Connection(run.port)
            if k % 100 == 0:
                ping(c, k)
        ping(c, 424242)
        print("MALFORMED", drops, flush=True)
        check(run.alive(), "the runner runs on")
        c.close()
    finally:
        run.stop()
    print("DONE", flush=True)


if __name__ == "__main__":
    modes = {"session": session, "wait": wait, "wait_objects": wait_objects, "fuzz": fuzz, "counts": counts,
             "profile": profile}
    if len(sys.argv) != 4 or sys.argv[1] not in modes:
        print(__doc__)
        sys.exit(2)
    modes[sys.argv[1]](sys.argv[2], sys.argv[3])
