// Timelines: resources that run code at given steps. A timeline is a list of moments in ascending step order,
// each running an event read from the data file or a script added at run time. The table is indexed by timeline
// index; the frame step asks it for the moments an instance's timeline position passes.
#pragma once
#include "Base/Base_DataFile.h"
#include <cstdint>
#include <string>
#include <vector>

class CEvent;
class CCode;
struct TimelineMoment;

class CTimeLine {
public:
    struct Moment {
        int32_t time = 0;
        int32_t scriptRef = 0; // script index * 2 + 1 for a script added at run time
        CEvent* event = nullptr; // owned
    };
    CTimeLine();
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    int32_t GetMomentCount() const { return (int32_t)m_moments.size(); }
    // Time of moment i; 0 outside the moments.
    int32_t GetMomentTime(int32_t i) const;
    const Moment* GetMoment(int32_t i) const;
    // Index of the first moment at exactly that time, -1 when none.
    int32_t FindMoment(int32_t time) const;
    // The first moment whose time is at least the position (the count when none); the last whose time is at
    // most the position (-1 when none).
    int32_t FindFirstAtOrAfter(double position) const;
    int32_t FindLastAtOrBefore(double position) const;
    // A new moment at its ordered place running the script; nothing when a moment has exactly that time.
    void InsertMomentScript(int32_t time, int32_t script);
    // Removes the moment at exactly that time (nothing when there is none).
    void ClearMoment(int32_t time);
    void Clear();
    // Appends a moment read from the data file (times arrive in ascending order).
    void AddLoadedMoment(int32_t time, CEvent* event);
    // A number no other timeline of the process has had (a new timeline may take a deleted one's memory).
    uint64_t Serial() const { return m_serial; }

private:
    std::vector<Moment> m_moments;
    uint64_t m_serial;
};

// How the loader turns a code index of an event record into a code object (null: no code).
typedef CCode* (*TTimeLineCodeFactory)(int32_t codeIndex);

// Empties the table (before a data file is read, and at shut-down).
void TimeLine_Init();
void TimeLine_Free();
// Reads the TMLN chunk; false with a reason when a count, offset or record does not fit the file.
bool TimeLine_Load(const DataView& file, uint32_t body, uint32_t length, TTimeLineCodeFactory codeFactory,
                   std::string* error);
// Checks the moments' code at start-up.
bool TimeLine_Prepare();
int32_t TimeLine_Count();
bool TimeLine_Exists(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
// The name; "<undefined>" when the index names no timeline.
const char* TimeLine_GetName(int32_t index);
// The lowest index of a timeline with exactly that name, -1 when none.
int32_t TimeLine_Find(const char* name);
// A new empty timeline at the end of the table, named "__newtimeline<index>"; its index.
int32_t TimeLine_Add();
// Deletes the timeline and closes its slot (later timelines move down one index); false when there is none.
bool TimeLine_Delete(int32_t index);
// The moment lookup the event runner uses.
bool TimeLine_MomentLookup(int32_t timeline, int32_t moment, TimelineMoment* out);
