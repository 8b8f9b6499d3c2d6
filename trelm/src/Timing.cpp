/*
 * Keeps one process-wide time scale in an atomic and multiplies every millisecond wait by it;
 * Sleep passes the scaled deadline to CallCancel.
 */
#include "Timing.h"

#include "CallCancel.h"

#include <atomic>

namespace trelm::timing {

namespace {
std::atomic<double> g_scale{1.0};
}

void SetScale(double scale) {
    // A zero, negative or NaN scale falls back to 1.
    g_scale.store(scale > 0.0 ? scale : 1.0);
}

double Scale() {
    return g_scale.load();
}

std::chrono::steady_clock::duration Scaled(uint32_t ms) {
    const double ns = static_cast<double>(ms) * 1e6 * g_scale.load();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

bool Sleep(uint32_t ms) {
    return CallCancel::SleepUntil(std::chrono::steady_clock::now() + Scaled(ms));
}

} // namespace trelm::timing
