// Helpers shared by the cryptography tests.
#include "crypto_test_util.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/strings.h"

namespace cryptotest {

TBytes FromHex(const std::string& Text) {
  std::string T = Text.size() % 2 != 0 ? "0" + Text : Text;
  TBytes Out(T.size() / 2);
  for (size_t I = 0; I < Out.size(); ++I) Out[I] = static_cast<uint8_t>(std::stoul(T.substr(2 * I, 2), nullptr, 16));
  return Out;
}

std::string ToHex(const TBytes& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out;
  for (uint8_t B : Bytes) {
    Out.push_back(kDigits[B >> 4]);
    Out.push_back(kDigits[B & 15]);
  }
  return Out;
}

std::string VectorsDir() {
  const char* kDir = "/usr/lib/python3/dist-packages/cryptography_vectors";
  return std::filesystem::is_directory(kDir) ? kDir : "";
}

std::vector<TVectorRecord> ReadVectorFile(const std::string& Path) {
  std::ifstream In(Path);
  if (!In) throw std::runtime_error("cannot open " + Path);
  std::vector<TVectorRecord> Out;
  TVectorRecord Current;
  std::string Section;
  std::map<std::string, std::string> SectionFields;
  std::string Line;
  const auto Flush = [&] {
    if (!Current.Fields.empty()) {
      Current.Section = Section;
      for (const auto& [K, V] : SectionFields) Current.Fields.emplace(K, V);
      Out.push_back(std::move(Current));
    }
    Current = {};
  };
  while (std::getline(In, Line)) {
    std::string_view L = Trim(Line);
    if (L.empty()) {
      Flush();
      continue;
    }
    if (L[0] == '#') continue;
    if (L[0] == '[') {
      Flush();
      Section = std::string(L.substr(1, L.find(']') - 1));
      const size_t Eq = Section.find('=');
      if (Eq != std::string::npos) {
        SectionFields[std::string(Trim(std::string_view(Section).substr(0, Eq)))] =
            std::string(Trim(std::string_view(Section).substr(Eq + 1)));
      }
      continue;
    }
    const size_t Eq = L.find('=');
    if (Eq == std::string_view::npos) continue;
    const std::string Key(Trim(L.substr(0, Eq)));
    // A field that repeats (n, e, SHAAlg in the RSA files) starts a new record only in the key files;
    // later values simply replace earlier ones here.
    if (Current.Fields.count(Key) != 0) Flush();
    Current.Fields[Key] = std::string(Trim(L.substr(Eq + 1)));
  }
  Flush();
  return Out;
}

}  // namespace cryptotest
