// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tesilka {

// What went wrong in a save, for the window to put into words.
struct SaveFailure {
    enum class Step {
        Open, // the file could not be opened or created
        Write, // it was opened, but the text could not be written
        Cancelled, // the caller stopped it, or the program was asked to end: nothing to report
    };
    Step step;
    int code; // the system's error number: errno, or GetLastError() on Windows; 0 for a stop

    friend bool operator==(const SaveFailure &, const SaveFailure &) = default;
};

// How long a pipe or device may take no byte before the save gives up on it.
inline constexpr std::chrono::milliseconds StreamPatience {5000};

// Asked on the caller's thread before the save starts and then every few hundredths of a second
// until it ends, however long a system call takes, with how many of the text's bytes are
// written. `stoppable` turns false once a stop can no longer keep the old file (the text is in
// place). Answering false while it is true stops the save: it writes nothing more, leaves the
// old file as it was and fails with Step::Cancelled.
using SaveProgress = std::function<bool(std::size_t written, std::size_t total, bool stoppable)>;

// Writes `contents` to `path`. Normally a temporary in the same folder replaces the file, so a
// failure leaves the old file whole; where that would change what the file is (its owner, its
// links, its flags) or cannot be done (an unwritable folder, no room for a second copy), the
// file is rewritten in place, under a lock that another save waits for within `patience`. A
// failed or stopped save leaves the old file as it was. A symbolic link is written through where
// the system lets it be followed. A pipe or device is written as it is, and fails after
// `patience` without progress. However the program ends (exit(), on POSIX a signal asking it to
// end), the save is finished or undone first, and a signal is then let through; the caller does
// not return to a program that is ending.
std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience = StreamPatience, const SaveProgress &progress = {});

// The system's own description of an error number, as UTF-8, without the trailing spaces, line
// breaks and periods that some systems add.
std::string SystemErrorText(int code);

} // namespace tesilka
