/*
 * Writes every byte to a descriptor, looping over partial and interrupted writes; false with errno
 * set on failure.
 */
#include "loadset/FdWriter.h"

#include <cerrno>
#include <unistd.h>

namespace trelm::loadset {

bool FdWriter::WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of nothing gets EIO, so errno always names a cause.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace trelm::loadset
