// The exceptions of the TLS client and the cryptography code.
//
// Neither derives from EVantroException: callers outside the network library catch them as plain
// exceptions. Verifiers of signatures and padding answer false; EVantroCryptoError is raised only when a call
// breaks its contract.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

enum TVantroCryptoErrorCode : uint8_t {
  seInternalError,
  seInvalidInputArgs,
  seNegativeUnderflow,
  sePositiveOverflow,
  seValueHasNoInverse,
  seInvalidIntegerRadix,
  seNegativeExponent,
  seWnafFailure,
  sePointAtInfinity,
  seEcNotInitialized,
  seInvalidEcPointFormat,
  seInvalidEllipticCurveParameters,
  seUnsupportedPreHashType,
  seInvalidDataFormat,
  seCannotConvert,
  seChoiceElementNotDefined,
  seDataTypeAlreadySet,
  seElementNotFound,
};

// The message text of a code.
const char* CryptoErrorText(TVantroCryptoErrorCode Code);

// A TLS failure; Alert is the fatal alert (RFC 8446 numbering) the client sends when this error ends a
// session.
class EVantroTlsError : public std::runtime_error {
 public:
  EVantroTlsError(const std::string& Message, uint8_t Alert) : std::runtime_error(Message), Alert(Alert) {}
  uint8_t Alert;
};

class EVantroCryptoError : public std::runtime_error {
 public:
  // The message is the code's own text.
  static EVantroCryptoError CreateCode(TVantroCryptoErrorCode Code) { return EVantroCryptoError(Code); }
  explicit EVantroCryptoError(TVantroCryptoErrorCode Code)
      : std::runtime_error(CryptoErrorText(Code)), Code(Code) {}
  EVantroCryptoError(TVantroCryptoErrorCode Code, const std::string& Message)
      : std::runtime_error(Message), Code(Code) {}
  TVantroCryptoErrorCode Code;
};

// Raises seInternalError with a text of its own (argument checks that have no code of their own).
[[noreturn]] inline void RaiseInternal(const std::string& Message) {
  throw EVantroCryptoError(seInternalError, Message);
}

// An AEAD tag that does not verify.
class EVantroCryptoAuthenticationError : public EVantroCryptoError {
 public:
  using EVantroCryptoError::EVantroCryptoError;
};
