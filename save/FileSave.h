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
        Cancelled, // the caller's progress function said stop: nothing to report
    };
    Step step;
    int code; // the system's error number: errno, or GetLastError() on Windows

    friend bool operator==(const SaveFailure &, const SaveFailure &) = default;
};

// How long a pipe or device may take no byte before the save gives up on it.
inline constexpr std::chrono::milliseconds StreamPatience {5000};

// Asked again and again while a save writes, with how many of the text's bytes are written:
// between pieces of the text, and every few hundredths of a second while a pipe or device
// takes nothing. Answering false stops the save: it writes nothing more, leaves the old file as
// it was and fails with Step::Cancelled.
using SaveProgress = std::function<bool(std::size_t written, std::size_t total)>;

// Writes `contents` to `path`. Normally a temporary in the same folder replaces the file, so a
// failure leaves the old file whole; where that would change what the file is (its owner, its
// links, its flags) or cannot be done (no room, an unwritable folder), the file is rewritten in
// place, and only once the whole text is known to fit. A symbolic link is written through where
// the system lets it be followed. A pipe or device is written as it is, and fails after
// `patience` without progress.
std::optional<SaveFailure> SaveFile(const std::filesystem::path &path, std::string_view contents,
    std::chrono::milliseconds patience = StreamPatience, const SaveProgress &progress = {});

// The system's own description of an error number, as UTF-8, without the trailing spaces, line
// breaks and periods that some systems add.
std::string SystemErrorText(int code);

} // namespace tesilka
