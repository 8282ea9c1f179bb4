#pragma once
// A second process that holds the machine-wide mutex, for the tests of its users.
#include "schema/System.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A child process that opens the mutex (owning it when it is free) and holds the handle until
// the parent writes to the pipe.
class MutexHolder {
public:
    explicit MutexHolder(const std::string& name) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            Schema::System system;
            const bool captured = system.CaptureNamedMutex(name) == Schema::System::MutexCapture::Captured;
            char c = captured ? 'y' : 'n';
            if (write(up[1], &c, 1) != 1) _exit(2);
            if (read(down[0], &c, 1) < 0) _exit(2);
            _exit(0);  // the handle closes with the process
        }
        close(up[1]);
        close(down[0]);
        toChild_ = down[1];
        char c = 0;
        if (read(up[0], &c, 1) != 1) std::abort();
        captured_ = c == 'y';
        close(up[0]);
    }
    ~MutexHolder() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        char c = 'x';
        if (write(toChild_, &c, 1) != 1) {}
        close(toChild_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool captured() const { return captured_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool captured_ = false;
};

