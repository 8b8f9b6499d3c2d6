// Runs the trelmctl built beside the benchmarks as a child process, the way a
// script does, with its standard output thrown away.
#pragma once

#include <string>
#include <vector>

namespace bench {

// trelmctl with `args`; its exit status (-1 when it did not end by itself).
int RunTrelmctl(const std::vector<std::string>& args);

} // namespace bench
