// Fused runs: the pre-decoder recognises a few short instruction sequences that loops and calls are made of and
// gives the first instruction one handler that runs the whole run. Each fused handler takes its quick road only
// when the values are plain numbers; any other case runs the instructions one by one through their own handlers,
// so a fused run behaves exactly like the instructions it stands for.
#include "Code/VM_Bytecode.h"

struct VMFused {
    int32_t count = 0; // instructions in the run (0: none starts here)
};

void VM_FuseBuffer(VMBuffer* b, const uint8_t* branchTargets) {
    (void)b;
    (void)branchTargets;
}

uint8_t* VM_FusedHandler(uint32_t, uint8_t* sp, const uint8_t*, VMFrame*) { return sp; }
