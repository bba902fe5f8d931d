// The error stream held aside during start-up: Wayland's client library,
// for one, prints its own line when it finds no runtime folder, before Qt
// gives up on the display.
#include "StartupOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace nivora {
namespace {

int g_realStream = -1;  // the real descriptor 2, while held
int g_kept = -1;        // where descriptor 2 writes meanwhile

int KeepingFile()
{
    const int fd = memfd_create("nivora-startup-output", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    FILE* file = std::tmpfile();
    if (!file)
        return -1;
    const int copy = fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
    std::fclose(file);
    return copy;
}

void StopHolding(bool replay)
{
    if (g_realStream < 0)
        return;
    std::fflush(stderr);
    dup2(g_realStream, STDERR_FILENO);
    if (replay && lseek(g_kept, 0, SEEK_SET) == 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(g_kept, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t written = write(STDERR_FILENO, chunk + done, static_cast<size_t>(n - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    break;
                done += written;
            }
        }
    }
    close(g_realStream);
    close(g_kept);
    g_realStream = g_kept = -1;
}

} // namespace

void HoldErrorOutput()
{
    if (g_realStream >= 0)
        return;
    const int kept = KeepingFile();
    if (kept < 0)
        return;
    std::fflush(stderr);
    const int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real < 0 || dup2(kept, STDERR_FILENO) < 0) {
        if (real >= 0)
            close(real);
        close(kept);
        return;
    }
    g_realStream = real;
    g_kept = kept;
    // A library that ends the process with exit() meanwhile still has its
    // say.
    static const bool replayAtExit = std::atexit(ReleaseHeldErrorOutput) == 0;
    (void)replayAtExit;
}

void ReleaseHeldErrorOutput()
{
    StopHolding(true);
}

void DropHeldErrorOutput()
{
    StopHolding(false);
}

} // namespace nivora
