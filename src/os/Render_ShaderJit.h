// Pixel programs run as machine code. For each batch the device works out, as its step-by-step run would, which of
// a program's values every lane shares (worked out once, here), which are interpolated along the span and which
// differ lane by lane; the lane-by-lane work that is left is a list of nodes. The code generator (a module of its
// own, opened on the first shaded draw: the program that never draws with a shader never loads it) compiles each
// such list once into a function that runs the whole list over eight (or sixteen) lanes at a time with its values in
// registers, rounding as the step-by-step run rounds. A loop is walked round by round (its rounds laid out one
// after another in the list, at most kShaderLoopRounds), those that lanes leave in rounds of their own under the
// mask of the lanes still in, until a round that every lane still in leaves; a list longer than the generator
// takes at once is made in pieces (SplitJitList). Batches the walk cannot lay out (a loop no round of which its
// lanes leave together), lists the generator cannot take, and every list when the module cannot be opened, are
// run step by step.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>
#include "os/Render_Shader.h"
#include "os/Render_ShaderMath.h"

namespace rdev {

// What a node is. Operands a, b, c are earlier nodes unless said otherwise.
enum JitNodeKind : uint8_t {
    JN_INPUT,   // the lanes of input buffer a
    JN_SHARED,  // block[a] in every lane
    JN_AFFINE,  // block[a] + block[b] * lane
    JN_ROWS,    // quads: block[a] + block[c] * column in the upper row, block[b] + block[c] * column in the lower
    JN_OP,      // operation op (a ShaderOp) of a, b, c as its operands need
    JN_SAMPLE,  // the packed texels of sampler stage imm at (a, b); flags: kJitShared* for operands every lane shares
    JN_CHANNEL, // channel imm (red, green, blue, alpha) of the texels of node a, as a value of 0 .. 1
    JN_GATHER,  // registers[min(last, b + imm * index)], the index from a held to 0 .. c - 1 (NaN to 0)
    JN_DERIV,   // quads: DDX, DDY or the sum of their absolute values (op), of a; imm: the sum's order
    JN_PACK,    // the colour of red a, green b, blue c and alpha d packed as the device packs colours (0xAARRGGBB)
};
enum : uint8_t { kJitSharedU = 1, kJitSharedV = 2, kJitLinear = 4 };
// A shared value's flag: it is the same in every batch (worked out from the program's constants alone, in a program
// without loops) and never above 0. An operation's (the operand of an exp or exp2): its lanes are never above 0 (or
// NaN) in any batch of the draw, as the signs of the values the draw fixes tell.
enum : uint8_t { kJitNeverAbove0 = 8 };
// The operation code of the sum of absolute derivatives (past the program's own operations).
constexpr uint8_t kJitOpWidth = 0xF0;

struct JitNode {
    uint8_t kind = 0, op = 0, imm = 0, flags = 0;
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

// A node whose lanes are written out after each group, into output buffer `buffer`.
struct JitOutput {
    uint32_t node = 0, buffer = 0;
};

// A sampler stage's texture as the compiled code reads it: address, its address modes across (the low byte) and
// down (the next byte).
struct JitStage {
    const uint32_t* pixels = nullptr;
    int32_t pitch = 0, width = 1, height = 1, address = 0;
};

// What a compiled function is given.
struct JitArgs {
    const float* block;        // the values every lane shares
    const float* const* input; // input buffers
    float* const* output;      // output buffers
    const float* registers;    // the stage's constant registers
    const void* stages;        // the sampler stages, for the sampling helper
    int32_t lanes;             // lanes to work out (a multiple of eight); quads: the columns of each row (of four)
    const JitStage* textures;  // the sampler stages' textures, read where all lanes' texels lie inside them
    float* tables;             // the calling thread's tables (kJitTables of kJitTableFloats each, zeroed at first)
    int32_t first = 0;         // the first lane worked out (a multiple of sixteen; quads: 0), up to `lanes`
    float* rows = nullptr;     // the calling thread's kept rows of texels as channels (kJitRowsFloats; null: none)
};
// Rows of texels a neighbourhood's windows read, kept as channels for the batches after (the rows below a pixel's
// read again by the next rows of pixels): kJitRowSlots rooms of kJitRowRooms rows of kJitRowColumns columns each (four
// channels and the texels, then the same five half a group on; sixteen lanes a group, the five alone), after a header
// of each room's key (64 bits: the place of its texel row and its first column), the batch that last read it and the
// columns it holds, then the count of batches. The caller zeroes the keys (the rooms then hold nothing) where the
// textures may have changed: at each draw, and before each batch of a draw reading its own target.
constexpr int kJitRowSlots = 16, kJitRowRooms = 10, kJitRowColumns = 1056, kJitRowHeader = 80;
constexpr size_t kJitRowsFloats = kJitRowHeader + 16 + (size_t)kJitRowSlots * kJitRowRooms * kJitRowColumns;
// A function of one channel of texels alone (with values every lane shares) is read from a table of its 256 values,
// worked out by the compiled code with the same operations before its lanes and kept for its next batches: each
// table is a header (the code's own tag as a 64-bit word, then the bits of the shared values it was worked out
// with), the 256 values, and the same values as four planes of 256 bytes (the first bytes of every value, then the
// second ...), from which code with byte permutes reads every channel of a group's texels at once.
constexpr int kJitTables = 8, kJitTableHeader = 16, kJitTableFloats = kJitTableHeader + 256 + 256;
using JitFunction = void (*)(const JitArgs*);

// The device's own functions the compiled code calls, for eight lanes: the library functions an operation
// calls (worked out for the eight at once where the device has a vector form of them), and filtered texture
// sampling (texels of stage `stage` at u, v into out; the code now addresses and filters lanes outside the
// texture itself, and no longer calls it).
// The code works out the transcendental functions itself, with the same steps as the device's own forms
// (os/Render_ShaderMathSteps.h).
struct JitHelpers {
    void (*lanes1)(int op, float* out, const float* a);
    void (*lanes2)(int op, float* out, const float* a, const float* b);
    void (*sample)(const void* stages, int stage, int flags, const float* u, const float* v, uint32_t* out);
};

// The nodes a node reads (into `out`; their number returned).
inline int JitOperands(const JitNode& N, uint32_t out[4]) {
    switch (N.kind) {
    case JN_OP: {
        int k = 0;
        out[k++] = N.a;
        if (N.op >= SHOP_ADD && N.op <= SHOP_SHR) out[k++] = N.b;
        if (N.op >= SHOP_MAD && N.op <= SHOP_LERP) out[k++] = N.b, out[k++] = N.c;
        return k;
    }
    case JN_SAMPLE: out[0] = N.a, out[1] = N.b; return 2;
    case JN_CHANNEL:
    case JN_GATHER:
    case JN_DERIV: out[0] = N.a; return 1;
    case JN_PACK: out[0] = N.a, out[1] = N.b, out[2] = N.c, out[3] = N.d; return 4;
    default: return 0;
    }
}

// A list made in pieces, each a list the code generator takes at once, run one after another over the whole
// batch: a value a later piece reads is written by its own piece into a buffer of its own (carried buffer k: input
// buffer inputs + k and output buffer outputs + k of every piece), and read from there.
struct JitPiece {
    std::vector<JitNode> nodes;
    std::vector<JitOutput> outputs;
};
struct JitPieces {
    std::vector<JitPiece> pieces;
    uint32_t inputs = 0, outputs = 0, carried = 0;
};
// The list in pieces of at most `bound` nodes (a node the same as an earlier one taken as that one, nodes nothing
// reads left out); one piece where it fits. False where it cannot be cut.
bool SplitJitList(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, size_t bound, JitPieces* out);

// A list cut where its loops' rounds begin and end, each stretch a list of its own (its shared values and its
// buffers numbered its own way), so that rounds doing the same work are the same list whatever the values they
// read and the number of rounds: code made for a loop of a few rounds serves a loop of any count. The stretches
// run one after another over the whole batch, handing values on in carried buffers of the batch (a buffer taken
// again once its value is read for the last time).
struct JitRoundList {
    std::vector<JitNode> nodes;
    std::vector<JitOutput> outputs;
};
// A buffer of a stretch's own: the batch's input or output buffer of that number, or (this bit set) a carried one.
constexpr uint32_t kJitCarriedBuffer = 0x80000000u;
struct JitRoundStep {
    uint32_t list = 0;             // the stretch's list, in JitRounds::lists
    std::vector<uint32_t> block;   // its shared value k: the batch's block[block[k]]
    std::vector<uint32_t> in, out; // its input (output) buffer k: the batch's, as kJitCarriedBuffer says
};
struct JitRounds {
    std::vector<JitRoundList> lists; // each list once
    std::vector<JitRoundStep> steps; // the stretches in order
    uint32_t carried = 0;
    // The same stretches with runs of rounds of one list taken as chains of them (ChainJitRounds), the chains' lists
    // in `lists` past the others (from chainLists on): empty where no run is.
    std::vector<JitRoundStep> chained;
    uint32_t chainLists = 0;
};
// The list cut before each node index of `cuts` (ascending); false where it cannot be (texels or a packed colour
// handed from one stretch to another).
bool CutJitRounds(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, const std::vector<uint32_t>& cuts,
                  JitRounds* out);
// A loop's rounds run one list a round, each handing its values on to the next through carried buffers of the
// batch. Rounds of one list one after another are taken as chains of kJitChainRounds of them (the longest that
// fits first): one list of that many copies of the round's, each copy reading the values the copy before it worked
// out where the round read them from the round before, so that they stay in registers, and a row of a
// neighbourhood's samples is read from one window. A round reading a neighbourhood's unfiltered samples that follows
// itself has its chains made whatever the number of its rounds (a load's stand-in values may run fewer than a
// chain), and the runs of rounds that hand on nothing but to the next are taken by them.
constexpr uint32_t kJitChainRounds[] = {16, 4};
void ChainJitRounds(JitRounds* rounds);

// Values of texels alone shared between neighbouring pixels. A value worked out from samples whose columns step
// one place a lane along rows every lane shares, with values every lane shares (an edge's strength at a
// neighbour), is the same function at every neighbour of a row: the same operations on the texels at places moved
// by whole steps. Such a value is worked out once for the batch's lanes and a margin on each side (a window list,
// its samples' starts moved back by the margin), and each neighbour's is read from it at its shift. Where every
// place is exact (the starts and steps multiples of their lowest bit, all places short of 2^24 of it) a member's
// lane i reads the very places the first member's lane i + shift reads, so it takes the same value, bit for bit,
// whatever the filter and the addressing at the texture's edges.
struct JitShareStart {
    uint32_t start = 0, step = 0, row = 0; // block values (step kNoStep: a shared value, block[start])
};
struct JitShare {
    static constexpr uint32_t kNoStep = 0xFFFFFFFFu;
    struct Window {
        std::vector<JitNode> nodes;
        std::vector<JitOutput> outputs;  // output k: a class's first member
        std::vector<JitShareStart> block; // its shared value k: the batch's block[start], less margin * block[step]
                                          // where step is not kNoStep
        // Its shared values read only as the row of unfiltered samples of one stage (value, stage): the window's
        // lanes follow from the texel row each gives, whatever its bits.
        std::vector<std::pair<uint32_t, uint8_t>> rows;
    };
    struct Member {
        uint32_t window = 0, output = 0; // the class's window list and its output there
        std::vector<uint32_t> columns;   // its column pairs: the whole steps of each are its shift
    };
    // A sample's start beside its class's first's, and the step they share: whole steps apart.
    struct Columns {
        uint32_t start = 0, from = 0, step = 0;
    };
    std::vector<Window> windows;
    std::vector<Member> members; // member k: input buffer inputs + k of the list left
    std::vector<JitNode> nodes;  // the list left
    std::vector<JitOutput> outputs;
    std::vector<Columns> columns; // each pair once, for all members
    // Block values that hold the same bits where the members are shifted copies (their rows, steps and shared
    // values beside their firsts'), each pair once.
    std::vector<std::pair<uint32_t, uint32_t>> alike;
    std::vector<uint32_t> places, steps; // the block values the members' samples start and step at
    uint32_t inputs = 0, margin = 0;
    uint64_t serial = 0; // the share's own number, for JitShareProof
};
// What JitShareShifts last proved of a share, kept by its caller: the bits of the block values its places and steps
// were read at, the lanes, and the members' shifts. A batch whose places and steps hold the same bits (the rows of a
// picture drawn row after row, whose columns are the same) has the same shifts, and only its alike values are
// compared.
struct JitShareProof {
    uint64_t serial = 0; // 0: none
    int lanes = 0;
    std::vector<uint32_t> bits;
    std::vector<int> shifts;
};
// The list with such values shared where the batch's block values make their members shifted copies (false where
// none is).
bool ShareShiftedValues(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, const float* block,
                        uint32_t inputs, JitShare* out);
// Each member's shift for a batch's block values and lanes: false where its places are not exact or not shifted
// copies (the list is then run as it is).
bool JitShareShifts(const JitShare& share, const float* block, int lanes, std::vector<int>* shifts,
                    JitShareProof* proof = nullptr);

// The code generator's entry points, filled in by the module's TessaraShaderCodegen(kJitVersion, helpers, api).
constexpr int kJitVersion = 15;
struct JitApi {
    // Compiles a list of nodes (quads: each group the four columns of two rows); null when it cannot, with the
    // reason in error (size bytes).
    void* (*compile)(const JitNode* nodes, size_t count, const JitOutput* outputs, size_t outputCount, int quads,
                     JitFunction* function, char* error, size_t size);
    // Frees what compile made.
    void (*release)(void* code);
};
using JitEntry = int (*)(int version, const JitHelpers* helpers, JitApi* api);

// The device's side.
// Opens the code generator once (false when it cannot be opened, or machine code is turned off for the process by
// TESSARA_SHADER_STEPWISE=1).
bool OpenShaderCodegen(const JitHelpers& helpers);
ShaderRunMode ShaderMachineCodeMode();
void CountShaderMachineCodeRun();

// Compiled code as it is run: its functions in order, and the buffers they hand on (see JitPieces).
struct ShaderRunPieces {
    std::vector<JitFunction> functions;
    uint32_t inputs = 0, outputs = 0, carried = 0;
};

// The choice between machine code and the step-by-step run for one list: its first batches run each way in turns,
// timed (ticks * 256 a lane, taken once the colours are packed), and the way whose middle time is the less is kept;
// a batch kept from its processor, or one that fills the caches, moves the middle little. A way slower in each of
// its first batches than three times the other's slowest loses at once (a step-by-step batch may take many times
// one of machine code, and the first frame of a program pays for the few it runs). The choice is made again after
// kAgain batches, so that one made in a moment of a busy machine does not hold for the whole run.
struct ShaderTrial {
    static constexpr int kBatches = 16, kEarly = 6;
    static constexpr uint32_t kAgain = 1u << 14;
    static constexpr int kNarrow = 64; // batches of fewer lanes are timed apart (Variant::TrialFor)
    std::atomic<int> choice{0}; // 0 while timing, 1 machine code, 2 step by step
    std::atomic<int> turn{0};   // trial batches begun: even ones machine code, odd ones step by step
    std::atomic<uint32_t> since{0}; // batches run since the choice
    std::atomic<uint32_t> cost[kBatches] = {};
    // The choice from the costs of the first n trial batches (0 where they do not decide it yet).
    static int Choose(const uint32_t* cost, int n);
    // Times the trial again from its first batch.
    void Reopen() {
        for (auto& c : cost) c.store(0, std::memory_order_relaxed);
        since.store(0, std::memory_order_relaxed);
        turn.store(0, std::memory_order_relaxed);
        choice.store(0, std::memory_order_release);
    }
    static void Record(std::atomic<uint32_t>& at, uint64_t ticks, int lanes) {
        const uint64_t c = ticks * 256 / (uint64_t)(lanes > 0 ? lanes : 1);
        at.store((uint32_t)std::min<uint64_t>(std::max<uint64_t>(c, 1), UINT32_MAX), std::memory_order_relaxed);
    }
};

// A program's machine code: one function for each list of nodes met (at most kMaxVariants; lists past them, and
// lists the generator refused, are run step by step).
struct ShaderMachineCode {
    static constexpr size_t kMaxVariants = 24;
    struct Variant {
        std::vector<JitNode> nodes;
        std::vector<JitOutput> outputs;
        bool quads = false;
        std::shared_ptr<struct ShaderCompiledCode> code; // shared with other programs whose lists are the same
        // The compiled functions once they are made, run one after another (null while they are being made on the
        // code makers' threads, or when they could not be made: the batches then run step by step).
        const struct ShaderRunPieces* Pieces() const;
        // The same; where the code is being made for a program compiled at load, its callers wait for it, until a
        // few seconds after the first began to wait at most.
        const struct ShaderRunPieces* Await() const;
        mutable std::atomic<int64_t> waitUntil{0}; // steady clock ticks; 0 while none has waited

        // Whether the machine code or the step-by-step run is the quicker for these batches: `trial` for spans of
        // ShaderTrial::kNarrow lanes or more, `narrowTrial` for the few pixels of a span's end (a quad's rows beside
        // its diagonal), where entering the code costs more than their work and the quicker way may be the other.
        ShaderTrial trial, narrowTrial;
        ShaderTrial& TrialFor(int lanes) { return lanes < ShaderTrial::kNarrow ? narrowTrial : trial; }
        bool Same(const std::vector<JitNode>& n, const std::vector<JitOutput>& o, bool q) const {
            return q == quads && n.size() == nodes.size() && o.size() == outputs.size() &&
                   std::memcmp(n.data(), nodes.data(), n.size() * sizeof(JitNode)) == 0 &&
                   (o.empty() || std::memcmp(o.data(), outputs.data(), o.size() * sizeof(JitOutput)) == 0);
        }
    };
    std::mutex lock;
    std::deque<Variant> variants;
    // The lists of the program's loops cut into rounds (CutJitRounds), kept apart from its own lists.
    ShaderMachineCode& Rounds();
    std::unique_ptr<ShaderMachineCode> rounds;
    // Set once one of the program's lists ran quicker step by step: its batches are then not worked out into
    // lists at all, until kStepwiseDraws draws have run so (then every list's trial is run again).
    std::atomic<bool> stepwise{false};
    std::atomic<uint32_t> stepwiseDraws{0};
    static constexpr uint32_t kStepwiseDraws = 512;
    // Counts a draw that ran step by step for the flag; past kStepwiseDraws, reopens every list's trial.
    void DrawnStepwise();
    // A list's trial decided (1 machine code, 2 step by step), timed on batches of `lanes` lanes. Found quicker step
    // by step on full spans, the whole program runs so (the flag above); on narrow ones only the list's narrow
    // batches do.
    void Chosen(ShaderTrial& trial, int choice, int lanes);
    // The variant for the list; a new list is given to the code makers' threads, and made there while the program
    // runs step by step (wait: the caller waits until it is made, a minute at most; prepare: the list is met as a
    // program compiled at load is drawn in advance, and its first draw waits for it). Null past the limit.
    const Variant* Find(const std::vector<JitNode>& nodes, const std::vector<JitOutput>& outputs, bool quads, bool wait,
                        bool prepare = false);
};

} // namespace rdev
