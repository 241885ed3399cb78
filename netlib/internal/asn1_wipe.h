// Zeroing of the DER reader's buffers before they are released.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>

// Zeroes every byte through a volatile pointer (so the stores cannot be dropped), then releases the array.
inline void Asn1WipeBytes(TBytes& Bytes) {
  volatile uint8_t* p = Bytes.data();
  for (size_t i = 0; i < Bytes.size(); ++i) p[i] = 0;
  TBytes().swap(Bytes);
}
