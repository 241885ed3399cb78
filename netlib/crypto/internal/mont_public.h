// Modular exponentiation in Montgomery form on 64-bit digits: RSA signature checks (public exponents) and
// finite-field Diffie-Hellman (secret exponents).
#pragma once

#include "base/bytes.h"

#include <cstddef>

// Base^Exponent mod Modulus as exactly Modulus.size() big-endian bytes, for an odd Modulus and a
// non-empty Exponent (Base may be any length). Variable time: for public values only. False (and Out
// untouched) for an even or zero modulus, which the caller handles otherwise.
bool MontgomeryModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus, TBytes& Out);
// The same in constant time with respect to the exponent's value: ExponentBits bits (at least 1, and at
// least the exponent's byte length times 8) are processed whatever their values. The modulus is public and
// odd; Base must be below it.
void MontgomeryModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus,
                            size_t ExponentBits, TBytes& Out);
