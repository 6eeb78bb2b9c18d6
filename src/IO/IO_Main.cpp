/*
 * Collects keyboard, mouse and touch input on two sides: window events write the message side as
 * they arrive, and the accessors read the live side, which changes mainly at the start of a step.
 * IO_StartStep clears the live presses and releases, then either decodes a recorded frame or
 * merges the message side, updates the gamepads and lets the virtual buttons add their effect.
 * When recording, the finished live side is then written out as one frame. Record or playback
 * names and the variable registration must be set before IO_Init, which acts on them. Touches
 * reach the virtual buttons through a second block that IO_CopyTouchBlock fills from the written
 * one.
 */
#include "IO/IO_Main.h"
#include "Base/Base_Common.h"
#include "IO/IniFile.h"
#include "IO/Gamepad_Class.h"
#include "Support/LoadSave.h"
#include "IO/IO_MainWindow.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics/Graphics_DefaultFont.h"
#include "os/OS_Files.h"
#include "os/OS_Window.h"
#include "Support/Support_Text.h"
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

IO_InputState g_IO;
// Mouse events and the merge write here; IO_VirtualButtons_Update reads and consumes the other
// block. A touch that stays down keeps its flags here, so every copy presents it again.
TouchRecord g_TouchWritten[IO_TOUCH_RECORDS];
TouchRecord g_TouchRead[IO_TOUCH_RECORDS];

namespace {
// Applied to both key-down and key-up codes before they touch the tables. IO_ResetKeyMap makes it
// the identity, and IO_Init does that on each start.
int32_t g_keyMap[IO_KEY_COUNT];
// True until the first merge after IO_Init, which begins by overwriting the message side with the
// live side.
bool g_firstMerge = true;
bool g_recording = false, g_playback = false;
std::string g_recordName, g_playbackName;
FILE* g_recordFile = nullptr; // the playback file, or the recording's part file
// A recording goes to a part file beside the named file, which it replaces when the recording stops: the named
// file is never cut short while a run is recording, and a run that ends abruptly leaves it as it was.
Platform_Files::PartFile g_recordPart;
// Allocated by IO_Init and freed by IO_Shutdown, so it is null outside that span and its users
// test for that.
VirtualButton* g_vbuttons = nullptr;
// A hint, not a count: it is set when a button is noted as shown or loaded with flag 2, and
// deleting a single button does not clear it.
bool g_vbMayBeShown = false;
// Bit i is set when table entry i was touched in the previous update; comparing it with the new
// mask gives the press and release edges.
uint32_t g_vbPrevMask = 0;
char* g_vbTexture = nullptr;
TKeyStatePoll g_keyPoll = nullptr;
TCursorPoll g_cursorPoll = nullptr;
TWindowToGui g_toGui = nullptr;
TConstantLookup g_constLookup = nullptr;
TPump g_pump = nullptr;
void DefaultSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
TSleepMs g_sleep = DefaultSleep;
std::string g_keyStringUtf8;

// The unsigned cast folds both range checks into one: -1 becomes 4294967295 and fails like any
// code past the table.
inline bool KeyOk(int k) { return (unsigned)k < (unsigned)IO_KEY_COUNT; }
// Mouse buttons are numbered from 1, while the flag arrays start at 0, hence the b - 1 indexes
// throughout.
inline bool ButtonOk(int b) { return b >= 1 && b <= 3; }
inline bool DeviceOk(int d) { return (unsigned)d < (unsigned)IO_DEVICE_COUNT; }

// Written byte by byte so a recording has the same layout on any machine: 0x12345678 is stored as
// 78 56 34 12.
void WriteLE32(uint8_t* p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}
int32_t ReadLE32(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting, because moving a top byte of 0x80 or more
    // up by 24 bits would overflow a signed int.
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
} // namespace

// ---- hooks -------------------------------------------------------------------------------------------------------

TKeyStatePoll IO_SetKeyStatePoll(TKeyStatePoll poll) {
    // The setters that return the old hook let a caller install its own for a while and put the
    // former one back.
    TKeyStatePoll old = g_keyPoll;
    g_keyPoll = poll;
    return old;
}
TCursorPoll IO_SetCursorPoll(TCursorPoll poll) {
    TCursorPoll old = g_cursorPoll;
    g_cursorPoll = poll;
    return old;
}
void IO_SetWindowToGui(TWindowToGui f) { g_toGui = f; }
void IO_SetConstantLookup(TConstantLookup f) { g_constLookup = f; }
TPump IO_SetMessagePump(TPump pump) {
    TPump old = g_pump;
    g_pump = pump;
    return old;
}
void IO_PumpMessages() {
    if (g_pump) g_pump();
    else Platform_ProcessMessages();
}
namespace {
bool g_quitRequested = false;
}
void IO_SetQuitRequested(bool on) { g_quitRequested = on; }
bool IO_QuitRequested() { return g_quitRequested; }
TSleepMs IO_SetSleep(TSleepMs f) {
    TSleepMs old = g_sleep;
    // A null argument restores the default, so g_sleep is never null and IO_Sleep can call it
    // without a test.
    g_sleep = f ? f : DefaultSleep;
    return old;
}
void IO_Sleep(int ms) { g_sleep(ms); }

void IO_CopyTouchBlock() { std::memcpy(g_TouchRead, g_TouchWritten, sizeof g_TouchRead); }

// ---- life cycle --------------------------------------------------------------------------------------------------

void IO_SetRecordFile(const char* fileName) {
    // A null or empty name switches recording off. The file itself is opened by the next IO_Init.
    g_recording = fileName && *fileName;
    g_recordName = g_recording ? fileName : "";
}
void IO_SetPlaybackFile(const char* fileName) {
    g_playback = fileName && *fileName;
    g_playbackName = g_playback ? fileName : "";
}
// Needs an open file too, so it is false between naming the file and IO_Init, and again once a
// failed write has ended the recording.
bool IO_IsRecording() { return g_recording && g_recordFile; }
bool IO_IsPlayingBack() { return g_playback; }

void IO_Clear() {
    // Both sides are cleared, or the next merge would bring the old state back from the message
    // side. Mouse positions are kept, and of the live devices only device 0 is reset.
    g_IO.live.keyString[0] = 0;
    g_IO.msg.keyString[0] = 0;
    g_IO.keyStringCount = 0;
    IO_ClearAllKeys();
    IO_DeviceMouse& l = g_IO.live.mouse[0];
    IO_DeviceMouse& m = g_IO.msg.mouse;
    l.lastButton = l.button = m.lastButton = m.button = 0;
    l.wheelUp = l.wheelDown = m.wheelUp = m.wheelDown = 0;
    std::memset(l.down, 0, 3);
    std::memset(l.pressed, 0, 3);
    std::memset(l.released, 0, 3);
    std::memset(m.down, 0, 3);
    std::memset(m.pressed, 0, 3);
    std::memset(m.released, 0, 3);
    std::memset(g_IO.msg.deferredRelease, 0, 3);
    g_IO.msg.unseenPress = 0;
}

void IO_StopRecording() {
    if (g_recordPart.file) {
        // Copied before the commit so that the failure message can name both files whatever the
        // commit does to the record.
        std::string temp = g_recordPart.temp, target = g_recordPart.target;
        if (!Platform_Files::CommitPartFile(&g_recordPart))
            LoadSave_Console("Cannot move the recording into '%s': it stays in '%s'\n", target.c_str(), temp.c_str());
    } else if (g_recordFile) {
        std::fclose(g_recordFile);
    }
    // While recording this is the same handle as g_recordPart.file, so it must be forgotten in
    // both cases and never closed a second time.
    g_recordFile = nullptr;
}

void IO_Init() {
    std::memset(g_TouchRead, 0, sizeof g_TouchRead);
    std::memset(g_TouchWritten, 0, sizeof g_TouchWritten);
    g_IO = IO_InputState{};
    IO_Clear();
    IO_ResetKeyMap();
    // Message boxes the window system cannot draw are drawn in the default font.
    pwin::SetTextPainter(GR_Text_PaintDefault);
    g_firstMerge = true;
    if (g_recording || g_playback) {
        const std::string* name = &g_recordName;
        if (g_playback) {
            // Playback wins when both names are set; recording is switched off so the run does not
            // record its own playback.
            name = &g_playbackName;
            g_recording = false;
        }
        // A repeated IO_Init first finishes what the previous run had open: a recording is
        // committed under its name, a playback file closed.
        IO_StopRecording();
        if (g_playback) g_recordFile = LoadSave_OpenFileUtf8(name->c_str(), "rb");
        else if (Platform_Files::OpenPartFile(name->c_str(), &g_recordPart)) g_recordFile = g_recordPart.file;
        if (g_recordFile) {
            // Must come before any read or write on the stream. Without a buffer, each frame goes
            // to the system as it is written, and a failure shows up in that same step.
            std::setvbuf(g_recordFile, nullptr, _IONBF, 0);
        } else {
            // The run goes on with live input (and without a recording) rather than with none.
            LoadSave_Console(g_playback ? "Cannot open playback file '%s': running without playback\n"
                                        : "Cannot create record file '%s': running without recording\n",
                             name->c_str());
            g_playback = g_recording = false;
        }
    }
    delete[] g_vbuttons;
    g_vbuttons = new VirtualButton[IO_VIRTUAL_BUTTONS];
    std::memset(g_vbuttons, 0, sizeof(VirtualButton) * IO_VIRTUAL_BUTTONS);
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i) g_vbuttons[i].id = (uint16_t)i;
    g_vbPrevMask = 0;
    g_vbMayBeShown = false;
    IO_RegisterVariables();
}

void IO_Shutdown() {
    Gamepad_Shutdown();
    IO_StopRecording();
    // The flags go too, so a later IO_Init runs on live input unless a file is named again.
    g_recording = g_playback = false;
    delete[] g_vbuttons;
    g_vbuttons = nullptr;
    delete[] g_vbTexture;
    g_vbTexture = nullptr;
}

// ---- message side ------------------------------------------------------------------------------------------------

void IO_OnKeyDown(int vk, bool repeat) {
    int k = IO_MapKey(vk);
    if (!KeyOk(k)) return;
    IO_MessageSide& m = g_IO.msg;
    // Remembers one key back, so releasing the newest key can return to the one still held: with A
    // held, pressing B makes B current and A previous, and releasing B makes A current again.
    if (m.currentKey != k) m.previousKey = m.currentKey;
    m.lastKey = k;
    m.currentKey = k;
    if (m.deferredKeyRelease[k]) {
        // Released and pressed again before the step that holds the release back: the key is still held, and
        // a press that step has not seen yet stays the one press.
        m.deferredKeyRelease[k] = 0;
        if (!repeat) m.keyPressed[k] = 1;
    } else if (!m.keyDown[k] && !repeat) {
        m.keyPressed[k] = 1;
    }
    // One flag serves all keys and mouse buttons: while it is set, the release of any held key
    // waits, even of a key pressed many steps ago. Auto-repeat does not count as a press.
    if (!repeat) m.unseenPress = 1;
    m.keyDown[k] = 1;
}

static void ReleaseKey(IO_MessageSide& m, int k) {
    if (k == m.currentKey) {
        // Falls back to the previous key only if it is a valid, different key that is still down;
        // otherwise there is no current key and the value is 0.
        int p = m.previousKey;
        m.currentKey = (KeyOk(p) && p != k && m.keyDown[p]) ? p : 0;
    }
    m.keyDown[k] = 0;
    m.keyReleased[k] = 1;
}

void IO_OnKeyUp(int vk) {
    int k = IO_MapKey(vk);
    if (!KeyOk(k)) return;
    IO_MessageSide& m = g_IO.msg;
    // After a press no step has seen, the key stays held for that step: the step sees the keys as they were
    // when the press came, and the release in the step after.
    if (m.unseenPress && m.keyDown[k]) {
        // For a tap shorter than a step, the next step sees the key down and pressed. That merge
        // then applies the release to the message side, and the step after sees it as released.
        m.deferredKeyRelease[k] = 1;
        return;
    }
    ReleaseKey(m, k);
}

void IO_OnChar(uint16_t c) {
    IO_MessageSide& m = g_IO.msg;
    // Recorded for every character, including backspace and control codes that add nothing to the
    // string.
    m.lastChar = c;
    int32_t& n = g_IO.keyStringCount;
    // A full string starts over with its last character kept: at 1023 units, unit 1022 moves to
    // index 0, the new character goes to index 1 and the terminator to index 2.
    if (n >= 1023) {
        m.keyString[0] = n > 0 ? m.keyString[n - 1] : 0;
        n = 1;
        m.keyString[1] = 0;
    }
    // Backspace removes the last unit. On an empty string it falls through to the test below and
    // is dropped with the other control codes.
    if (c == 8 && n > 0) {
        --n;
        m.keyString[n] = 0;
        return;
    }
    if (c < 32) return;
    m.keyString[n++] = c;
    m.keyString[n] = 0;
}

void IO_OnMouseMove(int x, int y) {
    g_IO.msg.mouse.x = x;
    g_IO.msg.mouse.y = y;
}

void IO_OnMouseDown(int b, int x, int y) {
    if (!ButtonOk(b)) return;
    IO_DeviceMouse& m = g_IO.msg.mouse;
    m.lastButton = m.button = b;
    if (g_IO.msg.deferredRelease[b - 1]) {
        // Pressed, released and pressed again before a step: the button is simply still held.
        g_IO.msg.deferredRelease[b - 1] = 0;
    } else if (!m.down[b - 1]) {
        m.pressed[b - 1] = 1;
    }
    m.down[b - 1] = 1;
    // Set for mouse presses as well, so key releases that follow a click in the same step wait
    // until the click has been seen.
    g_IO.msg.unseenPress = 1;
    // The left button doubles as touch record 0. The top bit marks the touch as active for the
    // virtual buttons; the release writes zero flags but keeps the position.
    if (b == 1) g_TouchWritten[0] = TouchRecord{0x80000003u, x, y, 0, 0};
}

void IO_OnMouseUp(int b, int x, int y) {
    if (!ButtonOk(b)) return;
    IO_DeviceMouse& m = g_IO.msg.mouse;
    // Unlike keys, a button waits only for its own unseen press; the release of a button held
    // since an earlier step goes through at once.
    if (m.pressed[b - 1]) {
        // The press has not reached a step yet: scripts see the press in the next step and the release in the
        // step after, so a quick click is never lost.
        g_IO.msg.deferredRelease[b - 1] = 1;
    } else {
        m.button = 0;
        m.down[b - 1] = 0;
        m.pressed[b - 1] = 0;
        m.released[b - 1] = 1;
    }
    if (b == 1) g_TouchWritten[0] = TouchRecord{0, x, y, 0, 0};
}

// A flag, not a count: several wheel events between two steps read as one.
void IO_OnWheelUp() { g_IO.msg.mouse.wheelUp = 1; }
void IO_OnWheelDown() { g_IO.msg.mouse.wheelDown = 1; }

int IO_MessageLastKey() { return g_IO.msg.lastKey; }
int IO_MessageLastButton() { return g_IO.msg.mouse.lastButton; }
void IO_SetMessageLastButton(int b) { g_IO.msg.mouse.lastButton = b; }

// ---- the merge and the start of a step ---------------------------------------------------------------------------

static void CopyLiveToMessage() {
    // Leaves out the mouse position, the previous key and the deferred releases, so those keep
    // what the messages put there.
    IO_LiveSide& l = g_IO.live;
    IO_MessageSide& m = g_IO.msg;
    std::memcpy(m.keyString, l.keyString, sizeof m.keyString);
    m.lastKey = l.lastKey;
    m.lastChar = l.lastChar;
    std::memcpy(m.keyDown, l.keyDown, IO_KEY_COUNT);
    m.currentKey = l.currentKey;
    std::memcpy(m.keyReleased, l.keyReleased, IO_KEY_COUNT);
    std::memcpy(m.keyPressed, l.keyPressed, IO_KEY_COUNT);
    IO_DeviceMouse& lm = l.mouse[0];
    std::memcpy(m.mouse.down, lm.down, 3);
    m.mouse.button = lm.button;
    m.mouse.lastButton = lm.lastButton;
    std::memcpy(m.mouse.released, lm.released, 3);
    std::memcpy(m.mouse.pressed, lm.pressed, 3);
    m.mouse.wheelUp = lm.wheelUp;
    m.mouse.wheelDown = lm.wheelDown;
}

// Some byte of the block is not zero (read eight at a time).
static bool AnyByteSet(const uint8_t* p, size_t n) {
    uint64_t any = 0;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        // Copied rather than read through a cast pointer, since callers may pass an address inside
        // a table that is not aligned to eight bytes.
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    // Covers the bytes after the last whole word: for n = 20 the loop above reads offsets 0 and 8,
    // and this one reads 16 to 19.
    for (size_t i = n & ~(size_t)7; i < n; ++i) any |= p[i];
    return any != 0;
}

static void MergeMessageState() {
    IO_LiveSide& l = g_IO.live;
    IO_MessageSide& m = g_IO.msg;
    if (g_firstMerge) {
        g_firstMerge = false;
        CopyLiveToMessage();
    }
    // Zeroed first so that both coordinates are 0 when no cursor poll is installed.
    l.cursorX = l.cursorY = 0;
    if (g_cursorPoll) g_cursorPoll(&l.cursorX, &l.cursorY);
    l.mouse[0].x = m.mouse.x;
    l.mouse[0].y = m.mouse.y;
    // The touch record follows the pointer even between clicks, so a drag moves the touch. The
    // virtual buttons see the new place after the next IO_CopyTouchBlock.
    g_TouchWritten[0].x = m.mouse.x;
    g_TouchWritten[0].y = m.mouse.y;
    g_TouchWritten[0].word4 = 0;
    // These two codes are taken from the poll, which overrides whatever key messages said about
    // them. Without a poll they count as up.
    for (int code : {160, 161}) {
        bool held = g_keyPoll && g_keyPoll(code);
        // Must be read before the live down table is overwritten below, because the press and
        // release edges come from comparing last step's state with the poll.
        bool was = l.keyDown[code] != 0;
        if (held) {
            m.keyDown[code] = 1;
            m.keyPressed[code] = was ? m.keyPressed[code] : 1;
            m.keyReleased[code] = 0;
        } else {
            m.keyDown[code] = 0;
            m.keyPressed[code] = 0;
            m.keyReleased[code] = was ? 1 : 0;
        }
    }
    std::memcpy(l.keyString, m.keyString, sizeof l.keyString);
    // The message side replaces these values each step, so a setter that changes only the live
    // side lasts until the next merge.
    l.currentKey = m.currentKey;
    l.lastKey = m.lastKey;
    l.lastChar = m.lastChar;
    std::memcpy(l.keyDown, m.keyDown, IO_KEY_COUNT);
    // The live presses and releases were cleared at the start of the step: each becomes 1 where the message side
    // has one (written without a branch, so that the whole keyboard is merged a few bytes at a time).
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        l.keyPressed[k] |= (uint8_t)(m.keyPressed[k] != 0);
        l.keyReleased[k] |= (uint8_t)(m.keyReleased[k] != 0);
    }
    IO_DeviceMouse& lm = l.mouse[0];
    lm.button = m.mouse.button;
    lm.lastButton = m.mouse.lastButton;
    std::memcpy(lm.down, m.mouse.down, 3);
    lm.wheelUp = m.mouse.wheelUp;
    lm.wheelDown = m.mouse.wheelDown;
    for (int b = 0; b < 3; ++b) {
        if (m.mouse.pressed[b]) lm.pressed[b] = 1;
        if (m.mouse.released[b]) lm.released[b] = 1;
    }
    // Edges belong to one step and are dropped once merged; the down tables stay, because a key
    // remains held until its release arrives.
    std::memset(m.keyPressed, 0, IO_KEY_COUNT);
    std::memset(m.keyReleased, 0, IO_KEY_COUNT);
    m.mouse.wheelUp = m.mouse.wheelDown = 0;
    std::memset(m.mouse.pressed, 0, 3);
    std::memset(m.mouse.released, 0, 3);
    // Releases held back behind a press that has now been seen arrive with the next merge.
    m.unseenPress = 0;
    // Has to follow the clearing above, which would otherwise wipe the releases set here before
    // any step saw them. The quick scan skips the per-key loop in the usual case of none waiting.
    if (AnyByteSet(m.deferredKeyRelease, IO_KEY_COUNT)) {
        for (int k = 0; k < IO_KEY_COUNT; ++k) {
            if (!m.deferredKeyRelease[k]) continue;
            m.deferredKeyRelease[k] = 0;
            ReleaseKey(m, k);
        }
    }
    for (int b = 0; b < 3; ++b) {
        if (!m.deferredRelease[b]) continue;
        m.deferredRelease[b] = 0;
        m.mouse.down[b] = 0;
        m.mouse.released[b] = 1;
        // The current button is dropped only if it is the one released; a different button pressed
        // since stays current.
        if (m.mouse.button == b + 1) m.mouse.button = 0;
    }
}

static void PlaybackReadFrame() {
    // At the end of the file, or on a short read, nothing is decoded: the step has no presses or
    // releases, and keys and buttons keep the down state of the last whole frame.
    if (!g_recordFile || std::feof(g_recordFile)) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    if (std::fread(frame, 1, sizeof frame, g_recordFile) != sizeof frame) return;
    IO_DecodeFrame(frame);
}

// A frame that cannot be written whole (a full disk, a file-size limit) ends the recording: the frames before it
// stay in the part file, and the named file is left as it was rather than replaced by a cut recording.
static void RecordWriteFrame() {
    if (!g_recordFile) return;
    uint8_t frame[IO_RECORD_FRAME_SIZE];
    IO_EncodeFrame(frame);
    // The flush and the error check are part of the test because a write can be accepted and still
    // fail when it is handed to the system.
    if (std::fwrite(frame, 1, sizeof frame, g_recordFile) == sizeof frame && std::fflush(g_recordFile) == 0 &&
        !std::ferror(g_recordFile))
        return;
    // The names are taken before the part file is closed, as the message below still needs them.
    std::string temp = g_recordPart.temp, target = g_recordPart.target;
    Platform_Files::ClosePartFile(&g_recordPart);
    g_recordFile = nullptr;
    g_recording = false;
    LoadSave_Console("Cannot write the recording: recording stopped; '%s' is left as it was, the frames recorded so "
                     "far are in '%s'\n",
                     target.c_str(), temp.c_str());
}

void IO_StartStep() {
    IO_LiveSide& l = g_IO.live;
    // The merge and the virtual buttons only add to these flags, so they must start at zero or
    // last step's presses would repeat.
    std::memset(l.keyPressed, 0, IO_KEY_COUNT);
    std::memset(l.keyReleased, 0, IO_KEY_COUNT);
    for (IO_DeviceMouse& d : l.mouse) {
        d.wheelUp = d.wheelDown = 0;
        std::memset(d.pressed, 0, 3);
        std::memset(d.released, 0, 3);
    }
    // A recorded frame already contains what the virtual buttons did, so the merge, the pads and
    // the virtual buttons are skipped and window messages do not reach the live side.
    if (g_playback) {
        PlaybackReadFrame();
    } else {
        MergeMessageState();
        Gamepad_Update();
        IO_VirtualButtons_Update();
    }
    // Comes last so that the frame holds the state scripts will see, virtual buttons included.
    if (g_recording) RecordWriteFrame();
}

// ---- recording frames --------------------------------------------------------------------------------------------

void IO_EncodeFrame(uint8_t out[IO_RECORD_FRAME_SIZE]) {
    // The offsets are the file format and must match IO_DecodeFrame exactly. Per-device blocks
    // have room for ten devices: last buttons start at 2828 and current buttons at 2828 + 4 * 10 =
    // 2868. The pressed flag of device 2, button 2, is at 2968 + 3 * 2 + 1 = 2975.
    const IO_LiveSide& l = g_IO.live;
    // Clears the whole frame first so that bytes no field covers are written as zero rather than
    // as leftover stack contents.
    std::memset(out, 0, IO_RECORD_FRAME_SIZE);
    out[0] = (uint8_t)l.lastChar;
    out[1] = (uint8_t)(l.lastChar >> 8);
    for (int i = 0; i < IO_KEYSTRING_UNITS; ++i) {
        out[2 + 2 * i] = (uint8_t)l.keyString[i];
        out[3 + 2 * i] = (uint8_t)(l.keyString[i] >> 8);
    }
    WriteLE32(out + 2052, l.lastKey);
    WriteLE32(out + 2056, l.currentKey);
    std::memcpy(out + 2060, l.keyDown, 256);
    std::memcpy(out + 2316, l.keyReleased, 256);
    std::memcpy(out + 2572, l.keyPressed, 256);
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        const IO_DeviceMouse& m = l.mouse[d];
        WriteLE32(out + 2828 + 4 * d, m.lastButton);
        WriteLE32(out + 2868 + 4 * d, m.button);
        for (int b = 0; b < 3; ++b) {
            out[2908 + 3 * d + b] = m.down[b];
            out[2938 + 3 * d + b] = m.released[b];
            out[2968 + 3 * d + b] = m.pressed[b];
        }
        out[2998 + d] = m.wheelUp;
        out[3008 + d] = m.wheelDown;
    }
    WriteLE32(out + 3018, l.cursorX);
    WriteLE32(out + 3022, l.cursorY);
    WriteLE32(out + 3026, l.mouse[0].x);
    WriteLE32(out + 3030, l.mouse[0].y);
}

void IO_DecodeFrame(const uint8_t in[IO_RECORD_FRAME_SIZE]) {
    IO_LiveSide& l = g_IO.live;
    l.lastChar = (uint16_t)(in[0] | (in[1] << 8));
    for (int i = 0; i < IO_KEYSTRING_UNITS; ++i) l.keyString[i] = (uint16_t)(in[2 + 2 * i] | (in[3 + 2 * i] << 8));
    // Forces a terminator in the last unit, so the string ends inside its array whatever the file
    // contained.
    l.keyString[IO_KEYSTRING_UNITS - 1] = 0;
    l.lastKey = ReadLE32(in + 2052);
    l.currentKey = ReadLE32(in + 2056);
    std::memcpy(l.keyDown, in + 2060, 256);
    std::memcpy(l.keyReleased, in + 2316, 256);
    std::memcpy(l.keyPressed, in + 2572, 256);
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        IO_DeviceMouse& m = l.mouse[d];
        m.lastButton = ReadLE32(in + 2828 + 4 * d);
        m.button = ReadLE32(in + 2868 + 4 * d);
        for (int b = 0; b < 3; ++b) {
            m.down[b] = in[2908 + 3 * d + b];
            m.released[b] = in[2938 + 3 * d + b];
            m.pressed[b] = in[2968 + 3 * d + b];
        }
        m.wheelUp = in[2998 + d];
        m.wheelDown = in[3008 + d];
    }
    l.cursorX = ReadLE32(in + 3018);
    l.cursorY = ReadLE32(in + 3022);
    // Only device 0 has its position in a frame; the other devices keep theirs.
    l.mouse[0].x = ReadLE32(in + 3026);
    l.mouse[0].y = ReadLE32(in + 3030);
}

// ---- live side accessors -----------------------------------------------------------------------------------------

bool IO_KeyDown(int k) { return KeyOk(k) && g_IO.live.keyDown[k]; }
bool IO_KeyPressed(int k) { return KeyOk(k) && g_IO.live.keyPressed[k]; }
bool IO_KeyReleased(int k) { return KeyOk(k) && g_IO.live.keyReleased[k]; }
bool IO_AnyKeyState(int from) {
    const IO_LiveSide& l = g_IO.live;
    // A negative start scans the whole table, and a start at or past its end finds nothing. A key
    // released in this step still counts, though it is no longer down.
    int k = from < 0 ? 0 : from;
    if (k >= IO_KEY_COUNT) return false;
    size_t n = (size_t)(IO_KEY_COUNT - k);
    return AnyByteSet(l.keyDown + k, n) || AnyByteSet(l.keyPressed + k, n) || AnyByteSet(l.keyReleased + k, n);
}

bool IO_AnyKey(int which) {
    const IO_LiveSide& l = g_IO.live;
    return AnyByteSet(which == 0 ? l.keyDown : which == 1 ? l.keyPressed : l.keyReleased, IO_KEY_COUNT);
}

void IO_ClearKey(int k) {
    if (!KeyOk(k)) return;
    // Cleared on both sides, with any deferred release, or the next merges would bring the key
    // back or report a release for it. The current and last key are left alone.
    g_IO.live.keyDown[k] = g_IO.live.keyPressed[k] = g_IO.live.keyReleased[k] = 0;
    g_IO.msg.keyDown[k] = g_IO.msg.keyPressed[k] = g_IO.msg.keyReleased[k] = 0;
    g_IO.msg.deferredKeyRelease[k] = 0;
}

void IO_ClearAllKeys() {
    IO_LiveSide& l = g_IO.live;
    IO_MessageSide& m = g_IO.msg;
    std::memset(l.keyDown, 0, IO_KEY_COUNT);
    std::memset(l.keyPressed, 0, IO_KEY_COUNT);
    std::memset(l.keyReleased, 0, IO_KEY_COUNT);
    std::memset(m.keyDown, 0, IO_KEY_COUNT);
    std::memset(m.keyPressed, 0, IO_KEY_COUNT);
    std::memset(m.keyReleased, 0, IO_KEY_COUNT);
    std::memset(m.deferredKeyRelease, 0, IO_KEY_COUNT);
    // The previous key is not reset here; ReleaseKey falls back on it only while its down flag is
    // set, and those flags have just been cleared.
    l.currentKey = l.lastKey = m.currentKey = m.lastKey = 0;
    l.lastChar = m.lastChar = 0;
}

int IO_GetCurrentKey() { return g_IO.live.currentKey; }
void IO_SetCurrentKey(int k) {
    // Changes the live side only, so the next merge replaces it with the message side's current
    // key.
    if (KeyOk(k)) g_IO.live.currentKey = k;
}
int IO_GetLastKey() { return g_IO.live.lastKey; }
void IO_SetLastKey(int k) {
    // Set on both sides so that the value survives the next merge. The message side's current key
    // is dropped as well, and that merge makes the live one 0 unless a key goes down first.
    g_IO.live.lastKey = g_IO.msg.lastKey = k;
    g_IO.msg.currentKey = 0;
}
int IO_GetLastChar() { return g_IO.live.lastChar; }
void IO_SetLastChar(int c) {
    // Keeps the low byte and extends its sign to 16 bits: 0x41 stays 0x41, while 0xE9 becomes
    // 0xFFE9.
    uint16_t v = (uint16_t)(int16_t)(int8_t)(c & 0xFF);
    g_IO.live.lastChar = g_IO.msg.lastChar = v;
}

const char* IO_GetKeyboardString() {
    // The result lives in one shared buffer, so the returned pointer holds only until the next
    // call. As an example, unit 0xE9 becomes the two bytes C3 A9.
    g_keyStringUtf8.clear();
    for (int i = 0; i < IO_KEYSTRING_UNITS && g_IO.live.keyString[i]; ++i) {
        uint16_t u = g_IO.live.keyString[i];
        if (u < 0x80) {
            g_keyStringUtf8 += (char)u;
        } else if (u < 0x800) {
            g_keyStringUtf8 += (char)(0xC0 | (u >> 6));
            g_keyStringUtf8 += (char)(0x80 | (u & 0x3F));
        } else {
            g_keyStringUtf8 += (char)(0xE0 | (u >> 12));
            g_keyStringUtf8 += (char)(0x80 | ((u >> 6) & 0x3F));
            g_keyStringUtf8 += (char)(0x80 | (u & 0x3F));
        }
    }
    return g_keyStringUtf8.c_str();
}

void IO_SetKeyboardString(const char* utf8) {
    int n = 0;
    if (utf8) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
        const unsigned char* end = p + std::strlen(utf8);
        // Stops one unit early to leave room for the terminator; longer text is cut there. Null
        // text gives an empty string.
        while (p < end && n < IO_KEYSTRING_UNITS - 1) {
            uint32_t c = Support_UTF8Next(&p, end);
            if (c > 0xFFFF) {
                // A surrogate pair goes in whole or not at all, so the cut never leaves half a
                // character at the end.
                if (n + 2 > IO_KEYSTRING_UNITS - 1) break;
                // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give 0xD83D and its
                // lower ten bits 0x200 give 0xDE00.
                c -= 0x10000;
                g_IO.live.keyString[n++] = (uint16_t)(0xD800 + (c >> 10));
                g_IO.live.keyString[n++] = (uint16_t)(0xDC00 + (c & 0x3FF));
            } else {
                g_IO.live.keyString[n++] = (uint16_t)c;
            }
        }
    }
    g_IO.live.keyString[n] = 0;
    // The count and the message copy move together with the live string, so the next typed
    // character is appended to the new text and the merge does not restore the old one.
    g_IO.keyStringCount = n;
    std::memcpy(g_IO.msg.keyString, g_IO.live.keyString, sizeof g_IO.msg.keyString);
}

int IO_GetMouseButton(int d) { return DeviceOk(d) ? g_IO.live.mouse[d].button : 0; }
int IO_GetMouseLastButton(int d) { return DeviceOk(d) ? g_IO.live.mouse[d].lastButton : 0; }
void IO_SetMouseButton(int b, int d) {
    // Accepts 1 to 3, so it cannot set "no button". For device 0 the next merge overwrites it.
    if (ButtonOk(b) && DeviceOk(d)) g_IO.live.mouse[d].button = b;
}
void IO_SetMouseLastButton(int b, int d) {
    if (ButtonOk(b) && DeviceOk(d)) g_IO.live.mouse[d].lastButton = b;
}
bool IO_MouseButtonDown(int b, int d) { return ButtonOk(b) && DeviceOk(d) && g_IO.live.mouse[d].down[b - 1]; }
bool IO_MouseHeld() {
    // Looks at both sides, so a press that no step has merged yet and a release still held back
    // both count as held.
    for (int b = 0; b < 3; ++b)
        if (g_IO.msg.mouse.down[b] || g_IO.msg.deferredRelease[b] || g_IO.live.mouse[0].down[b]) return true;
    return false;
}
bool IO_MouseButtonPressed(int b, int d) { return ButtonOk(b) && DeviceOk(d) && g_IO.live.mouse[d].pressed[b - 1]; }
bool IO_MouseButtonReleased(int b, int d) {
    return ButtonOk(b) && DeviceOk(d) && g_IO.live.mouse[d].released[b - 1];
}
bool IO_MouseWheelUp(int d) { return DeviceOk(d) && g_IO.live.mouse[d].wheelUp; }
bool IO_MouseWheelDown(int d) { return DeviceOk(d) && g_IO.live.mouse[d].wheelDown; }

void IO_ClearMouseButton(int b, int d) {
    if (!ButtonOk(b) || !DeviceOk(d)) return;
    IO_DeviceMouse& l = g_IO.live.mouse[d];
    l.down[b - 1] = l.pressed[b - 1] = l.released[b - 1] = 0;
    // Only device 0 is fed from messages; without clearing that side too, the next merge would
    // restore the button.
    if (d == 0) {
        IO_DeviceMouse& m = g_IO.msg.mouse;
        m.down[b - 1] = m.pressed[b - 1] = m.released[b - 1] = 0;
        g_IO.msg.deferredRelease[b - 1] = 0;
    }
}

int IO_GetDeviceMouseRawX(int d) { return DeviceOk(d) ? g_IO.live.mouse[d].x : 0; }
int IO_GetDeviceMouseRawY(int d) { return DeviceOk(d) ? g_IO.live.mouse[d].y : 0; }
namespace {
void (*g_variableRegistration)() = nullptr;
} // namespace
void IO_SetVariableRegistration(void (*registration)()) { g_variableRegistration = registration; }
void IO_RegisterVariables() {
    // Called from IO_Init, so the registration has to be installed before that to take effect
    // there.
    if (g_variableRegistration) g_variableRegistration();
}

void IO_InstallWindowMouse() {
    // The window's mapping of the mouse into rooms and views reads the devices' raw positions through this.
    g_WindowMouse.devices = IO_DEVICE_COUNT;
    g_WindowMouse.rawX = IO_GetDeviceMouseRawX;
    g_WindowMouse.rawY = IO_GetDeviceMouseRawY;
}

// A code outside the table passes through unchanged. Mapped values are not checked when set, so
// the key handlers test the range after mapping.
int IO_MapKey(int k) { return KeyOk(k) ? g_keyMap[k] : k; }
void IO_SetKeyMap(int k, int v) {
    if (KeyOk(k)) g_keyMap[k] = v;
}
void IO_ResetKeyMap() {
    for (int i = 0; i < IO_KEY_COUNT; ++i) g_keyMap[i] = i;
}

bool IO_KeyboardCheck(int key) {
    // Code 0 asks for "no key held" and 1 for "any key held"; neither looks at its own table
    // entry.
    if (key == 0 || key == 1) {
        bool any = IO_AnyKey(0);
        return key == 1 ? any : !any;
    }
    return KeyOk(key) && g_IO.live.keyDown[key];
}

static bool CheckButtons(int code, int device, int which) {
    if (!DeviceOk(device)) return false;
    const IO_DeviceMouse& m = g_IO.live.mouse[device];
    const uint8_t* flags = which == 0 ? m.down : which == 1 ? m.pressed : m.released;
    // Code 0 means none of the three flags, -1 means at least one. For presses, 0 is therefore
    // true in each step where no button went down, even if one is held.
    if (code == 0) return !flags[0] && !flags[1] && !flags[2];
    if (code == -1) return flags[0] || flags[1] || flags[2];
    if (ButtonOk(code)) return flags[code - 1] != 0;
    return false;
}
bool IO_CheckMouseButton(int code, int device) { return CheckButtons(code, device, 0); }
bool IO_CheckMouseButtonPressed(int code, int device) { return CheckButtons(code, device, 1); }
bool IO_CheckMouseButtonReleased(int code, int device) { return CheckButtons(code, device, 2); }

// ---- virtual buttons ---------------------------------------------------------------------------------------------

VirtualButton* IO_VirtualButtons() { return g_vbuttons; }
void IO_VirtualButtons_NoteShown() { g_vbMayBeShown = true; }
bool IO_VirtualButtons_MayBeShown() { return g_vbMayBeShown; }

VirtualButton* IO_VirtualButton_FindFree() {
    // Bit 0 of the flags marks an entry as used. The entry is not reserved here: until the caller
    // sets that bit, the next call returns the same one.
    if (!g_vbuttons) return nullptr;
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i)
        if (!(g_vbuttons[i].flags & 1)) return &g_vbuttons[i];
    return nullptr;
}

void IO_VirtualButton_Delete(int index) {
    if (!g_vbuttons || index < 0 || index >= IO_VIRTUAL_BUTTONS) return;
    g_vbuttons[index] = VirtualButton{};
    // The id always equals the table index, so it is put back after the entry is zeroed.
    g_vbuttons[index].id = (uint16_t)index;
}

void IO_VirtualButton_DeleteAll() {
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i) IO_VirtualButton_Delete(i);
    // With the touch history gone, a new button created under a finger that is still down starts
    // with a fresh press.
    g_vbPrevMask = 0;
    g_vbMayBeShown = false;
}

static int ConstantLow8(const char* name) {
    double v = 0;
    if (!g_constLookup || !g_constLookup(name, &v)) return 0;
    // Keeps the low eight bits, so a constant of 321 (0x141) gives 65. An unknown name, or no
    // lookup installed, gives 0.
    return (int)((int64_t)v & 0xFF);
}

void IO_LoadVirtualButtons(const IniFile* ini) {
    if (!ini || !g_vbuttons) return;
    int n = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    if (const char* tex = ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr)) {
        // A private copy replaces the old one, because the text returned by the settings object
        // belongs to that object.
        delete[] g_vbTexture;
        size_t len = std::strlen(tex);
        g_vbTexture = new char[len + 1];
        std::memcpy(g_vbTexture, tex, len + 1);
    }
    for (int i = 0; i < n; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        VirtualButton* b = IO_VirtualButton_FindFree();
        // Buttons already in the table stay, and those from the settings go into free entries;
        // once the table is full the rest are skipped.
        if (!b) continue;
        b->x = ini->ReadInt(section, "X", 0);
        b->y = ini->ReadInt(section, "Y", 0);
        b->w = ini->ReadInt(section, "W", 0);
        b->h = ini->ReadInt(section, "H", 0);
        b->u = ini->ReadInt(section, "U", 0);
        b->v = ini->ReadInt(section, "V", 0);
        // The far edges are exclusive, as the touch test expects: X = 10 and W = 20 cover 10 to
        // 29.
        b->x2 = b->x + b->w;
        b->y2 = b->y + b->h;
        b->key = 0;
        if (const char* key = ini->ReadString(section, "KEY", nullptr)) {
            // A VK_ name is looked up as a constant and plain text uses its first character, so
            // "A" gives 65. MB_ names and leading white space give 0, which leaves the button to
            // act through BUTTON.
            if (!std::strncmp(key, "VK_", 3)) b->key = ConstantLow8(key);
            else if (!std::strncmp(key, "MB_", 3) || std::isspace((unsigned char)key[0])) b->key = 0;
            else b->key = (unsigned char)key[0];
        }
        b->mouseButton = 0;
        if (const char* mb = ini->ReadString(section, "BUTTON", nullptr))
            if (!std::strncmp(mb, "MB_", 3)) b->mouseButton = ConstantLow8(mb);
        // Marks the entry as used, so that the next IO_VirtualButton_FindFree moves on to another
        // one.
        b->flags = 1;
    }
}

void IO_VirtualButtons_Update() {
    if (!g_vbuttons) return;
    uint32_t mask = 0;
    for (TouchRecord& t : g_TouchRead) {
        if (!(t.flags & 0x80000000u)) continue;
        float gx = (float)t.x, gy = (float)t.y;
        if (g_toGui) g_toGui((float)t.x, (float)t.y, &gx, &gy);
        // Held to the integer range: a GUI scaled near zero maps a window point far beyond it.
        int ix = Int32Saturated(gx), iy = Int32Saturated(gy);
        // The masks hold 32 bits, so only the first 32 table entries react to touches.
        for (int i = 0; i < 32; ++i) {
            const VirtualButton& b = g_vbuttons[i];
            if ((b.flags & 1) && b.x <= ix && ix < b.x2 && b.y <= iy && iy < b.y2) mask |= 1u << i;
        }
        // Consumes the touch in the read block. It counts again only after the next
        // IO_CopyTouchBlock, so a held touch needs a copy before each update.
        t.flags = 0;
    }
    uint32_t changed = g_vbPrevMask ^ mask;
    for (int i = 0; i < 32; ++i) {
        const VirtualButton& b = g_vbuttons[i];
        if (!(b.flags & 1)) continue;
        // For a touch lasting three updates, the first sets pressed, the second and third set
        // down, and the fourth sets released. The flags are OR-ed in, so a real key or mouse
        // button with the same code keeps its own state.
        bool now = (mask >> i) & 1, edge = (changed >> i) & 1;
        uint8_t *pressed, *down, *released;
        // A key takes precedence; the mouse button is used only when the key is 0. A button with
        // neither has no effect on input.
        if (b.key > 0 && b.key < IO_KEY_COUNT) {
            pressed = &g_IO.live.keyPressed[b.key];
            down = &g_IO.live.keyDown[b.key];
            released = &g_IO.live.keyReleased[b.key];
        } else if (b.key == 0 && ButtonOk(b.mouseButton)) {
            IO_DeviceMouse& m = g_IO.live.mouse[0];
            pressed = &m.pressed[b.mouseButton - 1];
            down = &m.down[b.mouseButton - 1];
            released = &m.released[b.mouseButton - 1];
        } else {
            continue;
        }
        *pressed |= (now && edge);
        *down |= (now && !edge);
        *released |= (!now && edge);
    }
    g_vbPrevMask = mask;
}

void IO_VirtualButtons_Save(TSaveWriteInt write, void* ctx) {
    // The leading 851 is the version IO_VirtualButtons_Load insists on, and the order and kinds of
    // values must match it. Without a table, empty entries are written so that the layout stays
    // the same.
    write(ctx, 6, 851);
    write(ctx, 6, IO_VIRTUAL_BUTTONS);
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i) {
        VirtualButton b = g_vbuttons ? g_vbuttons[i] : VirtualButton{};
        write(ctx, 4, (int16_t)b.flags);
        write(ctx, 4, (int16_t)b.id);
        for (int32_t v : {b.x, b.y, b.x2, b.y2, b.w, b.h, b.u, b.v, b.key, b.mouseButton}) write(ctx, 6, v);
    }
}

bool IO_VirtualButtons_Load(TSaveReadInt read, void* ctx) {
    int32_t version = 0, count = 0;
    if (!read(ctx, 6, &version) || version != 851) return false;
    // A count beyond the table (or negative) is a damaged saved game: refused before anything changes.
    if (!read(ctx, 6, &count) || count < 0 || count > IO_VIRTUAL_BUTTONS || !g_vbuttons) return false;
    // Everything is read into a local table first, so a read that fails halfway leaves the current
    // buttons untouched.
    VirtualButton loaded[IO_VIRTUAL_BUTTONS] = {};
    for (int i = 0; i < count; ++i) {
        int32_t f, id, v[10];
        if (!read(ctx, 4, &f) || !read(ctx, 4, &id)) return false;
        for (int32_t& x : v)
            if (!read(ctx, 6, &x)) return false;
        // The values come in the order IO_VirtualButtons_Save writes them, and this initialiser
        // relies on VirtualButton declaring its fields in that same order.
        loaded[i] = VirtualButton{(uint16_t)f, (uint16_t)id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    }
    for (int i = 0; i < IO_VIRTUAL_BUTTONS; ++i) {
        // Entries beyond the saved count are emptied and given their index as id, so no button
        // from before the load survives.
        g_vbuttons[i] = i < count ? loaded[i] : VirtualButton{};
        if (i >= count) g_vbuttons[i].id = (uint16_t)i;
        if (g_vbuttons[i].flags & 2) g_vbMayBeShown = true;
    }
    return true;
}

// ---- asynchronous events -----------------------------------------------------------------------------------------

#include "Support/Support_Data_Structures.h"
namespace {
TAsyncPost g_asyncPoster = nullptr;
}
TAsyncPost IO_SetAsyncPoster(TAsyncPost poster) {
    TAsyncPost old = g_asyncPoster;
    g_asyncPoster = poster;
    return old;
}
void IO_PostAsyncEvent(int mapId, int subtype) {
    // The map travels with the event. With no poster there is nobody to receive it, so it is
    // destroyed here instead of leaking; a negative id has no map to destroy.
    if (g_asyncPoster) g_asyncPoster(mapId, subtype);
    else if (mapId >= 0) DsMap_DestroyId(mapId);
}
