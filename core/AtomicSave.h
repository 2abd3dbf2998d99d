#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tesilka {

// Writes `contents` to `path` through a temporary file in the same folder that then replaces
// the target, so a failure never leaves a half-written or emptied file behind. An existing file
// keeps its permissions, a symbolic link is written through to its target, and a file the user
// may not write is refused rather than replaced.
// Returns nothing on success, otherwise the message for the user.
std::optional<std::string> SaveAtomically(const std::string &path, std::string_view contents);

} // namespace tesilka
