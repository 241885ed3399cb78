// Modular exponentiation of public values in Montgomery form on 64-bit digits (RSA signature checks).
#pragma once

#include "base/bytes.h"

// Base^Exponent mod Modulus as exactly Modulus.size() big-endian bytes, for an odd Modulus and a
// non-empty Exponent (Base may be any length). Variable time: for public values only. False (and Out
// untouched) for an even or zero modulus, which the caller handles otherwise.
bool MontgomeryModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus, TBytes& Out);
