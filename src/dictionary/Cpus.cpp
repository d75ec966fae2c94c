/*
 * Asks the Linux scheduler for the process's affinity set, doubling the set's size while it is too
 * small, and otherwise falls back to the standard library's count.
 */
#include "Cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

int UsableCpus() {
#ifdef __linux__
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int got = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : -1;
        CPU_FREE(set);
        if (got > 0) {
            return got;
        }
        if (errno != EINVAL) {
            break;  // EINVAL: the system has more CPUs than the set holds
        }
    }
#endif
    // hardware_concurrency() may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
