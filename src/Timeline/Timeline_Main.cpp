// The timeline table and its moments.
#include "Timeline/Timeline_Main.h"
#include "Object/Object_Class.h"
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// One table entry. A null timeline marks an empty place, which TimeLine_Load leaves for a zero
// record offset so that later indices keep their meaning. The pointer is raw, so whoever removes a
// slot must delete its timeline first.
struct Slot {
    CTimeLine* timeline = nullptr;
    std::string name;
};
std::vector<Slot> g_table;
// TimeLine_Free does not set this back, so serials stay unique across reloads. The first timeline
// gets 1.
uint64_t g_lastSerial = 0;
} // namespace

CTimeLine::CTimeLine() : m_serial(++g_lastSerial) {}

CTimeLine::~CTimeLine() { Clear(); }

int32_t CTimeLine::GetMomentTime(int32_t i) const {
    return i >= 0 && i < GetMomentCount() ? m_moments[(size_t)i].time : 0;
}

const CTimeLine::Moment* CTimeLine::GetMoment(int32_t i) const {
    return i >= 0 && i < GetMomentCount() ? &m_moments[(size_t)i] : nullptr;
}

// The lower bound already gives the earliest moment not before the time, so one comparison
// decides. Among moments of equal time the first is found.
int32_t CTimeLine::FindMoment(int32_t time) const {
    int32_t i = FindFirstAtOrAfter(time);
    return i < GetMomentCount() && m_moments[(size_t)i].time == time ? i : -1;
}

// Both searches are binary and need ascending times. With times 0, 10, 10, 30, position 10 gives
// index 1 here and 2 from FindLastAtOrBefore, while 10.5 gives 3 here and 2 there.
int32_t CTimeLine::FindFirstAtOrAfter(double position) const {
    auto it = std::lower_bound(m_moments.begin(), m_moments.end(), position,
                               [](const Moment& m, double p) { return m.time < p; });
    return (int32_t)(it - m_moments.begin());
}

int32_t CTimeLine::FindLastAtOrBefore(double position) const {
    auto it = std::upper_bound(m_moments.begin(), m_moments.end(), position,
                               [](double p, const Moment& m) { return p < m.time; });
    return (int32_t)(it - m_moments.begin()) - 1;
}

void CTimeLine::InsertMomentScript(int32_t time, int32_t script) {
    // A script index that no script can have is not stored (its reference would not fit).
    if (script < 0 || script > (INT32_MAX - 1) / 2 || FindMoment(time) >= 0) return;
    // The reference is odd and so never 0, which keeps it apart from the default: script 5 is
    // stored as 11. The bound above keeps the doubled value plus one inside int32.
    Moment m;
    m.time = time;
    m.scriptRef = script * 2 + 1;
    // No moment has this time, so the insertion point is the first later one and the order holds.
    m_moments.insert(m_moments.begin() + FindFirstAtOrAfter(time), m);
}

void CTimeLine::ClearMoment(int32_t time) {
    int32_t i = FindMoment(time);
    if (i < 0) return;
    // A Moment does not delete its event when erased, so the event goes first.
    delete m_moments[(size_t)i].event;
    m_moments.erase(m_moments.begin() + i);
}

void CTimeLine::Clear() {
    for (Moment& m : m_moments) delete m.event;
    // Swapping with an empty vector also gives back the capacity, which clear() would keep.
    std::vector<Moment>().swap(m_moments);
}

// Takes ownership of the event and does not check the order; LoadRecord has done that before it
// calls.
void CTimeLine::AddLoadedMoment(int32_t time, CEvent* event) {
    Moment m;
    m.time = time;
    m.event = event;
    m_moments.push_back(m);
}

void TimeLine_Init() { TimeLine_Free(); }

void TimeLine_Free() {
    for (Slot& s : g_table) delete s.timeline;
    std::vector<Slot>().swap(g_table);
}

namespace {
// One timeline record: name offset, moment count, then {time, event offset} per moment. An event record is an
// action list (count, then action offsets) whose first action names its code at +32.
bool LoadRecord(const DataView& file, uint32_t rec, TTimeLineCodeFactory codeFactory, Slot* slot, std::string* error) {
    uint32_t nameOffset = 0, count = 0;
    const char* name = nullptr;
    if (!file.U32(rec, &nameOffset) || !file.U32(rec + 4, &count) || !file.Text(nameOffset, &name)) {
        *error = "TMLN timeline record is damaged";
        return false;
    }
    // Dividing the room left avoids the 32-bit wrap that multiplying a huge count by 8 could give.
    // In a 1000-byte file a record at 900 may hold (1000 - 900 - 8) / 8 = 11 moments.
    if (count > (file.size - rec - 8) / 8) {
        *error = "TMLN moment count does not fit the file";
        return false;
    }
    slot->name = name ? name : "";
    // The slot owns the timeline before its moments are read, so after a failure TimeLine_Free in
    // TimeLine_Load deletes it with the events added so far.
    slot->timeline = new CTimeLine();
    int32_t previous = INT32_MIN;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t at = rec + 8 + 8 * k, eventOffset = 0;
        int32_t time = 0;
        file.I32(at, &time);
        file.U32(at + 4, &eventOffset);
        // Equal times pass; only a step backwards fails, since it would break the binary searches.
        if (time < previous) {
            *error = "TMLN moments are out of order";
            return false;
        }
        previous = time;
        CEvent* event = nullptr;
        // A zero offset still makes a moment, with a null event, so moment indices match the file.
        if (eventOffset) {
            uint32_t actions = 0, action = 0;
            int32_t code = -1;
            if (!file.U32(eventOffset, &actions) || actions > (file.size - eventOffset - 4) / 4) {
                *error = "TMLN moment event is damaged";
                return false;
            }
            event = new CEvent();
            if (actions > 0) {
                file.U32(eventOffset + 4, &action);
                // The action must reach 36 bytes because its code index is the four bytes at +32.
                if (!file.In(action, 36) || !file.I32(action + 32, &code)) {
                    // No moment owns the event yet, so it has to be deleted here.
                    delete event;
                    *error = "TMLN moment action is damaged";
                    return false;
                }
                if (CCode* c = codeFactory ? codeFactory(code) : nullptr) event->SetCode(c);
            }
        }
        slot->timeline->AddLoadedMoment(time, event);
    }
    return true;
}
} // namespace

bool TimeLine_Load(const DataView& file, uint32_t body, uint32_t length, TTimeLineCodeFactory codeFactory,
                   std::string* error) {
    // The old table goes first, so a failed load leaves an empty table and not the previous one.
    TimeLine_Free();
    int32_t count = 0;
    if (!file.List(body, body + length, &count)) {
        *error = "TMLN chunk is damaged";
        return false;
    }
    g_table.resize((size_t)count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t rec = 0;
        // The offsets follow a four-byte count: entry 3 is read at body + 16.
        file.U32(body + 4 + 4 * (uint32_t)i, &rec);
        if (!rec) continue;
        if (!LoadRecord(file, rec, codeFactory, &g_table[(size_t)i], error)) {
            TimeLine_Free();
            return false;
        }
    }
    return true;
}

bool TimeLine_Prepare() {
    for (size_t i = 0; i < g_table.size(); ++i) {
        CTimeLine* t = g_table[i].timeline;
        if (!t) continue;
        // The event globals name the timeline, and the subtype below the step, of the moment being
        // prepared. The first event that fails ends the whole check.
        g_CurrentEventObject = (int32_t)i;
        g_CurrentEventType = EVENT_TYPE_TIMELINE;
        for (int32_t m = 0; m < t->GetMomentCount(); ++m) {
            g_CurrentEventSubtype = t->GetMomentTime(m);
            const CTimeLine::Moment* moment = t->GetMoment(m);
            if (moment->event && !moment->event->Prepare()) return false;
        }
    }
    return true;
}

int32_t TimeLine_Count() { return (int32_t)g_table.size(); }

bool TimeLine_Exists(int32_t index) { return TimeLine_Get(index) != nullptr; }

CTimeLine* TimeLine_Get(int32_t index) {
    return index >= 0 && index < TimeLine_Count() ? g_table[(size_t)index].timeline : nullptr;
}

const char* TimeLine_GetName(int32_t index) {
    // The pointer leads into the table's own string, so it must not be kept across an add, delete
    // or reload.
    return TimeLine_Exists(index) ? g_table[(size_t)index].name.c_str() : "<undefined>";
}

int32_t TimeLine_Find(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i].timeline && g_table[i].name == name) return (int32_t)i;
    return -1;
}

int32_t TimeLine_Add() {
    int32_t index = TimeLine_Count();
    Slot s;
    s.timeline = new CTimeLine();
    s.name = "__newtimeline" + std::to_string(index);
    g_table.push_back(std::move(s));
    return index;
}

bool TimeLine_Delete(int32_t index) {
    if (!TimeLine_Exists(index)) return false;
    delete g_table[(size_t)index].timeline;
    g_table.erase(g_table.begin() + index);
    return true;
}

// When there is no such moment, out is left untouched. The event handed out still belongs to the
// timeline.
bool TimeLine_MomentLookup(int32_t timeline, int32_t moment, TimelineMoment* out) {
    CTimeLine* t = TimeLine_Get(timeline);
    const CTimeLine::Moment* m = t ? t->GetMoment(moment) : nullptr;
    if (!m) return false;
    out->stepTime = m->time;
    out->scriptRef = m->scriptRef;
    out->event = m->event;
    return true;
}
