// Base64 of RFC 4648 (standard alphabet, "=" padding), as certificates in PEM form, mail bodies and SASL
// exchanges carry it.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The encoding of Size bytes, padded to a multiple of four characters, without line breaks.
std::string Base64Encode(const uint8_t* Data, size_t Size);
std::string Base64Encode(const TBytes& Data);
std::string Base64EncodeText(std::string_view Text);

enum TBase64Error : uint8_t {
  b64Ok,
  b64BadLength,     // the number of characters (line breaks skipped) is not a multiple of four
  b64BadCharacter,  // a character outside the alphabet, or "=" in one of the first two places of a group
  b64BadPadding,    // "=" followed by a character of the alphabet, or a padded group that is not the last
};

// Strict decoding: groups of four characters, padding only at the end. With SkipLineBreaks, CR, LF, blanks
// and tabs anywhere are ignored (the folded form of PEM and MIME bodies); otherwise they are refused. Out is
// cleared first and holds the bytes only when the result is b64Ok.
TBase64Error Base64Decode(std::string_view Text, TBytes& Out, bool SkipLineBreaks = false);
