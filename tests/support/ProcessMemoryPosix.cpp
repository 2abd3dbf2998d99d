// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessMemory.h"

#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

// Takes a fresh sample from the system at each call: current memory from procfs, the peak and
// processor time from getrusage().
long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // statm counts pages: with 4096-byte pages, 250 resident ones give 250 * 4 = 1000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long long CpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto micro = [](const timeval &t) { return t.tv_sec * 1000000LL + t.tv_usec; };
    return micro(usage.ru_utime) + micro(usage.ru_stime);
}
