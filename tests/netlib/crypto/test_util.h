// Helpers shared by the cryptography tests.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace cryptotest {

// Lower-case hexadecimal without separators, as the published vector files write it.
std::string ToHex(const TBytes& Bytes);

// Runs Fn and returns the code of the EVantroCryptoError it raised; fails the test when it raised nothing.
template <typename F>
TVantroCryptoErrorCode CodeOf(F&& Fn) {
  try {
    Fn();
  } catch (const EVantroCryptoError& e) {
    return e.Code;
  }
  ADD_FAILURE() << "no EVantroCryptoError was raised";
  return seInternalError;
}

// The message of the EVantroCryptoError that Call raises, or "(no exception)".
std::string MessageOf(const std::function<void()>& Call);

// Expects Call to raise an EVantroCryptoError whose message is Text.
void ExpectCryptoError(const std::function<void()>& Call, const std::string& Text);

// N bytes from Rng (a fixed seed makes the same bytes on every run).
TBytes RandomBytes(std::mt19937& Rng, size_t N);

// The DER ECDSA-Sig-Value of two non-negative integers (each a minimal INTEGER, with a 0 byte in front
// where its top bit is set).
TBytes DerSignature(const TBigInteger& R, const TBigInteger& S);

}  // namespace cryptotest
