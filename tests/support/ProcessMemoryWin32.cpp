// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessMemory.h"

#include <windows.h>

#include <psapi.h>

namespace {

PROCESS_MEMORY_COUNTERS Counters()
{
    // Zeroed first, so a failed query reads as 0 KiB; cb tells the system which size of structure
    // it fills.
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

long long CpuMicroseconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    // In units of 100 ns.
    const auto ticks = [](const FILETIME &t) {
        // The high half is widened to 64 bits before the shift, which would otherwise lose it.
        return static_cast<long long>((ULONGLONG {t.dwHighDateTime} << 32) | t.dwLowDateTime);
    };
    // Ten ticks make a microsecond: 25000 ticks in all give 2500.
    return (ticks(kernel) + ticks(user)) / 10;
}
