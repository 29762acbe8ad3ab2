/*
 * Writes the bytes to a temporary file, syncs and closes it, and renames it over the target only
 * if all of that succeeded.
 */
#include "pedal/AtomicWrite.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may accept fewer bytes than asked: after 4096 of 10000, the loop continues with
        // the remaining 5904.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                           std::string_view bytes) noexcept
{
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // fsync before the rename: otherwise a crash can leave the new name on an empty file.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so the descriptor is released even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}
