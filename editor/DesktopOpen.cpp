#include "editor/DesktopOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

bool openWithDesktop(const juce::String& target)
{
    if (target.isEmpty())
        return false;

    // A target starting with '-' would read as an option of xdg-open.
    auto argument = target.startsWithChar('-') ? "./" + target : target;
    std::string program = "xdg-open";
    std::string arg = argument.toStdString();
    char* argv[] = {program.data(), arg.data(), nullptr};

    // posix_spawnp does not go through /bin/sh. The handler is reaped on a detached thread so
    // that no zombie stays behind for the host's lifetime.
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}
