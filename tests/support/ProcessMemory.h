// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// This process's memory in RAM, in KiB: resident set on Linux, working set on Windows.
long ResidentKiB();
// The most it has held since it started.
long PeakResidentKiB();
// The processor time it has taken since it started, user and system, in microseconds.
long long CpuMicroseconds();
