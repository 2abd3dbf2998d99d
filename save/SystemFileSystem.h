// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileSystem.h"

#include <filesystem>
#include <memory>

namespace tesilka {

// The save's calls on this system: over descriptors on POSIX (the target as the shell's ">"
// opens it, its folder held open), over handles on Windows; with a temporary beside the target.
// One implementation for each system, of this one class.
class SystemFileSystem : public FileSystem {
public:
    explicit SystemFileSystem(std::filesystem::path path);
    ~SystemFileSystem() override;

    void enterWorker() override;
    bool endAsked() override;
    int open(OpenedFile &opened) override;
    int lock(std::uint64_t &size) override;
    std::uint64_t sizeLimit() override;
    int readAt(std::uint64_t offset, char *into, std::size_t size, std::size_t &got) override;
    int writeAt(
        File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override;
    int writeStream(
        std::string_view bytes, std::chrono::milliseconds wait, std::size_t &done) override;
    int reserve(std::uint64_t size) override;
    int setLength(std::uint64_t size) override;
    int flush(File file) override;
    int close(File file) override;
    int createTemporary() override;
    int replace() override;
    void removeTemporary() override;
    void unnameTemporary() override;
    void removeCreated() override;

private:
    struct Handles; // the system's own
    std::unique_ptr<Handles> h_;
};

} // namespace tesilka
