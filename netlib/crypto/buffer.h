// Range-checked byte copies between 32-bit word arrays, used by the big-integer code.
#pragma once

#include "netlib/crypto/types.h"

#include <cstdint>
#include <string_view>

class TVantroCryptoBuffer {
 public:
  // Raises std::out_of_range "<Name> buffer range is out of bounds" when Offset or Count is negative, Offset
  // exceeds Length or Count exceeds Length - Offset.
  static void CheckRange(int64_t Length, int64_t Offset, int64_t Count, std::string_view Name);
  // Moves Count bytes between word arrays; offsets and count are in bytes and both ranges are checked
  // against the arrays' byte lengths (four bytes per word), named "Source" and "Destination".
  static void BlockCopy(const TLongWordArr& Source, int64_t SourceOffset, TLongWordArr& Destination,
                        int64_t DestinationOffset, int64_t Count);
};
