/*
 * Holds the marker state; while count and capacity are both zero, Record takes the slow path.
 */
#include "Base/Base_Profile.h"

bool ProfilerActive = false;

namespace ProfilerEvents {
Event* events = nullptr;
uint32_t count = 0, capacity = 0;
TRecordSlow slowPath = nullptr;

void RecordSlow(uint32_t what) {
    if (slowPath) slowPath(what);
}
} // namespace ProfilerEvents
