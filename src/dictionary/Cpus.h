#pragma once

// The CPUs this process may run on: its affinity (what taskset or a container's cpuset allows),
// not the machine's count, which std::thread::hardware_concurrency() gives. At least 1.
int UsableCpus();
