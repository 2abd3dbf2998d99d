// SPDX-License-Identifier: GPL-3.0-or-later
// A window on the display it is given, saving its text in place over a slow disk as the window
// does, on a thread of its own while the event loop runs. It says "w" on its standard output once
// the first bytes are written. Given "exit", it then calls exit(3) from its event loop, as a
// library might; otherwise it waits for the display to go, on which Qt calls exit(1).
#include "SavePolicy.h"
#include "SystemFileSystem.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// This system's layer over a disk that takes 4 KiB at a time, each in a third of a second.
class SlowFileSystem : public tesilka::SystemFileSystem {
public:
    SlowFileSystem(const std::filesystem::path &path, bool exitAfterFirst)
        : SystemFileSystem(path)
        , exitAfterFirst_(exitAfterFirst)
    {
    }
    int writeAt(File file, std::uint64_t offset, std::string_view bytes, std::size_t &done) override
    {
        const int answer = SystemFileSystem::writeAt(file, offset, bytes.substr(0, 4096), done);
        if (!told_) {
            told_ = true;
            [[maybe_unused]] const ssize_t told = ::write(STDOUT_FILENO, "w", 1);
            if (exitAfterFirst_)
                QMetaObject::invokeMethod(
                    qApp, [] { std::exit(3); }, Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return answer;
    }

private:
    bool exitAfterFirst_;
    bool told_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const std::filesystem::path file = argv[1];
    const bool exitAfterFirst = std::strcmp(argv[2], "exit") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    std::thread([file, exitAfterFirst] {
        tesilka::SavePolicy::Run(std::make_shared<SlowFileSystem>(file, exitAfterFirst),
            std::string(256 * 1024, 'K'), std::chrono::seconds(5), {});
        std::_Exit(4); // the save ended by itself: the test did not end it
    }).detach();
    return app.exec();
}
