// Writing to a file descriptor, whole: a write cut short or interrupted by a
// signal goes on with the rest.
#pragma once

#include <string_view>

namespace trelm::loadset {

class FdWriter {
public:
    // False (errno says why) when the descriptor takes no more.
    static bool WriteAll(int fd, std::string_view bytes);
};

} // namespace trelm::loadset
