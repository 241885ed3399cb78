// Helpers shared by the cryptography tests.
#pragma once

#include "base/bytes.h"

#include <functional>
#include <string>

namespace cryptotest {

// Lower-case hexadecimal without separators, as the published vector files write it.
std::string ToHex(const TBytes& Bytes);

// The message of the EVantroCryptoError that Call raises, or "(no exception)".
std::string MessageOf(const std::function<void()>& Call);

// Expects Call to raise an EVantroCryptoError whose message is Text.
void ExpectCryptoError(const std::function<void()>& Call, const std::string& Text);

}  // namespace cryptotest
