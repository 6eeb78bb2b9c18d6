// Particle systems on room layers (layer-format games): each system is drawn through one particle-system element
// of the current room, kept in step with its depth or layer, taken out at the end of a room and put back at the
// start of the next.
#include "Base/Base_Common.h"
#include "Code/Code_Main.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"

namespace {
LayerElement* NewElement(int32_t system) {
    LayerElement* e = LayerElement_AllocParticleSystem();
    if (e) e->particleSystem = system;
    return e;
}

// Adds the element to the layer; -1 (and the element returned to its pool) when the layer refuses it.
int32_t AddToLayer(CGameRoom* room, RoomLayer* layer, int32_t system) {
    LayerElement* e = NewElement(system);
    if (!e) return -1;
    int32_t id = Layer_AddElement(room, layer, e, true);
    if (id < 0) LayerElement_Return(e);
    return id;
}
} // namespace

int32_t ParticleLayer_AddAtDepth(int32_t system, float depth) {
    CGameRoom* room = Run_CurrentRoom;
    if (!room) return -1;
    LayerElement* e = NewElement(system);
    if (!e) return -1;
    int32_t id = Layer_AddElementAtDepth(room, TruncToInt32(depth), e, true, true);
    if (id < 0) LayerElement_Return(e);
    return id;
}

void ParticleLayer_Remove(ParticleSystem& s) {
    if (s.layerElement != -1 && Run_CurrentRoom) Layer_RemoveElementById(Run_CurrentRoom, s.layerElement, true, false);
    s.layerElement = -1;
}

bool ParticleLayer_AttachNew(int32_t system, int32_t layerId, int32_t* element, float* layerDepth) {
    *element = -1;
    *layerDepth = 0;
    auto depthOf = [](int32_t id) {
        RoomLayer* l = nullptr;
        if (Run_CurrentRoom) Layer_FindElementById(Run_CurrentRoom, id, &l);
        return l ? (float)l->depth : 0.0f;
    };
    if (layerId == -1) {
        *element = ParticleLayer_AddAtDepth(system, 0);
        return true;
    }
    CGameRoom* target = Layer_GetTargetRoom();
    RoomLayer* layer = target ? Layer_FindById(target, layerId) : nullptr;
    if (!layer) return false;
    if (target == Run_CurrentRoom) {
        *element = AddToLayer(target, layer, system);
        if (*element < 0) return false;
    } else {
        *element = ParticleLayer_AddAtDepth(system, 0);
    }
    *layerDepth = depthOf(*element);
    return true;
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s || !IsVersion2) return;
    ParticleLayer_Remove(*s);
    s->layerId = layerId;
    CGameRoom* target = Layer_GetTargetRoom();
    if (target && target == Run_CurrentRoom) {
        if (RoomLayer* layer = Layer_FindById(target, layerId)) {
            s->layerElement = AddToLayer(target, layer, system);
        }
        return;
    }
    // The layer belongs to another room: until a room that has it starts, the system stays at its depth here.
    s->layerElement = ParticleLayer_AddAtDepth(system, s->depth);
}

void ParticleSystem_RoomEnd() {
    if (!IsVersion2) return;
    for (int32_t i = 0; i < ParticleSystem_Count(); i++)
        if (ParticleSystem* s = ParticleSystem_Get(i)) ParticleLayer_Remove(*s);
    for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
        ParticleSystem* s = ParticleSystem_Get(i);
        if (s && s->destroyAtRoomEnd) ParticleSystem_Destroy(i);
    }
}

void ParticleSystem_RoomStart() {
    CGameRoom* room = Run_CurrentRoom;
    if (!IsVersion2 || !room) return;
    for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
        ParticleSystem* s = ParticleSystem_Get(i);
        if (!s || s->layerElement != -1) continue;
        RoomLayer* layer = s->layerId != -1 ? Layer_FindById(room, s->layerId) : nullptr;
        s->layerElement = layer ? AddToLayer(room, layer, i) : ParticleLayer_AddAtDepth(i, s->depth);
    }
}
