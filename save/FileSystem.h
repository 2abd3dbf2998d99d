// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesilka {

// What the save learns of its target once it is open.
struct OpenedFile {
    bool stream = false; // a pipe or device: written as it is, never replaced
    bool created = false; // this save made it, so a failure takes it away again
    std::uint64_t size = 0;
    bool replaceable = true; // a temporary may take its name without changing what it is
    bool readable = true; // its old text can be read back for an undo
};

// The few things a save asks of the system, each one call or close to it, answering 0 or the
// system's error number. Every decision is the policy's; a layer decides nothing.
class FileSystem {
public:
    enum class File { Target, Temporary };

    // The system's error numbers for what the policy decides by itself or must tell apart.
    struct Codes {
        int noRoom;
        int tooLarge;
        int timedOut;
        int outOfHandles; // for the whole program: the user can close something and try again
        int outOfHandlesToo;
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
    // Bytes the folder's file system still takes; an error where it cannot say.
    virtual int room(std::uint64_t &bytes) = 0;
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
    // Takes away the target this save created.
    virtual void removeCreated() = 0;

    const Codes codes;
};

} // namespace tesilka
