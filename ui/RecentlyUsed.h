// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Up to a fixed number of entries; once full, a new entry takes the place of the one used
// longest ago.
template<typename Entry> class RecentlyUsed {
public:
    explicit RecentlyUsed(std::size_t capacity)
        : capacity_(capacity)
    {
    }

    // The first entry that matches accepts, now counted as used, or nullptr.
    template<typename Match> Entry *find(const Match &matches)
    {
        const auto found = std::find_if(
            slots_.begin(), slots_.end(), [&](const Slot &slot) { return matches(slot.entry); });
        if (found == slots_.end())
            return nullptr;
        found->used = ++clock_;
        return &found->entry;
    }

    Entry &add(Entry entry)
    {
        if (slots_.size() < capacity_) {
            slots_.push_back({std::move(entry), ++clock_});
            return slots_.back().entry;
        }
        Slot &oldest = *std::min_element(slots_.begin(), slots_.end(),
            [](const Slot &a, const Slot &b) { return a.used < b.used; });
        oldest = {std::move(entry), ++clock_};
        return oldest.entry;
    }

    std::size_t size() const { return slots_.size(); }

private:
    struct Slot {
        Entry entry;
        std::uint64_t used;
    };

    std::size_t capacity_;
    std::uint64_t clock_ = 0;
    std::vector<Slot> slots_;
};
