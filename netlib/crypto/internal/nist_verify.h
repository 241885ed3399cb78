// ECDSA signature checks on the stored NIST curves with fixed-size arithmetic (public values only).
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>

// Whether X and Y (big-endian, the curve's field size each) are below p and satisfy the curve equation.
bool NistPointOnCurve(uint8_t Curve, const uint8_t* X, const uint8_t* Y);

// The ECDSA check of a decoded signature (R and S as big-endian magnitudes without leading zeros) over Hash
// with the public point (X, Y), which must be on the curve: true when 1 <= r, s < n, u1 = e / s is not 0
// and the x-coordinate of u1 G + u2 Q, reduced modulo n, equals r (e is the hash cut to the order's bits).
// Variable time.
bool NistEcdsaVerifyPoint(uint8_t Curve, const TBytes& Hash, const TBytes& R, const TBytes& S,
                          const uint8_t* X, const uint8_t* Y);

// The stored domain parameters of a curve as big-endian magnitudes (p, a = p - 3, b, n, Gx, Gy).
struct TNistParameterBytes {
  TBytes P, A, B, N, Gx, Gy;
};
const TNistParameterBytes& NistParameterBytes(uint8_t Curve);
