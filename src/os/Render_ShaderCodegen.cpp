// The code generator of pixel programs (a shared module of its own, built against LLVM and opened by the device on
// its first shaded draw). It compiles a list of lane nodes (os/Render_ShaderJit.h) into one function that walks
// the batch eight lanes at a time (sixteen where the processor has 512-bit registers), every node's value held in
// a vector register. Each operation rounds as the device's step-by-step run rounds: no operations are fused or
// reordered (no fast-math, no multiply-add), minimum, maximum, comparisons and choices keep that run's results for
// NaN and signed zeros; pow and exp follow the steps of the device's own forms of them (the groups with a lane
// those forms take apart, and the other library functions, call the device's helpers for each group of eight: the
// same functions that run gives its lanes); fmod is worked out exactly where it can be. A function of one channel of
// texels is read from a table of its 256 values, and a node the same as an earlier one is that one.
#include "os/Render_Device.h"
#include "os/Render_Shader.h"
#include "os/Render_ShaderJit.h"
#include "os/Render_ShaderMathSteps.h"
#include <llvm/CodeGen/MachineScheduler.h>
#include <llvm/CodeGen/SchedulerRegistry.h>
#include <llvm/CodeGen/SelectionDAGISel.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/ExecutionEngine/JITEventListener.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/ExecutionEngine/Orc/CompileUtils.h>
#include <llvm/ExecutionEngine/Orc/RTDyldObjectLinkingLayer.h>
#include <llvm/ExecutionEngine/SectionMemoryManager.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Local.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace rdev;

namespace {

// Lists longer than this are run step by step: compiling them would take too long (a list of a few hundred
// nodes takes tens of milliseconds).
constexpr size_t kMaxNodes = 2000;

JitHelpers g_helpers;
// Held while the code generator is started and while code is released. Lists are compiled on several threads at
// once: each in a context of its own, with a target machine of its own (the compiler below), the JIT's own
// session keeping its tables.
std::mutex g_lock;
// Made once and kept to the end of the process: code is released from it (by programs freed as late as the
// process's exit, in any order), so it is never torn down under them.
std::atomic<llvm::orc::LLJIT*> g_jit{nullptr};
std::atomic<unsigned> g_serial{0};
std::atomic<uint64_t> g_tableSerial{0}; // the tag of the last table a function was given

// TESSARA_SHADER_LANES=8 makes the code of a processor without 512-bit registers (eight lanes a group, none of
// those registers' instructions) on one that has them, so that that code is run and tested there too.
bool EightLanesAsked() {
    const char* lanes = std::getenv("TESSARA_SHADER_LANES");
    return lanes && std::strcmp(lanes, "8") == 0;
}

// Sixteen lanes a group where the processor has 512-bit registers with 8- and 16-bit lanes.
bool WideRegisters() {
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                             !EightLanesAsked();
    return wide;
}

// The machine scheduler of the code's functions where the processor has no 512-bit registers: the target's own,
// which picks each block's steps from its end up so as to hold few values in registers, and so finishes one chain
// of steps before it begins another; but a function marked kFromTheTop, whose code lays independent chains side by
// side (a colour's channels' transcendental functions, step by step), is scheduled from its first step down, which
// keeps them side by side (from the end up, the CRT pass's three pows of its colour ran one after another again,
// each waiting on its own last step: 2282 -> 1888 us a frame at 256 x 256 from the top down).
constexpr const char* kFromTheTop = "shader-steps-from-the-top";
struct FromTheTop : llvm::GenericScheduler {
    using llvm::GenericScheduler::GenericScheduler;
    void initPolicy(llvm::MachineBasicBlock::iterator begin, llvm::MachineBasicBlock::iterator end,
                    unsigned steps) override {
        llvm::GenericScheduler::initPolicy(begin, end, steps);
        RegionPolicy.OnlyTopDown = true;
        RegionPolicy.OnlyBottomUp = false;
    }
};
llvm::ScheduleDAGInstrs* ListScheduler(llvm::MachineSchedContext* c) {
    if (!c->MF->getFunction().hasFnAttribute(kFromTheTop)) {
        llvm::ScheduleDAGInstrs* own = c->PassConfig->createMachineScheduler(c);
        return own ? own : llvm::createGenericSchedLive(c);
    }
    auto* dag = new llvm::ScheduleDAGMILive(c, std::make_unique<FromTheTop>(c));
    dag->addMutation(llvm::createCopyConstrainDAGMutation(dag->TII, dag->TRI));
    return dag;
}
llvm::MachineSchedRegistry g_listScheduler("shader-lists", "shader lists' scheduler", ListScheduler);

// The order of a block's steps as instructions are chosen (before the machine scheduler above), where the processor
// has no 512-bit registers: the steps' own order, but a function marked kByRegisterUse (a list of many
// transcendental functions, each with its table's lookups, not made side by side) has its steps ordered from the
// block's end up so as to hold few values, each lookup near its use (in the steps' order all the large sharpen's
// 24 exps' lookups were made early and spilled: 710 -> 598 of its steps on the stack).
constexpr const char* kByRegisterUse = "shader-steps-by-register-use";
constexpr int kByRegisterUseFrom = 16; // transcendental functions in the list
llvm::ScheduleDAGSDNodes* StepOrder(llvm::SelectionDAGISel* is, llvm::CodeGenOpt::Level level) {
    if (is->MF->getFunction().hasFnAttribute(kByRegisterUse)) return llvm::createBURRListDAGScheduler(is, level);
    return llvm::createSourceListDAGScheduler(is, level);
}
llvm::RegisterScheduler g_stepOrder("shader-step-order", "shader lists' step order", StepOrder);

void SetError(char* error, size_t size, const std::string& text) {
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

bool Start(std::string* why) {
    if (g_jit.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_jit.load()) return true;
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    // LLVM's options are the process's own (only this module makes code with LLVM in it): given once, a start
    // that failed not giving them again, and a mistake in them reported into a string, not ending the process.
    static bool optionsGiven = false;
    if (!WideRegisters() && !optionsGiven) {
        optionsGiven = true;
        const char* args[] = {"shader", "-misched=shader-lists", "-pre-RA-sched=shader-step-order"};
        std::string unused;
        llvm::raw_string_ostream errors(unused);
        llvm::cl::ParseCommandLineOptions(3, args, "", &errors);
    }
    auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!builder) {
        *why = llvm::toString(builder.takeError());
        return false;
    }
    if (EightLanesAsked()) builder->getFeatures().AddFeature("avx512f", false);
    // Every product and sum rounded on its own, as the step-by-step run rounds them.
    builder->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
    builder->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
    // With TESSARA_SHADER_PERF=1 the code made is described to perf as it is made (a jit-PID.dump file in
    // $JITDUMPDIR, else ~/.debug/jit, for `perf record -k 1` and `perf inject --jit`): its functions by name, with
    // their instructions for perf annotate.
    const char* perf = std::getenv("TESSARA_SHADER_PERF");
    llvm::JITEventListener* listener = perf && *perf == '1' ? llvm::JITEventListener::createPerfJITEventListener() : nullptr;
    auto jit = llvm::orc::LLJITBuilder()
                   .setJITTargetMachineBuilder(std::move(*builder))
                   .setObjectLinkingLayerCreator([listener](llvm::orc::ExecutionSession& session, const llvm::Triple&) {
                       auto layer = std::make_unique<llvm::orc::RTDyldObjectLinkingLayer>(
                           session, [] { return std::make_unique<llvm::SectionMemoryManager>(); });
                       if (listener) layer->registerJITEventListener(*listener);
                       return std::unique_ptr<llvm::orc::ObjectLayer>(std::move(layer));
                   })
                   .setCompileFunctionCreator([](llvm::orc::JITTargetMachineBuilder machine)
                                                  -> llvm::Expected<std::unique_ptr<llvm::orc::IRCompileLayer::IRCompiler>> {
                       return std::make_unique<llvm::orc::ConcurrentIRCompiler>(std::move(machine));
                   })
                   .create();
    if (!jit) {
        *why = llvm::toString(jit.takeError());
        return false;
    }
    g_jit = jit->release();
    return true;
}

struct Code {
    llvm::orc::ResourceTrackerSP tracker;
};

llvm::Value* Shuffle(llvm::IRBuilder<>& b, llvm::Value* x, llvm::Value* y, std::vector<int> mask) {
    return b.CreateShuffleVector(x, y, llvm::ArrayRef<int>(mask));
}

// One function's generation.
struct Gen {
    llvm::LLVMContext& cx;
    llvm::Module& m;
    llvm::IRBuilder<> b;
    bool quads;
    llvm::Type* f32;
    llvm::Type* i32;
    llvm::Type* i64;
    int width = 8;        // lanes a group: eight, or sixteen where the processor has 512-bit registers
    bool bytePermutes = false; // the processor permutes bytes across 512-bit registers (tables read by planes)
    bool permutes = false;     // the processor has the 512-bit registers' permutes of floats on 256 bits too
    llvm::VectorType* vf; // a group's floats
    llvm::VectorType* vi; // a group's integers
    llvm::Value* helperAddress[3] = {};
    bool callsLibrary = false; // a lane helper (a library function) is called
    bool sideBySide = false;   // transcendental functions of several values made side by side (EmitMathTogether)

    Gen(llvm::LLVMContext& c, llvm::Module& mod, bool q)
        : cx(c), m(mod), b(c), quads(q), f32(llvm::Type::getFloatTy(c)), i32(llvm::Type::getInt32Ty(c)),
          i64(llvm::Type::getInt64Ty(c)), vf(llvm::FixedVectorType::get(f32, 8)), vi(llvm::FixedVectorType::get(i32, 8)) {}

    void SetWidth(int lanes) {
        width = lanes;
        vf = llvm::FixedVectorType::get(f32, lanes);
        vi = llvm::FixedVectorType::get(i32, lanes);
    }
    // Constants of a group's code, each use read from a word of its own of a table in memory where it is used (the
    // instruction's broadcast operand): held in registers, they would all be loaded before the group's loop and,
    // short of registers, kept on the stack and read back from there. The table is not marked constant, so that no
    // read of it is moved out of the loop (but for the reads of a constant read many times, SharePooled). The zeros
    // stay constants (made in a register by an instruction of their own).
    llvm::GlobalVariable* poolAddress = nullptr; // holds the table's address, read once at the function's start
    llvm::GlobalVariable* poolTable = nullptr;
    llvm::Value* poolBase = nullptr;
    std::vector<uint32_t> poolWords;
    // Eight lanes a group without the 512-bit registers' instructions, where each use's copy takes 32 bytes: the
    // reads of the constants, each with its words and where its own copy lies, so that once the code is made the
    // uses of a constant read many times (an exp in each of a loop's rounds, the places of a neighbourhood's
    // filtered samples) read one copy (SharePooled).
    struct PoolRead {
        std::vector<uint32_t> words;
        llvm::GetElementPtrInst* place;
        llvm::LoadInst* read;
        size_t at;
    };
    std::vector<PoolRead> poolReads;
    void BeginPool() {
        llvm::Type* i8p = llvm::Type::getInt8PtrTy(cx);
        poolAddress = new llvm::GlobalVariable(m, i8p, false, llvm::GlobalValue::PrivateLinkage, nullptr, "constantsAt");
        poolBase = b.CreateLoad(i8p, poolAddress);
        poolWords.clear();
        poolReads.clear();
    }
    // A constant read at least this many times in a function's code is read from one copy.
    static constexpr int kSharedReads = 12;
    // The reads of each constant read kSharedReads times and more take its first copy, marked as never changing:
    // a long list's copies of its own for each use (an exp's some twenty constants in each of eighty-one rounds)
    // leave the cache, while one copy stays in a few of its lines. The code generator may then keep a constant
    // read again close by in a register.
    void SharePooled() {
        std::map<std::vector<uint32_t>, std::pair<int, size_t>> reads; // each constant's reads and its first copy
        for (const PoolRead& r : poolReads) {
            std::pair<int, size_t>& c = reads[r.words];
            if (c.first++ == 0) c.second = r.at;
        }
        for (const PoolRead& r : poolReads) {
            const std::pair<int, size_t>& c = reads[r.words];
            if (c.first < kSharedReads) continue;
            r.place->setOperand(1, llvm::ConstantInt::get(r.place->getOperand(1)->getType(), 4 * c.second));
            r.read->setMetadata(llvm::LLVMContext::MD_invariant_load, llvm::MDNode::get(cx, {}));
        }
        poolReads.clear();
    }
    // The table made once the code is, its address in poolAddress.
    void EndPool() {
        if (!poolAddress) return;
        SharePooled();
        if (poolWords.empty()) poolWords.push_back(0);
        llvm::Constant* words = llvm::ConstantDataArray::get(cx, llvm::ArrayRef<uint32_t>(poolWords));
        poolTable = new llvm::GlobalVariable(m, words->getType(), false, llvm::GlobalValue::PrivateLinkage, words, "constants");
        poolTable->setAlignment(llvm::Align(64));
        poolAddress->setInitializer(llvm::ConstantExpr::getBitCast(poolTable, llvm::Type::getInt8PtrTy(cx)));
    }
    // The table taken out of the module again (the function's body made anew by another generation).
    void DropPool() {
        poolReads.clear();
        if (poolAddress) poolAddress->eraseFromParent();
        if (poolTable) poolTable->eraseFromParent();
        poolAddress = nullptr, poolTable = nullptr, poolBase = nullptr;
    }
    // The constant's words (`n` of them, a vector of `lanes` elements of type elem where lanes > 1 and n > 1, else
    // one element in every lane) read from the table.
    llvm::Value* Pooled(llvm::Type* elem, const uint32_t* words, size_t n, int lanes) {
        if (lanes == 8 && n == 1 && !permutes) {
            // Eight lanes without the 512-bit registers' instructions: an instruction reads no broadcast operand,
            // so the value is laid out eight times, read as the instruction's operand of eight lanes.
            const uint32_t eight[8] = {words[0], words[0], words[0], words[0], words[0], words[0], words[0], words[0]};
            return Pooled(elem, eight, 8, lanes);
        }
        const size_t align = n > 1 ? std::min<size_t>(16, n) : 1;
        while (poolWords.size() % align) poolWords.push_back(0);
        const size_t at = poolWords.size();
        poolWords.insert(poolWords.end(), words, words + n);
        llvm::Value* p = b.CreateConstGEP1_32(b.getInt8Ty(), poolBase, (unsigned)(4 * at));
        const size_t size = elem->getPrimitiveSizeInBits() / 32;
        if (lanes > 1 && n > size) {
            llvm::Type* vector = llvm::FixedVectorType::get(elem, lanes);
            llvm::LoadInst* read =
                b.CreateAlignedLoad(vector, b.CreateBitCast(p, vector->getPointerTo()), llvm::Align(4 * align));
            auto* place = llvm::dyn_cast<llvm::GetElementPtrInst>(p);
            if (lanes == 8 && !permutes && place)
                poolReads.push_back({std::vector<uint32_t>(words, words + n), place, read, at});
            return read;
        }
        llvm::Value* x = b.CreateAlignedLoad(elem, b.CreateBitCast(p, elem->getPointerTo()), llvm::Align(4 * size));
        return b.CreateVectorSplat(lanes, x);
    }
    llvm::Value* F(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        if (!poolBase || w == 0) return llvm::ConstantFP::get(vf, v);
        return Pooled(f32, &w, 1, width);
    }
    llvm::Value* I(int32_t v) {
        if (!poolBase || v == 0 || v == -1) return llvm::ConstantInt::get(vi, (uint64_t)(uint32_t)v);
        const uint32_t w = (uint32_t)v;
        return Pooled(i32, &w, 1, width);
    }
    llvm::Value* D(double v) {
        llvm::Type* f64 = b.getDoubleTy();
        uint32_t w[2];
        std::memcpy(w, &v, 8);
        if (!poolBase || (w[0] == 0 && w[1] == 0)) return llvm::ConstantFP::get(llvm::FixedVectorType::get(f64, width), v);
        return Pooled(f64, w, 2, width);
    }
    // A vector of `width` floats.
    llvm::Value* Floats(const float* values) {
        std::vector<uint32_t> w(width);
        std::memcpy(w.data(), values, 4 * width);
        if (!poolBase) return llvm::ConstantDataVector::get(cx, llvm::ArrayRef<float>(values, width));
        return Pooled(f32, w.data(), w.size(), width);
    }
    llvm::Value* Splat(llvm::Value* s) { return b.CreateVectorSplat(width, s); }
    // A group's lanes as a mask of bits, and whether every bit of it is set.
    llvm::Value* All(llvm::Value* mask) {
        llvm::Type* bits = b.getIntNTy(width);
        return b.CreateICmpEQ(b.CreateBitCast(mask, bits), llvm::ConstantInt::getAllOnesValue(bits));
    }
    llvm::Value* Intrinsic1(llvm::Intrinsic::ID id, llvm::Value* a) {
        llvm::Function* f = llvm::Intrinsic::getDeclaration(&m, id, {vf});
        return b.CreateCall(f, {a});
    }
    // x ? 1 : 0
    llvm::Value* Ones(llvm::Value* mask) { return b.CreateSelect(mask, F(1.0f), F(0.0f)); }
    // The processor's minimum and maximum of (x, y): y unless x is strictly below (above) it.
    llvm::Value* MinPs(llvm::Value* x, llvm::Value* y) { return b.CreateSelect(b.CreateFCmpOLT(x, y), x, y); }
    llvm::Value* MaxPs(llvm::Value* x, llvm::Value* y) { return b.CreateSelect(b.CreateFCmpOGT(x, y), x, y); }
    // Rounded towards zero (down) as the step-by-step run rounds: by the processor's own rounding, a zero made +0 (the
    // run's whole part of -0.5, or of -0, is +0) and NaN passed as it is.
    llvm::Value* Rounded(llvm::Intrinsic::ID id, llvm::Value* a) {
        llvm::Value* r = b.CreateFAdd(Intrinsic1(id, a), llvm::ConstantFP::get(vf, 0.0));
        return b.CreateSelect(b.CreateFCmpUNO(a, a), a, r);
    }
    llvm::Value* Trunc(llvm::Value* a) { return Rounded(llvm::Intrinsic::trunc, a); }
    llvm::Value* Floor(llvm::Value* a) { return Rounded(llvm::Intrinsic::floor, a); }
    llvm::Value* NotZero(llvm::Value* a) { return b.CreateFCmpUNE(a, F(0.0f)); }

    // Each lane's weights (256 - f, f) in every 32-bit part of its texel's channels as Filter lays them out, for
    // the k-th texel of each four lanes.
    std::vector<llvm::Value*> Weights(llvm::Value* f) {
        llvm::Value* both = b.CreateOr(b.CreateSub(Splat(b.getInt32(256)), f), b.CreateShl(f, Splat(b.getInt32(16))));
        std::vector<llvm::Value*> out;
        for (int k = 0; k < 4; k++) {
            std::vector<int> mask;
            for (int lane = 0; lane < width / 4; lane++)
                for (int j = 0; j < 4; j++) mask.push_back(lane * 4 + k);
            out.push_back(
                b.CreateBitCast(Shuffle(b, both, both, mask), llvm::FixedVectorType::get(b.getInt16Ty(), 2 * width)));
        }
        return out;
    }

    // The four texels a, b (the row's), c and d (the next row's) of each lane filtered as the device filters them:
    // each channel ((a * wx + b * fx) * wy + (c * wx + d * fx) * fy + 32768) >> 16, the weights wx = 256 - fx and
    // wy = 256 - fy, fx and fy 0 .. 255 (across and down: Weights of fx and of fy). The products are paired into
    // 16-bit multiply-adds: a lane's channels are laid out as (a, b) and (c, d) pairs of 16-bit halves, a 32-bit
    // part each, and multiplied by (wx, fx); the sums (0 .. 65280) are moved down by 32768 to fit a signed half,
    // paired as (top, bottom) and multiplied by (wy, fy), the 32768 * 256 taken off by the move added back.
    // Shuffles and packing stay within each 16 bytes, so that packing puts the channels back where they were read
    // from.
    llvm::Value* Filter(llvm::Value* a, llvm::Value* b2, llvm::Value* c, llvm::Value* d,
                        const std::vector<llvm::Value*>& across, const std::vector<llvm::Value*>& down) {
        const int n = (int)llvm::cast<llvm::FixedVectorType>(vi)->getNumElements(), bytes = 4 * n;
        llvm::Type* i8 = b.getInt8Ty();
        llvm::Type* i16 = b.getInt16Ty();
        llvm::VectorType* v8 = llvm::FixedVectorType::get(i8, bytes);
        llvm::VectorType* v16 = llvm::FixedVectorType::get(i16, 2 * n);
        const bool wide = n == 16;
        llvm::Function* madd = llvm::Intrinsic::getDeclaration(&m, wide ? llvm::Intrinsic::x86_avx512_pmaddw_d_512
                                                                        : llvm::Intrinsic::x86_avx2_pmadd_wd);
        // The bytes of x and y interleaved, from the low (high) eight of each sixteen.
        auto unpack = [&](llvm::Value* x, llvm::Value* y, bool high) {
            std::vector<int> mask;
            for (int lane = 0; lane < bytes / 16; lane++)
                for (int j = 0; j < 8; j++) {
                    mask.push_back(lane * 16 + j + (high ? 8 : 0));
                    mask.push_back(bytes + lane * 16 + j + (high ? 8 : 0));
                }
            return Shuffle(b, x, y, mask);
        };
        llvm::Value* zero = llvm::Constant::getNullValue(v8);
        // The (x, y) channel pairs of the k-th texel of each group of four lanes (one sixteen bytes' worth).
        auto pairs = [&](llvm::Value* x, llvm::Value* y) {
            llvm::Value* xy[2] = {unpack(b.CreateBitCast(x, v8), b.CreateBitCast(y, v8), false),
                                  unpack(b.CreateBitCast(x, v8), b.CreateBitCast(y, v8), true)};
            std::vector<llvm::Value*> out;
            for (int k = 0; k < 4; k++) out.push_back(b.CreateBitCast(unpack(xy[k >> 1], zero, k & 1), v16));
            return out;
        };
        std::vector<llvm::Value*> ab = pairs(a, b2), cd = pairs(c, d);
        llvm::Value* sums[4];
        for (int k = 0; k < 4; k++) {
            llvm::Value* top = b.CreateCall(madd, {ab[k], across[k]});
            llvm::Value* bottom = b.CreateCall(madd, {cd[k], across[k]});
            llvm::Value* paired = b.CreateXor(b.CreateOr(top, b.CreateShl(bottom, Splat(b.getInt32(16)))), Splat(b.getInt32((int)0x80008000u)));
            llvm::Value* sum = b.CreateCall(madd, {b.CreateBitCast(paired, v16), down[k]});
            sums[k] = b.CreateLShr(b.CreateAdd(sum, Splat(b.getInt32(32768 * 256 + 32768))), Splat(b.getInt32(16)));
        }
        llvm::Function* packD = llvm::Intrinsic::getDeclaration(&m, wide ? llvm::Intrinsic::x86_avx512_packusdw_512
                                                                         : llvm::Intrinsic::x86_avx2_packusdw);
        llvm::Function* packW = llvm::Intrinsic::getDeclaration(&m, wide ? llvm::Intrinsic::x86_avx512_packuswb_512
                                                                         : llvm::Intrinsic::x86_avx2_packuswb);
        llvm::Value* low = b.CreateCall(packD, {sums[0], sums[1]});
        llvm::Value* high = b.CreateCall(packD, {sums[2], sums[3]});
        return b.CreateBitCast(b.CreateCall(packW, {low, high}), vi);
    }

    // Each lane's weights (256 - f, f) in its own 32-bit part, as FilterChannel takes them.
    llvm::Value* LaneWeights(llvm::Value* f) {
        llvm::Value* both = b.CreateOr(b.CreateSub(Splat(b.getInt32(256)), f), b.CreateShl(f, Splat(b.getInt32(16))));
        return b.CreateBitCast(both, llvm::FixedVectorType::get(b.getInt16Ty(), 2 * width));
    }
    // Channel imm (red, green, blue, alpha) of Filter's result, as each lane's value 0 .. 255, for sixteen lanes
    // with byte permutes: the channel's bytes of a and b (c and d) permuted into each lane's 32-bit part as its
    // (a, b) pair of 16-bit halves, then multiplied and summed as Filter does, the lanes' weights (across and down:
    // LaneWeights) in their own parts. The same sums as Filter's, which are never above 255, so that the value is
    // the byte Filter packs; a sample read only for some of its channels takes no unpacking and packing.
    // The bytes of a pair FilterChannel keeps (the low one of each 16-bit half), as a mask of 64 bits.
    static constexpr uint64_t kPairBytes = 0x5555555555555555ull;
    // (pairBytes: kPairBytes as a mask read from memory before the loop, so that it is kept in a mask register and
    // each permute zeroes the other bytes itself, not taken for a constant and made an AND a permute.)
    llvm::Value* FilterChannel(llvm::Value* a, llvm::Value* b2, llvm::Value* c, llvm::Value* d, llvm::Value* across,
                               llvm::Value* down, llvm::Value* pairBytes, int imm) {
        const int byte = imm == 3 ? 3 : 2 - imm;
        llvm::Type* i8 = b.getInt8Ty();
        llvm::VectorType* v8 = llvm::FixedVectorType::get(i8, 64);
        llvm::VectorType* v16 = llvm::FixedVectorType::get(b.getInt16Ty(), 32);
        std::vector<llvm::Constant*> at;
        for (int lane = 0; lane < 16; lane++)
            for (int j = 0; j < 4; j++)
                at.push_back(llvm::ConstantInt::get(i8, j == 0 ? 4 * lane + byte : j == 2 ? 64 + 4 * lane + byte : 0));
        llvm::Value* index = llvm::ConstantVector::get(at);
        llvm::Value* kept = b.CreateBitCast(pairBytes, llvm::FixedVectorType::get(b.getInt1Ty(), 64));
        llvm::Function* permute = llvm::Intrinsic::getDeclaration(&m, llvm::Intrinsic::x86_avx512_vpermi2var_qi_512);
        auto pair = [&](llvm::Value* x, llvm::Value* y) {
            llvm::Value* both = b.CreateCall(permute, {b.CreateBitCast(x, v8), index, b.CreateBitCast(y, v8)});
            return b.CreateBitCast(b.CreateSelect(kept, both, llvm::Constant::getNullValue(v8)), v16);
        };
        llvm::Function* madd = llvm::Intrinsic::getDeclaration(&m, llvm::Intrinsic::x86_avx512_pmaddw_d_512);
        llvm::Value* top = b.CreateCall(madd, {pair(a, b2), across});
        llvm::Value* bottom = b.CreateCall(madd, {pair(c, d), across});
        llvm::Value* paired = b.CreateXor(b.CreateOr(top, b.CreateShl(bottom, Splat(b.getInt32(16)))), Splat(b.getInt32((int)0x80008000u)));
        llvm::Value* sum = b.CreateCall(madd, {b.CreateBitCast(paired, v16), down});
        return b.CreateLShr(b.CreateAdd(sum, Splat(b.getInt32(32768 * 256 + 32768))), Splat(b.getInt32(16)));
    }

    // The weights of the rows' pair as Filter8 takes them, from the next row's weights fy (0 .. 255): (wy, fy) in
    // each 32-bit part, for the two halves of a row's lanes it pairs.
    std::array<llvm::Value*, 2> RowWeights8(llvm::Value* fy) {
        llvm::VectorType* v16 = llvm::FixedVectorType::get(b.getInt16Ty(), 16);
        llvm::Value* ys = b.CreateOr(b.CreateSub(Splat(b.getInt32(256)), fy), b.CreateShl(fy, Splat(b.getInt32(16))));
        return {b.CreateBitCast(Shuffle(b, ys, ys, {0, 0, 1, 1, 4, 4, 5, 5}), v16),
                b.CreateBitCast(Shuffle(b, ys, ys, {2, 2, 3, 3, 6, 6, 7, 7}), v16)};
    }
    // Filter's result for eight lanes, from the next texels' weights fx and fy (0 .. 255) as they are, in 16-bit
    // halves: each texel's channels split into the even bytes and the odd ones of its 16-bit halves (a channel a
    // half), a row's pair a * wx + b * fx (at most 65280) made by 16-bit products and sums, each an exact
    // unsigned half, then the rows' pair moved down by 32768, interleaved (top, bottom) and multiplied by (wy, fy)
    // as Filter does (rows: RowWeights8 of fy made before, for a row the lanes share); the sums packed back into
    // the halves they came from.
    llvm::Value* Filter8(llvm::Value* a, llvm::Value* b2, llvm::Value* c, llvm::Value* d, llvm::Value* fx, llvm::Value* fy,
                         const std::array<llvm::Value*, 2>* rows = nullptr) {
        llvm::Type* i16 = b.getInt16Ty();
        llvm::VectorType* v16 = llvm::FixedVectorType::get(i16, 16);
        auto halves = [&](int k) { return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(16), llvm::ConstantInt::get(i16, k)); };
        auto words = [&](int k) { return Splat(b.getInt32(k)); };
        auto both = [&](llvm::Value* x) { return b.CreateBitCast(b.CreateOr(x, b.CreateShl(x, words(16))), v16); };
        llvm::Value* ex = both(fx);
        llvm::Value* wx = b.CreateSub(halves(256), ex); // 256 - fx in each half: fx is at most 255
        const std::array<llvm::Value*, 2> wy = rows ? *rows : RowWeights8(fy);
        llvm::Function* madd = llvm::Intrinsic::getDeclaration(&m, llvm::Intrinsic::x86_avx2_pmadd_wd);
        llvm::Function* packD = llvm::Intrinsic::getDeclaration(&m, llvm::Intrinsic::x86_avx2_packusdw);
        llvm::Value* texels[4] = {a, b2, c, d};
        llvm::Value* parts[2];
        for (int odd = 0; odd < 2; odd++) {
            llvm::Value* ch[4];
            for (int k = 0; k < 4; k++) {
                llvm::Value* x = b.CreateBitCast(texels[k], v16);
                ch[k] = odd ? b.CreateLShr(x, halves(8)) : b.CreateAnd(x, halves(0xFF));
            }
            llvm::Value* top = b.CreateXor(b.CreateAdd(b.CreateMul(ch[0], wx), b.CreateMul(ch[1], ex)), halves(0x8000));
            llvm::Value* bottom = b.CreateXor(b.CreateAdd(b.CreateMul(ch[2], wx), b.CreateMul(ch[3], ex)), halves(0x8000));
            llvm::Value* sums[2];
            for (int high = 0; high < 2; high++) {
                std::vector<int> mask;
                for (int h = 0; h < 2; h++)
                    for (int j = 0; j < 4; j++) mask.push_back(8 * h + 4 * high + j), mask.push_back(16 + 8 * h + 4 * high + j);
                llvm::Value* sum = b.CreateCall(madd, {Shuffle(b, top, bottom, mask), wy[high]});
                sums[high] = b.CreateLShr(b.CreateAdd(sum, words(32768 * 256 + 32768)), words(16));
            }
            parts[odd] = b.CreateCall(packD, {sums[0], sums[1]});
        }
        return b.CreateBitCast(b.CreateOr(parts[0], b.CreateShl(parts[1], halves(8))), vi);
    }

    // The words of type elem (i32 or float) at base + each lane's index (i32 words), of the lanes where mask is
    // null or holds (the others otherwise's, 0 where it is null). Eight lanes on a processor without 512-bit
    // registers: its own gather of 32-bit indices (the general gather is made there of a vector of 64-bit
    // addresses taken apart lane by lane, with a branch a lane under a mask).
    llvm::Value* Gather(llvm::Type* elem, llvm::Value* base, llvm::Value* index, llvm::Value* mask = nullptr,
                        llvm::Value* otherwise = nullptr) {
        llvm::VectorType* type = llvm::FixedVectorType::get(elem, width);
        if (width != 8 || permutes) {
            llvm::Value* at = b.CreateGEP(elem, base, index);
            if (!mask) return b.CreateMaskedGather(type, at, llvm::Align(4));
            return b.CreateMaskedGather(type, at, llvm::Align(4), mask, otherwise);
        }
        const bool floats = elem->isFloatTy();
        llvm::Function* read = llvm::Intrinsic::getDeclaration(
            &m, floats ? llvm::Intrinsic::x86_avx2_gather_d_ps_256 : llvm::Intrinsic::x86_avx2_gather_d_d_256);
        llvm::Value* lanes = mask ? b.CreateSExt(mask, vi) : llvm::Constant::getAllOnesValue(vi);
        if (floats) lanes = b.CreateBitCast(lanes, vf);
        if (!otherwise) otherwise = llvm::Constant::getNullValue(type);
        return b.CreateCall(read, {otherwise, b.CreateBitCast(base, b.getInt8PtrTy()), index, lanes, b.getInt8(4)});
    }

    // A call of a helper through its address, lanes passed in memory.
    llvm::Value* Call(int which, llvm::FunctionType* type, std::vector<llvm::Value*> args) {
        llvm::Value* fn = b.CreateIntToPtr(helperAddress[which], type->getPointerTo());
        return b.CreateCall(type, fn, args);
    }
};

// The steps of the transcendental functions (os/Render_ShaderMathSteps.h) as instructions over a group's lanes:
// each step the one rounded operation the device's own run of lanes takes (no fast-math flags: nothing fused or
// reordered), so that the code gives the same bits.
struct MathKind {
    Gen& g;
    using F = llvm::Value*;
    using I = llvm::Value*;
    using M = llvm::Value*;
    using D = llvm::Value*;
    llvm::VectorType* Vd() { return llvm::FixedVectorType::get(g.b.getDoubleTy(), g.width); }
    F Fc(float v) { return g.F(v); }
    I Ic(int32_t v) { return g.I(v); }
    D Dc(double v) { return g.D(v); }
    F Add(F a, F c) { return g.b.CreateFAdd(a, c); }
    F Sub(F a, F c) { return g.b.CreateFSub(a, c); }
    F Mul(F a, F c) { return g.b.CreateFMul(a, c); }
    F Div(F a, F c) { return g.b.CreateFDiv(a, c); }
    D DAdd(D a, D c) { return g.b.CreateFAdd(a, c); }
    D DSub(D a, D c) { return g.b.CreateFSub(a, c); }
    D DMul(D a, D c) { return g.b.CreateFMul(a, c); }
    M Lt(F a, F c) { return g.b.CreateFCmpOLT(a, c); }
    M Le(F a, F c) { return g.b.CreateFCmpOLE(a, c); }
    M Eq(F a, F c) { return g.b.CreateFCmpOEQ(a, c); }
    M Ne(F a, F c) { return g.b.CreateFCmpUNE(a, c); }
    M IEq(I a, I c) { return g.b.CreateICmpEQ(a, c); }
    M And(M a, M c) { return g.b.CreateAnd(a, c); }
    M Or(M a, M c) { return g.b.CreateOr(a, c); }
    M Not(M a) { return g.b.CreateNot(a); }
    F Sel(M m, F a, F c) { return g.b.CreateSelect(m, a, c); }
    I SelI(M m, I a, I c) { return g.b.CreateSelect(m, a, c); }
    I Bits(F a) { return g.b.CreateBitCast(a, g.vi); }
    F Float(I a) { return g.b.CreateBitCast(a, g.vf); }
    I IAdd(I a, I c) { return g.b.CreateAdd(a, c); }
    I ISub(I a, I c) { return g.b.CreateSub(a, c); }
    I IAnd(I a, I c) { return g.b.CreateAnd(a, c); }
    I IOr(I a, I c) { return g.b.CreateOr(a, c); }
    I IXor(I a, I c) { return g.b.CreateXor(a, c); }
    I Shl(I a, int n) { return g.b.CreateShl(a, llvm::ConstantInt::get(g.vi, n)); }
    I ShrA(I a, int n) { return g.b.CreateAShr(a, llvm::ConstantInt::get(g.vi, n)); }
    I ToInt(F a) { return g.b.CreateFPToSI(a, g.vi); }
    F ToFloat(I a) { return g.b.CreateSIToFP(a, g.vf); }
    D Wide(F a) { return g.b.CreateFPExt(a, Vd()); }
    F Narrow(D a) { return g.b.CreateFPTrunc(a, g.vf); }
    I LowBits(D a) {
        return g.b.CreateTrunc(g.b.CreateBitCast(a, llvm::FixedVectorType::get(g.i64, g.width)), g.vi);
    }
    // Sixteen lanes: the processor's scaling (one rounding, as ScaledBits); eight (any processor): ScaledBits, or
    // one product where the scale is a float.
    F Scale(F p, I n, F nf, bool normal) {
        if (g.width != 16)
            return normal ? shadermath::ScaledNormal(*this, p, n) : shadermath::ScaledBits(*this, p, n);
        llvm::Function* scale = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx512_mask_scalef_ps_512);
        return g.b.CreateCall(scale, {p, nf, p, g.b.getInt16(0xffff), g.b.getInt32(4)});
    }
    // The table's entries (among the code's constants): sixteen lanes pick them from two registers of sixteen by the
    // five low bits, eight from two pairs of registers of eight where the processor permutes them (its 512-bit
    // registers' own instructions on 256 bits), else from each of four registers of eight by the three low bits,
    // the four chosen among by the next two (a gather of eight, made of single reads here, takes several times as
    // long).
    llvm::Value* Entries(const float (&t)[32], int from, int n) {
        return n == g.width ? g.Floats(t + from) : nullptr;
    }
    F Table32(const float (&t)[32], I i) {
        if (g.width == 16) {
            llvm::Function* pick = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx512_vpermi2var_ps_512);
            return g.b.CreateCall(pick, {Entries(t, 0, 16), i, Entries(t, 16, 16)});
        }
        if (g.permutes) {
            llvm::Function* pick = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx512_vpermi2var_ps_256);
            llvm::Value* low = g.b.CreateCall(pick, {Entries(t, 0, 8), i, Entries(t, 8, 8)});
            llvm::Value* high = g.b.CreateCall(pick, {Entries(t, 16, 8), i, Entries(t, 24, 8)});
            return Sel(IEq(IAnd(i, Ic(16)), Ic(0)), low, high);
        }
        // The choices by the blend that reads each lane's top bit: the index's bits 3 and 4 shifted there.
        llvm::Function* pick = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx2_permps);
        llvm::Function* blend = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx_blendv_ps_256);
        F e[4];
        for (int k = 0; k < 4; k++) e[k] = g.b.CreateCall(pick, {Entries(t, 8 * k, 8), i});
        const F upper8 = Float(Shl(i, 28)), upper16 = Float(Shl(i, 27));
        const F low = g.b.CreateCall(blend, {e[0], e[1], upper8});
        const F high = g.b.CreateCall(blend, {e[2], e[3], upper8});
        return g.b.CreateCall(blend, {low, high, upper16});
    }
};
// The same steps over a few independent values at once (a colour's channels): each step made for every value before
// the next step, so that the processor works on the values' chains side by side instead of waiting on one chain's
// last step before it meets the next chain. Every value takes the steps MathKind takes, rounded alike.
struct MathBundle {
    static constexpr int kMost = 4;
    struct V {
        std::array<llvm::Value*, kMost> x{};
    };
    using F = V;
    using I = V;
    using M = V;
    using D = V;
    MathKind k;
    int n;
    template <class Fn> V Each(Fn fn) {
        V r;
        for (int j = 0; j < n; j++) r.x[j] = fn(j);
        return r;
    }
    F Fc(float c) { return Each([&](int) { return k.Fc(c); }); }
    I Ic(int32_t c) { return Each([&](int) { return k.Ic(c); }); }
    D Dc(double c) { return Each([&](int) { return k.Dc(c); }); }
#define MATH_BUNDLE_1(Name)                                                                                            \
    V Name(V a) {                                                                                                      \
        return Each([&](int j) { return k.Name(a.x[j]); });                                                            \
    }
#define MATH_BUNDLE_2(Name)                                                                                            \
    V Name(V a, V c) {                                                                                                 \
        return Each([&](int j) { return k.Name(a.x[j], c.x[j]); });                                                    \
    }
    MATH_BUNDLE_2(Add) MATH_BUNDLE_2(Sub) MATH_BUNDLE_2(Mul) MATH_BUNDLE_2(Div) MATH_BUNDLE_2(DAdd)
    MATH_BUNDLE_2(DSub) MATH_BUNDLE_2(DMul) MATH_BUNDLE_2(Lt) MATH_BUNDLE_2(Le) MATH_BUNDLE_2(Eq) MATH_BUNDLE_2(Ne)
    MATH_BUNDLE_2(IEq) MATH_BUNDLE_2(And) MATH_BUNDLE_2(Or) MATH_BUNDLE_2(IAdd) MATH_BUNDLE_2(ISub)
    MATH_BUNDLE_2(IAnd) MATH_BUNDLE_2(IOr) MATH_BUNDLE_2(IXor)
    MATH_BUNDLE_1(Not) MATH_BUNDLE_1(Bits) MATH_BUNDLE_1(Float) MATH_BUNDLE_1(ToInt) MATH_BUNDLE_1(ToFloat)
    MATH_BUNDLE_1(Wide) MATH_BUNDLE_1(Narrow) MATH_BUNDLE_1(LowBits)
#undef MATH_BUNDLE_1
#undef MATH_BUNDLE_2
    F Sel(M m, F a, F c) { return Each([&](int j) { return k.Sel(m.x[j], a.x[j], c.x[j]); }); }
    I SelI(M m, I a, I c) { return Each([&](int j) { return k.SelI(m.x[j], a.x[j], c.x[j]); }); }
    I Shl(I a, int s) { return Each([&](int j) { return k.Shl(a.x[j], s); }); }
    I ShrA(I a, int s) { return Each([&](int j) { return k.ShrA(a.x[j], s); }); }
    F Scale(F p, I e, F nf, bool normal) {
        if (k.g.width != 16)
            return normal ? shadermath::ScaledNormal(*this, p, e) : shadermath::ScaledBits(*this, p, e);
        return Each([&](int j) { return k.Scale(p.x[j], e.x[j], nf.x[j], normal); });
    }
    F Table32(const float (&t)[32], I i) { return Each([&](int j) { return k.Table32(t, i.x[j]); }); }
};

// Transcendental operation op (SHOP_POW .. SHOP_COS) of a group's lanes a (pow: to the powers c); `large` false where
// a is known never to be above 0 (exp and exp2 then never reach infinity).
llvm::Value* MathOf(Gen& g, uint8_t op, llvm::Value* a, llvm::Value* c, bool large = true) {
    MathKind k{g};
    switch (op) {
    case SHOP_POW: return shadermath::Pow(k, a, c);
    case SHOP_EXP: return shadermath::Exp(k, a, large);
    case SHOP_EXP2: return shadermath::Exp2(k, a, large);
    case SHOP_LOG: return shadermath::Log(k, a);
    case SHOP_LOG2: return shadermath::Log2(k, a);
    case SHOP_SIN: return shadermath::SinCos(k, a, false);
    default: return shadermath::SinCos(k, a, true);
    }
}

// The nodes a node reads.
std::vector<uint32_t> OperandsOf(const JitNode& N) {
    std::vector<uint32_t> r;
    switch (N.kind) {
    case JN_OP:
        r.push_back(N.a);
        if (N.op >= SHOP_ADD && N.op <= SHOP_SHR) r.push_back(N.b);
        if (N.op >= SHOP_MAD && N.op <= SHOP_LERP) r.push_back(N.b), r.push_back(N.c);
        break;
    case JN_SAMPLE: r = {N.a, N.b}; break;
    case JN_CHANNEL:
    case JN_GATHER:
    case JN_DERIV: r = {N.a}; break;
    case JN_PACK: r = {N.a, N.b, N.c, N.d}; break;
    default: break;
    }
    return r;
}

// The code of one list, made pass by pass: the list lowered (a node the same as an earlier one is that one), the
// function's arguments, textures and helpers read, the functions of one channel of texels laid out as tables and
// filled, then for each width of group a loop over the batch with each node emitted by its kind (an operation, a
// sample, a channel, a gathered register, a derivative, a packed colour) and the outputs stored.
struct ListCode {
    Gen& g;
    llvm::Function* fn;
    const JitNode* nodes;
    size_t count;
    const JitOutput* outputs;
    size_t outCount;
    int widest;
    std::string* why;
    std::vector<JitNode> list;
    std::vector<JitOutput> outList;
    llvm::IRBuilder<>& b;
    llvm::LLVMContext& cx;
    llvm::Type* f32;
    llvm::Type* i32;
    llvm::Type* i8p;
    llvm::Type* fp;
    llvm::Type* fpp;
    llvm::Type* ip;
    // The function's argument: the block of shared values, the inputs' and outputs' lanes, the registers, the
    // stages, the lanes in the batch, the textures and the store of tables.
    llvm::StructType* stageType = nullptr;
    llvm::StructType* argsType = nullptr;
    llvm::Value *block = nullptr, *inputs = nullptr, *outs = nullptr, *regs = nullptr, *stages = nullptr;
    llvm::Value *lanes = nullptr, *textures = nullptr, *tableStore = nullptr, *first = nullptr, *rowStore = nullptr;
    // Each sampled stage's texture: its texels, pitch, width and height (as integers and as floats, in every lane
    // of a group), and the place of its last texel.
    struct Tex {
        llvm::Value *pixels = nullptr, *pitch1, *width1, *height1, *last, *address;
        llvm::Value *pitch, *width, *height, *widthF, *heightF;
    };
    Tex tex[8];
    // Lane memory for the helpers' calls, made once, and the helpers' types.
    llvm::Value *bufA = nullptr, *bufB = nullptr, *bufO = nullptr;
    llvm::FunctionType *lanes1Type = nullptr, *lanes2Type = nullptr;
    // Nodes that repeat an earlier one (the same operation of the same operands) take its value: same[n] is the
    // first such node.
    std::vector<uint32_t> same;
    // What every group shares, read before the loops.
    std::vector<llvm::Value*> input, shared, shared2, shared3;
    // Functions of one channel of texels (PlanTables).
    std::vector<int> of, tableOf;
    std::vector<bool> costly, escapes, needed;
    // Samples whose texels serve only tables of their channels (FindThroughTables), and each group: such samples not
    // read where they stand (DeferSample).
    std::vector<bool> throughTables, deferred;
    // Filtered samples read only as some of their channels, sixteen lanes a group with byte permutes (FindChannelsOnly):
    // the channels read, a bit each (0: the sample's texels are read otherwise). Each such sample's texels as a group
    // takes them (its phi) with its channels worked out beside them, and the texels, read by nothing, removed at the
    // end (DropUnreadTexels).
    std::vector<uint8_t> channelsOnly;
    std::map<llvm::Value*, std::array<llvm::Value*, 4>> channelsOfTexels;
    std::vector<llvm::WeakVH> texelsBeside;
    // FilterChannel's mask of bytes, read once in each loop's preheader.
    llvm::AllocaInst* pairBytesAt = nullptr;
    std::map<llvm::BasicBlock*, llvm::WeakVH> pairBytesIn;
    struct Table {
        std::string key;
        std::vector<uint32_t> shared; // the shared nodes it reads (one for each block value)
        uint32_t root = 0;            // the node it is worked out for
        llvm::Value* values = nullptr;
        llvm::Value* planes = nullptr; // the values' bytes as four planes of 256
    };
    std::vector<Table> tables;
    // Sixteen lanes a group with byte permutes: the planes of a table read at a sample's texels (table, sample).
    std::map<std::pair<int, uint32_t>, std::array<llvm::Value*, 4>> planesAt;
    std::vector<llvm::Value*> outPtr;
    // The loop of one width of group: its lanes, what every group shares in every lane, the group's place, the
    // value of each node and the sampled places' columns and rows.
    int width = 8, half = 4;
    llvm::BasicBlock* preheader = nullptr;
    llvm::BasicBlock* groupLoop = nullptr;
    llvm::PHINode* groupPhi = nullptr; // the round's first group's place
    llvm::Value* groupTo = nullptr;    // the place past the loop's last group
    llvm::Value* groupAt = nullptr;    // the group's
    int groupsAtOnce = 1;              // groups a round of the loop
    llvm::Value* laneIndex = nullptr;
    llvm::Value* column = nullptr;
    std::vector<int> upper, lower, both;
    llvm::VectorType* vHalf = nullptr;
    std::vector<llvm::Value*> pre, v;
    std::vector<bool> madeEarly; // nodes made beside an earlier node's (EmitMathTogether)
    std::vector<std::pair<llvm::BasicBlock*, llvm::Value*>> channelIn;
    // Each sampled place's texel column (row), worked out once for the coordinate (node) and stage: whether it
    // lies inside the texture, (filtered) the weight of the next, a row's place in the texels; and where the
    // row is one all lanes share, how the lanes' columns lie (the same for each row read).
    struct Spread {
        llvm::Value *first = nullptr, *rel = nullptr, *run = nullptr, *within = nullptr;
    };
    struct Axis {
        llvm::Value *index = nullptr, *inside = nullptr, *offset = nullptr;
        // Filtered: the next texel's weight, its weights as Filter takes them (made where the filter needs
        // them, unless the coordinate is shared), whether that weight is 0 (the filter then gives the texel
        // itself, whatever the next one is) and whether the texel lies inside the texture.
        llvm::Value *weight = nullptr, *alone = nullptr, *within = nullptr;
        std::vector<llvm::Value*> weights;
        // Filtered, eight lanes a group, a coordinate the lanes do not share: the place between texel centres not
        // held to +-1e9 (index and weight worked out from it as it is; Held holds them where the texture addresses
        // them), null where they are held already.
        llvm::Value* place = nullptr;
        Spread spread;
        // Unfiltered, a column the lanes do not share: whether every lane's lies inside the texture, within a run's
        // length of the first lane's, with the run inside a row.
        llvm::Value* window = nullptr;
    };
    std::map<std::array<uint32_t, 4>, Axis> axes;
    // Unfiltered samples of one stage stepping one texel a lane from a row the lanes share (SteppingOf),
    // sixteen lanes a group, or eight where the processor has no 512-bit registers (a neighbourhood read in loops,
    // each round's sample a column further on, or written out at fixed offsets from the pixel's own column): before
    // the loop each is given a window of two groups' columns (a new one where its row or its columns leave the
    // last one's), the windows read once a group as channels (WindowsRead) and each sample's channels read from
    // its window at its distance.
    struct Windows {
        std::vector<uint32_t> members; // the samples, in order
        uint32_t stage = 0;
        // Before the loop: whether each member has a window (oks, a word a member) and where its channels are
        // read (places: its window at its distance, else a place of its own its sampling fills); the windows
        // found, each one's first column, the place of its row in the texels and its farthest member's distance.
        llvm::Value *oks = nullptr, *places = nullptr, *memory = nullptr, *alone = nullptr, *count = nullptr,
                    *columns = nullptr, *rows = nullptr, *spans = nullptr;
        // In the group: where its columns begin in each window's room (WindowHalves: a whole number of halves;
        // null: at 0).
        llvm::Value* shift = nullptr;
        // Two groups a round: whether some member has no window (the loop then not entered), and where the second
        // group's columns begin in each window's room.
        llvm::Value *apart = nullptr, *secondShift = nullptr;
    };
    Windows windows;
    std::vector<int> memberOf;                  // each node's place among the members, -1: none
    std::vector<llvm::Value*> readAt;           // each group: where a member's channels are read
    // A window's room: four channels' rows of `windowRow` columns, then the texels' (32 columns; 48 where each
    // group reads its windows ahead, WindowHalves).
    int windowRow = 32;
    int WindowWords() const { return 5 * windowRow; }
    static constexpr size_t kFixedMembers = 20;  // samples at fixed offsets a list needs for their windows
    static constexpr size_t kBranchedPlan = 48;  // the fewest members whose plan branches where a window starts

    ListCode(Gen& gen, llvm::Function* f, const JitNode* n, size_t c, const JitOutput* o, size_t oc, int w, std::string* y)
        : g(gen), fn(f), nodes(n), count(c), outputs(o), outCount(oc), widest(w), why(y), b(gen.b), cx(gen.cx),
          f32(gen.f32), i32(gen.i32), i8p(llvm::Type::getInt8PtrTy(gen.cx)), fp(f32->getPointerTo()),
          fpp(fp->getPointerTo()), ip(i32->getPointerTo()) {}

    bool Make() {
        MergeRepeats();
        ReadArguments();
        ReadTextures();
        ReadyHelpers();
        FindSame();
        ReadShared();
        PlanTables();
        FindThroughTables();
        FindChannelsOnly();
        FindRecalls();
        if (!FillTables()) return false;
        outPtr.resize(outCount);
        for (size_t k = 0; k < outCount; k++) outPtr[k] = b.CreateLoad(fp, b.CreateConstGEP1_32(fp, outs, outputs[k].buffer));
        // Sixteen lanes (eight columns) a group from the first up to the last whole such group (a long list: two
        // such groups a round, InPairs, up to the last whole round), then eight (four) a group. Without 512-bit
        // registers every group is eight lanes, the pixels two a texel across taken first as sixteen lanes are.
        llvm::Value* split = first;
        if (widest == 16) {
            const bool twoAtOnce = InPairs();
            split = b.CreateAdd(first, b.CreateAnd(b.CreateSub(lanes, first), b.getInt32(g.quads ? ~7 : twoAtOnce ? ~31 : ~15)));
            llvm::Value* from = FindTexelOnly() ? LoopOfPairs(first, split) : first;
            if (!from || !LoopOf(16, from, split, llvm::BasicBlock::Create(cx, "rest", fn), twoAtOnce ? 2 : 1)) return false;
        } else if (!g.permutes && FindTexelOnly() && !(split = LoopOfPairs(first, lanes, true))) {
            return false;
        }
        if (WindowsInPairs()) {
            llvm::Value* pairsTo = b.CreateAdd(split, b.CreateAnd(b.CreateSub(lanes, split), b.getInt32(~15)));
            if (!LoopOf(8, split, pairsTo, llvm::BasicBlock::Create(cx, "rest", fn), 2, &split)) return false;
        }
        if (!LastLoops(split)) return false;
        b.CreateRetVoid();
        DropUnreadTexels();
        g.EndPool();
        return true;
    }

    // ---- lowering ----
    // A node the same as an earlier one (the same operation of the same operands: a function the program calls
    // twice with the same arguments) is that one: its readers read the earlier one, and it is not worked out again.
    // An operation whose operands that differ lane by lane are choices on one condition is made the choice between
    // the operation's results on each side (Choose), where those are in the list already or are such choices again.
    using Seen = std::map<std::array<uint32_t, 8>, uint32_t>;
    void MergeRepeats() {
        // Choices are made new nodes only in a list that reads no node after its own (every list the walk makes):
        // each is placed before the node that needs it, and a node the same as an earlier one is left out. Any
        // other list keeps every node in its place.
        bool ordered = true;
        for (size_t n = 0; n < count && ordered; n++)
            for (const uint32_t k : OperandsOf(nodes[n])) ordered = ordered && k < n;
        list.clear();
        list.reserve(count + count / 4);
        outList.assign(outputs, outputs + outCount);
        std::vector<uint32_t> same(count);
        Seen seen;
        for (size_t n = 0; n < count; n++) {
            JitNode N = nodes[n];
            // The fields that are nodes, in the order OperandsOf gives them.
            uint32_t* fields[4] = {&N.a, &N.b, &N.c, &N.d};
            const size_t reads = OperandsOf(N).size();
            for (size_t k = 0; k < reads; k++)
                if (*fields[k] < n) *fields[k] = same[*fields[k]];
            if (ordered) {
                same[n] = Lowered(N, seen, 0);
            } else {
                same[n] = seen.emplace(KeyOf(N), (uint32_t)n).first->second;
                list.push_back(N);
            }
        }
        for (JitOutput& o : outList)
            if (o.node < count) o.node = same[o.node];
        nodes = list.data();
        count = list.size();
        outputs = outList.data();
    }
    static std::array<uint32_t, 8> KeyOf(const JitNode& N) { return {N.kind, N.op, N.imm, N.flags, N.a, N.b, N.c, N.d}; }
    // The node the same as N, or N put at the list's end.
    uint32_t Kept(const JitNode& N, Seen& seen) {
        auto at = seen.emplace(KeyOf(N), (uint32_t)list.size());
        if (at.second) list.push_back(N);
        return at.first->second;
    }
    // N lowered: the node the same as it, else the choice it is made (Choose), else N itself, at the list's end.
    uint32_t Lowered(const JitNode& N, Seen& seen, int depth) {
        auto at = seen.find(KeyOf(N));
        if (at != seen.end()) return at->second;
        JitNode chosen = N;
        if (!Choose(chosen, seen, depth)) return Kept(N, seen);
        const uint32_t made = Kept(chosen, seen);
        seen.emplace(KeyOf(N), made);
        return made;
    }
    // An operation whose operands that differ lane by lane are choices on one condition (a luma taken of the
    // neighbour a pixel's corner picks, where the luma of every neighbour is worked out) is the choice between the
    // operation on the operands each side picks: it gives each lane the same bits either way, and one choice stands
    // for its whole chain. Each side is a node already in the list, or (a choice between choices, three deep at
    // most) one made a choice again. N becomes the choice; false where it is left as it is.
    bool Choose(JitNode& N, Seen& seen, int depth) {
        if (depth > 2 || N.kind != JN_OP || N.op == SHOP_MOV || N.op == SHOP_SELECT || N.op > SHOP_LERP) return false;
        uint32_t* fields[3] = {&N.a, &N.b, &N.c};
        const size_t reads = std::min<size_t>(OperandsOf(N).size(), 3);
        uint32_t condition = 0;
        bool any = false;
        JitNode then = N, otherwise = N;
        uint32_t* thenFields[3] = {&then.a, &then.b, &then.c};
        uint32_t* otherFields[3] = {&otherwise.a, &otherwise.b, &otherwise.c};
        for (size_t k = 0; k < reads; k++) {
            const JitNode& x = list[*fields[k]];
            if (x.kind != JN_OP || x.op != SHOP_SELECT) continue;
            if (any && x.a != condition) continue; // a choice on another condition is taken as it is
            condition = x.a, any = true;
            *thenFields[k] = x.b, *otherFields[k] = x.c;
        }
        if (!any) return false;
        // Each side is found, or made a choice, before either is placed: a side that can be neither leaves N.
        auto side = [&](const JitNode& S, JitNode* made) -> int64_t {
            auto at = seen.find(KeyOf(S));
            if (at != seen.end()) return at->second;
            *made = S;
            return Choose(*made, seen, depth + 1) ? -2 : -1;
        };
        JitNode thenMade, otherMade;
        const int64_t t = side(then, &thenMade), o = side(otherwise, &otherMade);
        if (t == -1 || o == -1) return false;
        const uint32_t tn = t >= 0 ? (uint32_t)t : Kept(thenMade, seen);
        const uint32_t on = o >= 0 ? (uint32_t)o : Kept(otherMade, seen);
        N = JitNode{};
        N.kind = JN_OP, N.op = SHOP_SELECT, N.a = condition, N.b = tn, N.c = on;
        return true;
    }

    // ---- the function's arguments, textures and helpers ----
    void ReadArguments() {
        stageType = llvm::StructType::get(cx, {ip, i32, i32, i32, i32});
        argsType = llvm::StructType::get(cx, {fp, fpp, fpp, fp, i8p, i32, stageType->getPointerTo(), fp, i32, fp});
        llvm::BasicBlock* entry = llvm::BasicBlock::Create(cx, "entry", fn);
        b.SetInsertPoint(entry);
        llvm::Value* args = b.CreateBitCast(fn->getArg(0), argsType->getPointerTo());
        auto field = [&](int k, llvm::Type* t) { return b.CreateLoad(t, b.CreateStructGEP(argsType, args, k)); };
        block = field(0, fp);
        inputs = field(1, fpp);
        outs = field(2, fpp);
        regs = field(3, fp);
        stages = field(4, i8p);
        lanes = field(5, i32);
        textures = field(6, stageType->getPointerTo());
        tableStore = field(7, fp);
        first = field(8, i32);
        rowStore = field(9, fp);
        g.BeginPool();
    }
    void ReadTextures() {
        for (size_t n = 0; n < count; n++) {
            if (nodes[n].kind != JN_SAMPLE) continue;
            Tex& t = tex[nodes[n].imm & 7];
            if (t.pixels) continue;
            llvm::Value* at = b.CreateConstGEP1_32(stageType, textures, nodes[n].imm & 7);
            auto part = [&](int k, llvm::Type* type) { return b.CreateLoad(type, b.CreateStructGEP(stageType, at, k)); };
            t.pixels = part(0, ip);
            t.pitch1 = part(1, i32);
            t.width1 = part(2, i32);
            t.height1 = part(3, i32);
            t.address = part(4, i32);
            // The last texel: (height - 1) * pitch + width - 1.
            t.last = b.CreateAdd(b.CreateMul(b.CreateSub(t.height1, b.getInt32(1)), t.pitch1), b.CreateSub(t.width1, b.getInt32(1)));
        }
    }
    void ReadyHelpers() {
        for (int k = 0; k < 3; k++) g.helperAddress[k] = nullptr;
        const uint64_t addr[3] = {(uint64_t)(uintptr_t)g_helpers.lanes1, (uint64_t)(uintptr_t)g_helpers.lanes2,
                                  (uint64_t)(uintptr_t)g_helpers.sample};
        for (int k = 0; k < 3; k++) g.helperAddress[k] = llvm::ConstantInt::get(g.i64, addr[k]);
        // Lane memory for the helpers' calls, made once.
        llvm::ArrayType* laneMemory = llvm::ArrayType::get(f32, 16);
        auto buffer = [&]() {
            llvm::AllocaInst* a = b.CreateAlloca(laneMemory);
            a->setAlignment(llvm::Align(64));
            return a;
        };
        bufA = buffer();
        bufB = buffer();
        bufO = buffer();
        llvm::Type* vd = b.getVoidTy();
        lanes1Type = llvm::FunctionType::get(vd, {i32, fp, fp}, false);
        lanes2Type = llvm::FunctionType::get(vd, {i32, fp, fp, fp}, false);
    }
    llvm::Value* BlockValue(uint32_t k) { return b.CreateLoad(f32, b.CreateConstGEP1_32(f32, block, k)); }
    llvm::Value* AsFloats(llvm::Value* buf) { return b.CreateBitCast(buf, fp); }
    llvm::Value* AsVector(llvm::Value* buf) { return b.CreateBitCast(buf, g.vf->getPointerTo()); }
    llvm::Value* AsInts(llvm::Value* buf) { return b.CreateBitCast(buf, g.vi->getPointerTo()); }
    // The helpers take eight lanes a call.
    llvm::Value* Eighth(llvm::Value* buf, int k) { return b.CreateConstGEP1_32(f32, AsFloats(buf), 8 * k); }
    llvm::Value* LanesCall1(int op, llvm::Value* a) {
        g.callsLibrary = true;
        b.CreateStore(a, AsVector(bufA));
        for (int k = 0; k < g.width / 8; k++) g.Call(0, lanes1Type, {llvm::ConstantInt::get(i32, op), Eighth(bufO, k), Eighth(bufA, k)});
        return b.CreateLoad(g.vf, AsVector(bufO));
    }
    llvm::Value* LanesCall2(int op, llvm::Value* a, llvm::Value* c) {
        g.callsLibrary = true;
        b.CreateStore(a, AsVector(bufA));
        b.CreateStore(c, AsVector(bufB));
        for (int k = 0; k < g.width / 8; k++)
            g.Call(1, lanes2Type, {llvm::ConstantInt::get(i32, op), Eighth(bufO, k), Eighth(bufA, k), Eighth(bufB, k)});
        return b.CreateLoad(g.vf, AsVector(bufO));
    }

    // ---- pieces of the operations ----
    llvm::Value* Any(llvm::Value* mask) {
        llvm::Type* bits = b.getIntNTy(g.width);
        return b.CreateICmpNE(b.CreateBitCast(mask, bits), llvm::ConstantInt::get(bits, 0));
    }
    // Texel index i (a column or row, every lane's held to +-1e9) of a texture size texels across under the address
    // mode (TADDRESS_*, the same for the whole batch): -1 for the border's texel. The remainder of i by the size (or
    // twice it) from the quotient worked out in doubles: correctly rounded, it never reaches a whole number it lies
    // short of (|i| below 2^30, the quotient at least 1 / size from any whole number it is not). Only the stage's
    // own mode is worked out, and nothing where every lane's index lies inside the texture (a row of a blur's taps
    // past the left edge).
    llvm::Value* Address(llvm::Value* i, llvm::Value* size, llvm::Value* mode) {
        llvm::VectorType* vd = llvm::FixedVectorType::get(b.getDoubleTy(), g.width);
        auto c = [&](int k) { return g.Splat(b.getInt32(k)); };
        auto below = [&](llvm::Value* m) {
            llvm::Value* q = b.CreateFDiv(b.CreateSIToFP(i, vd), b.CreateSIToFP(m, vd));
            q = b.CreateFPToSI(b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::floor, {vd}), {q}), g.vi);
            return b.CreateSub(i, b.CreateMul(q, m));
        };
        llvm::Value* in = b.CreateICmpULT(i, size);
        llvm::BasicBlock* from = b.GetInsertBlock();
        llvm::BasicBlock* apart = llvm::BasicBlock::Create(cx, "addressing", fn);
        llvm::BasicBlock* done = llvm::BasicBlock::Create(cx, "addressedIndex", fn);
        b.CreateCondBr(g.All(in), done, apart);
        b.SetInsertPoint(apart);
        // Each mode's index (any other mode wraps).
        const std::pair<uint32_t, std::function<llvm::Value*()>> modes[] = {
            {TADDRESS_WRAP, [&]() { return below(size); }},
            {TADDRESS_MIRROR,
             [&]() {
                 llvm::Value* twice = b.CreateAdd(size, size);
                 llvm::Value* p = below(twice);
                 return b.CreateSelect(b.CreateICmpSLT(p, size), p, b.CreateSub(b.CreateSub(twice, c(1)), p));
             }},
            {TADDRESS_CLAMP, [&]() { return b.CreateSelect(b.CreateICmpSLT(i, c(0)), c(0), b.CreateSub(size, c(1))); }},
            {TADDRESS_BORDER, [&]() { return c(-1); }}};
        std::vector<llvm::BasicBlock*> blocks;
        for (size_t k = 0; k < 4; k++) blocks.push_back(llvm::BasicBlock::Create(cx, "addressMode", fn));
        llvm::SwitchInst* which = b.CreateSwitch(mode, blocks[0], 3);
        for (size_t k = 1; k < 4; k++) which->addCase(b.getInt32(modes[k].first), blocks[k]);
        llvm::PHINode* r = llvm::PHINode::Create(g.vi, 5, "index", done);
        r->addIncoming(i, from);
        for (size_t k = 0; k < 4; k++) {
            b.SetInsertPoint(blocks[k]);
            r->addIncoming(b.CreateSelect(in, i, modes[k].second()), b.GetInsertBlock());
            b.CreateBr(done);
        }
        b.SetInsertPoint(done);
        return r;
    }
    // The group's value where no lane is taken apart (apart: a mask of lanes), else the helper's.
    // At the join of two branches: the group's value as each branch left it.
    llvm::Value* Joined(llvm::Value* first, llvm::BasicBlock* firstEnd, llvm::Value* second, llvm::BasicBlock* secondEnd) {
        llvm::PHINode* phi = b.CreatePHI(g.vf, 2);
        phi->addIncoming(first, firstEnd);
        phi->addIncoming(second, secondEnd);
        return (llvm::Value*)phi;
    }
    llvm::Value* OrHelper(llvm::Value* value, llvm::Value* apart, std::function<llvm::Value*()> helper) {
        llvm::BasicBlock* from = b.GetInsertBlock();
        llvm::BasicBlock* call = llvm::BasicBlock::Create(cx, "apart", fn);
        llvm::BasicBlock* join = llvm::BasicBlock::Create(cx, "worked", fn);
        b.CreateCondBr(Any(apart), call, join);
        b.SetInsertPoint(call);
        const bool called = g.callsLibrary;
        llvm::Value* slow = helper();
        g.callsLibrary = called;
        llvm::BasicBlock* callEnd = b.GetInsertBlock();
        b.CreateBr(join);
        b.SetInsertPoint(join);
        return Joined(value, from, slow, callEnd);
    }
    // Operation op of a group's lanes A (B, C as it takes them): null for one the code does not make.
    llvm::Value* OpOf(uint8_t op, llvm::Value* A, llvm::Value* B, llvm::Value* C, bool large = true) {
        llvm::Value* r = nullptr;
        const bool two = op >= SHOP_ADD && op <= SHOP_SHR;
        switch (op) {
        case SHOP_ADD: r = b.CreateFAdd(A, B); break;
        case SHOP_SUB: r = b.CreateFSub(A, B); break;
        case SHOP_MUL: r = b.CreateFMul(A, B); break;
        case SHOP_DIV: r = b.CreateFDiv(A, B); break;
        case SHOP_MIN: r = g.MinPs(B, A); break;
        case SHOP_MAX: r = g.MaxPs(B, A); break;
        case SHOP_LT: r = g.Ones(b.CreateFCmpOLT(A, B)); break;
        case SHOP_LE: r = g.Ones(b.CreateFCmpOLE(A, B)); break;
        case SHOP_GT: r = g.Ones(b.CreateFCmpOGT(A, B)); break;
        case SHOP_GE: r = g.Ones(b.CreateFCmpOGE(A, B)); break;
        case SHOP_EQ: r = g.Ones(b.CreateFCmpOEQ(A, B)); break;
        case SHOP_NE: r = g.Ones(b.CreateFCmpUNE(A, B)); break;
        case SHOP_AND: r = g.Ones(b.CreateAnd(g.NotZero(A), g.NotZero(B))); break;
        case SHOP_OR: r = g.Ones(b.CreateOr(g.NotZero(A), g.NotZero(B))); break;
        case SHOP_STEP: r = b.CreateSelect(b.CreateFCmpOLT(B, A), g.F(0.0f), g.F(1.0f)); break;
        case SHOP_NEG: r = b.CreateFNeg(A); break;
        case SHOP_ABS: r = g.Intrinsic1(llvm::Intrinsic::fabs, A); break;
        case SHOP_SIGN:
            r = b.CreateSelect(b.CreateFCmpOGT(A, g.F(0.0f)), g.F(1.0f),
                               b.CreateSelect(b.CreateFCmpOLT(A, g.F(0.0f)), g.F(-1.0f), g.F(0.0f)));
            break;
        case SHOP_FLOOR: r = g.Floor(A); break;
        case SHOP_FRACT: r = b.CreateFSub(A, g.Floor(A)); break;
        case SHOP_TRUNC: r = g.Trunc(A); break;
        case SHOP_CEIL: r = g.Intrinsic1(llvm::Intrinsic::ceil, A); break;
        case SHOP_ROUND: r = g.Intrinsic1(llvm::Intrinsic::nearbyint, A); break;
        case SHOP_SQRT: r = g.Intrinsic1(llvm::Intrinsic::sqrt, A); break;
        case SHOP_RSQRT: r = b.CreateFDiv(g.F(1.0f), g.Intrinsic1(llvm::Intrinsic::sqrt, A)); break;
        case SHOP_NOT: r = g.Ones(b.CreateFCmpOEQ(A, g.F(0.0f))); break;
        case SHOP_SATURATE: r = g.MinPs(g.MaxPs(A, g.F(0.0f)), g.F(1.0f)); break;
        case SHOP_MAD: r = b.CreateFAdd(b.CreateFMul(A, B), C); break;
        case SHOP_SELECT: r = b.CreateSelect(g.NotZero(A), B, C); break;
        case SHOP_CLAMP: r = g.MinPs(C, g.MaxPs(B, A)); break;
        case SHOP_LERP: r = b.CreateFAdd(A, b.CreateFMul(b.CreateFSub(B, A), C)); break;
        case SHOP_MODF: r = b.CreateFSub(A, b.CreateFMul(B, g.Intrinsic1(llvm::Intrinsic::floor, b.CreateFDiv(A, B)))); break;
        case SHOP_POW:
        case SHOP_EXP:
        case SHOP_EXP2:
        case SHOP_LOG:
        case SHOP_LOG2:
        case SHOP_SIN:
        case SHOP_COS: r = MathOf(g, op, A, B, large); break;
        case SHOP_FMOD: {
            // |a| less the whole number q of |b| below it, in doubles, then a's sign. q is the rounded quotient
            // truncated: below 2^29 the quotient of two floats lies more than 2^-24 below any whole number it does
            // not reach (their difference is a multiple of |b|'s last bit), further than half a double's step
            // there, so that it never rounds up to one. Held to 2^29, q |b| and what is left are exact (the
            // remainder of floats is a float: exact too). Groups with a lane past that (or not finite, or b zero)
            // take the library's.
            llvm::VectorType* vd = llvm::FixedVectorType::get(b.getDoubleTy(), g.width);
            auto intrinsic = [&](llvm::Intrinsic::ID id, llvm::Value* x) {
                return b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, id, {vd}), {x});
            };
            auto d = [&](double k) { return llvm::ConstantFP::get(vd, k); };
            llvm::Value* xa = intrinsic(llvm::Intrinsic::fabs, b.CreateFPExt(A, vd));
            llvm::Value* xb = intrinsic(llvm::Intrinsic::fabs, b.CreateFPExt(B, vd));
            llvm::Value* q = intrinsic(llvm::Intrinsic::trunc, b.CreateFDiv(xa, xb));
            llvm::Value* ok = b.CreateAnd(b.CreateAnd(b.CreateFCmpOLT(xa, d(INFINITY)), b.CreateFCmpOLT(xb, d(INFINITY))),
                                          b.CreateAnd(b.CreateFCmpOGT(xb, d(0.0)), b.CreateFCmpOLE(q, d(0x1p29))));
            llvm::Value* left = b.CreateFSub(xa, b.CreateFMul(q, xb));
            llvm::Value* quick = b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::copysign, {g.vf}),
                                              {b.CreateFPTrunc(left, g.vf), A});
            r = OrHelper(quick, b.CreateNot(ok), [&]() { return LanesCall2(op, A, B); });
            break;
        }
        default:
            if (two) r = LanesCall2(op, A, B);
            else if (op >= SHOP_NEG && op <= SHOP_BNOT) r = LanesCall1(op, A);
            break;
        }
        return r;
    }
    // A channel (imm: red, green, blue, alpha) of a group's texels, as its byte and as a value of 0 .. 1. A channel
    // is taken out of them again in each block that reads it (a texel's four channels held from its sample to their
    // last reader would fill the registers).
    llvm::Value* ByteOf(llvm::Value* texels, int imm) {
        const int sh = imm == 3 ? 24 : 16 - 8 * imm;
        return b.CreateAnd(b.CreateLShr(texels, g.Splat(llvm::ConstantInt::get(i32, sh))), g.Splat(llvm::ConstantInt::get(i32, 255)));
    }
    // Each lane's value of a table of 256 at channel imm's byte of its texel. Sixteen lanes a group pick it from
    // the table's rows: a permute of each two rows of sixteen by the byte's low five bits, then a choice among the
    // eight by each of the next three (a gather of sixteen takes several times as long); eight lanes a group read
    // each lane's own, the byte taken out of the texel's word in a general register (the word taken out of the
    // vector once for all the texel's channels read in the block, where a byte taken out of a vector of bytes
    // would be an extraction a channel; the hardware gather is no faster).
    llvm::Value* TableAt(llvm::Value* values, llvm::Value* texels, int imm) {
        if (width != 16) {
            const int sh = imm == 3 ? 24 : 16 - 8 * imm;
            llvm::Value* out = llvm::UndefValue::get(g.vf);
            for (int k = 0; k < width; k++) {
                llvm::Value* word = b.CreateExtractElement(texels, (uint64_t)k);
                llvm::Value* byte = b.CreateAnd(b.CreateLShr(word, b.getInt32(sh)), b.getInt32(255));
                llvm::Value* at = b.CreateGEP(f32, values, b.CreateZExt(byte, g.i64));
                out = b.CreateInsertElement(out, b.CreateAlignedLoad(f32, at, llvm::MaybeAlign(4)), (uint64_t)k);
            }
            return out;
        }
        llvm::Value* byte = ByteOf(texels, imm);
        llvm::Function* pick = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx512_vpermi2var_ps_512);
        auto row = [&](int r) {
            llvm::Value* at = b.CreateConstGEP1_32(f32, values, (unsigned)(16 * r));
            return b.CreateAlignedLoad(g.vf, b.CreateBitCast(at, g.vf->getPointerTo()), llvm::MaybeAlign(4));
        };
        std::vector<llvm::Value*> level;
        for (int k = 0; k < 8; k++) level.push_back(b.CreateCall(pick, {row(2 * k), byte, row(2 * k + 1)}));
        for (int bit = 32; level.size() > 1; bit *= 2) {
            llvm::Value* zero = g.Splat(llvm::ConstantInt::get(i32, 0));
            llvm::Value* upper = b.CreateICmpNE(b.CreateAnd(byte, g.Splat(llvm::ConstantInt::get(i32, bit))), zero);
            std::vector<llvm::Value*> next;
            for (size_t k = 0; k < level.size(); k += 2) next.push_back(b.CreateSelect(upper, level[k + 1], level[k]));
            level = std::move(next);
        }
        return level[0];
    }
    // Eight lanes a group (sixteen where the tables are read by byte planes): samples of one row coordinate whose
    // columns all lie within a group's width of texels from the leftmost first column of them (a row's neighbours
    // left and right of a picture scaled up) have their tables read once for that many texels from that column on,
    // in the first lane's row and (where it differs) the last lane's, each sample's values then permuted out of
    // them (sixteen lanes: the texels' words read in one load, every channel taken from the planes at once, in
    // place of each sample's own planes). The first sample's table reads make the windows, where every lane's row
    // is one of the two, inside the texture with the texels, and its columns within them; a later sample of the
    // row takes them where its columns are within them too. Elsewhere each reads its own.
    struct RowTables {
        llvm::Value *base = nullptr, *ok = nullptr, *upper = nullptr; // the first column, whether read, lanes of the first row
        llvm::Value* oneRow = nullptr; // whether every lane's row is the first lane's
        std::map<std::pair<int, int>, std::array<llvm::Value*, 2>> values; // (table, channel): at each row's texels
    };
    std::map<std::pair<int, uint32_t>, RowTables> rowTables;
    bool RowTablesAt(size_t n) {
        const uint32_t S = same[nodes[of[n]].a];
        const JitNode& SN = nodes[S];
        if ((width != 8 && !(width == 16 && g.bytePermutes)) || SN.kind != JN_SAMPLE || (SN.flags & kJitLinear) ||
            memberOf[S] >= 0)
            return false;
        const int stage = SN.imm & 7;
        const int span = width; // the texels read a row: eight, or sixteen read from the tables' byte planes
        auto across = axes.find(std::array<uint32_t, 4>{same[SN.a], (uint32_t)stage, 0u, 0u});
        auto down = axes.find(std::array<uint32_t, 4>{same[SN.b], (uint32_t)stage, 0u, 1u});
        if (across == axes.end() || down == axes.end() || !across->second.index || !down->second.offset) return false;
        // The sample's table reads (table, channel), made here together.
        std::vector<uint32_t> reads;
        std::vector<std::pair<int, int>> keys;
        for (size_t m = n; m < count; m++)
            if (needed[m] && tableOf[m] >= 0 && same[nodes[of[m]].a] == S && !v[m]) {
                reads.push_back((uint32_t)m);
                const std::pair<int, int> key = {tableOf[m], (int)nodes[of[m]].imm};
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
            }
        const Tex& t = tex[stage];
        const std::pair<int, uint32_t> rowKey = {stage, same[SN.b]};
        auto known = rowTables.find(rowKey);
        if (known != rowTables.end())
            for (const auto& key : keys)
                if (!known->second.values.count(key)) return false;
        llvm::Value* offset = down->second.offset;
        llvm::Value *ok = nullptr, *base = nullptr, *upper = nullptr, *oneRow = nullptr, *rows[2] = {nullptr, nullptr};
        if (known == rowTables.end()) {
            // The windows begin at the leftmost first column of the row's samples whose columns are made by now.
            base = b.CreateExtractElement(across->second.index, (uint64_t)0);
            for (size_t m = 0; m < count; m++) {
                const JitNode& M = nodes[m];
                if (m == S || M.kind != JN_SAMPLE || same[m] != m || (M.imm & 7) != (uint32_t)stage || (M.flags & kJitLinear) ||
                    same[M.b] != same[SN.b] || memberOf[m] >= 0 || same[M.a] >= n || !Use(M.a))
                    continue;
                llvm::Value* its = b.CreateExtractElement(AxisOf(M, t, M.a, Use(M.a), t.widthF, t.width, false).index, (uint64_t)0);
                base = b.CreateSelect(b.CreateICmpSLT(its, base), its, base);
            }
            rows[0] = b.CreateExtractElement(offset, (uint64_t)0);
            rows[1] = b.CreateExtractElement(offset, (uint64_t)(width - 1));
            upper = b.CreateICmpEQ(offset, g.Splat(rows[0]));
            ok = b.CreateAnd(g.All(b.CreateAnd(b.CreateOr(upper, b.CreateICmpEQ(offset, g.Splat(rows[1]))), down->second.inside)),
                             b.CreateAnd(b.CreateICmpSGE(base, b.getInt32(0)), b.CreateICmpSLE(b.CreateAdd(base, b.getInt32(span)), t.width1)));
            oneRow = b.CreateICmpEQ(rows[0], rows[1]);
        } else {
            base = known->second.base;
            ok = known->second.ok;
            upper = known->second.upper;
            oneRow = known->second.oneRow;
        }
        llvm::Value* rel = b.CreateSub(across->second.index, g.Splat(base));
        ok = b.CreateAnd(ok, g.All(b.CreateICmpULT(rel, g.Splat(b.getInt32(span)))));
        llvm::BasicBlock* window = llvm::BasicBlock::Create(cx, "rowTables", fn);
        llvm::BasicBlock* own = llvm::BasicBlock::Create(cx, "ownTables", fn);
        llvm::BasicBlock* join = llvm::BasicBlock::Create(cx, "tablesRead", fn);
        b.CreateCondBr(ok, window, own, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(window);
        std::map<std::pair<int, int>, std::array<llvm::Value*, 2>> values;
        if (known == rowTables.end()) {
            auto read = [&](llvm::Value* row, int r) {
                // The eight (sixteen) texels from one place (inside the texture, so no sum of it overflows).
                llvm::Value* from = b.CreateGEP(i32, t.pixels, b.CreateSExt(b.CreateAdd(row, base), g.i64));
                if (span == 16) {
                    // Every channel of the sixteen texels read from each table's byte planes at once.
                    llvm::Value* texels = b.CreateAlignedLoad(g.vi, b.CreateBitCast(from, g.vi->getPointerTo()), llvm::MaybeAlign(4));
                    std::map<int, std::array<llvm::Value*, 4>> planes;
                    for (const auto& key : keys) {
                        if (!planes.count(key.first)) planes.emplace(key.first, PlanesAt(key.first, texels));
                        values[key][r] = ChannelOfPlanes(planes.at(key.first), key.second);
                    }
                    return;
                }
                llvm::Value* words[8];
                for (int k = 0; k < 8; k++)
                    words[k] = b.CreateAlignedLoad(i32, b.CreateConstGEP1_32(i32, from, (unsigned)k), llvm::MaybeAlign(4));
                for (const auto& key : keys) {
                    const int sh = key.second == 3 ? 24 : 16 - 8 * key.second;
                    llvm::Value* out = llvm::UndefValue::get(g.vf);
                    for (int k = 0; k < 8; k++) {
                        llvm::Value* byte = b.CreateAnd(b.CreateLShr(words[k], b.getInt32(sh)), b.getInt32(255));
                        llvm::Value* at = b.CreateGEP(f32, tables[key.first].values, b.CreateZExt(byte, g.i64));
                        out = b.CreateInsertElement(out, b.CreateAlignedLoad(f32, at, llvm::MaybeAlign(4)), (uint64_t)k);
                    }
                    values[key][r] = out;
                }
            };
            read(rows[0], 0);
            // The last lane's row read where it is another.
            llvm::BasicBlock* first = b.GetInsertBlock();
            llvm::BasicBlock* second = llvm::BasicBlock::Create(cx, "rowTablesBelow", fn);
            llvm::BasicBlock* both = llvm::BasicBlock::Create(cx, "rowTablesBoth", fn);
            b.CreateCondBr(oneRow, both, second);
            b.SetInsertPoint(second);
            std::map<std::pair<int, int>, std::array<llvm::Value*, 2>> above = values;
            read(rows[1], 1);
            llvm::BasicBlock* secondEnd = b.GetInsertBlock();
            b.CreateBr(both);
            b.SetInsertPoint(both);
            for (auto& [key, at] : values) {
                llvm::PHINode* phi = b.CreatePHI(g.vf, 2);
                phi->addIncoming(above[key][0], first);
                phi->addIncoming(at[1], secondEnd);
                at[1] = phi;
            }
        } else {
            values = known->second.values;
        }
        // Each read permuted out of its row's values: of the first row's alone where every lane's row is the
        // first lane's (the lanes' rows are one in most groups), else of the lane's row.
        llvm::Function* permute = llvm::Intrinsic::getDeclaration(
            &g.m, span == 16 ? llvm::Intrinsic::x86_avx512_permvar_sf_512 : llvm::Intrinsic::x86_avx2_permps);
        llvm::BasicBlock* single = llvm::BasicBlock::Create(cx, "rowTablesOne", fn);
        llvm::BasicBlock* two = llvm::BasicBlock::Create(cx, "rowTablesTwo", fn);
        llvm::BasicBlock* permuted = llvm::BasicBlock::Create(cx, "rowTablesPermuted", fn);
        b.CreateCondBr(oneRow, single, two, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        std::vector<llvm::Value*> inOne, inTwo, inWindow, inOwn;
        b.SetInsertPoint(single);
        for (uint32_t m : reads) inOne.push_back(b.CreateCall(permute, {values[{tableOf[m], (int)nodes[of[m]].imm}][0], rel}));
        b.CreateBr(permuted);
        b.SetInsertPoint(two);
        for (uint32_t m : reads) {
            const std::array<llvm::Value*, 2>& at = values[{tableOf[m], (int)nodes[of[m]].imm}];
            inTwo.push_back(b.CreateSelect(upper, b.CreateCall(permute, {at[0], rel}), b.CreateCall(permute, {at[1], rel})));
        }
        b.CreateBr(permuted);
        b.SetInsertPoint(permuted);
        for (size_t k = 0; k < reads.size(); k++) {
            llvm::PHINode* phi = b.CreatePHI(g.vf, 2);
            phi->addIncoming(inOne[k], single);
            phi->addIncoming(inTwo[k], two);
            inWindow.push_back(phi);
        }
        llvm::BasicBlock* windowEnd = b.GetInsertBlock();
        b.CreateBr(join);
        b.SetInsertPoint(own);
        // A deferred sample read here, for these reads alone (the windows' groups never read it).
        llvm::Value* texels = deferred[S] ? SampleTexels(S) : v[S];
        if (!texels) return false;
        std::map<int, std::array<llvm::Value*, 4>> planes;
        for (uint32_t m : reads) {
            const int table = tableOf[m], imm = nodes[of[m]].imm;
            if (span == 8) {
                inOwn.push_back(TableAt(tables[table].values, texels, imm));
                continue;
            }
            if (!planes.count(table)) planes.emplace(table, PlanesAt(table, texels));
            inOwn.push_back(ChannelOfPlanes(planes.at(table), imm));
        }
        llvm::BasicBlock* ownEnd = b.GetInsertBlock();
        b.CreateBr(join);
        b.SetInsertPoint(join);
        auto merge = [&](llvm::Value* a, llvm::Value* c) {
            llvm::PHINode* phi = b.CreatePHI(a->getType(), 2);
            phi->addIncoming(a, windowEnd);
            phi->addIncoming(c, ownEnd);
            return phi;
        };
        for (size_t k = 0; k < reads.size(); k++) v[reads[k]] = merge(inWindow[k], inOwn[k]);
        if (known == rowTables.end()) {
            RowTables& r = rowTables[rowKey];
            r.base = base;
            r.upper = upper;
            r.ok = merge(b.getTrue(), b.getFalse());
            r.oneRow = merge(oneRow, b.getFalse());
            for (const auto& key : keys)
                for (int k = 0; k < 2; k++) r.values[key][k] = merge(values[key][k], llvm::UndefValue::get(g.vf));
        }
        return true;
    }
    // Each lane's value of table T at channel imm of its texels, sixteen lanes a group with byte permutes: the
    // table's four planes read at every byte of the texels at once (each plane's halves of 128 bytes permuted by
    // the byte's low seven bits, the half chosen by its high bit), kept for the sample's other channels; then the
    // channel's byte of each plane put together into each lane's value.
    llvm::Value* TableBytesAt(int t, uint32_t sample, int imm) {
        auto found = planesAt.find({t, sample});
        if (found == planesAt.end()) found = planesAt.emplace(std::make_pair(t, sample), PlanesAt(t, v[sample])).first;
        return ChannelOfPlanes(found->second, imm);
    }
    // Table t's four planes at every byte of sixteen texels.
    std::array<llvm::Value*, 4> PlanesAt(int t, llvm::Value* texels) {
        llvm::VectorType* v8 = llvm::FixedVectorType::get(b.getInt8Ty(), 64);
        llvm::Function* pick = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx512_vpermi2var_qi_512);
        llvm::Value* bytes = b.CreateBitCast(texels, v8);
        llvm::Value* high = b.CreateICmpSLT(bytes, llvm::Constant::getNullValue(v8));
        std::array<llvm::Value*, 4> planes;
        for (int j = 0; j < 4; j++) {
            auto part = [&](int k) {
                llvm::Value* at = b.CreateConstGEP1_32(b.getInt8Ty(), tables[t].planes, (unsigned)(256 * j + 64 * k));
                return b.CreateAlignedLoad(v8, b.CreateBitCast(at, v8->getPointerTo()), llvm::MaybeAlign(1));
            };
            llvm::Value* low = b.CreateCall(pick, {part(0), bytes, part(1)});
            planes[j] = b.CreateSelect(high, b.CreateCall(pick, {part(2), bytes, part(3)}), low);
        }
        return planes;
    }
    // Channel imm's values out of the planes: each lane's four bytes put together.
    llvm::Value* ChannelOfPlanes(const std::array<llvm::Value*, 4>& P, int imm) {
        const int c = imm == 3 ? 3 : 2 - imm; // the channel's byte in a texel
        std::vector<int> low, high, both;
        for (int i = 0; i < 16; i++) {
            low.insert(low.end(), {4 * i + c, 64 + 4 * i + c, -1, -1});
            high.insert(high.end(), {-1, -1, 4 * i + c, 64 + 4 * i + c});
            both.insert(both.end(), {4 * i, 4 * i + 1, 64 + 4 * i + 2, 64 + 4 * i + 3});
        }
        llvm::Value* value = Shuffle(b, Shuffle(b, P[0], P[1], low), Shuffle(b, P[2], P[3], high), both);
        return b.CreateBitCast(value, g.vf);
    }
    llvm::Value* ValueOf(llvm::Value* byte) { return b.CreateFMul(b.CreateSIToFP(byte, g.vf), g.F(1.0f / 255.0f)); }
    llvm::Value* Channel(llvm::Value* texels, int imm) { return ValueOf(ByteOf(texels, imm)); }

    // ---- repeated nodes, shared values and tables of channel functions ----
    void FindSame() {
        same.assign(count, 0);
        {
            std::map<std::array<uint32_t, 8>, uint32_t> made;
            for (size_t n = 0; n < count; n++) {
                const JitNode& N = nodes[n];
                auto node = [&](uint32_t k) { return k < n ? same[k] : k; };
                const bool refs = N.kind != JN_INPUT && N.kind != JN_SHARED && N.kind != JN_AFFINE && N.kind != JN_ROWS;
                const bool gather = N.kind == JN_GATHER;
                const std::array<uint32_t, 8> key = {N.kind, N.op, N.imm, N.flags, refs ? node(N.a) : N.a,
                                                     refs && !gather ? node(N.b) : N.b, refs && !gather ? node(N.c) : N.c,
                                                     refs && !gather ? node(N.d) : N.d};
                same[n] = made.emplace(key, (uint32_t)n).first->second;
            }
        }
    }
    void ReadShared() {
        input.assign(count, nullptr), shared.assign(count, nullptr), shared2.assign(count, nullptr), shared3.assign(count, nullptr);
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            switch (N.kind) {
            case JN_INPUT: input[n] = b.CreateLoad(fp, b.CreateConstGEP1_32(fp, inputs, N.a)); break;
            case JN_SHARED: shared[n] = BlockValue(N.a); break;
            case JN_AFFINE:
                shared[n] = BlockValue(N.a);
                shared2[n] = BlockValue(N.b);
                break;
            case JN_ROWS:
                shared[n] = BlockValue(N.a);
                shared2[n] = BlockValue(N.b);
                shared3[n] = BlockValue(N.c);
                break;
            default: break;
            }
        }
    }
    // Functions of one channel of texels: of[n] is the channel node whose value alone (with shared values) node n's
    // value is a function of (-1: none). Such a function that calls the library and is read by other nodes (or is
    // an output) is read from a table of its values for the channel's 256 bytes (tables of the same operations of
    // the same shared values are one); the nodes only it reads are not worked out in the lanes at all.
    void PlanTables() {
        of.assign(count, -1), tableOf.assign(count, -1);
        costly.assign(count, false), escapes.assign(count, false), needed.assign(count, false);
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            if (N.kind == JN_CHANNEL) {
                of[n] = (int)n;
                continue;
            }
            if (N.kind != JN_OP) continue;
            int source = -1;
            bool ok = true;
            for (uint32_t k : OperandsOf(N)) {
                if (k >= n) ok = false;
                else if (nodes[k].kind == JN_SHARED) continue;
                else if (of[k] < 0 || (source >= 0 && of[k] != source)) ok = false;
                else source = of[k], costly[n] = costly[n] || costly[k];
            }
            if (!ok || source < 0) continue;
            of[n] = source;
            // The operations that cost more than reading a table.
            const bool library = N.op == SHOP_POW || N.op == SHOP_ATAN2 || N.op == SHOP_FMOD ||
                                 (N.op >= SHOP_EXP && N.op <= SHOP_ATAN);
            costly[n] = costly[n] || library;
        }
        for (size_t n = 0; n < count; n++)
            for (uint32_t k : OperandsOf(nodes[n]))
                if (k < count && !(nodes[n].kind == JN_OP && of[n] >= 0 && of[n] == of[k])) escapes[k] = true;
        for (size_t k = 0; k < outCount; k++)
            if (outputs[k].node < count) escapes[outputs[k].node] = true;
        for (size_t n = 0; n < count; n++) {
            if (nodes[n].kind != JN_OP || of[n] < 0 || !costly[n] || !escapes[n]) continue;
            std::vector<uint32_t> shared;
            const std::string key = KeyOf((uint32_t)n, &shared);
            int t = 0;
            while (t < (int)tables.size() && tables[t].key != key) t++;
            if (t == (int)tables.size()) {
                if (tables.size() == (size_t)kJitTables || shared.size() > (size_t)kJitTableHeader - 2) continue;
                tables.push_back(Table{key, shared, (uint32_t)n});
            }
            tableOf[n] = t;
        }
        for (size_t k = 0; k < outCount; k++)
            if (outputs[k].node < count) needed[outputs[k].node] = true;
        for (size_t n = count; n-- > 0;) {
            if (!needed[n]) continue;
            if (tableOf[n] >= 0) needed[of[n]] = true;
            else
                for (uint32_t k : OperandsOf(nodes[n]))
                    if (k < count) needed[k] = true;
        }
    }
    // The samples whose texels only tables of their channels read: every node working out lanes that reads such a
    // sample is a channel that only tables read (the nodes of a table's function are not worked out in the lanes).
    void FindThroughTables() {
        throughTables.assign(count, false);
        std::vector<bool> read(count, false); // read by a node worked out in the lanes, or an output
        for (size_t n = 0; n < count; n++)
            if (needed[n] && tableOf[n] < 0 && same[n] == n)
                for (uint32_t k : OperandsOf(nodes[n]))
                    if (k < count) read[same[k]] = true;
        for (size_t k = 0; k < outCount; k++)
            if (outputs[k].node < count) read[same[outputs[k].node]] = true;
        for (size_t n = 0; n < count; n++)
            if (nodes[n].kind == JN_SAMPLE && same[n] == n && needed[n]) throughTables[n] = true;
        for (size_t n = 0; n < count; n++) {
            if (!needed[n] || tableOf[n] >= 0 || same[n] != n) continue;
            const bool tablesOnly = nodes[n].kind == JN_CHANNEL && !read[n];
            for (uint32_t k : OperandsOf(nodes[n]))
                if (k < count && !tablesOnly) throughTables[same[k]] = false;
        }
        for (size_t k = 0; k < outCount; k++)
            if (outputs[k].node < count) throughTables[same[outputs[k].node]] = false;
    }
    // The filtered samples whose texels only channels read (no table, output or other node reads them, and no
    // window holds them), with the channels read.
    void FindChannelsOnly() {
        channelsOnly.assign(count, 0);
        if (widest != 16 || !g.bytePermutes) return;
        std::vector<bool> other(count, false);
        for (size_t n = 0; n < count; n++) {
            if (!needed[n]) continue;
            if (tableOf[n] >= 0) {
                other[same[nodes[of[n]].a]] = true;
                continue;
            }
            const bool channel = nodes[n].kind == JN_CHANNEL && nodes[n].imm <= 3;
            for (uint32_t k : OperandsOf(nodes[n])) {
                if (k >= count) continue;
                if (channel) channelsOnly[same[k]] |= (uint8_t)(1u << nodes[n].imm);
                else other[same[k]] = true;
            }
        }
        for (size_t k = 0; k < outCount; k++)
            if (outputs[k].node < count) other[same[outputs[k].node]] = true;
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            if (other[n] || N.kind != JN_SAMPLE || !(N.flags & kJitLinear) || same[n] != n || !needed[n] || throughTables[n])
                channelsOnly[n] = 0;
        }
    }
    // The texels of the samples whose channels were worked out beside them, where nothing read them, removed with
    // the steps that only they read (the filter that packs them).
    void DropUnreadTexels() {
        for (llvm::WeakVH& x : texelsBeside)
            if (auto* phi = llvm::dyn_cast_or_null<llvm::PHINode>(x); phi && phi->use_empty())
                llvm::RecursivelyDeleteTriviallyDeadInstructions(phi);
    }
    // The operations of node n as text, the channel as x, shared values as their place in the block; the shared
    // nodes it reads added to `shared`.
    std::string KeyOf(uint32_t n, std::vector<uint32_t>* shared) {
        const JitNode& N = nodes[n];
        if (N.kind == JN_CHANNEL) return std::string("x");
        if (N.kind == JN_SHARED) {
            bool have = false;
            for (uint32_t k : *shared) have = have || nodes[k].a == N.a;
            if (!have) shared->push_back(n);
            return "s" + std::to_string(N.a);
        }
        std::string t = "(" + std::to_string(N.op);
        for (uint32_t k : OperandsOf(N)) t += " " + KeyOf(k, shared);
        return t + ")";
    }
    // Each table: kept where its tag and shared values are those it was worked out with, else worked out again,
    // sixteen (eight) bytes a group, with the operations the lanes would do.
    bool FillTables() {
        g.SetWidth(widest);
        const bool calledLibrary = g.callsLibrary;
        for (size_t t = 0; t < tables.size(); t++) {
            Table& T = tables[t];
            llvm::Value* base = b.CreateConstGEP1_32(f32, tableStore, (unsigned)(t * kJitTableFloats));
            T.values = b.CreateConstGEP1_32(f32, base, kJitTableHeader);
            T.planes = b.CreateBitCast(b.CreateConstGEP1_32(f32, base, kJitTableHeader + 256), i8p);
            const uint64_t tag = ++g_tableSerial;
            llvm::Value* tagAt = b.CreateBitCast(base, g.i64->getPointerTo());
            llvm::Value* same = b.CreateICmpEQ(b.CreateAlignedLoad(g.i64, tagAt, llvm::MaybeAlign(4)), llvm::ConstantInt::get(g.i64, tag));
            llvm::Value* ip32 = b.CreateBitCast(base, i32->getPointerTo());
            std::vector<llvm::Value*> bits;
            for (size_t j = 0; j < T.shared.size(); j++) {
                bits.push_back(b.CreateBitCast(shared[T.shared[j]], i32));
                llvm::Value* was = b.CreateLoad(i32, b.CreateConstGEP1_32(i32, ip32, (unsigned)(2 + j)));
                same = b.CreateAnd(same, b.CreateICmpEQ(was, bits.back()));
            }
            llvm::BasicBlock* fill = llvm::BasicBlock::Create(cx, "fill", fn);
            llvm::BasicBlock* filled = llvm::BasicBlock::Create(cx, "filled", fn);
            llvm::BasicBlock* kept = llvm::BasicBlock::Create(cx, "kept", fn);
            llvm::BasicBlock* before = b.GetInsertBlock();
            b.CreateCondBr(same, kept, fill);
            b.SetInsertPoint(fill);
            llvm::PHINode* i = b.CreatePHI(i32, 2);
            i->addIncoming(b.getInt32(0), before);
            std::vector<llvm::Constant*> steps;
            for (int k = 0; k < widest; k++) steps.push_back(llvm::ConstantInt::get(i32, k));
            llvm::Value* x = ValueOf(b.CreateAdd(g.Splat(i), llvm::ConstantVector::get(steps)));
            std::vector<llvm::Value*> w(count, nullptr);
            std::vector<bool> read(count, false);
            read[T.root] = true;
            for (size_t n = T.root + 1; n-- > 0;)
                if (read[n] && nodes[n].kind == JN_OP)
                    for (uint32_t k : OperandsOf(nodes[n])) read[k] = true;
            for (size_t n = 0; n <= T.root; n++) {
                if (!read[n]) continue;
                const JitNode& N = nodes[n];
                if (N.kind == JN_SHARED) w[n] = g.Splat(shared[n]);
                else if (N.kind == JN_CHANNEL) w[n] = x;
                else {
                    llvm::Value* o[3] = {nullptr, nullptr, nullptr};
                    const std::vector<uint32_t> ks = OperandsOf(N);
                    for (size_t j = 0; j < 3; j++) o[j] = j < ks.size() ? w[ks[j]] : nullptr;
                    w[n] = OpOf(N.op, o[0], o[1], o[2]);
                    if (!w[n]) {
                        *why = "operation " + std::to_string(N.op);
                        return false;
                    }
                }
            }
            b.CreateAlignedStore(w[T.root], b.CreateBitCast(b.CreateGEP(f32, T.values, i), g.vf->getPointerTo()), llvm::MaybeAlign(4));
            if (g.bytePermutes) {
                // The values' j-th bytes into plane j.
                llvm::Value* bytes = b.CreateBitCast(w[T.root], llvm::FixedVectorType::get(b.getInt8Ty(), 4 * widest));
                for (int j = 0; j < 4; j++) {
                    std::vector<int> mask;
                    for (int k = 0; k < widest; k++) mask.push_back(4 * k + j);
                    llvm::Value* plane = Shuffle(b, bytes, bytes, mask);
                    llvm::Value* at = b.CreateGEP(b.getInt8Ty(), b.CreateConstGEP1_32(b.getInt8Ty(), T.planes, (unsigned)(256 * j)), i);
                    b.CreateAlignedStore(plane, b.CreateBitCast(at, plane->getType()->getPointerTo()), llvm::MaybeAlign(1));
                }
            }
            llvm::Value* next = b.CreateAdd(i, b.getInt32(widest));
            i->addIncoming(next, b.GetInsertBlock());
            b.CreateCondBr(b.CreateICmpSLT(next, b.getInt32(256)), fill, filled);
            b.SetInsertPoint(filled);
            b.CreateAlignedStore(llvm::ConstantInt::get(g.i64, tag), tagAt, llvm::MaybeAlign(4));
            for (size_t j = 0; j < bits.size(); j++) b.CreateStore(bits[j], b.CreateConstGEP1_32(i32, ip32, (unsigned)(2 + j)));
            b.CreateBr(kept);
            b.SetInsertPoint(kept);
        }
        g.callsLibrary = calledLibrary;
        return true;
    }

    // The last loop, eight lanes a group, from `from` to the batch's end. Where its filtered samples may step one
    // texel a lane (SteppingOf), it is made twice: without reading a sample ahead, taken where every such sample
    // steps over the batch (a blur read at texel centres: each group's taps are a load apiece, and the texels read
    // ahead only held in memory across the filter that does not run; or between texel centres, SteppingBetween:
    // four loads a tap, nothing to wait on), and with it, taken otherwise, the first loop's steppings taken again.
    bool LastLoops(llvm::Value* from) {
        llvm::BasicBlock* done = llvm::BasicBlock::Create(cx, "done", fn);
        llvm::BasicBlock* ahead = llvm::BasicBlock::Create(cx, "readAhead", fn);
        aheadAllowed = false, aheadSteps.clear(), aheadSeen = false, steppingsBefore.clear(), betweensBefore.clear();
        if (!LoopOf(8, from, lanes, done)) return false;
        aheadAllowed = true;
        auto* into = llvm::dyn_cast<llvm::BranchInst>(preheader->getTerminator());
        if (!aheadSeen || !into || into->isConditional() || into->getSuccessor(0) != groupLoop) {
            // No sample is read ahead: the one loop serves.
            ahead->eraseFromParent();
            return true;
        }
        b.SetInsertPoint(into);
        llvm::Value* all = b.getTrue();
        for (llvm::Value* ok : aheadSteps) all = ok && all != b.getFalse() ? b.CreateAnd(all, ok) : b.getFalse();
        llvm::BranchInst::Create(groupLoop, ahead, all, into);
        into->eraseFromParent();
        b.SetInsertPoint(ahead);
        steppingsAgain = true;
        const bool made = LoopOf(8, from, lanes, done);
        steppingsAgain = false;
        return made;
    }
    // ---- one width's loop over the batch ----
    // Each width's loop: from lane (column) `from` to `to`, then on to `after`.
    // Eight lanes two groups a round (WindowsInPairs): where some member has no window, the loop is not entered, and
    // `resume` is where the next loop takes up the batch: `from` then, else `to`.
    bool LoopOf(int lanesAGroup, llvm::Value* from, llvm::Value* to, llvm::BasicBlock* after, int atOnce = 1,
                llvm::Value** resume = nullptr) {
        groupsAtOnce = atOnce;
        BeginGroup(lanesAGroup, from, to, after);
        PlanWindows();
        if (atOnce == 1) {
            const size_t every = CutEvery();
            size_t made = 0;
            for (size_t n = 0; n < count; n++) {
                if (!EmitNode(n)) return false;
                if (every && v[n] && ++made % every == 0) CutHere();
            }
            return StoreOutputs() && EndGroup(to, after);
        }
        // Two groups a round, their code interleaved node by node: each step of one group has the other's beside it,
        // so that the processor has work to do while a long chain of steps of the one waits on its last step.
        GroupLanes second = NextGroup();
        auto inSecond = [&](auto emit) {
            SwapGroup(second);
            const bool made = emit();
            SwapGroup(second);
            return made;
        };
        llvm::BasicBlock* skipped = nullptr;
        if (windows.apart) {
            second.shift = windows.secondShift;
            skipped = preheader;
            llvm::Instruction* into = skipped->getTerminator();
            llvm::BranchInst::Create(after, groupLoop, windows.apart, into);
            into->eraseFromParent();
        }
        for (size_t n = 0; n < count; n++)
            if (!EmitNode(n) || !inSecond([&] { return EmitNode(n); })) return false;
        if (!StoreOutputs() || !inSecond([&] { return StoreOutputs(); }) || !EndGroup(to, after)) return false;
        if (resume) {
            llvm::PHINode* at = b.CreatePHI(i32, 3);
            for (llvm::BasicBlock* pred : llvm::predecessors(after)) at->addIncoming(pred == skipped ? from : to, pred);
            *resume = at;
        }
        return true;
    }
    // Eight lanes a group without 512-bit registers, a group alone a round: a list sampling many places apart (no
    // window: a ray's taps) has its code cut into blocks of kCutEvery nodes each, so that the scheduling of the
    // code (within a block) does not lift the reads of many later samples far ahead of their use, their texels
    // only waiting in memory meanwhile. 0: no cuts.
    static constexpr size_t kCutEvery = 40;
    static constexpr int kCutSamplesApart = 8;
    size_t CutEvery() const {
        if (width != 8 || g.permutes || pairs || groupsAtOnce != 1) return 0;
        int apart = 0;
        for (size_t n = 0; n < count; n++)
            apart += nodes[n].kind == JN_SAMPLE && same[n] == n && needed[n] && memberOf[n] < 0;
        return apart >= kCutSamplesApart ? kCutEvery : 0;
    }
    // A new block from here on, reached from the block before alone; its address taken so that the blocks are not
    // joined again before scheduling. The channels read in the block before are read on in it.
    void CutHere() {
        llvm::BasicBlock* before = b.GetInsertBlock();
        llvm::BasicBlock* next = llvm::BasicBlock::Create(cx, "cut", fn);
        llvm::BlockAddress::get(fn, next);
        b.CreateBr(next);
        b.SetInsertPoint(next);
        for (auto& in : channelIn)
            if (in.first == before) in.first = next;
    }
    // What a group has of its own: its place, its lanes and the values of its nodes.
    struct GroupLanes {
        llvm::Value *at = nullptr, *laneIndex = nullptr, *column = nullptr, *shift = nullptr;
        std::vector<llvm::Value*> v, readAt;
        std::vector<std::pair<llvm::BasicBlock*, llvm::Value*>> channelIn;
        std::map<std::array<uint32_t, 4>, Axis> axes;
        std::map<std::pair<int, uint32_t>, std::array<llvm::Value*, 4>> planesAt;
        std::map<std::pair<int, uint32_t>, RowTables> rowTables;
        std::vector<llvm::Value*> keptAt;
        std::vector<bool> recalled, deferred;
        int rooms = 0;
    };
    void SwapGroup(GroupLanes& o) {
        std::swap(groupAt, o.at), std::swap(laneIndex, o.laneIndex), std::swap(column, o.column);
        std::swap(windows.shift, o.shift);
        v.swap(o.v), readAt.swap(o.readAt), channelIn.swap(o.channelIn), axes.swap(o.axes), planesAt.swap(o.planesAt);
        rowTables.swap(o.rowTables), keptAt.swap(o.keptAt), recalled.swap(o.recalled), std::swap(rooms, o.rooms);
        deferred.swap(o.deferred);
    }
    // The group after the one begun (non-quads), with none of its nodes worked out yet.
    GroupLanes NextGroup() {
        GroupLanes r;
        r.at = b.CreateAdd(groupAt, b.getInt32(width));
        std::vector<llvm::Constant*> steps;
        for (int k = 0; k < width; k++) steps.push_back(llvm::ConstantInt::get(i32, k));
        r.laneIndex = b.CreateSIToFP(b.CreateAdd(g.Splat(r.at), llvm::ConstantVector::get(steps)), g.vf);
        r.v.assign(count, nullptr);
        r.readAt.assign(count, nullptr);
        r.channelIn.assign(count, {nullptr, nullptr});
        r.keptAt.assign(count, nullptr);
        r.recalled.assign(recalls.size(), false);
        r.deferred.assign(count, false);
        return r;
    }
    // Whether the list's groups are worked out two a round: a long list (a short one waits on memory more than on
    // its steps, and its code is made sooner alone), sixteen lanes a group outside quads, none of its samples read
    // from windows. One sample from a row every lane shares is read as it is (a window needs two), so a list of
    // values handed on from windows with its pixel's own texel (the large sharpen's weights) still takes two groups
    // a round: its long last chain of divisions and a pow waits on each step, and the other group's steps fill
    // those waits.
    static constexpr size_t kPairsFrom = 128;
    bool InPairs() const {
        if (widest != 16 || g.quads) return false;
        size_t worked = 0;
        for (size_t n = 0; n < count; n++) worked += same[n] == n && needed[n];
        if (worked < kPairsFrom) return false;
        size_t rowSamples = 0;
        for (size_t n = 0; n < count; n++)
            rowSamples += nodes[n].kind == JN_SAMPLE && same[n] == n && needed[n] && nodes[same[nodes[n].b]].kind == JN_SHARED;
        return rowSamples < 2;
    }
    // Whether, eight lanes a group without 512-bit registers, the groups are worked out two a round where the list
    // reads many samples from windows (a neighbourhood read in loops): each sample's channels are added into sums
    // whose chains of additions, a step a sample, wait on each step alone a group; two groups' chains run side by side.
    static constexpr size_t kWindowPairsFrom = 48;
    bool WindowsInPairs() const {
        if (widest != 8 || g.permutes || g.quads) return false;
        size_t members = 0;
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            members += N.kind == JN_SAMPLE && same[n] == n && needed[n] && !(N.flags & (kJitLinear | kJitSharedU)) &&
                       nodes[same[N.b]].kind == JN_SHARED;
        }
        return members >= kWindowPairsFrom;
    }
    // The group's loop begun: what every group shares made ready before it, the lanes of the group worked out.
    void BeginGroup(int lanesAGroup, llvm::Value* from, llvm::Value* to, llvm::BasicBlock* after) {
        width = lanesAGroup;
        g.SetWidth(width);
        half = width / 2;
        llvm::BasicBlock* start = llvm::BasicBlock::Create(cx, "start", fn);
        llvm::BasicBlock* loop = llvm::BasicBlock::Create(cx, "group", fn);
        b.CreateCondBr(b.CreateICmpSLT(from, to), start, after);
        b.SetInsertPoint(start);
        groupTo = to;
        SharedBeforeLoop();
        preheader = start;
        groupLoop = loop;
        b.CreateBr(loop);

        b.SetInsertPoint(loop);
        groupPhi = b.CreatePHI(i32, 2);
        groupPhi->addIncoming(from, start);
        groupAt = groupPhi;
        // The lanes of the group: `width` from `at`, or (quads) half as many columns from `at` of the upper row, then
        // the same columns of the lower row (lanes `lanes` further on in the batch).
        column = nullptr;
        std::vector<int> halves;
        for (int k = 0; k < width; k++) halves.push_back(k < half ? k : width + k);
        {
            std::vector<llvm::Constant*> steps;
            for (int k = 0; k < width; k++) steps.push_back(llvm::ConstantInt::get(i32, g.quads ? (k % half) : k));
            llvm::Value* base = b.CreateAdd(g.Splat(groupAt), llvm::ConstantVector::get(steps));
            if (g.quads) {
                column = b.CreateSIToFP(base, g.vf);
                llvm::Value* lower = Shuffle(b, g.Splat(llvm::ConstantInt::get(i32, 0)), g.Splat(lanes), halves);
                laneIndex = b.CreateSIToFP(b.CreateAdd(base, lower), g.vf);
            } else {
                laneIndex = b.CreateSIToFP(base, g.vf);
            }
        }
        upper.clear(), lower.clear(), both.clear();
        for (int k = 0; k < half; k++) upper.push_back(k), lower.push_back(half + k);
        for (int k = 0; k < width; k++) both.push_back(k);
        vHalf = llvm::FixedVectorType::get(f32, half);
        ForgetGroup();
    }
    // What every group shares, in every lane (before the loop: its branch is where work done once goes). The
    // groups read the shared values themselves where they use them (SharedAt); those here serve work done once.
    void SharedBeforeLoop() {
        pre.assign(count, nullptr);
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            switch (N.kind) {
            case JN_INPUT: pre[n] = input[n]; break;
            case JN_SHARED: pre[n] = g.Splat(shared[n]); break;
            case JN_ROWS: {
                // The upper row's value in the group's first half, the lower row's in its second.
                std::vector<int> rows;
                for (int k = 0; k < width; k++) rows.push_back(k < half ? k : width + k);
                pre[n] = Shuffle(b, g.Splat(shared[n]), g.Splat(shared2[n]), rows);
                break;
            }
            default: break;
            }
        }
        for (Tex& t : tex) {
            if (!t.pixels) continue;
            t.pitch = g.Splat(t.pitch1);
            t.width = g.Splat(t.width1);
            t.height = g.Splat(t.height1);
            t.widthF = g.Splat(b.CreateSIToFP(t.width1, f32));
            t.heightF = g.Splat(b.CreateSIToFP(t.height1, f32));
        }
    }
    // The values worked out for a group, and what was kept of the way to them, forgotten.
    void ForgetGroup() {
        v.assign(count, nullptr);
        madeEarly.assign(count, false);
        deferred.assign(count, false);
        fetched.clear();
        channelIn.assign(count, {nullptr, nullptr});
        axes.clear();
        planesAt.clear();
        rowTables.clear();
        readAt.assign(count, nullptr);
        keptAt.assign(count, nullptr);
        recalled.assign(recalls.size(), false);
    }

    // ---- values of a fraction alone, recalled from the group before ----
    // A picture drawn at a whole number of pixels a texel (a scaler's pass) has the same fractions of its places in
    // every group, and so the same weights of its texels wherever they are worked out from a fraction (x - floor x)
    // and shared values alone. Each such set of nodes (worth more than the test) is worked out only where the
    // fraction's lanes hold other bits than the ones it was last worked out for: the values other nodes read are
    // kept in memory and read from there by every group. Eight lanes a group without 512-bit registers; the pairs'
    // loop keeps the odd pixels' values apart from the even pixels'.
    struct Recall {
        uint32_t fraction = 0;
        std::vector<uint32_t> nodes; // worked out from the fraction and shared values alone, in order
        std::vector<uint32_t> kept;  // those read by other nodes or written out
        // Each set of lanes' room (the even and the odd pixels): the fraction's bits, whether they hold any yet,
        // and the kept values, made where first needed.
        llvm::Value *bits[2] = {}, *held[2] = {}, *values[2] = {};
    };
    std::vector<Recall> recalls;
    std::vector<int> recallOf; // each node's set (-1: none)
    bool recalling = false;    // a set's nodes are being worked out
    int rooms = 0;             // the group's rooms: 0, the odd pixels' in the pairs' loop 1
    std::vector<bool> recalled;         // the sets the group has made
    std::vector<llvm::Value*> keptAt;   // where the group reads each kept value
    // What a set's work is worth against its test and its kept values' stores: a transcendental function's steps,
    // a quotient's or a root's, or a plain step.
    static constexpr int kRecallWork = 24;
    static int WorkOf(uint8_t op) {
        if (op == SHOP_POW || op == SHOP_ATAN2 || op == SHOP_FMOD || (op >= SHOP_EXP && op <= SHOP_ATAN)) return 16;
        if (op == SHOP_DIV || op == SHOP_MODF || op == SHOP_SQRT || op == SHOP_RSQRT) return 4;
        return 1;
    }
    // Whether node k is an interpolated place: an interpolated value, or its sum, difference or product with
    // shared values (a place in texels).
    bool PlaceOf(uint32_t k, int depth = 0) const {
        const JitNode& K = nodes[same[k]];
        if (K.kind == JN_AFFINE || K.kind == JN_ROWS) return true;
        if (K.kind != JN_OP || depth == 4 ||
            (K.op != SHOP_ADD && K.op != SHOP_SUB && K.op != SHOP_MUL && K.op != SHOP_MAD && K.op != SHOP_NEG))
            return false;
        bool place = false;
        for (uint32_t o : OperandsOf(K)) {
            if (o >= same[k]) return false;
            if (nodes[same[o]].kind == JN_SHARED) continue;
            if (!PlaceOf(o, depth + 1)) return false;
            place = true;
        }
        return place;
    }
    // The fractions of interpolated places (frac x, or x - floor x) and the nodes worked out from each alone (a node
    // of two fractions is of neither).
    void FindRecalls() {
        recallOf.assign(count, -1);
        recalls.clear();
        if (widest != 8 || g.permutes) return;
        std::vector<bool> in(count);
        for (size_t f = 0; f < count; f++) {
            const JitNode& F = nodes[f];
            if (F.kind != JN_OP || same[f] != f || !needed[f] || recallOf[f] >= 0) continue;
            auto lessFloor = [&] {
                const JitNode& L = nodes[same[F.b]];
                return F.op == SHOP_SUB && L.kind == JN_OP && L.op == SHOP_FLOOR && same[L.a] == same[F.a];
            };
            if ((F.op != SHOP_FRACT && !lessFloor()) || !PlaceOf(F.a)) continue;
            Recall r;
            r.fraction = (uint32_t)f;
            std::fill(in.begin(), in.end(), false);
            in[f] = true;
            int work = 0;
            for (size_t n = f + 1; n < count; n++) {
                const JitNode& N = nodes[n];
                if (N.kind != JN_OP || same[n] != n || !needed[n] || tableOf[n] >= 0 || recallOf[n] >= 0) continue;
                bool reads = false, only = true;
                for (uint32_t k : OperandsOf(N)) {
                    k = k < n ? same[k] : k;
                    if (k >= n) only = false;
                    else if (in[k]) reads = true;
                    else if (nodes[k].kind != JN_SHARED) only = false;
                }
                if (!reads || !only) continue;
                in[n] = true;
                r.nodes.push_back((uint32_t)n);
                work += WorkOf(N.op);
            }
            in[f] = false;
            std::vector<bool> read(count);
            for (size_t n = 0; n < count; n++) {
                if (in[n] || !needed[n] || same[n] != n || tableOf[n] >= 0) continue;
                for (uint32_t k : OperandsOf(nodes[n]))
                    if (k < count) read[same[k]] = true;
            }
            for (size_t k = 0; k < outCount; k++)
                if (outputs[k].node < count) read[same[outputs[k].node]] = true;
            for (uint32_t n : r.nodes)
                if (read[n]) r.kept.push_back(n);
            if (r.kept.empty() || work < kRecallWork || work < 4 * (int)r.kept.size()) continue;
            for (uint32_t n : r.nodes) recallOf[n] = (int)recalls.size();
            recalls.push_back(std::move(r));
        }
        for (size_t n = 0; n < count; n++)
            if (same[n] != n) recallOf[n] = recallOf[same[n]];
    }
    // Set r's nodes for the group: worked out where its fraction's lanes hold other bits than those kept (their
    // kept values and the bits stored), then read from the room.
    bool Recalled(int r) {
        if (recalled[r]) return true;
        recalled[r] = true;
        Recall& R = recalls[r];
        const int own = rooms;
        if (!R.bits[own]) {
            llvm::Instruction* at = &*fn->getEntryBlock().getFirstInsertionPt();
            R.bits[own] = new llvm::AllocaInst(g.vi, 0, nullptr, llvm::Align(32), "fractionBits", at);
            R.held[own] = new llvm::AllocaInst(i32, 0, nullptr, llvm::Align(4), "fractionHeld", at);
            R.values[own] = new llvm::AllocaInst(g.vf, 0, b.getInt32((int)R.kept.size()), llvm::Align(32), "kept", at);
        }
        // Nothing held as the loop begins (each loop's preheader, the odd pixels' room too).
        {
            llvm::IRBuilderBase::InsertPoint here = b.saveIP();
            b.SetInsertPoint(preheader->getTerminator());
            b.CreateStore(b.getInt32(0), R.held[own]);
            b.restoreIP(here);
        }
        llvm::Value* bits = b.CreateBitCast(Use(R.fraction), g.vi);
        llvm::Value* alike = g.All(b.CreateICmpEQ(bits, b.CreateAlignedLoad(g.vi, R.bits[own], llvm::Align(32))));
        llvm::Value* hit = b.CreateAnd(alike, b.CreateICmpNE(b.CreateLoad(i32, R.held[own]), b.getInt32(0)));
        llvm::BasicBlock* work = llvm::BasicBlock::Create(cx, "recallWork", fn);
        llvm::BasicBlock* join = llvm::BasicBlock::Create(cx, "recalled", fn);
        b.CreateCondBr(hit, join, work);
        b.SetInsertPoint(work);
        recalling = true;
        for (uint32_t n : R.nodes) {
            // The shared values it reads, some of them listed after the set's first node.
            for (uint32_t k : OperandsOf(nodes[n]))
                if (nodes[same[k]].kind == JN_SHARED && !v[same[k]]) EmitNode(same[k]);
            if (!EmitNode(n)) return false;
        }
        recalling = false;
        auto slot = [&](size_t j) { return b.CreateConstGEP1_32(g.vf, R.values[own], (unsigned)j); };
        for (size_t j = 0; j < R.kept.size(); j++) b.CreateAlignedStore(Use(R.kept[j]), slot(j), llvm::Align(32));
        b.CreateAlignedStore(bits, R.bits[own], llvm::Align(32));
        b.CreateStore(b.getInt32(1), R.held[own]);
        b.CreateBr(join);
        b.SetInsertPoint(join);
        for (uint32_t n : R.nodes) v[n] = nullptr;
        for (size_t j = 0; j < R.kept.size(); j++) {
            const uint32_t n = R.kept[j];
            keptAt[n] = slot(j);
            v[n] = Use(n);
        }
        return true;
    }

    // ---- pixels two a texel across ----
    // A picture drawn at two pixels a texel across (a scaler's pass): a node worked out from the floors of
    // interpolated places (the texel a pixel lies in) and shared values alone has the same value in both pixels of
    // a texel; so has, without 512-bit registers, an unfiltered sample at such places, its texel the same where its
    // column and row are (a colour bleed's taps along the row). Such a list is run sixteen lanes a group over 32
    // pixels at a time (eight over 16 without 512-bit registers): first the even pixels, every node
    // worked out; then, where each pair's floors are the same bit for bit, the odd pixels, only the nodes that depend
    // on more than the floors worked out again (the others keep the even pixels' values); the outputs laid back in
    // the pixels' order. The first group whose pairs differ (a picture drawn at another scale, or with sixteen lanes a
    // span that begins in a texel's second pixel) hands the rest of the batch to the ordinary loop.
    std::vector<bool> texelOnly; // nodes of the floors and shared values alone
    // The floors of interpolated places (or such a place less its fraction), and unfiltered samples at such places.
    std::vector<uint32_t> floors;
    bool pairs = false;           // the pairs' loop is being made (lane k is pixel 2k or 2k + 1 of the group)
    static constexpr size_t kPairsWork = 12; // the fewest nodes of the floors alone worth the pairs' loop
    // Marks the nodes of the floors alone; false where the list has too few of them, or reads lanes from buffers,
    // quads or rows.
    bool FindTexelOnly() {
        texelOnly.assign(count, false);
        floors.clear();
        if (g.quads) return false;
        size_t work = 0, samples = 0;
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            if (same[n] != n) {
                texelOnly[n] = texelOnly[same[n]];
                continue;
            }
            if (N.kind == JN_INPUT || N.kind == JN_ROWS || N.kind == JN_DERIV) return false;
            if (N.kind == JN_SHARED || N.kind == JN_AFFINE) {
                texelOnly[n] = N.kind == JN_SHARED;
                continue;
            }
            if (N.kind == JN_OP && PlaceOf(N.a) &&
                (N.op == SHOP_FLOOR || (N.op == SHOP_SUB && FractionOf(N.b) == same[N.a]))) {
                texelOnly[n] = true;
                floors.push_back((uint32_t)n);
                continue;
            }
            if (SampledFloor(n)) {
                texelOnly[n] = true;
                floors.push_back((uint32_t)n);
                samples++;
                continue;
            }
            uint32_t operands[4];
            const int reads = JitOperands(N, operands);
            bool only = true;
            for (int k = 0; k < reads; k++) only = only && operands[k] < n && texelOnly[same[operands[k]]];
            texelOnly[n] = only;
            work += only && needed[n];
        }
        // So many samples are a neighbourhood's, read by windows or rows, not pairs.
        if (samples > kPairsSamples) return false;
        return !floors.empty() && work >= kPairsWork;
    }
    // Whether node n is an unfiltered sample at interpolated places (eight lanes a group): the texel its column and row
    // pick, the same in both pixels of a pair where those are (the other coordinate shared or of the floors alone).
    static constexpr size_t kPairsSamples = 12;
    bool SampledFloor(size_t n) const {
        const JitNode& N = nodes[n];
        if (N.kind != JN_SAMPLE || widest != 8 || g.permutes || (N.flags & kJitLinear)) return false;
        bool place = false;
        for (uint32_t o : {N.a, N.b}) {
            if (o >= n) return false;
            if (texelOnly[same[o]]) continue;
            if (!PlaceOf(o)) return false;
            place = true;
        }
        return place;
    }
    // The column (row) index of a pixel's unfiltered sample of t at place x, as AxisOf works it out.
    llvm::Value* IndexAt(llvm::Value* x, llvm::Value* sizeF) {
        llvm::Value* c = g.MaxPs(g.MinPs(b.CreateFMul(x, sizeF), g.F(1e9f)), g.F(-1e9f));
        return b.CreateFPToSI(g.Intrinsic1(llvm::Intrinsic::floor, c), g.vi);
    }
    // The value whose fraction node k is (frac x, or x - floor x), or ~0u.
    uint32_t FractionOf(uint32_t k) const {
        const JitNode& F = nodes[same[k]];
        if (F.kind != JN_OP) return ~0u;
        if (F.op == SHOP_FRACT) return same[F.a];
        const JitNode& L = nodes[same[F.b]];
        return F.op == SHOP_SUB && L.kind == JN_OP && L.op == SHOP_FLOOR && same[L.a] == same[F.a] ? same[F.a] : ~0u;
    }
    // Floor n of the pairs' loop at pixels `pixels`, worked out as the list works it out: floor x, or x less its
    // fraction (the same bits as floor x wherever x is finite, but taken as the list rounds it all the same).
    llvm::Value* FloorAt(uint32_t n, llvm::Value* pixels) {
        const JitNode& N = nodes[n];
        llvm::Value* x = PlaceAt(N.a, pixels);
        if (N.op == SHOP_FLOOR) return OpOf(SHOP_FLOOR, x, nullptr, nullptr, !NeverAbove0(N.a));
        const JitNode& F = nodes[same[N.b]];
        llvm::Value* f = F.op == SHOP_FRACT ? OpOf(SHOP_FRACT, x, nullptr, nullptr, !NeverAbove0(F.a))
                                            : OpOf(SHOP_SUB, x, OpOf(SHOP_FLOOR, x, nullptr, nullptr, !NeverAbove0(F.a)), nullptr);
        return OpOf(SHOP_SUB, x, f, nullptr);
    }
    // Interpolated place k (PlaceOf) at pixels `pixels`, worked out as the list works it out.
    llvm::Value* PlaceAt(uint32_t k, llvm::Value* pixels) {
        k = same[k];
        const JitNode& K = nodes[k];
        if (K.kind == JN_SHARED) return SharedAt(K.a);
        if (K.kind == JN_AFFINE) return b.CreateFAdd(SharedAt(K.a), b.CreateFMul(SharedAt(K.b), pixels));
        const bool two = K.op != SHOP_NEG, three = K.op == SHOP_MAD;
        return OpOf(K.op, PlaceAt(K.a, pixels), two ? PlaceAt(K.b, pixels) : nullptr, three ? PlaceAt(K.c, pixels) : nullptr,
                    !NeverAbove0(K.a));
    }
    // The pairs' loop from lane `from` while two groups' pixels are left before `to` and their pairs' floors are the
    // same: the lane it stopped at, where the ordinary loop goes on (null where the code cannot be made). `shifted`:
    // where the pixels from `from` on do not pair but those from the next one on do (a scaler's taps half a texel
    // back: pixels 2k + 1 and 2k + 2 share a texel), the loop starts a pixel before `from`, its first group's
    // first pixel worked out but not stored.
    llvm::Value* LoopOfPairs(llvm::Value* from, llvm::Value* to, bool shifted = false) {
        width = widest;
        g.SetWidth(width);
        half = width / 2;
        llvm::BasicBlock* entry = b.GetInsertBlock();
        llvm::BasicBlock* start = llvm::BasicBlock::Create(cx, "pairsStart", fn);
        llvm::BasicBlock* loop = llvm::BasicBlock::Create(cx, "pairs", fn);
        llvm::BasicBlock* alike = llvm::BasicBlock::Create(cx, "pairsAlike", fn);
        llvm::BasicBlock* done = llvm::BasicBlock::Create(cx, "pairsDone", fn);
        auto room = [&](llvm::Value* at) { return b.CreateICmpSLE(b.CreateAdd(at, b.getInt32(2 * width)), to); };
        b.CreateCondBr(room(from), start, done);
        b.SetInsertPoint(start);
        SharedBeforeLoop();
        // The even and odd pixels of the group from lane `at0`; whether each floor, worked out as the list works it
        // out, is the same bit for bit in both.
        auto pixels = [&](llvm::Value* at0, int odd) {
            std::vector<llvm::Constant*> steps;
            for (int k = 0; k < width; k++) steps.push_back(b.getInt32(2 * k + odd));
            return b.CreateSIToFP(b.CreateAdd(g.Splat(at0), llvm::ConstantVector::get(steps)), g.vf);
        };
        auto alikeIn = [&](llvm::Value* const lanesOf[2]) {
            llvm::Value* alike = b.getTrue();
            for (uint32_t n : floors) {
                const JitNode& N = nodes[n];
                llvm::Value* at[2];
                if (N.kind == JN_SAMPLE) {
                    // A sample's column and row, each where it is an interpolated place.
                    const Tex& t = tex[N.imm & 7];
                    for (int axis = 0; axis < 2; axis++) {
                        const uint32_t o = axis ? N.b : N.a;
                        if (texelOnly[same[o]]) continue;
                        for (int p = 0; p < 2; p++) at[p] = IndexAt(PlaceAt(o, lanesOf[p]), axis ? t.heightF : t.widthF);
                        alike = b.CreateAnd(alike, g.All(b.CreateICmpEQ(at[0], at[1])));
                    }
                    continue;
                }
                for (int p = 0; p < 2; p++) at[p] = b.CreateBitCast(FloorAt(n, lanesOf[p]), g.vi);
                alike = b.CreateAnd(alike, g.All(b.CreateICmpEQ(at[0], at[1])));
            }
            return alike;
        };
        llvm::Value* begin = from;
        if (shifted) {
            llvm::Value* const fromLanes[2] = {pixels(from, 0), pixels(from, 1)};
            begin = b.CreateSelect(alikeIn(fromLanes), from, b.CreateSub(from, b.getInt32(1)));
        }
        preheader = b.GetInsertBlock();
        groupLoop = loop;
        b.CreateBr(loop);
        b.SetInsertPoint(loop);
        llvm::PHINode* at = b.CreatePHI(i32, 2);
        at->addIncoming(begin, preheader);
        groupAt = at;
        column = nullptr;
        llvm::Value* lanesOf[2] = {pixels(groupAt, 0), pixels(groupAt, 1)};
        llvm::Value* pairsAlike = alikeIn(lanesOf);
        // Stopped where the first group, a pixel before `from`, does not pair either: the ordinary loop starts at `from`.
        llvm::Value* stoppedAt = shifted ? b.CreateSelect(b.CreateICmpSLT(groupAt, from), from, groupAt) : groupAt;
        llvm::BasicBlock* compared = b.GetInsertBlock();
        b.CreateCondBr(pairsAlike, alike, done, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(alike);
        windows = Windows();
        memberOf.assign(count, -1);
        pairs = true;
        std::vector<llvm::Value*> out[2];
        // The even pixels' nodes, then the odd pixels' (those of the floors alone taken from the even pixels); with
        // sixteen registers (no 512-bit ones) made node by node instead, the odd pixels' beside the even pixels', so
        // that the values of the floors alone both read are read while they are still held.
        ForgetGroup();
        laneIndex = lanesOf[0];
        GroupLanes odd;
        odd.at = groupAt, odd.laneIndex = lanesOf[1];
        odd.v.assign(count, nullptr), odd.readAt.assign(count, nullptr), odd.channelIn.assign(count, {nullptr, nullptr});
        odd.keptAt.assign(count, nullptr), odd.recalled.assign(recalls.size(), false), odd.rooms = 1;
        odd.deferred.assign(count, false);
        auto oddNode = [&](size_t n) {
            SwapGroup(odd);
            if (texelOnly[n]) v[n] = odd.v[n];
            const bool made = texelOnly[n] || EmitNode(n);
            SwapGroup(odd);
            return made;
        };
        const bool together = !g.permutes;
        for (size_t n = 0; n < count; n++)
            if (!EmitNode(n) || (together && !oddNode(n))) return nullptr;
        for (size_t n = 0; n < count && !together; n++)
            if (!oddNode(n)) return nullptr;
        for (int p = 0; p < 2; p++) {
            if (p) SwapGroup(odd);
            for (size_t k = 0; k < outCount; k++) {
                const uint32_t n = outputs[k].node;
                if (n >= count || nodes[n].kind == JN_SAMPLE) {
                    *why = "an output of no value";
                    return nullptr;
                }
                out[p].push_back(Use(n));
            }
            if (p) SwapGroup(odd);
        }
        pairs = false;
        // Lanes k of the even pixels' and the odd pixels' outputs are pixels 2k and 2k + 1.
        std::vector<int> low, high;
        for (int k = 0; k < half; k++) low.insert(low.end(), {k, width + k}), high.insert(high.end(), {half + k, width + half + k});
        // A shifted loop's first group stores all but its first pixel (before `from`); the last group, where fewer
        // than its pixels are left before `to`, only those (the pixels after them worked out from places past the
        // batch, as the ordinary loop's last group works out its lanes past the span, but not stored).
        std::vector<llvm::Value*> lowOut, highOut;
        for (size_t k = 0; k < outCount; k++) {
            lowOut.push_back(Shuffle(b, out[0][k], out[1][k], low));
            highOut.push_back(Shuffle(b, out[0][k], out[1][k], high));
        }
        llvm::Value* next = b.CreateAdd(groupAt, b.getInt32(2 * width));
        auto storeAll = [&](llvm::Value* lowMask, llvm::Value* highMask) {
            for (size_t k = 0; k < outCount; k++) {
                llvm::Value* at = b.CreateGEP(f32, outPtr[k], groupAt);
                llvm::Value* halves[2] = {b.CreateBitCast(at, g.vf->getPointerTo()),
                                          b.CreateBitCast(b.CreateConstGEP1_32(f32, at, (unsigned)width), g.vf->getPointerTo())};
                llvm::Value* masks[2] = {lowMask, highMask};
                llvm::Value* values[2] = {lowOut[k], highOut[k]};
                for (int h = 0; h < 2; h++) {
                    if (masks[h])
                        b.CreateMaskedStore(values[h], halves[h], llvm::Align(4), masks[h]);
                    else
                        b.CreateAlignedStore(values[h], halves[h], llvm::MaybeAlign(4));
                }
            }
        };
        llvm::BasicBlock* whole = llvm::BasicBlock::Create(cx, "pairsWhole", fn);
        llvm::BasicBlock* partial = llvm::BasicBlock::Create(cx, "pairsPartial", fn);
        llvm::BasicBlock* stored = llvm::BasicBlock::Create(cx, "pairsStored", fn);
        llvm::Value* inside = room(groupAt);
        if (shifted) inside = b.CreateAnd(inside, b.CreateICmpSGE(groupAt, from));
        b.CreateCondBr(inside, whole, partial, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(whole);
        storeAll(nullptr, nullptr);
        b.CreateBr(stored);
        b.SetInsertPoint(partial);
        {
            // The pixels from `from` up to `to` alone.
            std::vector<llvm::Constant*> steps;
            for (int k = 0; k < width; k++) steps.push_back(b.getInt32(k));
            llvm::Value* lane = b.CreateAdd(g.Splat(groupAt), llvm::ConstantVector::get(steps));
            auto within = [&](llvm::Value* l) {
                return b.CreateAnd(b.CreateICmpSGE(l, g.Splat(from)), b.CreateICmpSLT(l, g.Splat(to)));
            };
            storeAll(within(lane), within(b.CreateAdd(lane, g.Splat(b.getInt32(width)))));
        }
        b.CreateBr(stored);
        b.SetInsertPoint(stored);
        llvm::BasicBlock* end = b.GetInsertBlock();
        at->addIncoming(next, end);
        b.CreateCondBr(b.CreateICmpSLT(next, to), loop, done);
        b.SetInsertPoint(done);
        llvm::PHINode* stopped = b.CreatePHI(i32, 3);
        stopped->addIncoming(from, entry);
        stopped->addIncoming(stoppedAt, compared);
        stopped->addIncoming(next, end);
        return b.CreateSelect(b.CreateICmpSLT(stopped, to), stopped, to);
    }

    llvm::Value* LoadLanes(llvm::Value* ptr) {
        if (!g.quads) return b.CreateAlignedLoad(g.vf, b.CreateBitCast(b.CreateGEP(f32, ptr, groupAt), g.vf->getPointerTo()), llvm::MaybeAlign(4));
        llvm::Value* top = b.CreateAlignedLoad(vHalf, b.CreateBitCast(b.CreateGEP(f32, ptr, groupAt), vHalf->getPointerTo()), llvm::MaybeAlign(4));
        llvm::Value* bottom =
            b.CreateAlignedLoad(vHalf, b.CreateBitCast(b.CreateGEP(f32, ptr, b.CreateAdd(groupAt, lanes)), vHalf->getPointerTo()), llvm::MaybeAlign(4));
        return Shuffle(b, top, bottom, both);
    }
    void StoreLanes(llvm::Value* v, llvm::Value* ptr) {
        if (!g.quads) {
            b.CreateAlignedStore(v, b.CreateBitCast(b.CreateGEP(f32, ptr, groupAt), g.vf->getPointerTo()), llvm::MaybeAlign(4));
            return;
        }
        b.CreateAlignedStore(Shuffle(b, v, v, upper), b.CreateBitCast(b.CreateGEP(f32, ptr, groupAt), vHalf->getPointerTo()), llvm::MaybeAlign(4));
        b.CreateAlignedStore(Shuffle(b, v, v, lower),
                             b.CreateBitCast(b.CreateGEP(f32, ptr, b.CreateAdd(groupAt, lanes)), vHalf->getPointerTo()), llvm::MaybeAlign(4));
    }
    // Block value k in every lane, read where it is used (as the constants are: Gen::F).
    llvm::Value* SharedAt(uint32_t k) { return g.Splat(BlockValue(k)); }
    llvm::Value* Use(uint32_t k) {
        k = same[k];
        if (keptAt[k]) return b.CreateAlignedLoad(g.vf, keptAt[k], llvm::Align(32));
        if (nodes[k].kind == JN_SHARED && v[k]) return SharedAt(nodes[k].a);
        if (nodes[k].kind != JN_CHANNEL || !v[k]) return v[k];
        std::pair<llvm::BasicBlock*, llvm::Value*>& in = channelIn[k];
        if (in.first != b.GetInsertBlock()) in = {b.GetInsertBlock(), ChannelOf(nodes[k].a, nodes[k].imm)};
        return in.second;
    }
    llvm::Value* Operand(uint32_t k, size_t n) { return k < n ? Use(k) : nullptr; }
    // Node n's value in the group, by its kind; false (with the reason) where the code cannot be made.
    bool EmitNode(size_t n) {
        const JitNode& N = nodes[n];
        if (!needed[n]) return true;
        if (tableOf[n] >= 0) {
            const JitNode& C = nodes[of[n]];
            if (v[n] || RowTablesAt(n)) return true;
            const uint32_t S = same[C.a];
            if (deferred[S]) {
                // The sample read here after all, for this and the later reads.
                deferred[S] = false;
                if (!(v[S] = SampleTexels(S))) return false;
            }
            if (width == 16 && g.bytePermutes) {
                v[n] = TableBytesAt(tableOf[n], S, C.imm);
                return true;
            }
            v[n] = TableAt(tables[tableOf[n]].values, v[S], C.imm);
            return true;
        }
        if (recallOf[n] >= 0 && !recalling) return Recalled(recallOf[n]);
        if (same[n] != n) {
            v[n] = v[same[n]];
            return true;
        }
        switch (N.kind) {
        case JN_INPUT: v[n] = LoadLanes(pre[n]); break;
        case JN_SHARED: v[n] = pre[n]; break;
        case JN_AFFINE: v[n] = b.CreateFAdd(SharedAt(N.a), b.CreateFMul(SharedAt(N.b), laneIndex)); break;
        case JN_ROWS:
            if (!g.quads) {
                *why = "rows outside quads";
                return false;
            }
            v[n] = b.CreateFAdd(pre[n], b.CreateFMul(SharedAt(N.c), column));
            break;
        case JN_OP:
            if (!EmitOperation(n)) return false;
            break;
        case JN_SAMPLE:
            if (DeferSample(n)) return true;
            if (!EmitSample(n)) return false;
            break;
        case JN_CHANNEL:
            if (deferred[same[N.a]]) return true; // only tables read it, at the sample's texels
            if (!EmitChannel(n)) return false;
            break;
        case JN_GATHER:
            if (!EmitGather(n)) return false;
            break;
        case JN_DERIV:
            if (!EmitDerivative(n)) return false;
            break;
        case JN_PACK:
            if (!EmitPack(n)) return false;
            break;
        default: *why = "node kind " + std::to_string(N.kind); return false;
        }
        if (v[n]->getType() != g.vf && N.kind != JN_SAMPLE) {
            *why = "a node of the wrong type";
            return false;
        }
        return true;
    }
    // The group's outputs stored.
    bool StoreOutputs() {
        for (size_t k = 0; k < outCount; k++) {
            const uint32_t n = outputs[k].node;
            if (n >= count || nodes[n].kind == JN_SAMPLE) {
                *why = "an output of no value";
                return false;
            }
            StoreLanes(Use(n), outPtr[k]);
        }
        return true;
    }
    // The loop on to the next group (round) or out of it.
    bool EndGroup(llvm::Value* to, llvm::BasicBlock* after) {
        llvm::Value* next = b.CreateAdd(groupPhi, llvm::ConstantInt::get(i32, (g.quads ? half : width) * groupsAtOnce));
        groupPhi->addIncoming(next, b.GetInsertBlock());
        b.CreateCondBr(b.CreateICmpSLT(next, to), groupLoop, after);
        b.SetInsertPoint(after);
        return true;
    }

    // ---- the emitters, one a kind of node ----
    bool EmitOperation(size_t n) {
        const JitNode& N = nodes[n];
        if (madeEarly[n]) {
            madeEarly[n] = false;
            return true;
        }
        if (EmitMathTogether(n)) return true;
        llvm::Value* A = Operand(N.a, n);
        llvm::Value* B = nullptr;
        llvm::Value* C = nullptr;
        const uint8_t op = N.op;
        const bool two = op >= SHOP_ADD && op <= SHOP_SHR, three = op >= SHOP_MAD && op <= SHOP_LERP;
        if (two || three) B = Operand(N.b, n);
        if (three) C = Operand(N.c, n);
        if (!A || ((two || three) && !B) || (three && !C)) {
            *why = "an operand out of order";
            return false;
        }
        llvm::Value* product = ProductOfShared(N);
        llvm::Value* r = op == SHOP_POW && nodes[same[N.b]].kind == JN_SHARED ? PowByShared(same[N.b], A, B)
                         : product                                           ? b.CreateFAdd(product, C)
                                                                           : OpOf(op, A, B, C, !NeverAbove0(N.a));
        if (!r) {
            *why = "operation " + std::to_string(op);
            return false;
        }
        v[n] = r;
        return true;
    }
    // A transcendental operation's node n made together with the next few nodes of the same operation whose operands
    // are already worked out (the channels of a colour), step by step side by side (MathBundle): eight lanes a group,
    // a group alone a round (two groups a round and the pairs' loop have their steps side by side already). Those
    // nodes are marked made. False where none is found: n is then made alone.
    static constexpr size_t kTogetherWithin = 12;
    bool EmitMathTogether(size_t n) {
        const JitNode& N = nodes[n];
        auto transcendental = [](uint8_t op) { return op == SHOP_POW || (op >= SHOP_EXP && op <= SHOP_COS); };
        if (width != 8 || groupsAtOnce != 1 || pairs || !transcendental(N.op)) return false;
        auto byShared = [&](const JitNode& M) { return M.op == SHOP_POW && nodes[same[M.b]].kind == JN_SHARED; };
        std::vector<size_t> with = {n};
        std::vector<uint32_t> early;
        for (size_t m = n + 1; m < count && m <= n + kTogetherWithin && with.size() < (size_t)MathBundle::kMost; m++) {
            const JitNode& M = nodes[m];
            if (M.kind != JN_OP || M.op != N.op || !needed[m] || same[m] != m || tableOf[m] >= 0 || madeEarly[m] ||
                byShared(M) != byShared(N) || NeverAbove0(M.a) != NeverAbove0(N.a) || recallOf[m] != recallOf[n])
                continue;
            const size_t before = early.size();
            if (MadeBefore(M.a, n, early) && (M.op != SHOP_POW || MadeBefore(M.b, n, early))) with.push_back(m);
            else early.resize(before);
        }
        if (with.size() < 2) return false;
        g.sideBySide = true;
        for (uint32_t k : early) {
            if (!EmitNode(k)) return false;
            if (nodes[k].kind == JN_OP) madeEarly[k] = true;
        }
        MathBundle math{MathKind{g}, (int)with.size()};
        MathBundle::V a, c;
        for (size_t j = 0; j < with.size(); j++) {
            a.x[j] = Use(nodes[with[j]].a);
            c.x[j] = N.op == SHOP_POW ? Use(nodes[with[j]].b) : a.x[j];
        }
        const bool large = !NeverAbove0(N.a);
        MathBundle::V r;
        switch (N.op) {
        case SHOP_POW:
            if (byShared(N)) {
                shadermath::PowOfY<MathBundle> p;
                // What y decides, read once for the channels' powers of one y (a colour's gamma).
                std::map<uint32_t, shadermath::PowOfY<MathKind>> ofY;
                for (size_t j = 0; j < with.size(); j++) {
                    const uint32_t y = same[nodes[with[j]].b];
                    if (!ofY.count(y)) ofY.emplace(y, PowOfShared(y));
                    const shadermath::PowOfY<MathKind> one = ofY.at(y);
                    p.sign.x[j] = one.sign, p.nanBelow.x[j] = one.nanBelow, p.oneAt.x[j] = one.oneAt, p.zero.x[j] = one.zero;
                }
                r = shadermath::PowBy(math, a, c, p);
            } else {
                r = shadermath::Pow(math, a, c);
            }
            break;
        case SHOP_EXP: r = shadermath::Exp(math, a, large); break;
        case SHOP_EXP2: r = shadermath::Exp2(math, a, large); break;
        case SHOP_LOG: r = shadermath::Log(math, a); break;
        case SHOP_LOG2: r = shadermath::Log2(math, a); break;
        case SHOP_SIN: r = shadermath::SinCos(math, a, false); break;
        default: r = shadermath::SinCos(math, a, true); break;
        }
        for (size_t j = 0; j < with.size(); j++) {
            v[with[j]] = r.x[j];
            if (j) madeEarly[with[j]] = true;
        }
        return true;
    }
    // Whether node k is worked out before node n is made, or can be made there with the nodes added to `early`
    // (shared values and plain arithmetic of the group's own lanes, made in no block of their own; operands
    // first), at most kEarlyMost of them.
    static constexpr size_t kEarlyMost = 16;
    bool MadeBefore(uint32_t k, size_t n, std::vector<uint32_t>& early) {
        k = same[k];
        if (k < n || madeEarly[k] || recallOf[k] != recallOf[n]) return v[k] != nullptr;
        if (std::find(early.begin(), early.end(), k) != early.end()) return true;
        const JitNode& K = nodes[k];
        if (!needed[k] || tableOf[k] >= 0 || early.size() >= kEarlyMost) return false;
        const uint8_t op = K.op;
        const bool plain = K.kind == JN_SHARED ||
                           (K.kind == JN_OP && ((op >= SHOP_ADD && op <= SHOP_MAX) || (op >= SHOP_LT && op <= SHOP_STEP) ||
                                                op == SHOP_NEG || op == SHOP_ABS || op == SHOP_FLOOR || op == SHOP_FRACT ||
                                                op == SHOP_SATURATE || (op >= SHOP_MAD && op <= SHOP_LERP)));
        if (!plain) return false;
        if (K.kind == JN_OP)
            for (uint32_t o : OperandsOf(K))
                if (!MadeBefore(o, n, early)) return false;
        early.push_back(k);
        return true;
    }
    // x to the power y every lane shares (shared node k): what y alone decides (PowY) worked out before the loop, kept
    // in memory and read where it is used.
    llvm::Value* PowByShared(uint32_t k, llvm::Value* x, llvm::Value* y) {
        MathKind math{g};
        return shadermath::PowBy(math, x, y, PowOfShared(k));
    }
    // a * b + c of shared a and b (a weight's part that a loop's round fixes, as -(x x + y y) / 8 in a bilateral
    // filter's exp) has its product worked out once before the loop and read where it is added, in place of a
    // product and a broadcast of it in every group, at every round (sixteen lanes a group too: a scalar product
    // and a broadcast less in each). The same product, rounded once, and the same sum as OpOf's. Null where the
    // node is no such sum.
    llvm::Value* ProductOfShared(const JitNode& N) {
        if (N.op != SHOP_MAD || nodes[same[N.a]].kind != JN_SHARED ||
            nodes[same[N.b]].kind != JN_SHARED)
            return nullptr;
        llvm::BasicBlock& entry = fn->getEntryBlock();
        auto* slot = new llvm::AllocaInst(f32, 0, b.getInt32(1), llvm::Align(4), "product", &*entry.getFirstInsertionPt());
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        b.CreateStore(b.CreateFMul(BlockValue(nodes[same[N.a]].a), BlockValue(nodes[same[N.b]].a)), slot);
        b.restoreIP(here);
        return g.Splat(b.CreateLoad(f32, slot));
    }
    shadermath::PowOfY<MathKind> PowOfShared(uint32_t k) {
        llvm::BasicBlock& entry = fn->getEntryBlock();
        auto* slots = new llvm::AllocaInst(i32, 0, b.getInt32(4), llvm::Align(16), "powOfY", &*entry.getFirstInsertionPt());
        auto slot = [&](int j) { return b.CreateConstGEP1_32(i32, slots, (unsigned)j); };
        MathKind math{g};
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        const shadermath::PowOfY<MathKind> once = shadermath::PowY(math, pre[k]);
        auto first = [&](llvm::Value* lanes) { return b.CreateBitCast(b.CreateExtractElement(lanes, (uint64_t)0), i32); };
        b.CreateStore(first(once.sign), slot(0));
        b.CreateStore(first(once.nanBelow), slot(1));
        b.CreateStore(first(once.oneAt), slot(2));
        b.CreateStore(b.CreateZExt(b.CreateExtractElement(once.zero, (uint64_t)0), i32), slot(3));
        b.restoreIP(here);
        auto read = [&](int j, llvm::Type* t) { return g.Splat(b.CreateLoad(t, b.CreateBitCast(slot(j), t->getPointerTo()))); };
        return {read(0, i32), read(1, f32), read(2, f32), b.CreateICmpNE(read(3, i32), llvm::ConstantInt::get(g.vi, 0))};
    }
    // Whether node k's lanes are never above 0 (NaN aside) whatever the values the list reads: -(a a) (a product of a
    // value and its negative), -|a|, |a| times a constant never above 0, (k a) a for such a constant k (a Gaussian's
    // weight, -2 (d + 1) (d + 1)), and an operation the walk marked so (from the signs of the values its draw fixes).
    bool NeverAbove0(uint32_t k) {
        const JitNode& N = nodes[same[k]];
        if (N.kind != JN_OP) return false;
        if (N.flags & kJitNeverAbove0) return true;
        auto is = [&](uint32_t x, uint8_t op) { return nodes[same[x]].kind == JN_OP && nodes[same[x]].op == op; };
        auto never = [&](uint32_t x) {
            return nodes[same[x]].kind == JN_SHARED && (nodes[same[x]].flags & kJitNeverAbove0);
        };
        // x is y times a constant never above 0 (its sign times y's, times y again: the constant's sign).
        auto scaled = [&](uint32_t x, uint32_t y) {
            if (!is(x, SHOP_MUL)) return false;
            const JitNode& X = nodes[same[x]];
            return (never(X.a) && same[X.b] == same[y]) || (never(X.b) && same[X.a] == same[y]);
        };
        if (N.op == SHOP_NEG) return is(N.a, SHOP_ABS);
        if (N.op != SHOP_MUL) return false;
        return (is(N.a, SHOP_NEG) && same[nodes[same[N.a]].a] == same[N.b]) ||
               (is(N.b, SHOP_NEG) && same[nodes[same[N.b]].a] == same[N.a]) ||
               (is(N.a, SHOP_ABS) && never(N.b)) || (is(N.b, SHOP_ABS) && never(N.a)) || scaled(N.a, N.b) ||
               scaled(N.b, N.a);
    }
    bool EmitChannel(size_t n) {
        const JitNode& N = nodes[n];
        llvm::Value* A = Operand(N.a, n);
        if (!A || nodes[N.a].kind != JN_SAMPLE || N.imm > 3) {
            *why = "a channel of no sample";
            return false;
        }
        v[n] = ChannelOf(N.a, N.imm);
        channelIn[n] = {b.GetInsertBlock(), v[n]};
        return true;
    }
    // Channel imm of sample node k's texels, read where its channels are kept (a member of Windows) or taken
    // out of them.
    llvm::Value* ChannelOf(uint32_t k, int imm) {
        k = same[k];
        if (!readAt[k]) {
            auto beside = channelsOfTexels.find(v[k]);
            if (beside != channelsOfTexels.end() && beside->second[imm & 3]) return ValueOf(beside->second[imm & 3]);
            return Channel(v[k], imm);
        }
        llvm::Value* at = b.CreateConstGEP1_32(f32, readAt[k], (unsigned)(windowRow * (imm & 3)));
        return b.CreateAlignedLoad(g.vf, b.CreateBitCast(at, g.vf->getPointerTo()), llvm::MaybeAlign(4));
    }
    bool EmitGather(size_t n) {
        const JitNode& N = nodes[n];
        llvm::Value* A = Operand(N.a, n);
        if (!A || N.c == 0 || N.c > kShaderRegisters * 4) {
            *why = "a gather out of range";
            return false;
        }
        // The index held to 0 .. c - 1 (maxps taking NaN to 0), truncated; the register at b + imm * index,
        // held to the last one.
        llvm::Value* held = g.MinPs(g.MaxPs(A, g.F(0.0f)), g.F((float)(N.c - 1)));
        llvm::Value* index = b.CreateFPToSI(held, g.vi);
        if (N.c <= 16) {
            // An array of sixteen elements or fewer (a palette): its elements read into registers of a group's
            // lanes before the loop, each lane's picked from them by its index (eight lanes a group: from the first
            // eight or the next by the index's fourth bit).
            llvm::IRBuilderBase::InsertPoint here = b.saveIP();
            b.SetInsertPoint(preheader->getTerminator());
            llvm::Value* elements[2] = {llvm::UndefValue::get(g.vf), llvm::UndefValue::get(g.vf)};
            for (int k = 0; k < 16; k++) {
                const int reg = std::min<int>((int)N.b + (int)N.imm * std::min(k, (int)N.c - 1), kShaderRegisters * 4 - 1);
                llvm::Value* x = b.CreateLoad(f32, b.CreateConstGEP1_32(f32, regs, (unsigned)reg));
                elements[k / width] = b.CreateInsertElement(elements[k / width], x, (uint64_t)(k % width));
            }
            b.restoreIP(here);
            llvm::Function* pick = llvm::Intrinsic::getDeclaration(
                &g.m, width == 16 ? llvm::Intrinsic::x86_avx512_permvar_sf_512 : llvm::Intrinsic::x86_avx2_permps);
            v[n] = b.CreateCall(pick, {elements[0], index});
            if (width == 8 && N.c > 8) {
                llvm::Value* upper = b.CreateICmpNE(b.CreateAnd(index, g.Splat(b.getInt32(8))), g.Splat(b.getInt32(0)));
                v[n] = b.CreateSelect(upper, b.CreateCall(pick, {elements[1], index}), v[n]);
            }
            return true;
        }
        llvm::Value* reg = b.CreateAdd(g.Splat(llvm::ConstantInt::get(i32, N.b)),
                                       b.CreateMul(index, g.Splat(llvm::ConstantInt::get(i32, N.imm))));
        llvm::Value* last = g.Splat(llvm::ConstantInt::get(i32, kShaderRegisters * 4 - 1));
        reg = b.CreateSelect(b.CreateICmpSLT(reg, last), reg, last);
        v[n] = g.Gather(f32, regs, reg);
        return true;
    }
    bool EmitDerivative(size_t n) {
        const JitNode& N = nodes[n];
        llvm::Value* A = Operand(N.a, n);
        if (!A || !g.quads) {
            *why = "a derivative outside quads";
            return false;
        }
        // Each quad's right column less its left, and its lower row less its upper.
        std::vector<int> right, left, below, above;
        for (int k = 0; k < width; k++) {
            right.push_back(k | 1), left.push_back(k & ~1);
            below.push_back(half + k % half), above.push_back(k % half);
        }
        llvm::Value* dx = b.CreateFSub(Shuffle(b, A, A, right), Shuffle(b, A, A, left));
        llvm::Value* dy = b.CreateFSub(Shuffle(b, A, A, below), Shuffle(b, A, A, above));
        if (N.op == SHOP_DDX) v[n] = dx;
        else if (N.op == SHOP_DDY) v[n] = dy;
        else {
            llvm::Value* ax = g.Intrinsic1(llvm::Intrinsic::fabs, dx);
            llvm::Value* ay = g.Intrinsic1(llvm::Intrinsic::fabs, dy);
            v[n] = N.imm ? b.CreateFAdd(ax, ay) : b.CreateFAdd(ay, ax);
        }
        return true;
    }
    bool EmitPack(size_t n) {
        const JitNode& N = nodes[n];
        llvm::Value* ch[4] = {Operand(N.a, n), Operand(N.b, n), Operand(N.c, n), Operand(N.d, n)};
        if (!ch[0] || !ch[1] || !ch[2] || !ch[3]) {
            *why = "a colour's channel out of order";
            return false;
        }
        // Each channel held to 0 .. 1 (NaN to 0), scaled and rounded to its byte.
        const int shifts[4] = {16, 8, 0, 24};
        llvm::Value* word = nullptr;
        for (int k = 0; k < 4; k++) {
            llvm::Value* x = g.MinPs(g.MaxPs(ch[k], g.F(0.0f)), g.F(1.0f));
            llvm::Value* byte = b.CreateFPToSI(b.CreateFAdd(b.CreateFMul(x, g.F(255.0f)), g.F(0.5f)), g.vi);
            byte = b.CreateShl(byte, g.Splat(llvm::ConstantInt::get(i32, shifts[k])));
            word = word ? b.CreateOr(word, byte) : byte;
        }
        v[n] = b.CreateBitCast(word, g.vf);
        return true;
    }

    // ---- sampling ----
    // How the places in index lie against the first lane's.
    Spread SpreadOf(llvm::Value* index) {
        std::vector<llvm::Constant*> steps;
        for (int k = 0; k < width; k++) steps.push_back(llvm::ConstantInt::get(i32, k));
        Spread r;
        r.first = b.CreateExtractElement(index, (uint64_t)0);
        r.rel = b.CreateSub(index, g.Splat(r.first));
        r.run = g.All(b.CreateICmpEQ(r.rel, llvm::ConstantVector::get(steps)));
        r.within = g.All(b.CreateICmpULT(r.rel, g.Splat(b.getInt32(width))));
        return r;
    }
    // The texels of t at index + each offset (reach: the largest offset): read as runs where the lanes' places
    // follow each other (a span along a texture row), for quads also as two runs of half a group (the upper row's
    // lanes and the lower's); as one run shuffled where they all lie within one run's length
    // from the first lane's (a picture scaled up, two lanes a texel), the run kept inside the texture; else gathered
    // one by one.
    std::vector<llvm::Value*> Fetch(const Tex& t, const Spread& spread, llvm::Value* index, std::vector<llvm::Value*> offsets,
                                    llvm::Value* reach) {
        auto gather = [&](llvm::Value* index) {
            return g.Gather(i32, t.pixels, index);
        };
        llvm::Value *first = spread.first, *rel = spread.rel, *run = spread.run;
        llvm::BasicBlock* runs = llvm::BasicBlock::Create(cx, "run", fn);
        llvm::BasicBlock* near = llvm::BasicBlock::Create(cx, "near", fn);
        llvm::BasicBlock* window = llvm::BasicBlock::Create(cx, "window", fn);
        llvm::BasicBlock* apart = llvm::BasicBlock::Create(cx, "apart", fn);
        llvm::BasicBlock* got = llvm::BasicBlock::Create(cx, "fetched", fn);
        b.CreateCondBr(run, runs, near);
        auto runAt = [&](llvm::Value* o) {
            llvm::Value* at = b.CreateGEP(i32, t.pixels, b.CreateAdd(first, o));
            return b.CreateAlignedLoad(g.vi, b.CreateBitCast(at, g.vi->getPointerTo()), llvm::MaybeAlign(4));
        };
        std::vector<llvm::Value*> inRuns, inWindow, gathered, inRows;
        llvm::BasicBlock* rowsEnd = nullptr;
        // Runs along rows: the texels the next row of pixels (quads: the next two) will likely read fetched into the
        // cache meanwhile, as the step-by-step run does.
        llvm::Function* prefetch = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::prefetch, {i8p});
        auto ahead = [&](llvm::Value* from) {
            llvm::Value* rows = g.quads ? b.CreateShl(t.pitch1, b.getInt32(1)) : t.pitch1;
            llvm::Value* at = b.CreateBitCast(b.CreateGEP(i32, t.pixels, b.CreateAdd(from, rows)), i8p);
            b.CreateCall(prefetch, {at, b.getInt32(0), b.getInt32(3), b.getInt32(1)});
        };
        b.SetInsertPoint(runs);
        ahead(first);
        for (llvm::Value* o : offsets) inRuns.push_back(runAt(o));
        llvm::BasicBlock* runsEnd = b.GetInsertBlock();
        b.CreateBr(got);
        b.SetInsertPoint(near);
        if (g.quads) {
            // Quads: the upper row's lanes a run and the lower row's another (a span of pixels one texel each),
            // read as two runs of half a group.
            llvm::BasicBlock* rows = llvm::BasicBlock::Create(cx, "rows", fn);
            llvm::BasicBlock* other = llvm::BasicBlock::Create(cx, "other", fn);
            llvm::Value* second = b.CreateExtractElement(index, (uint64_t)half);
            std::vector<llvm::Constant*> steps;
            for (int k = 0; k < width; k++) steps.push_back(llvm::ConstantInt::get(i32, k % half));
            std::vector<int> halves;
            for (int k = 0; k < width; k++) halves.push_back(k < half ? k : width + k);
            llvm::Value* starts = Shuffle(b, g.Splat(first), g.Splat(second), halves);
            llvm::Value* two = g.All(b.CreateICmpEQ(index, b.CreateAdd(starts, llvm::ConstantVector::get(steps))));
            b.CreateCondBr(two, rows, other);
            b.SetInsertPoint(rows);
            llvm::VectorType* iHalf = llvm::FixedVectorType::get(i32, half);
            auto halfAt = [&](llvm::Value* from, llvm::Value* o) {
                llvm::Value* at = b.CreateGEP(i32, t.pixels, b.CreateAdd(from, o));
                return b.CreateAlignedLoad(iHalf, b.CreateBitCast(at, iHalf->getPointerTo()), llvm::MaybeAlign(4));
            };
            ahead(first);
            ahead(second);
            for (llvm::Value* o : offsets) inRows.push_back(Shuffle(b, halfAt(first, o), halfAt(second, o), both));
            rowsEnd = b.GetInsertBlock();
            b.CreateBr(got);
            b.SetInsertPoint(other);
        }
        llvm::Value* within = spread.within;
        llvm::Value* fits = b.CreateICmpSLE(b.CreateAdd(first, b.CreateAdd(reach, b.getInt32(width - 1))), t.last);
        b.CreateCondBr(b.CreateAnd(within, fits), window, apart);
        b.SetInsertPoint(window);
        llvm::Function* permute = llvm::Intrinsic::getDeclaration(
            &g.m, width == 16 ? llvm::Intrinsic::x86_avx512_permvar_si_512 : llvm::Intrinsic::x86_avx2_permd);
        for (llvm::Value* o : offsets) inWindow.push_back(b.CreateCall(permute, {runAt(o), rel}));
        llvm::BasicBlock* windowEnd = b.GetInsertBlock();
        b.CreateBr(got);
        b.SetInsertPoint(apart);
        for (llvm::Value* o : offsets) gathered.push_back(gather(b.CreateAdd(index, g.Splat(o))));
        llvm::BasicBlock* apartEnd = b.GetInsertBlock();
        b.CreateBr(got);
        b.SetInsertPoint(got);
        std::vector<llvm::Value*> out;
        for (size_t k = 0; k < offsets.size(); k++) {
            llvm::PHINode* phi = b.CreatePHI(g.vi, rowsEnd ? 4 : 3);
            phi->addIncoming(inRuns[k], runsEnd);
            if (rowsEnd) phi->addIncoming(inRows[k], rowsEnd);
            phi->addIncoming(inWindow[k], windowEnd);
            phi->addIncoming(gathered[k], apartEnd);
            out.push_back(phi);
        }
        return out;
    }
    // The column (row) of the texels of t a sample at x takes: worked out once for each coordinate node and stage.
    Axis AxisOf(const JitNode& N, const Tex& t, uint32_t node, llvm::Value* x, llvm::Value* sizeF, llvm::Value* size, bool row) {
        const bool linear = N.flags & kJitLinear;
        auto ci = [&](int k) { return g.Splat(llvm::ConstantInt::get(i32, k)); };
        const std::array<uint32_t, 4> key = {same[node], N.imm & 7u, linear, row};
        auto known = axes.find(key);
        if (known != axes.end()) return known->second;
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        const bool once = nodes[node].kind == JN_SHARED;
        if (once) b.SetInsertPoint(preheader->getTerminator()), x = pre[node];
        Axis r;
        if (!linear) {
            // floor(x * size) held to +-1e9 (NaN to +1e9), as an integer.
            llvm::Value* c = g.MaxPs(g.MinPs(b.CreateFMul(x, sizeF), g.F(1e9f)), g.F(-1e9f));
            r.index = b.CreateFPToSI(g.Intrinsic1(llvm::Intrinsic::floor, c), g.vi);
            r.inside = b.CreateICmpULT(r.index, size);
        } else {
            // The place between texel centres, held to +-1e9 (NaN to -1e9); the texel at or before it, and
            // the next one's weight in 256ths, at most 255. Eight lanes a group, a place the lanes do not share is
            // taken as it is: a lane the clamp would change (its place NaN, infinite or 1e9 texels away) lies
            // outside the texture whichever way (its texel's integer 0x80000000 or as far off, so that its
            // weight's 0 or not does not choose between reading the texel alone and addressing it), and the ways
            // that address it hold it first (Held).
            llvm::Value* f = b.CreateFSub(b.CreateFMul(x, sizeF), g.F(0.5f));
            if (once || width != 8) f = g.MinPs(g.MaxPs(f, g.F(-1e9f)), g.F(1e9f));
            else r.place = f;
            llvm::Value* fl = g.Intrinsic1(llvm::Intrinsic::floor, f);
            r.index = b.CreateFPToSI(fl, g.vi);
            r.inside = b.CreateAnd(b.CreateICmpSGE(r.index, ci(0)), b.CreateICmpSLE(r.index, b.CreateSub(size, ci(2))));
            r.weight = WeightOf(f, fl);
            r.alone = b.CreateICmpEQ(r.weight, ci(0));
            r.within = b.CreateICmpULT(r.index, size);
            if (once) r.weights = g.Weights(r.weight);
        }
        if (row) r.offset = b.CreateMul(r.index, t.pitch);
        b.restoreIP(here);
        if (!row && !once) {
            r.spread = SpreadOf(r.index);
            if (!linear)
                r.window = b.CreateAnd(b.CreateAnd(g.All(r.inside), r.spread.within),
                                       b.CreateICmpSLT(b.CreateAdd(r.spread.first, b.getInt32(width - 1)), t.width1));
        }
        axes[key] = r;
        return r;
    }
    // The next texel's weight in 256ths, at most 255, of place f whose floor is fl.
    llvm::Value* WeightOf(llvm::Value* f, llvm::Value* fl) {
        llvm::Value* w = b.CreateFPToSI(b.CreateFMul(b.CreateFSub(f, fl), g.F(256.0f)), g.vi);
        llvm::Value* most = g.Splat(llvm::ConstantInt::get(i32, 255));
        return b.CreateSelect(b.CreateICmpSLT(w, most), w, most);
    }
    // A filtered axis whose place was taken as it is (AxisOf) with its texel and weight held to +-1e9 as the
    // texture's addressing takes them, worked out here.
    Axis Held(const Axis& a) {
        if (!a.place) return a;
        Axis r = a;
        llvm::Value* f = g.MinPs(g.MaxPs(a.place, g.F(-1e9f)), g.F(1e9f));
        llvm::Value* fl = g.Intrinsic1(llvm::Intrinsic::floor, f);
        r.index = b.CreateFPToSI(fl, g.vi);
        r.weight = WeightOf(f, fl);
        r.place = nullptr;
        return r;
    }
    // ---- samples stepping one texel a lane ----
    // A sample whose column is an interpolated value (or one plus or less a value every lane shares) and whose row
    // every lane shares steps one texel a lane where, over the whole batch, every operation working out its lanes'
    // columns is exact and a lane's place is the last one's and one texel (at a texel's centre, where the texture
    // is filtered: the next texel then weighs nothing): lane i of the batch reads texel first + i of the row. Found
    // once a batch, before the loop: whether it holds and the row is inside the texture (ok), the first lane's
    // texel (first) and the row's place in the texels (row).
    struct Stepping {
        llvm::Value *ok = nullptr, *first = nullptr, *row = nullptr;
        // Before the loop: the bound below which the first texel of a group (first + its lane) fits the row unsigned
        // (0 where the batch does not step), and the row's texels from the first's on, and the next row's.
        llvm::Value *limit = nullptr, *texels = nullptr, *below = nullptr;
    };
    // The tests of SteppingOf on the parts of a column (floats, or the lanes of a group's floats, each a column's):
    // into ok, whether it steps; the first lane's texel returned (0 where it does not step).
    llvm::Value* SteppingTests(llvm::Value* start, llvm::Value* step, llvm::Value* plus, const Tex& t, bool linear, llvm::Value** ok) {
        const bool lanesOf = start->getType()->isVectorTy();
        auto each = [&](llvm::Type* x) { return lanesOf ? (llvm::Type*)llvm::FixedVectorType::get(x, width) : x; };
        llvm::Type *f64 = each(b.getDoubleTy()), *words = each(i32), *i64 = each(g.i64);
        auto across = [&](llvm::Value* x) { return lanesOf ? b.CreateVectorSplat(width, x) : x; };
        auto wide = [&](llvm::Value* x) { return b.CreateFPExt(x, f64); };
        auto magnitude = [&](llvm::Value* x) { return g.b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::fabs, {f64}), {wide(x)}); };
        auto least = [&](llvm::Value* x, llvm::Value* y) { return b.CreateSelect(b.CreateICmpSLT(x, y), x, y); };
        const auto [lowStart, fineStart] = LowestBit(start);
        const auto [lowStep, fineStep] = LowestBit(step);
        const auto [lowPlus, finePlus] = LowestBit(plus);
        llvm::Value* p = least(least(lowStart, lowStep), least(lowPlus, llvm::ConstantInt::get(words, (uint64_t)-1, true)));
        llvm::Value* size = across(b.CreateSIToFP(t.width1, b.getDoubleTy()));
        llvm::Value* largest = b.CreateFAdd(
            b.CreateFMul(b.CreateFAdd(b.CreateFAdd(magnitude(start), b.CreateFMul(magnitude(step), across(b.CreateSIToFP(lanes, b.getDoubleTy())))),
                                      magnitude(plus)),
                         size),
            llvm::ConstantFP::get(f64, 0.5));
        // 2^(24 + p) as a double's bits.
        llvm::Value* bound = b.CreateBitCast(b.CreateShl(b.CreateZExt(b.CreateAdd(p, llvm::ConstantInt::get(words, 1023 + 24)), i64), 52), f64);
        llvm::Value* place = b.CreateFMul(b.CreateFAdd(wide(start), wide(plus)), size);
        if (linear) place = b.CreateFSub(place, llvm::ConstantFP::get(f64, 0.5));
        llvm::Value* whole = b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::floor, {f64}), {place});
        llvm::Value* steps = b.CreateAnd(b.CreateAnd(fineStart, fineStep), b.CreateAnd(finePlus, b.CreateFCmpOLT(largest, bound)));
        steps = b.CreateAnd(steps, b.CreateFCmpOEQ(b.CreateFMul(wide(step), size), llvm::ConstantFP::get(f64, 1.0)));
        if (linear) steps = b.CreateAnd(steps, b.CreateFCmpOEQ(whole, place));
        *ok = steps;
        return b.CreateFPToSI(b.CreateSelect(steps, whole, llvm::ConstantFP::get(f64, 0.0)), words);
    }
    // The interpolated value (its start and step) and the shared value added to it (0 where none; the product of
    // two shared values, a MAD's) of column node u of that form; false where it is not.
    bool SteppingParts(uint32_t u, llvm::Value** start, llvm::Value** step, llvm::Value** plus) {
        const JitNode& U = nodes[u];
        if (U.kind == JN_AFFINE) {
            *start = shared[u], *step = shared2[u], *plus = llvm::ConstantFP::get(f32, 0.0);
            return true;
        }
        // A product of two shared values added to it (an offset of a loop's round times a texel's side): the
        // product rounded once, as the run rounds it, is the shared value added.
        if (U.kind == JN_OP && U.op == SHOP_MAD && nodes[same[U.a]].kind == JN_SHARED && nodes[same[U.b]].kind == JN_SHARED &&
            nodes[same[U.c]].kind == JN_AFFINE) {
            *start = shared[same[U.c]], *step = shared2[same[U.c]], *plus = b.CreateFMul(shared[same[U.a]], shared[same[U.b]]);
            return true;
        }
        if (U.kind != JN_OP || (U.op != SHOP_ADD && U.op != SHOP_SUB)) return false;
        const uint32_t x = same[U.a], y = same[U.b];
        const bool first = nodes[x].kind == JN_AFFINE && nodes[y].kind == JN_SHARED;
        if (!first && !(U.op == SHOP_ADD && nodes[y].kind == JN_AFFINE && nodes[x].kind == JN_SHARED)) return false;
        const uint32_t p = first ? x : y, o = first ? y : x;
        *start = shared[p], *step = shared2[p];
        *plus = U.op == SHOP_SUB ? b.CreateFNeg(shared[o]) : shared[o];
        return true;
    }
    // The lowest bit a float holds, as a power of two (0: 1000), and whether it is 0 or a normal number.
    // Of a float or of each lane of a group's floats.
    std::pair<llvm::Value*, llvm::Value*> LowestBit(llvm::Value* x) {
        llvm::Type* word = x->getType()->isVectorTy() ? (llvm::Type*)g.vi : i32;
        auto c = [&](uint32_t k) { return llvm::ConstantInt::get(word, k); };
        llvm::Value* bits = b.CreateBitCast(x, word);
        llvm::Value* exponent = b.CreateAnd(b.CreateLShr(bits, 23), 0xFF);
        llvm::Function* ctz = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::cttz, {word});
        llvm::Value* zeros = b.CreateCall(ctz, {b.CreateOr(b.CreateAnd(bits, 0x7FFFFF), 0x800000), b.getTrue()});
        llvm::Value* zero = b.CreateICmpEQ(b.CreateAnd(bits, 0x7FFFFFFF), c(0));
        llvm::Value* low = b.CreateSelect(zero, c(1000), b.CreateAdd(b.CreateSub(exponent, c(150)), zeros));
        llvm::Value* normal = b.CreateAnd(b.CreateICmpNE(exponent, c(0)), b.CreateICmpNE(exponent, c(0xFF)));
        return {low, b.CreateOr(zero, normal)};
    }
    // The sample's stepping, worked out before the loop (ok null: not of that form). Its lanes' columns are
    // x = (start + step * i) + plus, and the place between texel centres x * size - 0.5 (the texel x * size
    // unfiltered). All of start, step and plus multiples of 2^p (p at most -1) and the largest magnitude met short of
    // 2^(24 + p), every product and sum is exact: the place is (start + plus) * size - 0.5 + step * size * i, which
    // steps one texel a lane from a whole number where step * size is 1 and (filtered) the first place is whole.
    Stepping SteppingOf(const JitNode& N, const Tex& t, llvm::Value* rowCoordinate) {
        const size_t n = (size_t)(&N - nodes);
        if (steppingsAgain) {
            auto made = steppingsBefore.find(n);
            if (made != steppingsBefore.end()) return made->second;
        }
        Stepping r = SteppingOfAnew(N, t, rowCoordinate);
        if (!steppingsAgain && r.ok) steppingsBefore[n] = r;
        return r;
    }
    // The first of LastLoops' loops' steppings (its start comes before the second's, which takes them again).
    std::map<size_t, Stepping> steppingsBefore;
    bool steppingsAgain = false;
    Stepping SteppingOfAnew(const JitNode& N, const Tex& t, llvm::Value* rowCoordinate) {
        Stepping r;
        if (pairs) return r; // lane k is not pixel k of the group
        const bool linear = N.flags & kJitLinear;
        llvm::Value *start = nullptr, *step = nullptr, *plus = nullptr;
        if (g.quads || nodes[same[N.b]].kind != JN_SHARED) return r;
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        if (!SteppingParts(same[N.a], &start, &step, &plus)) {
            b.restoreIP(here);
            return r;
        }
        llvm::Value* ok = nullptr;
        r.first = SteppingTests(start, step, plus, t, linear, &ok);
        b.restoreIP(here);
        const SharedRow row = RowOf(N, t, rowCoordinate);
        b.SetInsertPoint(preheader->getTerminator());
        r.ok = b.CreateAnd(ok, row.inside);
        r.row = row.at;
        // A group's first texel x fits where 0 <= x and x + width - 1 < the row's width: x below width - (width - 1)
        // taken unsigned, a negative x far above it.
        llvm::Value* room = b.CreateSub(t.width1, b.getInt32(width - 1));
        room = b.CreateSelect(b.CreateICmpSGT(room, b.getInt32(0)), room, b.getInt32(0));
        r.limit = b.CreateSelect(r.ok, room, b.getInt32(0));
        llvm::Value* at = b.CreateAdd(r.row, r.first);
        r.texels = b.CreateGEP(i32, t.pixels, at);
        r.below = b.CreateGEP(i32, t.pixels, b.CreateAdd(at, t.pitch1));
        b.restoreIP(here);
        return r;
    }
    // A row every lane of the batch shares, worked out before the loop: whether it lies inside the texture (filtered:
    // at a texel's centre, inside) and its place in the texels.
    struct SharedRow {
        llvm::Value *inside = nullptr, *at = nullptr;
    };
    SharedRow RowOf(const JitNode& N, const Tex& t, llvm::Value* rowCoordinate) {
        const bool linear = N.flags & kJitLinear;
        Axis down = AxisOf(N, t, N.b, rowCoordinate, t.heightF, t.height, true);
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        SharedRow r;
        r.inside = b.CreateExtractElement(linear ? b.CreateAnd(down.alone, down.within) : down.inside, (uint64_t)0);
        r.at = b.CreateExtractElement(down.offset, (uint64_t)0);
        b.restoreIP(here);
        return r;
    }
    // Unfiltered, from a row every lane shares: the group's texels where its lanes' columns lie within a run's length
    // of the first lane's inside the row (into got, on to join), read as that run and shuffled into the lanes; the
    // code goes on where they do not.
    void WindowTexels(const Tex& t, const Axis& across, const SharedRow& row, llvm::BasicBlock* join,
                      std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got) {
        llvm::BasicBlock* window = llvm::BasicBlock::Create(cx, "rowWindow", fn);
        llvm::BasicBlock* other = llvm::BasicBlock::Create(cx, "notRowWindow", fn);
        b.CreateCondBr(b.CreateAnd(across.window, row.inside), window, other, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(window);
        llvm::Value* at = b.CreateGEP(i32, t.pixels, b.CreateAdd(row.at, across.spread.first));
        llvm::Value* run = b.CreateAlignedLoad(g.vi, b.CreateBitCast(at, g.vi->getPointerTo()), llvm::MaybeAlign(4));
        llvm::Function* permute = llvm::Intrinsic::getDeclaration(
            &g.m, width == 16 ? llvm::Intrinsic::x86_avx512_permvar_si_512 : llvm::Intrinsic::x86_avx2_permd);
        got->push_back({b.CreateCall(permute, {run, across.spread.rel}), window});
        b.CreateBr(join);
        b.SetInsertPoint(other);
    }
    // The group's texels where the batch steps and the group's run lies inside the row (into got, on to join); the
    // code goes on where it does not.
    void SteppedTexels(const Tex& t, const Stepping& s, llvm::BasicBlock* join, std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got) {
        llvm::BasicBlock* run = llvm::BasicBlock::Create(cx, "stepped", fn);
        llvm::BasicBlock* other = llvm::BasicBlock::Create(cx, "notStepped", fn);
        llvm::Value* fits = b.CreateICmpULT(b.CreateAdd(s.first, groupAt), s.limit);
        b.CreateCondBr(fits, run, other, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(run);
        got->push_back({SteppedRun(s), run});
        b.CreateBr(join);
        b.SetInsertPoint(other);
    }
    // A group's run of texels where the batch steps.
    llvm::Value* SteppedRun(const Stepping& s) {
        // The texels the next row of pixels will likely read fetched into the cache meanwhile, as Fetch does.
        llvm::Function* prefetch = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::prefetch, {i8p});
        b.CreateCall(prefetch, {b.CreateBitCast(b.CreateGEP(i32, s.below, groupAt), i8p), b.getInt32(0), b.getInt32(3), b.getInt32(1)});
        llvm::Value* at = b.CreateBitCast(b.CreateGEP(i32, s.texels, groupAt), g.vi->getPointerTo());
        return b.CreateAlignedLoad(g.vi, at, llvm::MaybeAlign(4));
    }
    // Eight lanes a group, one group a round (or sixteen lanes a group with byte permutes, a group or two a round):
    // a sample of a row that differs from lane to lane whose texels only tables of its channels read is not read
    // where it stands. Only its columns and rows are worked out there (its
    // row's windows go by them, RowTablesAt); its texels are read by the groups that read their own tables, or
    // where the tables are read otherwise.
    bool DeferSample(size_t n) {
        const JitNode& N = nodes[n];
        if ((width != 8 && !(width == 16 && g.bytePermutes)) || pairs || (groupsAtOnce != 1 && width != 16) ||
            !throughTables[n] || same[n] != n || memberOf[n] >= 0 ||
            (N.flags & kJitLinear) || nodes[same[N.b]].kind == JN_SHARED)
            return false;
        llvm::Value* A = Operand(N.a, n);
        llvm::Value* B = Operand(N.b, n);
        if (!A || !B) return false;
        const Tex& t = tex[N.imm & 7];
        AxisOf(N, t, N.a, A, t.widthF, t.width, false);
        AxisOf(N, t, N.b, B, t.heightF, t.height, true);
        deferred[n] = true;
        return true;
    }
    // A sample: where every lane's texels lie inside the texture they are read here; otherwise (addressing, NaN)
    // the device's own sampling takes the group.
    bool EmitSample(size_t n) {
        if (memberOf[n] >= 0) return EmitWindowed(n);
        if (!ReadAhead(n)) {
            v[n] = SampleTexels(n, nullptr);
            return v[n] != nullptr;
        }
        auto known = fetched.find(n);
        if (known == fetched.end()) {
            Fetched f;
            if (!SampleTexels(n, &f)) return false;
            known = fetched.emplace(n, f).first;
        }
        const Fetched f = known->second;
        fetched.erase(known);
        if (!FetchNext(n)) return false;
        v[n] = FilterFetched(f);
        return true;
    }
    // ---- filtered samples read a sample ahead ----
    // Eight lanes a group alone a round, a filtered sample's texels are read before the sample before it is
    // filtered, so that the processor waits on the one's reads while it works out the other's filter (a blur's taps
    // are each a long chain of steps from their place to their colour, and taken one after another, each waited on
    // the last). The texels a sample's ways leave (as the filter takes them, or the sample itself where it takes
    // no filtering) and the weights they are filtered by.
    struct Fetched {
        llvm::Value *texels[4] = {}, *filters = nullptr;
        llvm::Value *across = nullptr, *down = nullptr;
        std::vector<llvm::Value*> acrossWeights, downWeights;
        std::array<llvm::Value*, 2> downPairs = {}; // RowWeights8 of a row the lanes share, made before the loop
    };
    std::map<size_t, Fetched> fetched; // read ahead, not yet filtered (the group's own)
    // A way of a sample read ahead that filters: its four texels, its block and the weights it made.
    struct ToFilter {
        std::array<llvm::Value*, 4> texels;
        llvm::BasicBlock* from = nullptr;
        llvm::Value *across = nullptr, *down = nullptr;
    };
    static constexpr size_t kAheadWithin = 24;
    bool aheadAllowed = true;            // off in the last loop made for samples that step (LastLoops)
    bool aheadSeen = false;              // a sample that could be read ahead was made with it off
    std::vector<llvm::Value*> aheadSteps; // and, before the loop, whether each such sample steps (null: never)
    bool ReadAhead(size_t n) const { return aheadAllowed && AheadKind(n); }
    bool AheadKind(size_t n) const {
        return width == 8 && groupsAtOnce == 1 && !pairs && !g.quads && (nodes[n].flags & kJitLinear) && memberOf[n] < 0;
    }
    // The next filtered sample within kAheadWithin nodes after n whose place can be worked out now (plain arithmetic
    // of what is made, MadeBefore): its place's nodes made and its texels read. False where the code cannot be made.
    bool FetchNext(size_t n) {
        for (size_t m = n + 1; m < count && m <= n + kAheadWithin; m++) {
            const JitNode& M = nodes[m];
            if (M.kind != JN_SAMPLE || !needed[m] || same[m] != m) continue;
            if (!ReadAhead(m) || fetched.count(m)) return true;
            std::vector<uint32_t> early;
            if (!MadeBefore(M.a, n, early) || !MadeBefore(M.b, n, early)) return true;
            for (uint32_t k : early) {
                if (!EmitNode(k)) return false;
                if (nodes[k].kind == JN_OP) madeEarly[k] = true;
            }
            Fetched f;
            if (!SampleTexels(m, &f)) return false;
            fetched.emplace(m, f);
            return true;
        }
        return true;
    }
    // ---- filtered samples stepping one texel a lane between texel centres ----
    // Eight lanes a group without 512-bit registers: a filtered sample whose column steps a texel a lane as
    // SteppingOf's does (an interpolated value, a shared value T perhaps added, the size then a power of two) and
    // whose row every lane shares, its places a fraction of a texel past texel centres (a motion blur's taps). In
    // texels, lane i's column is fl(T + fl(S + i)) and its place that less 0.5 (exact for the lanes read here).
    // Where the floats about S + i are g or less apart (g at most 1/2), fl(S + i) is i + S rounded to their
    // spacing, and so fl(T + fl(S + i)) is i + R, R lying between S and T each held to the multiples of g below
    // (and above) them, whatever each lane's rounding. Where the texel before that least R's place and the next
    // one's weight are the greatest R's, every lane shares them: lane i reads texels q + i and q + i + 1 of the row
    // and the next at one weight across. Found once a batch, before the loop, in doubles (exact, with |S| and |T| at
    // least 2^-8 or 0 and short of 2^21): whether it holds with the rows inside the texture and the batch not
    // stepping at texel centres (whole, SteppingOf's: ok), q (first), the bound below which a group's first texel
    // fits with the next ones, the row's texels from the first's on and the next row's, and the weights across and
    // down.
    struct Between : Stepping {
        llvm::Value *across = nullptr, *down = nullptr;
        std::vector<llvm::Value*> acrossWeights; // Weights of across
    };
    Between SteppingBetween(const JitNode& N, const Tex& t, llvm::Value* rowCoordinate, llvm::Value* whole) {
        const size_t n = (size_t)(&N - nodes);
        if (steppingsAgain) {
            auto made = betweensBefore.find(n);
            if (made != betweensBefore.end()) return made->second;
        }
        Between r = SteppingBetweenAnew(N, t, rowCoordinate, whole);
        if (!steppingsAgain && r.ok) betweensBefore[n] = r;
        return r;
    }
    std::map<size_t, Between> betweensBefore; // as steppingsBefore
    Between SteppingBetweenAnew(const JitNode& N, const Tex& t, llvm::Value* rowCoordinate, llvm::Value* whole) {
        Between r;
        if (width != 8 || g.permutes || pairs || g.quads || !(N.flags & kJitLinear) ||
            nodes[same[N.b]].kind != JN_SHARED)
            return r;
        const Axis down = AxisOf(N, t, N.b, rowCoordinate, t.heightF, t.height, true);
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        llvm::Value *start = nullptr, *step = nullptr, *plus = nullptr;
        if (!SteppingParts(same[N.a], &start, &step, &plus)) {
            b.restoreIP(here);
            return r;
        }
        // Worked out only where the batch does not step at texel centres (a blur's batches then pass it by).
        llvm::BasicBlock *before = preheader, *known = nullptr;
        if (whole) {
            known = preheader->splitBasicBlock(preheader->getTerminator(), "betweenKnown");
            before->getTerminator()->eraseFromParent();
            llvm::BasicBlock* work = llvm::BasicBlock::Create(cx, "betweenFound", fn);
            b.SetInsertPoint(before);
            b.CreateCondBr(whole, known, work);
            b.SetInsertPoint(work);
        }
        llvm::Type* f64 = b.getDoubleTy();
        auto d = [&](double x) { return llvm::ConstantFP::get(f64, x); };
        auto call = [&](llvm::Intrinsic::ID id, llvm::Value* x) {
            return b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, id, {f64}), {x});
        };
        auto abs = [&](llvm::Value* x) { return call(llvm::Intrinsic::fabs, x); };
        auto fine = [&](llvm::Value* x) {
            return b.CreateOr(b.CreateFCmpOGE(abs(x), d(1.0 / 256)), b.CreateFCmpOEQ(x, d(0.0)));
        };
        llvm::Value* size = b.CreateSIToFP(t.width1, f64);
        llvm::Value* S = b.CreateFMul(b.CreateFPExt(start, f64), size);
        llvm::Value* T = b.CreateFMul(b.CreateFPExt(plus, f64), size);
        llvm::Value* reach = b.CreateSIToFP(b.CreateAdd(lanes, b.getInt32(8)), f64);
        llvm::Value* most = b.CreateFAdd(b.CreateFAdd(abs(S), abs(T)), reach);
        llvm::Value* ok = b.CreateAnd(b.CreateFCmpOEQ(b.CreateFMul(b.CreateFPExt(step, f64), size), d(1.0)),
                                      b.CreateFCmpOLT(most, d(2097152.0)));
        ok = b.CreateAnd(ok, b.CreateAnd(fine(S), fine(T)));
        // (Held to 0 where that fails, so that what follows works on a small finite S and T.)
        S = b.CreateSelect(ok, S, d(0.0)), T = b.CreateSelect(ok, T, d(0.0)), most = b.CreateSelect(ok, most, d(8.0));
        // g: the spacing of the floats of the binade above the largest |S + i|'s and |S + T + i|'s; x held to the
        // multiples of g below and above it.
        llvm::Type* i64 = g.i64;
        llvm::Value* binade = b.CreateAnd(b.CreateLShr(b.CreateBitCast(most, i64), 52), 0x7ff);
        llvm::Value* spacing = b.CreateBitCast(b.CreateShl(b.CreateSub(binade, b.getInt64(22)), 52), f64);
        llvm::Value* perSpacing = b.CreateBitCast(b.CreateShl(b.CreateSub(b.getInt64(2 * 1023 + 22), binade), 52), f64);
        auto onGrid = [&](llvm::Value* x, llvm::Intrinsic::ID way) {
            return b.CreateFMul(call(way, b.CreateFMul(x, perSpacing)), spacing);
        };
        // The texel before place x - 0.5 and the next one's weight, as AxisOf works them out.
        auto texel = [&](llvm::Value* x, llvm::Value** weight) {
            llvm::Value* f = b.CreateFSub(x, d(0.5));
            llvm::Value* fl = call(llvm::Intrinsic::floor, f);
            llvm::Value* w = b.CreateFPToSI(b.CreateFMul(b.CreateFSub(f, fl), d(256.0)), i32);
            *weight = b.CreateSelect(b.CreateICmpSLT(w, b.getInt32(255)), w, b.getInt32(255));
            return b.CreateFPToSI(fl, i32);
        };
        llvm::Value *low = nullptr, *high = nullptr;
        llvm::Value* lowest = onGrid(b.CreateFAdd(T, onGrid(S, llvm::Intrinsic::floor)), llvm::Intrinsic::floor);
        llvm::Value* highest = onGrid(b.CreateFAdd(T, onGrid(S, llvm::Intrinsic::ceil)), llvm::Intrinsic::ceil);
        llvm::Value* q = texel(lowest, &low);
        llvm::Value* qHigh = texel(highest, &high);
        ok = b.CreateAnd(ok, b.CreateAnd(b.CreateICmpEQ(q, qHigh), b.CreateICmpEQ(low, high)));
        ok = b.CreateAnd(ok, b.CreateExtractElement(down.inside, (uint64_t)0));
        r.ok = ok;
        r.first = b.CreateSelect(ok, q, b.getInt32(0));
        r.row = b.CreateExtractElement(down.offset, (uint64_t)0);
        llvm::Value* room = b.CreateSub(t.width1, b.getInt32(width));
        room = b.CreateSelect(b.CreateICmpSGT(room, b.getInt32(0)), room, b.getInt32(0));
        r.limit = b.CreateSelect(ok, room, b.getInt32(0));
        llvm::Value* at = b.CreateSelect(ok, b.CreateAdd(r.row, r.first), b.getInt32(0));
        r.texels = b.CreateGEP(i32, t.pixels, at);
        r.below = b.CreateGEP(i32, t.pixels, b.CreateAdd(at, t.pitch1));
        r.across = g.Splat(b.CreateSelect(ok, low, b.getInt32(0)));
        r.acrossWeights = g.Weights(r.across);
        if (whole) {
            llvm::BasicBlock* workEnd = b.GetInsertBlock();
            b.CreateBr(known);
            b.SetInsertPoint(known->getTerminator());
            auto either = [&](llvm::Value*& found, llvm::Value* otherwise) {
                llvm::PHINode* x = b.CreatePHI(found->getType(), 2);
                x->addIncoming(otherwise, before);
                x->addIncoming(found, workEnd);
                found = x;
            };
            either(r.ok, b.getFalse()), either(r.first, b.getInt32(0)), either(r.row, b.getInt32(0));
            either(r.limit, b.getInt32(0));
            either(r.texels, t.pixels), either(r.below, t.pixels);
            either(r.across, llvm::Constant::getNullValue(g.vi));
            for (llvm::Value*& w : r.acrossWeights) either(w, llvm::Constant::getNullValue(w->getType()));
            preheader = known;
        }
        r.down = down.weight;
        b.restoreIP(here);
        return r;
    }
    // The group's four texels where the batch steps between texel centres and the group's runs lie inside the
    // texture: read ahead (out), left with their weights for the filter (into toFilter); else filtered here (into
    // got). Where the batch may step at texel centres instead (whole, SteppingOf's), one test of the group's first
    // texel serves both, the batch's way then chosen (SteppedTexels' there). The code goes on where they do not.
    void BetweenTexels(const Tex& t, const Between& s, const Stepping& whole, llvm::BasicBlock* join, bool ahead,
                       std::vector<ToFilter>* toFilter, std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got,
                       const std::vector<llvm::Value*>& downWeights) {
        llvm::BasicBlock* run = llvm::BasicBlock::Create(cx, "stepsBetween", fn);
        llvm::BasicBlock* other = llvm::BasicBlock::Create(cx, "notStepsBetween", fn);
        llvm::Value *first = s.first, *limit = s.limit;
        if (whole.ok) {
            llvm::IRBuilderBase::InsertPoint here = b.saveIP();
            b.SetInsertPoint(preheader->getTerminator());
            first = b.CreateSelect(whole.ok, whole.first, first), limit = b.CreateSelect(whole.ok, whole.limit, limit);
            b.restoreIP(here);
        }
        b.CreateCondBr(b.CreateICmpULT(b.CreateAdd(first, groupAt), limit), run, other,
                       llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(run);
        if (whole.ok) {
            llvm::BasicBlock* centres = llvm::BasicBlock::Create(cx, "betweenCentres", fn);
            llvm::BasicBlock* filtered = llvm::BasicBlock::Create(cx, "betweenFiltered", fn);
            b.CreateCondBr(whole.ok, centres, filtered);
            b.SetInsertPoint(centres);
            got->push_back({SteppedRun(whole), centres});
            b.CreateBr(join);
            b.SetInsertPoint(filtered);
        }
        auto load = [&](llvm::Value* from, int k) {
            llvm::Value* at = b.CreateGEP(i32, from, b.CreateAdd(groupAt, b.getInt32(k)));
            return (llvm::Value*)b.CreateAlignedLoad(g.vi, b.CreateBitCast(at, g.vi->getPointerTo()),
                                                     llvm::MaybeAlign(4));
        };
        std::array<llvm::Value*, 4> four = {load(s.texels, 0), load(s.texels, 1), load(s.below, 0), load(s.below, 1)};
        if (ahead) {
            toFilter->push_back({four, b.GetInsertBlock(), s.across, s.down});
        } else {
            llvm::Value* filtered = g.Filter(four[0], four[1], four[2], four[3], s.acrossWeights, downWeights);
            got->push_back({filtered, b.GetInsertBlock()});
        }
        b.CreateBr(join);
        b.SetInsertPoint(other);
    }
    // The sample from what its ways left: filtered where they read four texels.
    llvm::Value* FilterFetched(const Fetched& f) {
        llvm::BasicBlock* from = b.GetInsertBlock();
        llvm::BasicBlock* filter = llvm::BasicBlock::Create(cx, "filter", fn);
        llvm::BasicBlock* done = llvm::BasicBlock::Create(cx, "filtered", fn);
        b.CreateCondBr(f.filters, filter, done, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(filter);
        llvm::Value* filtered = nullptr;
        if (f.acrossWeights.empty()) {
            filtered = g.Filter8(f.texels[0], f.texels[1], f.texels[2], f.texels[3], f.across, f.down, f.downPairs[0] ? &f.downPairs : nullptr);
        } else {
            const std::vector<llvm::Value*> across = f.acrossWeights.empty() ? g.Weights(f.across) : f.acrossWeights;
            const std::vector<llvm::Value*> down = f.downWeights.empty() ? g.Weights(f.down) : f.downWeights;
            filtered = g.Filter(f.texels[0], f.texels[1], f.texels[2], f.texels[3], across, down);
        }
        llvm::BasicBlock* filterEnd = b.GetInsertBlock();
        b.CreateBr(done);
        b.SetInsertPoint(done);
        llvm::PHINode* r = b.CreatePHI(g.vi, 2);
        r->addIncoming(f.texels[0], from);
        r->addIncoming(filtered, filterEnd);
        return r;
    }
    // Filtered, read ahead, from a row every lane shares: where the row and the next lie inside the texture and the
    // lanes' columns lie within a run's length of the first lane's, that run and the next column's inside the row,
    // every lane's four texels are read as the runs of the two rows from the first lane's column and from the one
    // after, shuffled into the lanes (into toFilter, on to join); the code goes on where they do not. Every lane then
    // lies inside the texture, its weights as they are (a weight of 0 filters to the texel itself).
    void RowPairTexels(const Tex& t, const Axis& across, const Axis& down, llvm::BasicBlock* join, std::vector<ToFilter>* toFilter) {
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        // The first lane's column fits where it lies below width - width of a group, taken unsigned.
        llvm::Value* room = b.CreateSub(t.width1, b.getInt32(width));
        room = b.CreateSelect(b.CreateICmpSGT(room, b.getInt32(0)), room, b.getInt32(0));
        llvm::Value* rows = b.CreateAnd(b.CreateExtractElement(down.inside, (uint64_t)0), b.CreateIsNotNull(t.pixels));
        llvm::Value* limit = b.CreateSelect(rows, room, b.getInt32(0));
        llvm::Value* row = b.CreateExtractElement(down.offset, (uint64_t)0);
        b.restoreIP(here);
        llvm::BasicBlock* pair = llvm::BasicBlock::Create(cx, "rowPair", fn);
        llvm::BasicBlock* other = llvm::BasicBlock::Create(cx, "notRowPair", fn);
        llvm::Value* fits = b.CreateAnd(b.CreateICmpULT(across.spread.first, limit), across.spread.within);
        b.CreateCondBr(fits, pair, other, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(pair);
        llvm::Function* permute = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::x86_avx2_permd);
        llvm::Value* at = b.CreateAdd(row, across.spread.first);
        auto runs = [&](bool shuffled) {
            std::array<llvm::Value*, 4> four;
            for (int k = 0; k < 4; k++) {
                llvm::Value* from = b.CreateAdd(at, k & 2 ? b.CreateAdd(t.pitch1, b.getInt32(k & 1)) : b.getInt32(k & 1));
                four[k] = b.CreateAlignedLoad(g.vi, b.CreateBitCast(b.CreateGEP(i32, t.pixels, from), g.vi->getPointerTo()), llvm::MaybeAlign(4));
                if (shuffled) four[k] = b.CreateCall(permute, {four[k], across.spread.rel});
            }
            toFilter->push_back({four, b.GetInsertBlock(), across.weight, down.weight});
            b.CreateBr(join);
        };
        // The lanes' columns one after another (a span read a texel a pixel) take the runs as they are.
        llvm::BasicBlock* span = llvm::BasicBlock::Create(cx, "rowPairRun", fn);
        llvm::BasicBlock* shuffled = llvm::BasicBlock::Create(cx, "rowPairShuffled", fn);
        b.CreateCondBr(across.spread.run, span, shuffled);
        b.SetInsertPoint(span);
        runs(false);
        b.SetInsertPoint(shuffled);
        runs(true);
        b.SetInsertPoint(other);
    }
    // The sample (out null), or, filtered, the texels its ways read into out (null returned: false where made).
    llvm::Value* SampleTexels(size_t n, Fetched* out = nullptr) {
        const JitNode& N = nodes[n];
        llvm::Value* A = Operand(N.a, n);
        llvm::Value* B = Operand(N.b, n);
        if (!A || !B) {
            *why = "a sample's operand out of order";
            return nullptr;
        }
        const Tex& t = tex[N.imm & 7];
        llvm::Value* pitch1 = t.pitch1;
        const bool linear = N.flags & kJitLinear;
        llvm::BasicBlock* join = llvm::BasicBlock::Create(cx, "sampled", fn);
        std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>> got;
        // Read ahead (out): the four texels of the ways that filter, each with its block.
        std::vector<ToFilter> toFilter;
        // A batch stepping one texel a lane along a row: its groups inside the texture read their run of texels
        // at once, the others go on below (their columns worked out there, and kept for no other sample).
        const std::array<uint32_t, 4> acrossKey = {same[N.a], N.imm & 7u, linear, false};
        const bool acrossKnown = axes.count(acrossKey) != 0;
        const Stepping stepping = SteppingOf(N, t, B);
        const Between between = linear ? SteppingBetween(N, t, B, stepping.ok) : Between();
        if (between.ok)
            BetweenTexels(t, between, stepping, join, out != nullptr, &toFilter, &got,
                          AxisOf(N, t, N.b, B, t.heightF, t.height, true).weights);
        else if (stepping.ok)
            SteppedTexels(t, stepping, join, &got);
        if (!aheadAllowed && AheadKind(n)) {
            aheadSeen = true;
            llvm::Value* steps = stepping.ok;
            if (between.ok) {
                llvm::IRBuilderBase::InsertPoint here = b.saveIP();
                b.SetInsertPoint(preheader->getTerminator());
                steps = stepping.ok ? b.CreateOr(stepping.ok, between.ok) : between.ok;
                b.restoreIP(here);
            }
            aheadSteps.push_back(steps);
        }
        Axis across = AxisOf(N, t, N.a, A, t.widthF, t.width, false), down = AxisOf(N, t, N.b, B, t.heightF, t.height, true);
        if (stepping.ok && !acrossKnown) axes.erase(acrossKey);
        if (across.window && nodes[same[N.b]].kind == JN_SHARED) WindowTexels(t, across, RowOf(N, t, B), join, &got);
        if (out && linear && across.spread.rel && nodes[same[N.b]].kind == JN_SHARED) RowPairTexels(t, across, down, join, &toFilter);
        // The weights made before the loop (a coordinate every lane shares), which the filter of lanes outside the
        // texture takes too; others are made in the branch that filters.
        const std::vector<llvm::Value*> weightsAcross = across.weights, weightsDown = down.weights;
        llvm::Value* inside = b.CreateAnd(across.inside, down.inside);
        llvm::Value* at = b.CreateAdd(down.offset, across.index);
        // The lanes' places lie as their columns do where they share a row.
        Spread spread;
        if (nodes[N.b].kind == JN_SHARED && across.spread.rel) {
            spread = across.spread;
            spread.first = b.CreateAdd(b.CreateExtractElement(down.offset, (uint64_t)0), across.spread.first);
        } else {
            spread = SpreadOf(at);
        }
        // A sample read only as channels: its texels' four texels as the filter takes them where every lane lies
        // inside the texture, and that way's block.
        const uint8_t channels = out || width != 16 ? 0 : channelsOnly[n];
        std::array<llvm::Value*, 4> quick4 = {};
        llvm::BasicBlock* quickFrom = nullptr;
        std::function<llvm::Value*()> fast;
        if (!linear) {
            fast = [&]() { return Fetch(t, spread, at, {b.getInt32(0)}, b.getInt32(0))[0]; };
        } else {
            fast = [&]() -> llvm::Value* {
                std::vector<llvm::Value*> four =
                    Fetch(t, spread, at, {b.getInt32(0), b.getInt32(1), pitch1, b.CreateAdd(pitch1, b.getInt32(1))}, b.CreateAdd(pitch1, b.getInt32(1)));
                if (out) {
                    toFilter.push_back({{four[0], four[1], four[2], four[3]}, b.GetInsertBlock(), across.weight, down.weight});
                    return nullptr;
                }
                for (Axis* x : {&across, &down})
                    if (x->weights.empty()) x->weights = g.Weights(x->weight);
                llvm::Value* filtered = g.Filter(four[0], four[1], four[2], four[3], across.weights, down.weights);
                if (channels) {
                    quick4 = {four[0], four[1], four[2], four[3]};
                    quickFrom = b.GetInsertBlock();
                }
                return filtered;
            };
        }
        llvm::Value* all = g.All(inside);
        // Most groups' places lie inside the texture: the device's own sampling (addressing those outside)
        // is kept out of their way.
        llvm::MDNode* usually = llvm::MDBuilder(cx).createBranchWeights(1000, 1);
        llvm::BasicBlock* quick = llvm::BasicBlock::Create(cx, "inside", fn);
        llvm::BasicBlock* slow = llvm::BasicBlock::Create(cx, "addressed", fn);
        if (linear) {
            // Filtered where every lane's place is a texel's centre (a picture read one texel a pixel, at
            // texel centres): each lane's texel is read alone, the filter's weights all 0. A lane outside the
            // texture (a blur's taps past its edge) takes the texel its column and row are addressed to, as the
            // filter would with those weights: one read a lane, not four filtered.
            llvm::BasicBlock* centres = llvm::BasicBlock::Create(cx, "centres", fn);
            llvm::BasicBlock* centresIn = llvm::BasicBlock::Create(cx, "centresInside", fn);
            llvm::BasicBlock* centresOut = llvm::BasicBlock::Create(cx, "centresAddressed", fn);
            llvm::BasicBlock* between = llvm::BasicBlock::Create(cx, "between", fn);
            b.CreateCondBr(g.All(b.CreateAnd(across.alone, down.alone)), centres, between);
            b.SetInsertPoint(centres);
            b.CreateCondBr(g.All(b.CreateAnd(across.within, down.within)), centresIn, centresOut, usually);
            b.SetInsertPoint(centresIn);
            got.push_back({Fetch(t, spread, at, {b.getInt32(0)}, b.getInt32(0))[0], nullptr});
            got.back().second = b.GetInsertBlock();
            b.CreateBr(join);
            b.SetInsertPoint(centresOut);
            AddressedTexels(t, Held(across).index, Held(down).index, join, usually, &got);
            b.SetInsertPoint(between);
            b.CreateCondBr(all, quick, slow, usually);
        } else {
            b.CreateCondBr(all, quick, slow, usually);
        }
        b.SetInsertPoint(quick);
        if (llvm::Value* sampled = fast()) got.push_back({sampled, b.GetInsertBlock()});
        b.CreateBr(join);
        b.SetInsertPoint(slow);
        if (!linear) SampleAddressed(N, t, across, down, A, B, join, usually, &got);
        else SampleFilteredAddressed(t, Held(across), Held(down), weightsAcross, weightsDown, join, usually, &got, out ? &toFilter : nullptr);
        b.SetInsertPoint(join);
        if (out) {
            // The ways that take no filtering leave the sample as the first texel, the filter not to run.
            const unsigned ways = (unsigned)(got.size() + toFilter.size());
            for (int k = 0; k < 4; k++) {
                llvm::PHINode* x = b.CreatePHI(g.vi, ways);
                for (const auto& [value, from] : got) x->addIncoming(k ? llvm::PoisonValue::get(g.vi) : value, from);
                for (const ToFilter& f : toFilter) x->addIncoming(f.texels[k], f.from);
                out->texels[k] = x;
            }
            llvm::PHINode* filters = b.CreatePHI(b.getInt1Ty(), ways);
            for (const auto& [value, from] : got) filters->addIncoming(b.getFalse(), from);
            for (const ToFilter& f : toFilter) filters->addIncoming(b.getTrue(), f.from);
            out->filters = filters;
            // The weights as the ways that filter made them (a batch stepping works its columns out past its branch).
            auto weight = [&](llvm::Value* ToFilter::*w) {
                llvm::PHINode* x = b.CreatePHI(g.vi, ways);
                for (const auto& [value, from] : got) x->addIncoming(llvm::PoisonValue::get(g.vi), from);
                for (const ToFilter& f : toFilter) x->addIncoming(f.*w, f.from);
                return x;
            };
            out->across = weight(&ToFilter::across), out->down = weight(&ToFilter::down);
            out->acrossWeights = weightsAcross, out->downWeights = weightsDown;
            if (!weightsDown.empty()) {
                llvm::IRBuilderBase::InsertPoint here = b.saveIP();
                b.SetInsertPoint(preheader->getTerminator());
                out->downPairs = g.RowWeights8(down.weight);
                b.restoreIP(here);
            }
            return out->filters;
        }
        llvm::PHINode* texels = b.CreatePHI(g.vi, (unsigned)got.size());
        for (const auto& [value, from] : got) texels->addIncoming(value, from);
        if (channels) ChannelsBeside(texels, got, channels, quick4, quickFrom, across, down,
                                     nodes[same[N.b]].kind == JN_SHARED);
        return texels;
    }
    // The channels read of a sample read only as channels, beside its texels: each a phi of the ways', the way that
    // filters inside the texture working them out from its four texels (FilterChannel), the others taking them out
    // of the texels they leave. A row the lanes share has its weights made before the loop.
    void ChannelsBeside(llvm::PHINode* texels, const std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>& got,
                        uint8_t channels, const std::array<llvm::Value*, 4>& quick4, llvm::BasicBlock* quickFrom,
                        const Axis& across, const Axis& down, bool sharedRow) {
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        llvm::Value *downWeights = nullptr, *pairBytes = nullptr;
        if (quickFrom) {
            b.SetInsertPoint(preheader->getTerminator());
            llvm::WeakVH& read = pairBytesIn[preheader];
            if (!read || llvm::cast<llvm::Instruction>(read)->getParent() != preheader) {
                if (!pairBytesAt) {
                    llvm::IRBuilder<> entry(&fn->getEntryBlock(), fn->getEntryBlock().begin());
                    pairBytesAt = entry.CreateAlloca(g.i64);
                }
                b.CreateStore(b.getInt64(Gen::kPairBytes), pairBytesAt, true);
                read = b.CreateLoad(g.i64, pairBytesAt, true);
            }
            pairBytes = read;
            if (!sharedRow) b.SetInsertPoint(quickFrom->getTerminator());
            downWeights = g.LaneWeights(down.weight);
            b.SetInsertPoint(quickFrom->getTerminator());
        }
        llvm::Value* acrossWeights = quickFrom ? g.LaneWeights(across.weight) : nullptr;
        std::array<llvm::Value*, 4> made = {};
        for (int imm = 0; imm < 4; imm++) {
            if (!(channels & (1u << imm))) continue;
            b.SetInsertPoint(texels->getParent(), texels->getParent()->getFirstInsertionPt());
            llvm::PHINode* x = b.CreatePHI(g.vi, (unsigned)got.size());
            for (const auto& [value, from] : got) {
                b.SetInsertPoint(from->getTerminator());
                x->addIncoming(from == quickFrom ? g.FilterChannel(quick4[0], quick4[1], quick4[2], quick4[3], acrossWeights, downWeights, pairBytes, imm)
                                                 : ByteOf(value, imm),
                               from);
            }
            made[imm] = x;
        }
        b.restoreIP(here);
        channelsOfTexels[texels] = made;
        texelsBeside.emplace_back(texels);
    }
    // ---- samples read from windows of a row ----
    // A member's column parts (as SteppingParts gives them) and its row's coordinate, before the loop.
    struct MemberParts {
        llvm::Value *start = nullptr, *step = nullptr, *plus = nullptr, *row = nullptr;
    };
    // Each member's stepping as SteppingOf works it out, before the loop, for a group's width of members at once:
    // their parts in the lanes of vectors, the results stored a word a member (whether it steps with its row inside
    // the texture, its first column and its row's place) into oks, firsts and rows (room for whole vectors). Made one
    // member at a time, the tests of a loop's eighty samples were as much work each batch as the group's loop. No
    // member steps where the stage has no texture. Gives whether some member does not step.
    llvm::Value* MembersStepping(const std::vector<MemberParts>& parts, const Tex& t, llvm::Value* oks, llvm::Value* firsts,
                                 llvm::Value* rows) {
        llvm::Value* textured = b.CreateIsNotNull(t.pixels);
        llvm::Value* apart = b.CreateNot(textured);
        for (size_t from = 0; from < parts.size(); from += (size_t)width) {
            llvm::Value* lanesOf[4];
            for (int j = 0; j < 4; j++) {
                llvm::Value* x = llvm::PoisonValue::get(g.vf);
                for (int k = 0; k < width; k++) {
                    const MemberParts& p = parts[std::min(from + (size_t)k, parts.size() - 1)];
                    llvm::Value* of[4] = {p.start, p.step, p.plus, p.row};
                    x = b.CreateInsertElement(x, of[j], (uint64_t)k);
                }
                lanesOf[j] = x;
            }
            llvm::Value* ok = nullptr;
            llvm::Value* first = SteppingTests(lanesOf[0], lanesOf[1], lanesOf[2], t, false, &ok);
            // As RowOf, unfiltered: floor(row * height) held to +-1e9, a row outside the texture taken into it by the
            // stage's address mode (RowsAddressed; not NaN, not the border's).
            llvm::Value* place = b.CreateFMul(lanesOf[3], t.heightF);
            llvm::Value* c = g.MaxPs(g.MinPs(place, g.F(1e9f)), g.F(-1e9f));
            llvm::Value* index = RowsAddressed(t, b.CreateFPToSI(g.Intrinsic1(llvm::Intrinsic::floor, c), g.vi));
            ok = b.CreateAnd(ok, b.CreateAnd(b.CreateFCmpORD(place, place), b.CreateICmpSGE(index, g.Splat(b.getInt32(0)))));
            ok = b.CreateAnd(ok, g.Splat(textured));
            apart = b.CreateOr(apart, b.CreateNot(g.All(ok)));
            const std::pair<llvm::Value*, llvm::Value*> words[3] = {
                {oks, b.CreateZExt(ok, g.vi)}, {firsts, first}, {rows, b.CreateMul(index, t.pitch)}};
            for (const auto& [to, value] : words)
                b.CreateAlignedStore(value, b.CreateBitCast(b.CreateConstGEP1_32(i32, to, (unsigned)from), g.vi->getPointerTo()),
                                     llvm::MaybeAlign(4));
        }
        return apart;
    }
    // Rows i (held to +-1e9) of t, each one outside the texture taken into it by the stage's address mode as Address
    // takes it (-1 for the border's), every mode worked out and the stage's chosen, without branches: before the
    // loop, where a group's width of members' rows are worked out at once, so that a round's row past the upper or
    // lower edge reads a window as the rows inside do.
    llvm::Value* RowsAddressed(const Tex& t, llvm::Value* i) {
        llvm::VectorType* vd = llvm::FixedVectorType::get(b.getDoubleTy(), width);
        auto c = [&](int k) { return g.Splat(b.getInt32(k)); };
        // (A texture of no rows divides by 1, and gives the border's row: none of its rows is read.)
        auto below = [&](llvm::Value* m) {
            llvm::Value* by = b.CreateSIToFP(b.CreateSelect(b.CreateICmpSLT(m, c(1)), c(1), m), vd);
            llvm::Value* q = b.CreateFDiv(b.CreateSIToFP(i, vd), by);
            q = b.CreateFPToSI(b.CreateCall(llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::floor, {vd}), {q}), g.vi);
            return b.CreateSub(i, b.CreateMul(q, m));
        };
        llvm::Value* size = t.height;
        llvm::Value* twice = b.CreateAdd(size, size);
        llvm::Value* p = below(twice);
        llvm::Value* mirror = b.CreateSelect(b.CreateICmpSLT(p, size), p, b.CreateSub(b.CreateSub(twice, c(1)), p));
        llvm::Value* clamp = b.CreateSelect(b.CreateICmpSLT(i, c(0)), c(0), b.CreateSub(size, c(1)));
        llvm::Value* mode = b.CreateLShr(t.address, b.getInt32(8));
        llvm::Value* r = below(size);
        r = b.CreateSelect(b.CreateICmpEQ(mode, b.getInt32(TADDRESS_MIRROR)), mirror, r);
        r = b.CreateSelect(b.CreateICmpEQ(mode, b.getInt32(TADDRESS_CLAMP)), clamp, r);
        r = b.CreateSelect(b.CreateICmpEQ(mode, b.getInt32(TADDRESS_BORDER)), c(-1), r);
        r = b.CreateSelect(b.CreateICmpSLT(size, c(1)), c(-1), r);
        return b.CreateSelect(b.CreateICmpULT(i, size), i, r);
    }
    // The samples that step one texel a lane from a shared row (see Windows), before the loop: each one's
    // window (a new one where it is the first, its row differs from the last window's or its first column
    // lies before that window's or more than a group's width past it) and its channels' place; then the windows
    // read at the start of each group. Eight lanes a group take windows only where the processor has no wider
    // registers (there every group is eight lanes, and a window of sixteen columns holds a row of nine samples;
    // elsewhere only a list's last columns are eight lanes a group).
    void PlanWindows() {
        windows = Windows();
        keptRows = false;
        memberOf.assign(count, -1);
        windowRow = 3 * width <= 32 ? (groupsAtOnce == 2 ? 10 : 6) * width : 32;
        if ((width != 16 && (width != 8 || g.permutes)) || g.quads) return;
        std::vector<MemberParts> parts;
        llvm::IRBuilderBase::InsertPoint was = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            const uint32_t stage = N.imm & 7u;
            if (N.kind != JN_SAMPLE || same[n] != n || !needed[n] || (N.flags & (kJitLinear | kJitSharedU)) ||
                nodes[same[N.b]].kind != JN_SHARED || !tex[stage].pixels ||
                (!windows.members.empty() && stage != windows.stage))
                continue;
            const uint8_t across = nodes[same[N.a]].kind;
            MemberParts p;
            if ((across != JN_OP && across != JN_AFFINE) || !SteppingParts(same[N.a], &p.start, &p.step, &p.plus)) continue;
            p.row = shared[same[N.b]];
            memberOf[n] = (int)windows.members.size();
            windows.members.push_back((uint32_t)n);
            windows.stage = stage;
            parts.push_back(p);
        }
        b.restoreIP(was);
        // Samples at fixed offsets from the pixel's own column (a neighbourhood written out) take windows where they
        // are many (five rows of four and more, each window then serving several); fewer, as a large program's pieces
        // hold them over the rows they reach, are read as they are: their windows would cost more than they save.
        size_t fixed = 0;
        for (uint32_t n : windows.members) fixed += nodes[same[nodes[n].a]].kind == JN_AFFINE;
        if (fixed && fixed < kFixedMembers) {
            std::vector<uint32_t> kept;
            for (size_t k = 0; k < windows.members.size(); k++) {
                const uint32_t n = windows.members[k];
                memberOf[n] = nodes[same[nodes[n].a]].kind == JN_AFFINE ? -1 : (int)kept.size();
                if (memberOf[n] < 0) continue;
                parts[kept.size()] = parts[k];
                kept.push_back(n);
            }
            parts.resize(kept.size());
            windows.members = kept;
        }
        // A list of one such sample (a loop's round made alone) reads it as it is.
        const size_t m = windows.members.size();
        if (m < 2) {
            std::fill(memberOf.begin(), memberOf.end(), -1);
            return;
        }
        const Tex& t = tex[windows.stage];
        llvm::IRBuilder<> entry(&fn->getEntryBlock(), fn->getEntryBlock().begin());
        llvm::AllocaInst* memory = entry.CreateAlloca(f32, entry.getInt32((uint32_t)(m * WindowWords())));
        memory->setAlignment(llvm::Align(64));
        windows.memory = memory;
        // Two groups a round run only where every member has a window: no member's place lies in `alone` there.
        llvm::AllocaInst* alone = entry.CreateAlloca(f32, entry.getInt32(groupsAtOnce == 2 ? 16u : (uint32_t)(m * WindowWords())));
        alone->setAlignment(llvm::Align(64));
        windows.alone = alone;
        windows.columns = entry.CreateAlloca(i32, entry.getInt32((uint32_t)m + 1));
        windows.rows = entry.CreateAlloca(i32, entry.getInt32((uint32_t)m + 1));
        windows.spans = entry.CreateAlloca(i32, entry.getInt32((uint32_t)m + 1));
        windows.places = entry.CreateAlloca(fp, entry.getInt32((uint32_t)m));
        const uint32_t whole = (uint32_t)((m + 15) & ~(size_t)15);
        windows.oks = entry.CreateAlloca(i32, entry.getInt32(whole));
        llvm::Value* firsts = entry.CreateAlloca(i32, entry.getInt32(whole));
        llvm::Value* rowsAt = entry.CreateAlloca(i32, entry.getInt32(whole));
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(preheader->getTerminator());
        llvm::Value* apart = MembersStepping(parts, t, windows.oks, firsts, rowsAt);
        // The members in order, in a loop before the group's: a member starts a window where it has none open of
        // its row within a group's width before it. From member to member only the windows found and the last one's
        // row, first column and farthest member are carried. A long plan (many rows of a loop's rounds in one piece)
        // branches apart where a member starts a window, storing only its own place where it does not; a shorter
        // one (a piece of a list doing more a sample) runs without branches, which measured quicker there.
        llvm::BasicBlock* from = preheader;
        llvm::BasicBlock* planned = preheader->splitBasicBlock(preheader->getTerminator(), "windowsPlanned");
        from->getTerminator()->eraseFromParent();
        llvm::BasicBlock* plan = llvm::BasicBlock::Create(cx, "planWindows", fn);
        b.SetInsertPoint(from);
        b.CreateBr(plan);
        b.SetInsertPoint(plan);
        auto carried = [&](llvm::Value* initial) {
            llvm::PHINode* phi = b.CreatePHI(i32, 2);
            phi->addIncoming(initial, from);
            return phi;
        };
        llvm::PHINode *k = carried(b.getInt32(0)), *found = carried(b.getInt32(0)), *row = carried(b.getInt32(0)),
                      *first = carried(b.getInt32(0)), *span = carried(b.getInt32(0));
        llvm::Value* ok = b.CreateICmpNE(b.CreateLoad(i32, b.CreateGEP(i32, windows.oks, k)), b.getInt32(0));
        llvm::Value* its = b.CreateLoad(i32, b.CreateGEP(i32, firsts, k));
        llvm::Value* itsRow = b.CreateLoad(i32, b.CreateGEP(i32, rowsAt, k));
        llvm::Value* dx = b.CreateSub(its, first);
        llvm::Value* near = b.CreateAnd(b.CreateAnd(b.CreateICmpNE(found, b.getInt32(0)), b.CreateICmpEQ(itsRow, row)),
                                        b.CreateICmpULE(dx, b.getInt32(width)));
        llvm::Value* start = b.CreateAnd(ok, b.CreateNot(near));
        llvm::Value* foundNext = nullptr;
        if (m >= kBranchedPlan) {
            llvm::BasicBlock* begin = llvm::BasicBlock::Create(cx, "windowBegun", fn);
            llvm::BasicBlock* within = llvm::BasicBlock::Create(cx, "windowWithin", fn);
            llvm::BasicBlock* placed = llvm::BasicBlock::Create(cx, "memberPlaced", fn);
            b.CreateCondBr(start, begin, within);
            b.SetInsertPoint(begin);
            b.CreateStore(its, b.CreateGEP(i32, windows.columns, found));
            b.CreateStore(itsRow, b.CreateGEP(i32, windows.rows, found));
            b.CreateStore(b.getInt32(0), b.CreateGEP(i32, windows.spans, found));
            llvm::Value* begunPlace = b.CreateGEP(f32, windows.memory, b.CreateMul(found, b.getInt32(WindowWords())));
            llvm::Value* begunFound = b.CreateAdd(found, b.getInt32(1));
            b.CreateBr(placed);
            b.SetInsertPoint(within);
            // The farthest member's distance in each window: the second half of its columns is read where it is not 0.
            llvm::Value* slot = b.CreateSub(found, b.getInt32(1));
            llvm::Value* farthest = b.CreateSelect(b.CreateAnd(ok, b.CreateICmpSGT(dx, span)), dx, span);
            b.CreateStore(farthest, b.CreateGEP(i32, windows.spans, b.CreateSelect(ok, slot, b.getInt32((uint32_t)m))));
            llvm::Value* withinPlace =
                b.CreateSelect(ok, b.CreateGEP(f32, windows.memory, b.CreateAdd(b.CreateMul(slot, b.getInt32(WindowWords())), dx)),
                               b.CreateGEP(f32, windows.alone, b.CreateMul(k, b.getInt32(WindowWords()))));
            b.CreateBr(placed);
            b.SetInsertPoint(placed);
            auto joined = [&](llvm::Type* type, llvm::Value* begun, llvm::Value* inside) {
                llvm::PHINode* phi = b.CreatePHI(type, 2);
                phi->addIncoming(begun, begin);
                phi->addIncoming(inside, within);
                return phi;
            };
            llvm::Value* place = joined(fp, begunPlace, withinPlace);
            foundNext = joined(i32, begunFound, found);
            const std::pair<llvm::PHINode*, llvm::Value*> after[] = {
                {found, foundNext}, {row, joined(i32, itsRow, row)}, {first, joined(i32, its, first)},
                {span, joined(i32, b.getInt32(0), farthest)}, {k, b.CreateAdd(k, b.getInt32(1))}};
            b.CreateStore(place, b.CreateGEP(fp, windows.places, k));
            llvm::Value* next = after[4].second;
            for (const auto& [phi, value] : after) phi->addIncoming(value, placed);
            b.CreateCondBr(b.CreateICmpSLT(next, b.getInt32((uint32_t)m)), plan, planned);
        } else {
            llvm::Value* at = b.CreateSelect(start, found, b.getInt32((uint32_t)m));
            b.CreateStore(its, b.CreateGEP(i32, windows.columns, at));
            b.CreateStore(itsRow, b.CreateGEP(i32, windows.rows, at));
            llvm::Value* slot = b.CreateSelect(start, found, b.CreateSub(found, b.getInt32(1)));
            // The farthest member's distance in each window: the second half of its columns is read where it is not 0.
            llvm::Value* farthest =
                b.CreateSelect(start, b.getInt32(0), b.CreateSelect(b.CreateAnd(ok, b.CreateICmpSGT(dx, span)), dx, span));
            b.CreateStore(farthest, b.CreateGEP(i32, windows.spans, b.CreateSelect(ok, slot, b.getInt32((uint32_t)m))));
            llvm::Value* place = b.CreateAdd(b.CreateMul(slot, b.getInt32(WindowWords())), b.CreateSelect(start, b.getInt32(0), dx));
            b.CreateStore(b.CreateSelect(ok, b.CreateGEP(f32, windows.memory, place),
                                         b.CreateGEP(f32, windows.alone, b.CreateMul(k, b.getInt32(WindowWords())))),
                          b.CreateGEP(fp, windows.places, k));
            llvm::Value* next = b.CreateAdd(k, b.getInt32(1));
            foundNext = b.CreateAdd(found, b.CreateZExt(start, i32));
            const std::pair<llvm::PHINode*, llvm::Value*> after[] = {
                {k, next}, {found, foundNext}, {row, b.CreateSelect(start, itsRow, row)}, {first, b.CreateSelect(start, its, first)},
                {span, farthest}};
            for (const auto& [phi, value] : after) phi->addIncoming(value, plan);
            b.CreateCondBr(b.CreateICmpSLT(next, b.getInt32((uint32_t)m)), plan, planned);
        }
        preheader = planned;
        windows.count = foundNext;
        b.restoreIP(here);
        // A loop after one of two groups a round takes the batch's last few groups: its windows' rows are not kept
        // (their rooms would be taken from the rows the next batch's rounds read again).
        const bool keptAlone = (width == 16 || (windowRow != 32 && !WindowsInPairs())) && m <= kKeptAloneMembers;
        if (groupsAtOnce == 2 || keptAlone) apart = KeptRows(t, apart);
        else if (windowRow != 32) WindowHalves(t);
        else ReadWindows(t);
        if (groupsAtOnce == 2) windows.apart = apart;
        else SampleApart(apart);
    }
    // Each window of the group: the texels of its two groups' columns from the group's (read as they lie where
    // they are inside the row, else each column addressed as the device addresses it), as channels and as they
    // are.
    void ReadWindows(const Tex& t) {
        EachWindow("window", nullptr, [&](llvm::Value* w) { ReadWindow(t, w); });
    }
    // Window w's texels read and stored, left at the block the next window follows.
    void ReadWindow(const Tex& t, llvm::Value* w) {
        llvm::BasicBlock* direct = llvm::BasicBlock::Create(cx, "windowInside", fn);
        llvm::BasicBlock* addressed = llvm::BasicBlock::Create(cx, "windowAddressed", fn);
        llvm::BasicBlock* stored = llvm::BasicBlock::Create(cx, "windowStored", fn);
        const auto [column, row] = WindowAt(w, groupAt);
        llvm::Value* span = b.CreateLoad(i32, b.CreateGEP(i32, windows.spans, w));
        llvm::Value* wide = b.CreateICmpSGT(span, b.getInt32(0));
        llvm::Value* last = b.CreateAdd(column, b.CreateAdd(span, b.getInt32(width - 1)));
        llvm::Value* inside =
            b.CreateAnd(b.CreateICmpSGE(column, b.getInt32(0)), b.CreateICmpSLT(last, t.width1));
        b.CreateCondBr(inside, direct, addressed, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(direct);
        llvm::Value* at = b.CreateAdd(row, column);
        llvm::Value* read[2];
        for (int k = 0; k < 2; k++) {
            llvm::Value* ptr = b.CreateBitCast(
                b.CreateGEP(i32, t.pixels, b.CreateAdd(at, b.getInt32(width * k))), g.vi->getPointerTo());
            // The second half's columns up to the farthest member's last (those past it not read).
            std::vector<llvm::Constant*> lanes;
            for (int j = 0; j < width; j++)
                lanes.push_back(b.getInt32(j));
            read[k] = k == 0 ? (llvm::Value*)b.CreateAlignedLoad(g.vi, ptr, llvm::MaybeAlign(4))
                             : (llvm::Value*)b.CreateMaskedLoad(
                                   g.vi, ptr, llvm::Align(4),
                                   b.CreateICmpSLT(llvm::ConstantVector::get(lanes), g.Splat(span)),
                                   g.Splat(b.getInt32(0)));
        }
        // The texels the next row of pixels will likely read fetched into the cache meanwhile, as Fetch does.
        llvm::Function* prefetch = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::prefetch, {i8p});
        for (int k = 0; k < 2; k++)
            b.CreateCall(
                prefetch,
                {b.CreateBitCast(
                     b.CreateGEP(i32, t.pixels, b.CreateAdd(at, b.CreateAdd(t.pitch1, b.getInt32(16 * k)))),
                     i8p),
                 b.getInt32(0), b.getInt32(3), b.getInt32(1)});
        b.CreateBr(stored);
        b.SetInsertPoint(addressed);
        llvm::Value* gathered[2];
        llvm::Value* zero = g.Splat(b.getInt32(0));
        for (int k = 0; k < 2; k++) {
            std::vector<llvm::Constant*> lanes;
            for (int j = 0; j < width; j++)
                lanes.push_back(b.getInt32(width * k + j));
            llvm::Value* cols = Address(b.CreateAdd(g.Splat(column), llvm::ConstantVector::get(lanes)),
                                        t.width, b.CreateAnd(t.address, b.getInt32(0xff)));
            llvm::Value* taken = b.CreateICmpSGE(cols, zero);
            llvm::Value* place = b.CreateSelect(taken, b.CreateAdd(g.Splat(row), cols), zero);
            gathered[k] = g.Gather(i32, t.pixels, place, taken, zero);
        }
        llvm::BasicBlock* addressedEnd = b.GetInsertBlock();
        b.CreateBr(stored);
        b.SetInsertPoint(stored);
        llvm::PHINode* both[2];
        for (int k = 0; k < 2; k++) {
            both[k] = b.CreatePHI(g.vi, 2);
            both[k]->addIncoming(read[k], direct);
            both[k]->addIncoming(gathered[k], addressedEnd);
        }
        llvm::Value* base = b.CreateGEP(f32, windows.memory, b.CreateMul(w, b.getInt32(WindowWords())));
        llvm::BasicBlock* second = llvm::BasicBlock::Create(cx, "windowSecondHalf", fn);
        llvm::BasicBlock* next = llvm::BasicBlock::Create(cx, "windowNext", fn);
        for (int k = 0; k < 2; k++) {
            if (k == 1) {
                b.CreateCondBr(wide, second, next);
                b.SetInsertPoint(second);
            }
            llvm::Value* texels = both[k];
            for (int c = 0; c < 4; c++)
                b.CreateAlignedStore(
                    Channel(texels, c),
                    b.CreateBitCast(b.CreateConstGEP1_32(f32, base, (unsigned)(32 * c + width * k)),
                                    g.vf->getPointerTo()),
                    llvm::MaybeAlign(4 * width));
            b.CreateAlignedStore(texels,
                                 b.CreateBitCast(b.CreateConstGEP1_32(f32, base, (unsigned)(128 + width * k)),
                                                 g.vi->getPointerTo()),
                                 llvm::MaybeAlign(4 * width));
        }
        b.CreateBr(next);
        b.SetInsertPoint(next);
    }
    // A loop over the plan's windows: `body` made for window w (its blocks left at the one the next window follows),
    // the loop left for `exit` (null: a block of its own, where the code goes on).
    void EachWindow(const char* name, llvm::BasicBlock* exit, const std::function<void(llvm::Value*)>& body) {
        llvm::BasicBlock* before = b.GetInsertBlock();
        llvm::BasicBlock* head = llvm::BasicBlock::Create(cx, name, fn);
        llvm::BasicBlock* read = llvm::BasicBlock::Create(cx, "windowRead", fn);
        llvm::BasicBlock* done = exit ? exit : llvm::BasicBlock::Create(cx, "windowsRead", fn);
        b.CreateBr(head);
        b.SetInsertPoint(head);
        llvm::PHINode* w = b.CreatePHI(i32, 2);
        w->addIncoming(b.getInt32(0), before);
        b.CreateCondBr(b.CreateICmpSLT(w, windows.count), read, done);
        b.SetInsertPoint(read);
        body(w);
        w->addIncoming(b.CreateAdd(w, b.getInt32(1)), b.GetInsertBlock());
        b.CreateBr(head);
        b.SetInsertPoint(done);
    }
    // Window w's first column, `shift` on from the plan's, and its row's place.
    std::pair<llvm::Value*, llvm::Value*> WindowAt(llvm::Value* w, llvm::Value* shift) {
        llvm::Value* column = b.CreateAdd(b.CreateLoad(i32, b.CreateGEP(i32, windows.columns, w)), shift);
        return {column, b.CreateLoad(i32, b.CreateGEP(i32, windows.rows, w))};
    }
    // Eight lanes a group: the second half of a group's window is the first half of the next group's, so that
    // each group reads and converts one half of each window, kept for the groups after it: the second half of the
    // next group's (the batch's first group its own two halves too). Read a group ahead, its channels are in the
    // cache when the next group reads them (a member's columns span two halves stored apart, which a read just
    // after their stores waits for). A window's room holds three blocks of two halves, each block's channel rows
    // on a cache line of their own so that no member's read of eight columns from within a block crosses a line;
    // group g reads its window from block g % 3 (its shift) and writes the half ahead as the second half of the
    // next group's block and the first half of the block of the group after. Two groups a round, the room holds five
    // blocks and each group's half three ahead is written (the second half of the block after next and the first of
    // the one after that), both groups' halves in one pass over the windows at the round's start, so that neither
    // group of a round writes a block either reads; the batch's first round begins with three halves. Only the
    // channels the list reads are kept, the texels themselves where a table reads them.
    void WindowHalves(const Tex& t) {
        int channels = 0;
        bool texelsRead = false;
        for (size_t n = 0; n < count; n++) {
            const JitNode& N = nodes[n];
            if (!needed[n]) continue;
            if (N.kind == JN_CHANNEL && N.a < count && memberOf[same[N.a]] >= 0) channels |= 1 << (N.imm & 3);
            if (tableOf[n] >= 0 && memberOf[same[nodes[of[n]].a]] >= 0) texelsRead = true;
        }
        llvm::Value* from = groupPhi->getIncomingValue(0);
        const int blocks = groupsAtOnce == 2 ? 5 : 3, ahead = blocks - 2;
        llvm::Value* turn = b.CreateURem(b.CreateUDiv(b.CreateSub(groupAt, from), b.getInt32(width)), b.getInt32(blocks));
        windows.shift = b.CreateMul(turn, b.getInt32(2 * width));
        // The column of the block `d` blocks on from the group's (d below `blocks`).
        auto blockAt = [&](int d) {
            llvm::Value* k = b.CreateAdd(turn, b.getInt32(d));
            k = b.CreateSelect(b.CreateICmpUGE(k, b.getInt32(blocks)), b.CreateSub(k, b.getInt32(blocks)), k);
            return b.CreateMul(k, b.getInt32(2 * width));
        };
        // The texels of a window's half from its column `offset` on (read as they lie where they are inside the
        // row, else each column addressed as the device addresses it), its channels stored at column `place` of the
        // room, and at column `againAt` too unless it is null.
        auto half = [&](llvm::Value* w, int offset, llvm::Value* place, llvm::Value* againAt) {
            const auto [start, row] = WindowAt(w, b.CreateAdd(groupAt, b.getInt32(offset)));
            llvm::Value* base = b.CreateGEP(f32, windows.memory, b.CreateMul(w, b.getInt32(WindowWords())));
            llvm::Value* texels = HalfTexels(t, row, start, true);
            std::vector<std::pair<llvm::Value*, int>> values; // each value kept and its place in a column of the room
            for (int c = 0; c < 4; c++)
                if (channels & (1 << c)) values.push_back({Channel(texels, c), windowRow * c});
            if (texelsRead) values.push_back({texels, 4 * windowRow});
            auto store = [&](llvm::Value* column) {
                for (const auto& [value, rowAt] : values) {
                    llvm::Value* to = b.CreateGEP(f32, b.CreateConstGEP1_32(f32, base, (unsigned)rowAt), column);
                    b.CreateAlignedStore(value, b.CreateBitCast(to, value->getType()->getPointerTo()),
                                         llvm::MaybeAlign(4 * width));
                }
            };
            store(place);
            if (againAt) store(againAt);
        };
        llvm::BasicBlock* firsts = llvm::BasicBlock::Create(cx, "windowFirstHalves", fn);
        llvm::BasicBlock* seconds = llvm::BasicBlock::Create(cx, "windowSecondHalves", fn);
        b.CreateCondBr(b.CreateICmpEQ(groupAt, from), firsts, seconds, llvm::MDBuilder(cx).createBranchWeights(1, 1000));
        b.SetInsertPoint(firsts);
        EachWindow("windowFirst", nullptr, [&](llvm::Value* w) {
            half(w, 0, b.getInt32(0), nullptr);
            for (int j = 1; j < ahead; j++) half(w, j * width, b.getInt32((2 * j - 1) * width), b.getInt32(2 * j * width));
        });
        b.CreateBr(seconds);
        b.SetInsertPoint(seconds);
        // The round's halves ahead: the group's, and two groups a round the second group's after it (its block the
        // one after the first group's).
        const int groups = groupsAtOnce == 2 ? 2 : 1;
        llvm::Value *place[2], *againAt[2];
        for (int k = 0; k < groups; k++)
            place[k] = b.CreateAdd(blockAt(ahead - 1 + k), b.getInt32(width)), againAt[k] = blockAt(ahead + k);
        if (groups == 2) windows.secondShift = blockAt(1);
        EachWindow("window", nullptr, [&](llvm::Value* w) {
            for (int k = 0; k < groups; k++) half(w, (ahead + k) * width, place[k], againAt[k]);
        });
    }
    // A group's width of texels of a row from column `start` on: read as they lie where they are inside the row
    // (and, `ahead`, the next row's fetched into the cache meanwhile, as Fetch does), else each column addressed as
    // the device addresses it.
    llvm::Value* HalfTexels(const Tex& t, llvm::Value* row, llvm::Value* start, bool ahead) {
        llvm::BasicBlock* direct = llvm::BasicBlock::Create(cx, "windowInside", fn);
        llvm::BasicBlock* addressed = llvm::BasicBlock::Create(cx, "windowAddressed", fn);
        llvm::BasicBlock* stored = llvm::BasicBlock::Create(cx, "windowStored", fn);
        llvm::Value* inside = b.CreateAnd(b.CreateICmpSGE(start, b.getInt32(0)),
                                          b.CreateICmpSLT(b.CreateAdd(start, b.getInt32(width - 1)), t.width1));
        b.CreateCondBr(inside, direct, addressed, llvm::MDBuilder(cx).createBranchWeights(1000, 1));
        b.SetInsertPoint(direct);
        llvm::Value* at = b.CreateAdd(row, start);
        llvm::Value* read = b.CreateAlignedLoad(
            g.vi, b.CreateBitCast(b.CreateGEP(i32, t.pixels, at), g.vi->getPointerTo()), llvm::MaybeAlign(4));
        if (ahead) {
            llvm::Function* prefetch = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::prefetch, {i8p});
            b.CreateCall(prefetch, {b.CreateBitCast(b.CreateGEP(i32, t.pixels, b.CreateAdd(at, t.pitch1)), i8p),
                                    b.getInt32(0), b.getInt32(3), b.getInt32(1)});
        }
        b.CreateBr(stored);
        b.SetInsertPoint(addressed);
        std::vector<llvm::Constant*> steps;
        for (int j = 0; j < width; j++) steps.push_back(b.getInt32(j));
        llvm::Value* zero = g.Splat(b.getInt32(0));
        llvm::Value* cols = Address(b.CreateAdd(g.Splat(start), llvm::ConstantVector::get(steps)), t.width,
                                    b.CreateAnd(t.address, b.getInt32(0xff)));
        llvm::Value* taken = b.CreateICmpSGE(cols, zero);
        llvm::Value* gathered =
            g.Gather(i32, t.pixels, b.CreateSelect(taken, b.CreateAdd(g.Splat(row), cols), zero), taken, zero);
        llvm::BasicBlock* addressedEnd = b.GetInsertBlock();
        b.CreateBr(stored);
        b.SetInsertPoint(stored);
        llvm::PHINode* texels = b.CreatePHI(g.vi, 2);
        texels->addIncoming(read, direct);
        texels->addIncoming(gathered, addressedEnd);
        return texels;
    }
    // Eight lanes a group (two a round, or one alone where no loop of two a round comes before), or sixteen alone: the
    // windows' rows read from the calling thread's kept rows (JitArgs::rows), a room a window, found by the place of
    // the window's first texel (else the room read longest ago taken), before the loop. A room found holding the
    // columns the loop reads is read as it is (the caller forgets the rooms where the textures may change: a new draw,
    // or one reading its own target); another has its columns converted, a group's width at a time, so that a row read
    // again by the next rows of pixels is converted once. Eight lanes a group, each room holds the channels and the
    // texels twice (kKeptCopies), the second copy half a group on, so that a group whose columns begin half a cache
    // line in (every other group) reads the copy where they begin on a line; sixteen lanes a group every group's
    // columns begin on a line, and one copy serves. The members' places move from the plan's windows to the rooms. Two
    // groups a round, the batch's groups are not run so (the result: whether so) where some member has no window, the
    // windows outnumber the rooms, the thread keeps no rows or the loop's columns outrun a room's; a group alone a
    // round, every member is then sampled apart (SampleApart, the result: whether some member is).
    static constexpr int kKeptCopies = 2;
    // A group alone a round: the members with no window sampled into rooms of their own, a group's width apart.
    static constexpr size_t kKeptAloneMembers = kJitRowColumns / 8;
    bool keptRows = false;
    llvm::Value* KeptRows(const Tex& t, llvm::Value* apart) {
        const bool pairs = groupsAtOnce == 2;
        const int copies = width == 16 ? 1 : kKeptCopies;
        const int rowAt = kJitRowColumns, rooms = kJitRowRooms * kJitRowColumns, plan = WindowWords();
        const size_t m = windows.members.size();
        llvm::Value* from = groupPhi->getIncomingValue(0);
        llvm::BasicBlock* before = preheader;
        llvm::BasicBlock* kept = preheader->splitBasicBlock(preheader->getTerminator(), "rowsKept");
        before->getTerminator()->eraseFromParent();
        llvm::IRBuilderBase::InsertPoint here = b.saveIP();
        b.SetInsertPoint(before);
        llvm::Value* columns = b.CreateSub(groupTo, from);
        llvm::Value* fails = b.CreateOr(
            b.CreateOr(pairs ? apart : b.getFalse(), b.CreateICmpSGT(windows.count, b.getInt32(kJitRowSlots))),
            b.CreateOr(b.CreateICmpEQ(rowStore, llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(fp))),
                       b.CreateICmpSGT(columns, b.getInt32(rowAt - 2 * width))));
        llvm::BasicBlock* find = llvm::BasicBlock::Create(cx, "rowsFound", fn);
        llvm::BasicBlock* found = llvm::BasicBlock::Create(cx, "rowsPlaced", fn);
        llvm::BasicBlock* none = pairs ? kept : llvm::BasicBlock::Create(cx, "rowsNone", fn);
        b.CreateCondBr(fails, none, find, llvm::MDBuilder(cx).createBranchWeights(1, 1000));
        if (!pairs) {
            // A group alone a round: without rooms for its windows every member is sampled apart.
            b.SetInsertPoint(none);
            for (size_t k = 0; k < m; k++) b.CreateStore(b.getInt32(0), b.CreateConstGEP1_32(i32, windows.oks, (unsigned)k));
            b.CreateBr(found);
        }
        b.SetInsertPoint(find);
        // The header: each room's key, the batch that last read it and the columns it holds, then the batches' count.
        llvm::Type* i64 = b.getInt64Ty();
        llvm::Value* keys = b.CreateBitCast(rowStore, i64->getPointerTo());
        llvm::Value* stamps = b.CreateBitCast(b.CreateConstGEP1_32(f32, rowStore, 2 * kJitRowSlots), ip);
        llvm::Value* extents = b.CreateConstGEP1_32(i32, stamps, kJitRowSlots);
        llvm::Value* nowAt = b.CreateConstGEP1_32(i32, stamps, 2 * kJitRowSlots);
        llvm::Value* now = b.CreateAdd(b.CreateLoad(i32, nowAt), b.getInt32(1));
        b.CreateStore(now, nowAt);
        llvm::Value* roomsAt = b.CreateIntToPtr(
            b.CreateAnd(b.CreateAdd(b.CreatePtrToInt(b.CreateConstGEP1_32(f32, rowStore, kJitRowHeader), i64), b.getInt64(63)),
                        b.getInt64(~(uint64_t)63)),
            fp);
        llvm::IRBuilder<> entry(&fn->getEntryBlock(), fn->getEntryBlock().begin());
        llvm::Value* bases = entry.CreateAlloca(fp, entry.getInt32(kJitRowSlots));
        // Each window: its room, its columns converted unless the room holds them.
        EachWindow("rowWindow", found, [&](llvm::Value* w) {
            const auto [start, row] = WindowAt(w, from);
            // The key: the place of the window's row (inside the texture) in its upper bits, its first column as a
            // 16-bit number in the lower ones, so that a window whose columns begin before or past its row (the
            // place of a texel of the row above or below) has a key of its own. A first column outside 16 bits takes
            // key 0, which finds no room and is found by none.
            llvm::Value* rowPlace = b.CreatePtrToInt(b.CreateGEP(i32, t.pixels, row), i64);
            llvm::Value* keyed = b.CreateICmpULT(b.CreateAdd(start, b.getInt32(32768)), b.getInt32(65536));
            llvm::Value* key = b.CreateSelect(
                keyed, b.CreateOr(b.CreateShl(rowPlace, 16), b.CreateZExt(b.CreateAnd(start, b.getInt32(0xffff)), i64)),
                b.getInt64(0));
            // The room holding the key, else the first of those read longest ago (none of this batch's: at most a
            // room a window), every room's key and age compared at once.
            auto slots = [&](llvm::Type* type) { return llvm::FixedVectorType::get(type, kJitRowSlots); };
            auto firstOf = [&](llvm::Value* lanes) { // the first lane set, kJitRowSlots where none is
                llvm::Value* bits = b.CreateZExt(b.CreateBitCast(lanes, b.getIntNTy(kJitRowSlots)), i32);
                llvm::Function* cttz = llvm::Intrinsic::getDeclaration(&g.m, llvm::Intrinsic::cttz, {i32});
                return b.CreateCall(cttz, {b.CreateOr(bits, b.getInt32(1u << kJitRowSlots)), b.getTrue()});
            };
            llvm::Value* held = b.CreateAlignedLoad(slots(i64), b.CreateBitCast(keys, slots(i64)->getPointerTo()), llvm::MaybeAlign(4));
            llvm::Value* hits = b.CreateAnd(b.CreateICmpEQ(held, b.CreateVectorSplat(kJitRowSlots, key)),
                                            b.CreateVectorSplat(kJitRowSlots, keyed));
            llvm::Value* hit = firstOf(hits);
            llvm::Value* ages = b.CreateSub(b.CreateVectorSplat(kJitRowSlots, now),
                                            b.CreateAlignedLoad(slots(i32), b.CreateBitCast(stamps, slots(i32)->getPointerTo()),
                                                                llvm::MaybeAlign(4)));
            llvm::Value* oldestAge = b.CreateUnaryIntrinsic(llvm::Intrinsic::vector_reduce_umax, ages);
            llvm::Value* oldest = firstOf(b.CreateICmpEQ(ages, b.CreateVectorSplat(kJitRowSlots, oldestAge)));
            llvm::Value* inRoom = b.CreateICmpULT(hit, b.getInt32(kJitRowSlots));
            llvm::Value* room = b.CreateSelect(inRoom, hit, oldest);
            llvm::Value* extentAt = b.CreateGEP(i32, extents, room);
            llvm::Value* holds = b.CreateAnd(inRoom, b.CreateICmpSGE(b.CreateLoad(i32, extentAt), columns));
            b.CreateStore(key, b.CreateGEP(i64, keys, room));
            b.CreateStore(now, b.CreateGEP(i32, stamps, room));
            llvm::Value* base = b.CreateGEP(f32, roomsAt, b.CreateMul(room, b.getInt32(rooms)));
            b.CreateStore(base, b.CreateGEP(fp, bases, w));
            // Its columns, a group's width at a time, up to the last group's farthest member's.
            llvm::BasicBlock* convert = b.GetInsertBlock();
            llvm::BasicBlock* each = llvm::BasicBlock::Create(cx, "rowColumns", fn);
            llvm::BasicBlock* done = llvm::BasicBlock::Create(cx, "rowDone", fn);
            b.CreateCondBr(holds, done, each);
            b.SetInsertPoint(each);
            llvm::PHINode* j = b.CreatePHI(i32, 2);
            j->addIncoming(b.getInt32(0), convert);
            llvm::Value* on = b.CreateAdd(j, b.getInt32(width));
            llvm::Value* texels = HalfTexels(t, row, b.CreateAdd(start, j), false);
            auto at = [&](int rowOf, llvm::Value* column) {
                llvm::Value* rowStart = b.CreateConstGEP1_32(f32, base, (unsigned)(rowOf * rowAt));
                return b.CreateBitCast(b.CreateGEP(f32, rowStart, column), g.vf->getPointerTo());
            };
            for (int c = 0; c < 5; c++) {
                llvm::Value* value = c < 4 ? Channel(texels, c) : b.CreateBitCast(texels, g.vf);
                b.CreateAlignedStore(value, at(c, j), llvm::MaybeAlign(4 * width));
                if (copies == 2) b.CreateAlignedStore(value, at(5 + c, on), llvm::MaybeAlign(4 * width));
            }
            j->addIncoming(on, b.GetInsertBlock());
            b.CreateStore(columns, extentAt);
            b.CreateCondBr(b.CreateICmpSLT(on, b.CreateAdd(columns, b.getInt32(width))), each, done);
            b.SetInsertPoint(done);
        });
        // The members' places moved from the plan's windows to their rooms (a group alone a round: those with none
        // to rooms of their own).
        llvm::Value* planAt = b.CreatePtrToInt(windows.memory, i64);
        llvm::Value* alone = nullptr;
        // A group alone a round, the members sampled apart lie a group's width apart in rows of their own, rowAt / width
        // of them a bank of five rows, the banks one after another.
        const size_t perBank = (size_t)rowAt / (size_t)width, banks = (m + perBank - 1) / perBank;
        if (!pairs) {
            llvm::AllocaInst* room = entry.CreateAlloca(f32, entry.getInt32((uint32_t)(copies * 5 * rowAt + banks * 5 * rowAt + rowAt)));
            room->setAlignment(llvm::Align(64));
            alone = room;
        }
        for (size_t k = 0; k < m; k++) {
            llvm::Value* placeAt = b.CreateConstGEP1_32(fp, windows.places, (unsigned)k);
            llvm::Value* off = b.CreateTrunc(
                b.CreateLShr(b.CreateSub(b.CreatePtrToInt(b.CreateLoad(fp, placeAt), i64), planAt), b.getInt64(2)), i32);
            llvm::Value* inWindow = b.CreateUDiv(off, b.getInt32(plan));
            llvm::Value* dx = b.CreateSub(off, b.CreateMul(inWindow, b.getInt32(plan)));
            llvm::Value* ok = b.CreateICmpNE(b.CreateLoad(i32, b.CreateConstGEP1_32(i32, windows.oks, (unsigned)k)), b.getInt32(0));
            llvm::Value* moved = b.CreateGEP(f32, b.CreateLoad(fp, b.CreateGEP(fp, bases, b.CreateSelect(ok, inWindow, b.getInt32(0)))), dx);
            llvm::Value* apartAt =
                alone ? b.CreateConstGEP1_32(f32, alone, (unsigned)(k / perBank * 5 * rowAt + width * (k % perBank))) : b.CreateLoad(fp, placeAt);
            b.CreateStore(b.CreateSelect(ok, moved, apartAt), placeAt);
        }
        b.CreateBr(kept);
        b.restoreIP(here);
        preheader = kept;
        windowRow = rowAt;
        keptRows = true;
        const int second = copies == 2 ? 5 * rowAt + width : 0;
        windows.shift = b.CreateSub(groupAt, from);
        if (pairs) {
            windows.secondShift = b.CreateAdd(windows.shift, b.getInt32(second + width));
            return fails;
        }
        // A group alone a round: every other group begins its columns half a cache line in.
        if (second)
            windows.shift = b.CreateAdd(windows.shift, b.CreateSelect(b.CreateICmpNE(b.CreateAnd(windows.shift, b.getInt32(width)), b.getInt32(0)),
                                                                      b.getInt32(second), b.getInt32(0)));
        return b.CreateOr(apart, fails);
    }
    // Where some member has no window (its columns or row not as a window needs: the batch's edges), at the
    // start of each group: its texels sampled as the device samples each lane and kept, with its channels, in
    // its own place. The list itself then reads every member's channels without a branch (a branch a sample
    // would split the list into blocks, and their operations would be gathered into the last one, their
    // values kept in memory meanwhile).
    void SampleApart(llvm::Value* apart) {
        llvm::BasicBlock* some = llvm::BasicBlock::Create(cx, "membersApart", fn);
        llvm::BasicBlock* list = llvm::BasicBlock::Create(cx, "list", fn);
        llvm::MDNode* usually = llvm::MDBuilder(cx).createBranchWeights(1000, 1);
        b.CreateCondBr(apart, some, list, llvm::MDBuilder(cx).createBranchWeights(1, 1000));
        b.SetInsertPoint(some);
        for (size_t k = 0; k < windows.members.size(); k++) {
            const JitNode& N = nodes[windows.members[k]];
            const JitNode& U = nodes[same[N.a]];
            const Tex& t = tex[N.imm & 7];
            llvm::BasicBlock* alone = llvm::BasicBlock::Create(cx, "memberApart", fn);
            llvm::BasicBlock* join = llvm::BasicBlock::Create(cx, "memberSampled", fn);
            llvm::BasicBlock* next = llvm::BasicBlock::Create(cx, "memberKept", fn);
            b.CreateCondBr(b.CreateICmpNE(b.CreateLoad(i32, b.CreateConstGEP1_32(i32, windows.oks, (unsigned)k)), b.getInt32(0)),
                           next, alone, usually);
            b.SetInsertPoint(alone);
            // The column's coordinate worked out here as the list works it out (an operation of shared and
            // interpolated values), serving no other node.
            auto lanesOf = [&](uint32_t x) -> llvm::Value* {
                x = same[x];
                const JitNode& X = nodes[x];
                return X.kind == JN_AFFINE ? b.CreateFAdd(SharedAt(X.a), b.CreateFMul(SharedAt(X.b), laneIndex))
                                           : pre[x];
            };
            llvm::Value* A = U.kind == JN_AFFINE
                                 ? lanesOf(N.a)
                                 : OpOf(U.op, lanesOf(U.a), lanesOf(U.b), U.op == SHOP_MAD ? lanesOf(U.c) : nullptr);
            llvm::Value* B = pre[same[N.b]];
            const std::map<std::array<uint32_t, 4>, Axis> kept = axes;
            const Axis across = AxisOf(N, t, N.a, A, t.widthF, t.width, false),
                       down = AxisOf(N, t, N.b, B, t.heightF, t.height, true);
            axes = kept;
            std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>> got;
            SampleAddressed(N, t, across, down, A, B, join, usually, &got);
            b.SetInsertPoint(join);
            llvm::PHINode* texels = b.CreatePHI(g.vi, (unsigned)got.size());
            for (const auto& [value, from] : got)
                texels->addIncoming(value, from);
            llvm::Value* place = MemberPlace(k);
            for (int c = 0; c < 5; c++) {
                llvm::Value* value = c < 4 ? Channel(texels, c) : texels;
                llvm::Value* at = b.CreateConstGEP1_32(f32, place, (unsigned)(windowRow * c));
                b.CreateAlignedStore(value, b.CreateBitCast(at, value->getType()->getPointerTo()),
                                     llvm::MaybeAlign(keptRows ? 4 * width : 64));
            }
            b.CreateBr(next);
            b.SetInsertPoint(next);
        }
        b.CreateBr(list);
        b.SetInsertPoint(list);
    }
    // Where member k's channels are read.
    llvm::Value* MemberPlace(size_t k) {
        llvm::Value* place = b.CreateLoad(fp, b.CreateConstGEP1_32(fp, windows.places, (unsigned)k));
        return windows.shift ? b.CreateGEP(f32, place, windows.shift) : place;
    }
    // A member's texels, its channels read where they are kept (ChannelOf).
    bool EmitWindowed(size_t n) {
        readAt[n] = MemberPlace((size_t)memberOf[n]);
        v[n] = b.CreateAlignedLoad(
            g.vi, b.CreateBitCast(b.CreateConstGEP1_32(f32, readAt[n], (unsigned)(4 * windowRow)), g.vi->getPointerTo()),
            llvm::MaybeAlign(4));
        return true;
    }
    // Unfiltered, a lane outside the texture: each lane's column and row taken into it by the stage's address modes
    // as the device's sampling takes them (Address), a border's texel 0.
    void SampleAddressed(const JitNode& N, const Tex& t, const Axis& across, const Axis& down, llvm::Value* A,
                         llvm::Value* B, llvm::BasicBlock* join, llvm::MDNode* usually,
                         std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got) {
        // A place every lane shares is held to +-1e9 with NaN to -1e9 (the others NaN to +1e9).
        auto index = [&](const Axis& x, llvm::Value* at, llvm::Value* sizeF, bool shared) {
            if (!shared) return x.index;
            llvm::Value* c = g.MinPs(g.MaxPs(b.CreateFMul(at, sizeF), g.F(-1e9f)), g.F(1e9f));
            return b.CreateFPToSI(g.Intrinsic1(llvm::Intrinsic::floor, c), g.vi);
        };
        AddressedTexels(t, index(across, A, t.widthF, N.flags & kJitSharedU), index(down, B, t.heightF, N.flags & kJitSharedV),
                        join, usually, got);
    }
    // The texels at each lane's column and row (cols, rows) taken into the texture by the stage's address modes as
    // the device's sampling takes them (Address), a border's texel 0.
    void AddressedTexels(const Tex& t, llvm::Value* cols, llvm::Value* rows, llvm::BasicBlock* join, llvm::MDNode* usually,
                         std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got) {
        Untextured(t, join, usually, got);
        llvm::Value* col = Address(cols, t.width, b.CreateAnd(t.address, b.getInt32(0xff)));
        llvm::Value* row = Address(rows, t.height, b.CreateLShr(t.address, b.getInt32(8)));
        got->push_back({TexelsAt(t, col, row), b.GetInsertBlock()});
        b.CreateBr(join);
    }
    // Where the stage has no texture, its texels are opaque black: that branch made, the code goes on where it has.
    void Untextured(const Tex& t, llvm::BasicBlock* join, llvm::MDNode* usually,
                    std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got) {
        llvm::BasicBlock* addressed = llvm::BasicBlock::Create(cx, "addressed", fn);
        llvm::BasicBlock* none = llvm::BasicBlock::Create(cx, "untextured", fn);
        b.CreateCondBr(b.CreateIsNull(t.pixels), none, addressed, usually);
        b.SetInsertPoint(none);
        got->push_back({g.Splat(llvm::ConstantInt::get(i32, (int)0xFF000000u)), none});
        b.CreateBr(join);
        b.SetInsertPoint(addressed);
    }
    // The texels at each lane's addressed column and row (a border's, -1, giving texel 0).
    llvm::Value* TexelsAt(const Tex& t, llvm::Value* col, llvm::Value* row) {
        llvm::Value* zero = g.Splat(llvm::ConstantInt::get(i32, 0));
        llvm::Value* taken = b.CreateAnd(b.CreateICmpSGE(col, zero), b.CreateICmpSGE(row, zero));
        llvm::Value* place = b.CreateSelect(taken, b.CreateAdd(b.CreateMul(row, t.pitch), col), zero);
        return g.Gather(i32, t.pixels, place, taken, zero);
    }
    // Filtered, a lane's texels outside the texture: each lane's two columns and two rows taken into it by the
    // stage's address modes as the device's sampling takes them (Address), a border's texel 0, and filtered as the
    // device filters them.
    void SampleFilteredAddressed(const Tex& t, const Axis& across, const Axis& down, std::vector<llvm::Value*> wx,
                                 std::vector<llvm::Value*> wy, llvm::BasicBlock* join, llvm::MDNode* usually,
                                 std::vector<std::pair<llvm::Value*, llvm::BasicBlock*>>* got,
                                 std::vector<ToFilter>* toFilter) {
        auto ci = [&](int k) { return g.Splat(llvm::ConstantInt::get(i32, k)); };
        Untextured(t, join, usually, got);
        llvm::Value* modeU = b.CreateAnd(t.address, b.getInt32(0xff));
        llvm::Value* modeV = b.CreateLShr(t.address, b.getInt32(8));
        llvm::Value* cols[2] = {Address(across.index, t.width, modeU), Address(b.CreateAdd(across.index, ci(1)), t.width, modeU)};
        llvm::Value* rows[2] = {Address(down.index, t.height, modeV), Address(b.CreateAdd(down.index, ci(1)), t.height, modeV)};
        llvm::Value* texels[4];
        for (int k = 0; k < 4; k++) texels[k] = TexelsAt(t, cols[k & 1], rows[k >> 1]);
        if (toFilter) {
            toFilter->push_back({{texels[0], texels[1], texels[2], texels[3]}, b.GetInsertBlock(), across.weight, down.weight});
            b.CreateBr(join);
            return;
        }
        if (wx.empty()) wx = g.Weights(across.weight);
        if (wy.empty()) wy = g.Weights(down.weight);
        llvm::Value* filtered = g.Filter(texels[0], texels[1], texels[2], texels[3], wx, wy);
        got->push_back({filtered, b.GetInsertBlock()});
        b.CreateBr(join);
    }
};

// The function walks the batch `widest` lanes a group (eight or sixteen), and a last part of it too short for that
// eight lanes a group: each width's loop is made from the same list.
bool Generate(Gen& g, llvm::Function* fn, const JitNode* nodes, size_t count, const JitOutput* outputs, size_t outCount,
              int widest, std::string* why) {
    return ListCode(g, fn, nodes, count, outputs, outCount, widest, why).Make();
}

// How many of a list's operations are transcendental functions.
int TranscendentalSteps(const JitNode* nodes, size_t count) {
    int steps = 0;
    for (size_t n = 0; n < count; n++)
        steps += nodes[n].kind == JN_OP &&
                 (nodes[n].op == SHOP_POW || (nodes[n].op >= SHOP_EXP && nodes[n].op <= SHOP_COS));
    return steps;
}

void* Compile(const JitNode* nodes, size_t count, const JitOutput* outputs, size_t outCount, int quads,
              JitFunction* function, char* error, size_t size) {
    *function = nullptr;
    if (count == 0 || count > kMaxNodes) {
        SetError(error, size, "too many nodes");
        return nullptr;
    }
    std::string why;
    if (!Start(&why)) {
        SetError(error, size, why);
        return nullptr;
    }
    auto context = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("shader", *context);
    llvm::orc::LLJIT* jit = g_jit.load(std::memory_order_acquire);
    module->setDataLayout(jit->getDataLayout());
    const std::string name = "shader" + std::to_string(++g_serial);
    llvm::FunctionType* type = llvm::FunctionType::get(llvm::Type::getVoidTy(*context), {llvm::Type::getInt8PtrTy(*context)}, false);
    llvm::Function* fn = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, module.get());
    fn->addFnAttr(llvm::Attribute::NoUnwind);
    const bool wide = WideRegisters();
    if (wide) {
        fn->addFnAttr("min-legal-vector-width", "512");
        fn->addFnAttr("prefer-vector-width", "512");
    }
    Gen g(*context, *module, quads != 0);
    static const bool bytePermutes = wide && __builtin_cpu_supports("avx512vbmi");
    g.bytePermutes = bytePermutes;
    g.permutes = wide;
    if (!Generate(g, fn, nodes, count, outputs, outCount, wide ? 16 : 8, &why)) {
        SetError(error, size, why);
        return nullptr;
    }
    // A list calling library functions (eight lanes a call, every register saved around each call) runs slower
    // sixteen lanes a group: it is made again, eight lanes a group.
    if (wide && g.callsLibrary) {
        fn->deleteBody();
        g.DropPool();
        fn->removeFnAttr("min-legal-vector-width");
        fn->removeFnAttr("prefer-vector-width");
        Gen eight(*context, *module, quads != 0);
        eight.permutes = wide;
        if (!Generate(eight, fn, nodes, count, outputs, outCount, 8, &why)) {
            SetError(error, size, why);
            return nullptr;
        }
    }
    if (!wide && g.sideBySide) fn->addFnAttr(kFromTheTop);
    if (!wide && !g.sideBySide && TranscendentalSteps(nodes, count) >= kByRegisterUseFrom) fn->addFnAttr(kByRegisterUse);
    std::string text;
    llvm::raw_string_ostream report(text);
    if (llvm::verifyFunction(*fn, &report)) {
        SetError(error, size, "invalid code: " + report.str());
        return nullptr;
    }
    auto code = std::make_unique<Code>();
    code->tracker = jit->getMainJITDylib().createResourceTracker();
    if (llvm::Error e = jit->addIRModule(code->tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
        SetError(error, size, llvm::toString(std::move(e)));
        return nullptr;
    }
    auto symbol = jit->lookup(name);
    if (!symbol) {
        SetError(error, size, llvm::toString(symbol.takeError()));
        llvm::consumeError(code->tracker->remove());
        return nullptr;
    }
    *function = (JitFunction)(uintptr_t)symbol->getAddress();
    return code.release();
}

void Release(void* handle) {
    if (!handle) return;
    std::lock_guard<std::mutex> hold(g_lock);
    Code* code = (Code*)handle;
    if (code->tracker) llvm::consumeError(code->tracker->remove());
    delete code;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int TessaraShaderCodegen(int version, const JitHelpers* helpers, JitApi* api) {
    if (version != kJitVersion || !helpers || !api) return 0;
    g_helpers = *helpers;
    api->compile = Compile;
    api->release = Release;
    return 1;
}
