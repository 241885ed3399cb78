// Texts of the cryptography error codes.
#include "netlib/crypto/support.h"

// Maps each error code to a fixed English text, which the EVantroCryptoError constructor without a
// message hands to std::runtime_error. The returned pointers refer to string literals, so they
// stay valid for the whole run and must not be freed.
const char* CryptoErrorText(TVantroCryptoErrorCode Code) {
  // There is no default branch, so compilers that check enum switches can warn when a new code has
  // no text.
  switch (Code) {
    case seInternalError:
      return "An internal cryptographic operation failed";
    case seInvalidInputArgs:
      return "One or more input arguments are invalid";
    case seNegativeUnderflow:
      return "Integer underflow produced a negative value";
    case sePositiveOverflow:
      return "Integer overflow produced a positive value";
    case seValueHasNoInverse:
      return "The integer has no modular inverse";
    case seInvalidIntegerRadix:
      return "Radix must be in the range 2..36";
    case seNegativeExponent:
      return "Exponent must not be negative";
    case seWnafFailure:
      return "Failed to compute the width-w non-adjacent form";
    case sePointAtInfinity:
      return "The elliptic-curve point is at infinity";
    case seEcNotInitialized:
      return "Elliptic-curve cryptography is not initialized";
    case seInvalidEcPointFormat:
      return "The elliptic-curve point has an invalid format";
    case seInvalidEllipticCurveParameters:
      return "The elliptic-curve parameters are invalid";
    case seUnsupportedPreHashType:
      return "The requested pre-hash type is not supported";
    case seInvalidDataFormat:
      return "The input data has an invalid format";
    case seCannotConvert:
      return "Value cannot be converted to the requested data type";
    case seChoiceElementNotDefined:
      return "The ASN.1 choice element is not defined";
    case seDataTypeAlreadySet:
      return "The data type is already set";
    case seElementNotFound:
      return "ASN.1 element was not found";
  }
  // A value outside the enumerators gets the seInternalError text. The result is therefore never
  // null, which the std::runtime_error constructor depends on.
  return "An internal cryptographic operation failed";
}
