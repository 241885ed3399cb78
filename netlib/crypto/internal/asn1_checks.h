// Checks shared by the ASN.1 reader and the DER encoder.
#pragma once

#include "netlib/crypto/support.h"

#include <cstdint>
#include <limits>

namespace asn1_checks {

[[noreturn]] inline void RaiseInvalid() { throw EVantroCryptoError(seInvalidDataFormat); }

// A + B for an offset or length inside ASN.1 data, refused where it would leave the range of int64_t.
inline int64_t AddPosition(int64_t A, int64_t B) {
  if (A < 0 || B < 0 || A > std::numeric_limits<int64_t>::max() - B)
    throw EVantroCryptoError(seInternalError, "ASN.1 data size exceeds the supported range");
  return A + B;
}

}  // namespace asn1_checks
