/*
 * Reads a file from start to end through a POSIX descriptor and returns either all its bytes with
 * error 0, or no bytes and the errno of the call that failed.
 */
#include "pedal/FileRead.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

FileReadResult ReadWholeFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, errno};
    std::string bytes;
    char buffer[16384];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return {std::nullopt, error};
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return {std::move(bytes), 0};
}
