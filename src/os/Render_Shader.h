// The rendering device's own shader programs: straight-line register code over scalar slots, run over batches
// of vertices or pixels at once (structure of arrays), so that decoding an instruction is paid once per batch.
// Programs are made by the shader compiler of the graphics back end; the device only runs them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rdev {

// Operations. d is the destination slot, a, b, c the operands; comparisons and logic give 1 or 0.
enum ShaderOp : uint8_t {
    SHOP_MOV, // d = a
    // binary
    SHOP_ADD, SHOP_SUB, SHOP_MUL, SHOP_DIV, SHOP_MIN, SHOP_MAX, SHOP_POW, SHOP_ATAN2, SHOP_FMOD, SHOP_MODF,
    SHOP_LT, SHOP_LE, SHOP_GT, SHOP_GE, SHOP_EQ, SHOP_NE, SHOP_AND, SHOP_OR, SHOP_STEP,
    // integer bit operations on values holding whole numbers: and, or, exclusive or, shift left and right by b
    SHOP_BAND, SHOP_BOR, SHOP_BXOR, SHOP_SHL, SHOP_SHR,
    // unary
    SHOP_NEG, SHOP_ABS, SHOP_SIGN, SHOP_FLOOR, SHOP_CEIL, SHOP_FRACT, SHOP_TRUNC, SHOP_ROUND, SHOP_SQRT, SHOP_RSQRT,
    SHOP_EXP, SHOP_LOG, SHOP_EXP2, SHOP_LOG2, SHOP_SIN, SHOP_COS, SHOP_TAN, SHOP_ASIN, SHOP_ACOS, SHOP_ATAN,
    SHOP_NOT, SHOP_SATURATE,
    SHOP_BNOT, // the integer's bits inverted
    // ternary
    SHOP_MAD,    // d = a * b + c
    SHOP_SELECT, // d = a != 0 ? b : c
    SHOP_CLAMP,  // d = min(max(a, b), c)
    SHOP_LERP,   // d = a + (b - a) * c
    // texture: d .. d+3 = red, green, blue, alpha (0..1) of the texture at sampler stage imm, at (a, b)
    SHOP_SAMPLE,
    // indexed constant: d = component b + imm * clamp(floor(a), 0, c - 1) of the stage's constant registers (b, c
    // and imm are numbers, not slots): an element of a uniform array chosen by a computed index
    SHOP_GATHER,
    // loops: code between SHOP_LOOP and its SHOP_ENDLOOP runs again while any lane's slot a (the lanes still in
    // the loop) is not 0, at most kShaderLoopRounds times; lanes out of the loop keep every slot as it was
    SHOP_LOOP,
    SHOP_ENDLOOP,
    SHOP_COPY,  // d = a, held in d's own storage (a value carried from one round of a loop to the next)
    SHOP_LATCH, // d = a != 0 ? b : d
    // derivatives of pixel programs, whose pixels are shaded in 2 x 2 quads: d = a's difference across the quad
    // from left to right (DDX) or from top to bottom (DDY)
    SHOP_DDX,
    SHOP_DDY,
    SHOP_COUNT
};

struct ShaderInstr {
    uint8_t op = SHOP_MOV, imm = 0;
    uint16_t d = 0, a = 0, b = 0, c = 0;
};

// A stage input or output: its semantic (upper case with its index, "TEXCOORD0"), its component count and
// its first slot.
struct ShaderBinding {
    std::string semantic;
    int comps = 0;
    uint16_t slot = 0;
};

// A vertex or pixel program. Slots 0 .. constants.size()-1 hold the constants; the uniform slots follow, each
// reading one component of the stage's constant registers; inputs and temporaries come after. Every slot is
// written before it is read; within a loop, slots are written again in every round.
struct ShaderProgram {
    bool pixel = false;
    int slotCount = 0;
    std::vector<float> constants;
    uint16_t uniformBase = 0;
    std::vector<uint16_t> uniforms; // register * 4 + component, for slots uniformBase + i
    std::vector<ShaderBinding> inputs, outputs;
    int killSlot = -1; // pixel programs: lanes whose slot is not 0 are discarded
    bool quads = false; // pixel programs taking derivatives: shaded in 2 x 2 quads
    std::vector<ShaderInstr> code;
    // The machine code made for the program so far (shared by its copies; made by the device on use).
    mutable std::shared_ptr<struct ShaderMachineCode> machineCode = nullptr;
};

// How pixel programs run: step by step always; as machine code where it is the quicker (the default, found by
// timing the first batches each way); or as machine code wherever they can.
enum ShaderRunMode { kRunStepByStep, kRunQuicker, kRunMachineCode };
void SetShaderMachineCode(ShaderRunMode mode);
// Whether the code generator could be opened (it is opened here when it was not yet), and the batches run as
// machine code so far.
bool ShaderMachineCodeAvailable();
uint64_t ShaderMachineCodeRuns();
// A program compiled at load (with its vertex program): its machine code is made from here on, on the code makers'
// threads, while the caller goes on; the first frame drawing it waits for code still being made (a while at most:
// past it, and where the code cannot be made, its batches run step by step).
void PrepareShaderCode(const ShaderProgram& vertex, const ShaderProgram& pixel, bool linear);
// Threads making machine code, and the first draws that waited for code made for a program at load (for tests and
// benchmarks); with fail set, making machine code fails (for tests of the fallback).
int ShaderCodeMakers();
uint64_t ShaderCodeWaits();
void SetShaderCodeMakingFails(bool fail);
// The longest a first draw waits for its program's code (5 s unless set; tests on a starved machine set more).
void SetShaderFirstDrawWait(double seconds);
// Lists queued or being made into machine code; and the code kept for programs made again forgotten (each program
// then has its code made anew: for measuring).
int ShaderCodeBeingMade();
void ForgetShaderCode();
// With first set, a list whose loops' rounds follow a uniform runs the code of its rounds even once its own code is
// made (for tests of that code: it otherwise runs only until then).
void SetShaderRoundsFirst(bool first);
// Batches run by their rounds' code with runs of a loop's rounds taken as chains (ChainJitRounds).
uint64_t ShaderRoundChainRuns();
// Whether values of texels alone that repeat at neighbouring pixels are worked out once for them (on by default).
void SetShaderTexelSharing(bool share);
// Batches run as machine code with such values shared.
uint64_t ShaderTexelSharingRuns();

// Constant registers of each stage (four floats each).
constexpr int kShaderRegisters = 256;
// Rounds after which a loop that has not ended is stopped (the loop counter limit of the hardware class).
constexpr int kShaderLoopRounds = 255;
// Interpolated values a vertex program may hand to a pixel program, in floats.
constexpr int kShaderVaryings = 32;

} // namespace rdev
