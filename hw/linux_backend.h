// The real machine: /dev/mem, port instructions, system calls.
#pragma once

#include <memory>

#include "hw/hw.h"

namespace hw {

std::unique_ptr<Backend> MakeLinuxBackend();

// sched_setaffinity of the calling process to CPU 0 alone; that call's result.
// The real backend's BindToCpu0, and tarnflash's binding on every backend.
int BindProcessToCpu0();

}  // namespace hw
