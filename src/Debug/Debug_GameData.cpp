// The game-structure reply: code objects with their bytecode, objects and their events, scripts, the names of
// builtins and variables, room and instance creation code, and time lines, so the tool can name what it sees.
// No address leaves the program: the string table's place is written as 0.
// Code positions are code-index handles (Debug_CodeAddress), the same ones breakpoints are given back in.
#include "Debug/Debug_Remote.h"
#include "Base/Base_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Bytecode.h"
#include "IO/IO_Services.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Base/Base_DataFile.h"
#include "Code/Code_Script.h"
#include "Timeline/Timeline_Main.h"
#include "Variable/Variable_BuiltIn.h"

namespace {
// Handle of the start of a code object. Null gives 0, which lets WriteTimelines write the field
// without a branch of its own.
uint64_t Block(const CCode* c) { return c ? Debug_CodeAddress(c->m_Index, 0) : 0; }

// Writes the true length first and then the padded bytes, so a reader must round the length up to
// a multiple of 4 to find the next field.
void BytesPadded(DebugReply& w, const uint8_t* bytes, uint32_t n) {
    w.U32(n);
    w.Put(bytes, n);
    static const uint8_t zeros[4] = {};
    // The outer remainder turns a padding of 4 into 0: 6 bytes get 2 zeros, 8 bytes get none.
    w.Put(zeros, (4 - n % 4) % 4);
}

// The count is written before the list is walked and is not patched afterwards, so Code_ListCount
// must agree with the number of linked entries.
void WriteCode(DebugReply& w) {
    w.U32((uint32_t)Code_ListCount());
    int written = 0;
    for (CCode* c = Code_ListHead(); c; c = c->m_pNext, written++) {
        w.U32((uint32_t)c->m_Index);
        w.Text(c->m_pName);
        // An entry that begins at a nonzero offset, or has no bytecode, is sent with length 0 and
        // no bytes. It still takes its place in the list, so the count stays right.
        if (c->m_CodeOffset != 0 || !c->m_pBytecode) w.U32(0);
        else BytesPadded(w, c->m_pBytecode, c->m_BytecodeLength);
    }
    g_MainConsole.Output("%d code buffers added (%d)\n", written, (int)w.Size());
}

// Empty object slots are skipped, so the number written is known only at the end: Mark keeps a
// place for it and Patch fills it in. Each record carries its own index because the gaps would
// otherwise shift the numbering.
void WriteObjects(DebugReply& w) {
    size_t at = w.Mark();
    uint32_t n = 0;
    for (int32_t i = 0; i < Object_Count(); i++) {
        CGameObject* o = Object_Get(i);
        if (!o) continue;
        n++;
        w.U32((uint32_t)i);
        w.U32(o->flags);
        w.U32((uint32_t)o->spriteIndex);
        w.U32((uint32_t)o->maskIndex);
        w.U32((uint32_t)o->depth);
        w.U32((uint32_t)o->parentIndex);
        w.Text(o->name);
        // A count is written for each of the 15 event types, even when it is 0; a reader tells the
        // types apart by position alone.
        for (int type = 0; type < 15; type++) {
            const EventTypeTable& t = o->events[type];
            uint32_t count = 0;
            // Counts with the same test the loop below uses to skip entries. If the two tests
            // differ, the count no longer matches the records and everything after them is
            // misread.
            for (int32_t s = 0; s < t.count; s++) count += t.entries[s] && t.entries[s]->code;
            w.U32(count);
            for (int32_t s = 0; s < t.count; s++) {
                CEvent* e = t.entries[s];
                if (!e || !e->code) continue;
                w.U32((uint32_t)s);
                w.U32((uint32_t)e->code->m_Index);
                w.U64(Block(e->code));
                w.Text(e->code->m_pName);
            }
        }
    }
    w.Patch(at, n);
}

// Records vary in length: a script without code writes index -1 and its name, with no handles
// between them. Empty slots are left out and the count is patched, as in WriteObjects.
void WriteScripts(DebugReply& w) {
    size_t at = w.Mark();
    uint32_t n = 0;
    for (int i = 0; i < Script_Count(); i++) {
        CScript* s = Script_Get(i);
        if (!s) continue;
        n++;
        CCode* c = s->GetCode();
        int32_t index = c ? c->m_Index : -1;
        w.U32((uint32_t)index);
        if (index >= 0) {
            w.U64(Block(c));
            // The second handle is the script's own entry point inside the code object: with an
            // offset of 32 it is 32 above the first.
            w.U64(Block(c) + (uint64_t)c->m_CodeOffset);
        }
        w.Text(s->m_pName);
    }
    w.Patch(at, n);
}

// Writes the function names, builtins, globals, instance variables, local tables and strings in a
// fixed order with no tags between them. For version 2 the builtins and the strings are left out
// altogether, without an empty count in their place.
void WriteNames(DebugReply& w) {
    w.U32((uint32_t)Code_Function_Count());
    for (int i = 0; i < Code_Function_Count(); i++) w.Text(Code_Function_Entry(i)->name);
    if (!IsVersion2) {
        int32_t n = BuiltinVariable_Count();
        w.U32((uint32_t)n);
        for (int32_t i = 0; i < n; i++) w.Text(BuiltinVariable_GetName(i));
    }
    size_t at = w.Mark();
    int32_t n = 0;
    for (int i = 0; i < Code_Variable_GlobalCount(); i++) {
        const char* name = Code_Variable_GlobalName(i);
        if (!name || !*name) continue;
        // The real index goes out with the name, so skipping unnamed variables does not renumber
        // the others.
        w.S32(i);
        w.Text(name);
        n++;
    }
    w.Patch(at, (uint32_t)n);
    at = w.Mark();
    n = 0;
    for (int i = 0; i < Code_Variable_InstanceCount(); i++) {
        const char* name = Code_Variable_InstanceName(i);
        if (!name || !*name) continue;
        // The base sets instance variables apart from globals in one number space: instance
        // variable 5 is sent as 100005.
        w.S32(i + 100000);
        w.Text(name);
        n++;
    }
    w.Patch(at, (uint32_t)n);
    int32_t tables = Code_Variable_LocalTableCount();
    w.U32((uint32_t)tables);
    for (int32_t t = 0; t < tables; t++) {
        int count = 0;
        const char* const* names = Code_Variable_LocalTableNames(t, &count);
        w.Text(Code_Variable_LocalTableName(t));
        w.U32((uint32_t)count);
        for (int j = 0; j < count; j++) {
            // Locals start at 200000 and begin again for each table, so a local's number means
            // something only together with its table.
            w.S32(200000 + j);
            w.Text(names[j]);
        }
    }
    if (!IsVersion2) {
        w.U64(0);
        int32_t strings = VM_StringCount();
        w.U32((uint32_t)std::max(strings, 0));
        for (int32_t i = 0; i < strings; i++) w.Text(VM_GetString(i));
    }
}

// Every slot gets a record, a missing time line included (null name, no moments), so the count can
// be written up front and the position is the index.
void WriteTimelines(DebugReply& w) {
    int32_t count = TimeLine_Count();
    w.U32((uint32_t)std::max(count, 0));
    for (int32_t t = 0; t < count; t++) {
        CTimeLine* line = TimeLine_Get(t);
        w.Text(line ? TimeLine_GetName(t) : nullptr);
        int32_t moments = line ? line->GetMomentCount() : 0;
        w.U32((uint32_t)moments);
        for (int32_t m = 0; m < moments; m++) {
            const CTimeLine::Moment* moment = line->GetMoment(m);
            // A moment without code keeps the full record size: its index is written as 0xFFFFFFFF
            // and its handle as 0.
            CCode* code = moment && moment->event ? moment->event->code : nullptr;
            w.U32((uint32_t)(moment ? moment->time : 0));
            w.U32(code ? (uint32_t)code->m_Index : 0xFFFFFFFFu);
            w.U64(Block(code));
        }
    }
}

// Every room slot is written, so a room's index is its position. A missing room has a null name,
// no creation code and no instances.
void WriteRoomCode(DebugReply& w) {
    w.U32((uint32_t)Room_GetCount());
    for (int32_t r = 0; r < Room_GetCount(); r++) {
        CGameRoom* room = Room_Get(r);
        w.Text(room ? room->name : nullptr);
        CCode* c = room ? room->creationCode : nullptr;
        if (c) {
            w.U32((uint32_t)c->m_Index);
            w.U64(Block(c));
        } else {
            // No handle follows in this case, unlike in WriteTimelines, so a reader must test the
            // index before reading on.
            w.U32(0xFFFFFFFF);
        }
        size_t at = w.Mark();
        uint32_t n = 0;
        for (int32_t k = 0; room && k < room->storedInstanceCount; k++) {
            const RoomInstanceRecord& rec = room->storedInstances[k];
            // Stored instances with a negative id or without creation code are skipped, which is
            // why their count is patched afterwards.
            CCode* code = rec.id >= 0 ? Code_GetCodeObject(rec.creationCode) : nullptr;
            if (!code || code->m_Index < 0) continue;
            w.U32((uint32_t)code->m_Index);
            w.U64(Block(code));
            w.Text(code->m_pName);
            w.U32((uint32_t)rec.id);
            n++;
        }
        w.Patch(at, n);
    }
}
} // namespace

// Each section opens with a fixed word and the sections follow in a set order; moving one changes
// the format for the reader. The reply must be empty on entry, because the size is patched at an
// absolute position.
void DebugWrite_GameStructure(DebugReply& w) {
    w.U32(kDebugMagic);
    // Holds the place of the total size, at byte 4 just after the first word.
    w.U32(0);
    w.U32(2);
    w.U32(0x5645525F);
    w.U32(8);
    w.U32((uint32_t)Platform_GetOSType());
    w.U32(0x434F4445);
    WriteCode(w);
    w.U32(0x4F424A5F);
    WriteObjects(w);
    w.U32(0x53435254);
    WriteScripts(w);
    w.U32(0x46554E43);
    WriteNames(w);
    w.U32(0x43434F44);
    WriteRoomCode(w);
    w.U32(0x544D4C4E);
    WriteTimelines(w);
    // Must stay last, since the size has to cover all the sections.
    w.Patch(4, (uint32_t)w.Size());
}
