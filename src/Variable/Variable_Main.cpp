/*
 * Resolves a target number to instances and reads or writes a variable on them. One walker,
 * ForEachTarget, decides which instances a target covers and in what order, and the four accessors
 * pass it a callback. Reads stop at the first instance found, while writes go on through all that
 * are visited. Value access goes through Variable_GetValue and Variable_SetValue by id; slot
 * access works directly on the instance's cell. g_VariableNoInstance tells callers that a lookup
 * failed for want of an instance.
 */
#include "Variable/Variable_Main.h"
#include "Code/VM_Error.h"
#include "Object/Object_Class.h"

namespace {
// The direct match is tested first, so an instance of exactly the target object matches without an
// object lookup.
bool ObjectOrAncestorIs(CInstance* i, int32_t target) {
    if (i->objectIndex == target) return true;
    CGameObject* o = Object_Get(i->objectIndex);
    return o && o->HasAncestor(target);
}

// Visits the instances a target denotes (all; an object index with the pending arrays; an instance id) in
// order. exactPending: pending entries must have exactly the target's object index. secondArray: the
// activation array is visited too. f returns false to stop.
template <typename F>
void ForEachTarget(int32_t target, bool exactPending, bool secondArray, F f) {
    // This test comes before the numeric ranges: 100000 and up are instance ids, 0 to 99999 are
    // object indices, and other negative targets visit nothing.
    if (target == TARGET_ALL) {
        if (!g_CurrentRoomInstances) return;
        for (CInstance* i = g_CurrentRoomInstances->activeList.head; i;) {
            // The successor is read before f runs, so the walk does not depend on i's link
            // afterwards.
            CInstance* next = i->next;
            if (Instance_IsLive(i) && !f(i)) return;
            i = next;
        }
    } else if (target >= 100000) {
        if (CInstance* i = Instance_FindReachable(target)) f(i);
    } else if (target >= 0) {
        if (CGameObject* o = Object_Get(target))
            for (InstanceNode* n = o->allInstances.first; n && n->inst;) {
                InstanceNode* next = n->next;
                if (Instance_IsLive(n->inst) && !f(n->inst)) return;
                n = next;
            }
        auto pending = [&](PendingArray& a) {
            for (int32_t k = 0; k < a.count; ++k) {
                CInstance* i = a.items[k];
                if (!Instance_IsLive(i)) continue;
                // With object 5 descending from object 3 and target 3, a pending instance of 5 is
                // skipped when exactPending is set and visited otherwise.
                if (exactPending ? i->objectIndex != target : !ObjectOrAncestorIs(i, target)) continue;
                if (!f(i)) return false;
            }
            return true;
        };
        // A stop requested in the first array must end the whole walk, or a read would go on and
        // overwrite the instance it found.
        if (!pending(ChangedObjectArray)) return;
        if (secondArray) pending(ActivationChangedArray);
    }
}
} // namespace

bool Variable_GetValueByTarget(int32_t target, int32_t id, int32_t index, QNValue* out) {
    // Cleared first so that a false result with the flag still unset means the read itself failed,
    // not that no instance was found.
    g_VariableNoInstance = false;
    CInstance* found = nullptr;
    ForEachTarget(target, false, true, [&](CInstance* i) { found = i; return false; });
    if (!found) {
        g_VariableNoInstance = true;
        return false;
    }
    return Variable_GetValue(found, id, index, out);
}

bool Variable_SetValueByTarget(int32_t target, int32_t id, int32_t index, const QNValue* value) {
    if (target < 0 && target != TARGET_ALL) return false;
    bool result = false, any = false;
    ForEachTarget(target, false, true, [&](CInstance* i) {
        any = true;
        // Each write overwrites the result, so the caller gets the outcome of the last instance
        // visited.
        result = Variable_SetValue(i, id, index, value);
        return true;
    });
    if (!any) {
        // Only object indices have a name to report; for all and for instance ids the message
        // carries just the number.
        if (target == TARGET_ALL || target >= 100000)
            VM_Error("Unable to find any instance for object index '%d'", target);
        else
            VM_Error("Unable to find any instance for object index '%d' name '%s'", target,
                     Object_Exists(target) ? Object_GetName(target) : "(null)");
        return false;
    }
    return result;
}

bool Variable_GetSlotByTarget(int32_t target, int32_t slot, int32_t index, QNValue* out) {
    CInstance* found = nullptr;
    ForEachTarget(target, true, true, [&](CInstance* i) { found = i; return false; });
    if (!found) return false;
    // True reports that an instance was found; if it has no cell for the slot, out is left
    // untouched.
    if (QNValue* cell = Variable_SlotCell(found, slot)) QNValue_GetWithIndex(out, cell, index);
    return true;
}

bool Variable_SetSlotByTarget(int32_t target, int32_t slot, int32_t index, const QNValue* value) {
    if (target < 0 && target != TARGET_ALL) return false;
    // Slot writes skip the activation array, which slot reads do visit. Finding no instance raises
    // no error here, unlike Variable_SetValueByTarget.
    ForEachTarget(target, true, false, [&](CInstance* i) {
        if (QNValue* cell = Variable_SlotCell(i, slot)) QNValue_SetWithIndex(cell, value, index);
        return true;
    });
    return true;
}

const char* Variable_TargetObjectName(int32_t target) {
    if (target == TARGET_ALL) {
        if (g_CurrentRoomInstances)
            for (CInstance* i = g_CurrentRoomInstances->activeList.head; i; i = i->next)
                if (Instance_IsLive(i)) return Object_GetName(i->objectIndex);
        // The flag is raised only for all; an instance id that is not found gives the placeholder
        // name alone.
        g_VariableNoInstance = true;
        return "<unknown_object>";
    }
    if (target >= 0 && target < 100000) return Object_GetName(target);
    if (target >= 100000) {
        if (CInstance* i = Instance_FindReachable(target)) return Object_GetName(i->objectIndex);
    }
    return "<unknown_object>";
}

