// The command lines of the benchmarks: pairs "--name N" with N a positive
// whole number, each handed to the benchmark, which takes it or refuses it.
#pragma once

#include <functional>
#include <string>

namespace bench {

class NumberOptions {
public:
    // False when an option lacks its number, the number is not positive, or
    // `take` refuses the option.
    static bool Parse(int argc, char** argv,
                      const std::function<bool(const std::string& name, long value)>& take);
};

} // namespace bench
