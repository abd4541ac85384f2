// The real machine: /dev/mem, port instructions, system calls.
#pragma once

#include <memory>

#include "hw/hw.h"

namespace hw {

std::unique_ptr<Backend> MakeLinuxBackend();

}  // namespace hw
