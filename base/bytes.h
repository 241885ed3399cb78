// Byte arrays as the rest of the program passes them around.
#pragma once

#include <cstdint>
#include <vector>

using TBytes = std::vector<uint8_t>;
