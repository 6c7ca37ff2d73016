#include "app/job_frames.hpp"

#include <algorithm>

namespace app {

std::optional<std::chrono::milliseconds> job_repaint(std::optional<std::chrono::milliseconds> asked,
                                                     bool job_running, bool input) {
    if (!asked || !job_running || input)
        return asked;
    return std::max(*asked, kJobFrameInterval);
}

} // namespace app
