// Reads the published test-vector files (NIST CAVP responses, RFC vectors) from the installed
// python3-cryptography-vectors package at test time.
#pragma once

#include "base/bytes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// One blank-line separated record: "Key = Value" lines (keys upper-cased), bare lines such as FAIL as keys
// with an empty value, and the "[Name = Value]" section lines seen before it.
struct TVectorRecord {
  std::map<std::string, std::string> Fields;
  std::map<std::string, std::string> Section;

  bool Has(const std::string& Key) const { return Fields.count(Key) != 0; }
  const std::string& Get(const std::string& Key) const;
  // Hex digits, or a "quoted" text taken as its bytes.
  TBytes Bytes(const std::string& Key) const;
  long Int(const std::string& Key) const { return std::stol(Get(Key)); }
};

// The package's folder, or empty when it is not installed (CRYPTO_VECTORS_DIR overrides it).
std::string CryptoVectorDir();

// The records of a file below that folder; a missing file fails the test.
std::vector<TVectorRecord> ReadVectorFile(const std::string& RelativePath);

#define REQUIRE_CRYPTO_VECTORS()                                                             \
  do {                                                                                       \
    if (CryptoVectorDir().empty())                                                           \
      GTEST_SKIP() << "python3-cryptography-vectors is not installed: no published vectors"; \
  } while (0)
