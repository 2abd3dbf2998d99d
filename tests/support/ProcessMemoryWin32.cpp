// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessMemory.h"

#include <windows.h>

#include <psapi.h>

namespace {

PROCESS_MEMORY_COUNTERS Counters()
{
    PROCESS_MEMORY_COUNTERS counters {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

} // namespace

long ResidentKiB()
{
    return static_cast<long>(Counters().WorkingSetSize / 1024);
}

long PeakResidentKiB()
{
    return static_cast<long>(Counters().PeakWorkingSetSize / 1024);
}
