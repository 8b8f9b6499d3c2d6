/*
 * Takes argv from index 1 in pairs, name then number, and stops at the first pair that lacks its
 * number, is not positive or is refused.
 */
#include "NumberOptions.h"

#include <cstdlib>

namespace bench {

bool NumberOptions::Parse(int argc, char** argv,
                          const std::function<bool(const std::string& name, long value)>& take) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value <= 0 || !take(name, value)) {
            return false;
        }
    }
    return true;
}

} // namespace bench
