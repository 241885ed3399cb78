// Helpers shared by the cryptography tests: hexadecimal text, published vector files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace cryptotest {

// Hexadecimal text (either case, no separators) to bytes; an odd length gets a leading zero digit.
TBytes FromHex(const std::string& Text);
std::string ToHex(const TBytes& Bytes);

// The folder of the python3-cryptography-vectors package, or "" when it is not installed.
std::string VectorsDir();

// One record of a NIST response file: "Key = value" lines up to a blank line, with the [section] header
// that was in force.
struct TVectorRecord {
  std::string Section;
  std::map<std::string, std::string> Fields;
  bool Has(const std::string& Key) const { return Fields.count(Key) != 0; }
  const std::string& operator[](const std::string& Key) const { return Fields.at(Key); }
};
// Reads a whole file of records; keys keep their case, values are trimmed. Section headers are the last
// "[...]" line seen; "[mod = 2048]"-style headers' values also go into every following record as fields.
std::vector<TVectorRecord> ReadVectorFile(const std::string& Path);

}  // namespace cryptotest
