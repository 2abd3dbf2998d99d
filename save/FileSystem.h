// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesilka {

// What the save learns of its target once it is open: facts only, the policy decides.
struct OpenedFile {
    bool stream = false; // a pipe or device
    bool created = false; // this save made it
    std::uint64_t size = 0;
    std::uint64_t links = 1; // its names; 0 where the system cannot say
    bool placeKnown = true; // its folder and name there are held, so a temporary can take it
    bool identityReadable = true; // its owner, group and rights can be read for a temporary
    bool readOnly = false; // marked so by its owner (Windows), whatever the rights say
    bool readable = true; // its old text can be read back
};

// The few things a save asks of the system, each one call or close to it, answering 0 or the
// system's error number.
class FileSystem {
public:
    enum class File { Target, Temporary };

    // The system's error numbers that the policy tells apart; pairs where a system has two.
    struct Codes {
        int refused; // the user may not write the file
        int noRoom, overQuota;
        int tooLarge, timedOut, noMemory;
        int outOfHandles, outOfHandlesToo; // for the whole program, not this file
        int locked, lockedToo; // another save holds the file
        int nothingToFlush, nothingToFlushToo; // a flush this file system does not do
    };

    explicit FileSystem(const Codes &systemCodes)
        : codes(systemCodes)
    {
    }
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;
    virtual ~FileSystem() = default;

    // Runs first on the thread that makes the system calls.
    virtual void enterWorker() { }
    // Whether the program was asked to end (a logout, a Ctrl+C) since the save began.
    virtual bool endAsked() { return false; }

    // Opens the target for writing, creating it where it is not there.
    virtual int open(OpenedFile &opened) = 0;
    // Takes the target for this save alone, without waiting (`locked` where another save holds
    // it), and tells its length then: the other save may have changed it.
    virtual int lock(std::uint64_t &size) = 0;
    // The largest file this process may write.
    virtual std::uint64_t sizeLimit() = 0;
    virtual int readAt(std::uint64_t offset, char *into, std::size_t size, std::size_t &got) = 0;
    // Writes some of `bytes` at `offset`, telling how many in `done`.
    virtual int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done)
        = 0;
    // Writes what a stream takes within `wait`; done 0 and answer 0 when it took nothing.
    virtual int writeStream(
        std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done)
        = 0;
    // Takes the room for `size` bytes of the target without changing its length; 0 also where
    // the system cannot.
    virtual int reserve(std::uint64_t size) = 0;
    virtual int setLength(std::uint64_t size) = 0;
    virtual int flush(File file) = 0;
    virtual int close(File file) = 0;
    // A new file beside the target that no one else can open, with the target's owner, group,
    // mode, ACL, attributes and flags before a byte goes into it.
    virtual int createTemporary() = 0;
    // The temporary takes the target's name.
    virtual int replace() = 0;
    virtual void removeTemporary() = 0;
    // Takes the temporary's name away and nothing else, its descriptor kept: called from another
    // thread while the worker is held up in a write or a flush, as the program ends.
    virtual void unnameTemporary() = 0;
    // Takes away the target this save created, if its name still holds it.
    virtual void removeCreated() = 0;

    const Codes codes;
};

} // namespace tesilka
