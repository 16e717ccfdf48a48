#pragma once

#include <algorithm>
#include <chrono>

// The shortest wall time, in seconds, of `rounds` runs of `work`: the run least disturbed by
// whatever else the machine does.
template <typename Work>
double BestSeconds(int rounds, Work work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
