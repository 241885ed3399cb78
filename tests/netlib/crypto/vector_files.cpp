// Reader for the published test-vector files.
#include "tests/netlib/crypto/vector_files.h"

#include "base/strings.h"
#include "netlib/crypto/functions.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

const std::string& TVectorRecord::Get(const std::string& Key) const {
  static const std::string Empty;
  auto It = Fields.find(Key);
  if (It == Fields.end()) {
    ADD_FAILURE() << "vector record has no " << Key;
    return Empty;
  }
  return It->second;
}

TBytes TVectorRecord::Bytes(const std::string& Key) const {
  const std::string& V = Get(Key);
  if (V.size() >= 2 && V.front() == '"' && V.back() == '"') return TBytes(V.begin() + 1, V.end() - 1);
  return HexToBytes(V);
}

std::string CryptoVectorDir() {
  if (const char* Env = std::getenv("CRYPTO_VECTORS_DIR")) return Env;
  const std::string Dir = "/usr/lib/python3/dist-packages/cryptography_vectors";
  struct stat St;
  return stat(Dir.c_str(), &St) == 0 && S_ISDIR(St.st_mode) ? Dir : std::string();
}

std::vector<TVectorRecord> ReadVectorFile(const std::string& RelativePath) {
  std::vector<TVectorRecord> Out;
  const std::string Path = CryptoVectorDir() + "/" + RelativePath;
  std::ifstream In(Path);
  if (!In) {
    ADD_FAILURE() << "cannot read " << Path;
    return Out;
  }
  std::map<std::string, std::string> Section;
  TVectorRecord Current;
  auto Flush = [&] {
    if (!Current.Fields.empty()) {
      // A group without a COUNT or Len of its own and with none of the previous record's keys continues that
      // record across a blank line (RFC 5869 prints PRK and OKM apart from the inputs).
      bool Continues = !Out.empty() && !Current.Has("COUNT") && !Current.Has("LEN");
      for (const auto& [Key, Value] : Current.Fields)
        if (Continues && Out.back().Has(Key)) Continues = false;
      if (Continues) {
        Out.back().Fields.insert(Current.Fields.begin(), Current.Fields.end());
      } else {
        Current.Section = Section;
        Out.push_back(std::move(Current));
      }
    }
    Current = TVectorRecord();
  };
  std::string Line;
  while (std::getline(In, Line)) {
    const std::string T(Trim(Line));
    if (T.empty()) {
      Flush();
      continue;
    }
    if (T[0] == '#') continue;
    if (T.front() == '[' && T.back() == ']') {
      Flush();
      const std::string Inner = T.substr(1, T.size() - 2);
      const size_t Eq = Inner.find('=');
      if (Eq == std::string::npos)
        Section["DIRECTION"] = UpperCase(Trim(Inner));  // [ENCRYPT], [DECRYPT]
      else
        Section[UpperCase(Trim(Inner.substr(0, Eq)))] = std::string(Trim(Inner.substr(Eq + 1)));
      continue;
    }
    const size_t Eq = T.find('=');
    if (Eq == std::string::npos)
      Current.Fields[UpperCase(T)] = "";
    else
      Current.Fields[UpperCase(Trim(T.substr(0, Eq)))] = std::string(Trim(T.substr(Eq + 1)));
  }
  Flush();
  return Out;
}
