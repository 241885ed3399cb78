// Helpers shared by the public-key tests.
#pragma once

#include <string>

#include "base/bytes.h"

namespace cryptotest {

// Lower-case hexadecimal without separators, as the published vector files write it.
std::string ToHex(const TBytes& Bytes);

}  // namespace cryptotest
