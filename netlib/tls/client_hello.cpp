// What the TLS client offers: the cipher-suite table, key shares, server-name rules and the ClientHello.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/tls.h"

#include <algorithm>

namespace {

constexpr uint8_t kInternalError = 80, kIllegalParameter = 47, kDecodeError = 50;

// Which versions a suite row allows.
enum TSuiteVersions : uint8_t { svTls13, svTls12, svTls10To12, svNone };

struct TSuiteRow {
  uint16_t Code;
  TSuiteVersions Versions;
  uint8_t KeyExchange;     // 0 none, 1 ECDHE, 2 DHE, 3 RSA
  uint8_t Authentication;  // 0 any, 1 RSA, 2 ECDSA
  uint8_t Cipher;          // 0 AES, 2 3DES, 3 ChaCha20-Poly1305
  bool Cbc;
  int32_t KeyLength, FixedIv, RecordIv;
  uint8_t PrfHash, MacHash;
  int32_t MacKey;
};

constexpr uint8_t H1 = haSha1, H256 = haSha256, H384 = haSha384;

// In the order of the ClientHello's list.
constexpr TSuiteRow kSuites[] = {
    {0x1301, svTls13, 0, 0, 0, false, 16, 12, 0, H256, 0, 0},
    {0x1303, svTls13, 0, 0, 3, false, 32, 12, 0, H256, 0, 0},
    {0x1302, svTls13, 0, 0, 0, false, 32, 12, 0, H384, 0, 0},
    {0xC02F, svTls12, 1, 1, 0, false, 16, 4, 0, H256, 0, 0},
    {0xC02B, svTls12, 1, 2, 0, false, 16, 4, 0, H256, 0, 0},
    {0xCCA8, svTls12, 1, 1, 3, false, 32, 12, 0, H256, 0, 0},
    {0xCCA9, svTls12, 1, 2, 3, false, 32, 12, 0, H256, 0, 0},
    {0xC030, svTls12, 1, 1, 0, false, 32, 4, 0, H384, 0, 0},
    {0xC02C, svTls12, 1, 2, 0, false, 32, 4, 0, H384, 0, 0},
    {0x009E, svTls12, 2, 1, 0, false, 16, 4, 0, H256, 0, 0},
    {0x009F, svTls12, 2, 1, 0, false, 32, 4, 0, H384, 0, 0},
    {0x009C, svTls12, 3, 1, 0, false, 16, 4, 0, H256, 0, 0},
    {0x009D, svTls12, 3, 1, 0, false, 32, 4, 0, H384, 0, 0},
    {0xC027, svTls12, 1, 1, 0, true, 16, 0, 16, H256, H256, 32},
    {0xC028, svTls12, 1, 1, 0, true, 32, 0, 16, H384, H384, 48},
    {0xC013, svTls10To12, 1, 1, 0, true, 16, 0, 16, H256, H1, 20},
    {0xC014, svTls10To12, 1, 1, 0, true, 32, 0, 16, H256, H1, 20},
    {0xC012, svTls10To12, 1, 1, 2, true, 24, 0, 8, H256, H1, 20},
    {0xC023, svTls12, 1, 2, 0, true, 16, 0, 16, H256, H256, 32},
    {0xC024, svTls12, 1, 2, 0, true, 32, 0, 16, H384, H384, 48},
    {0xC009, svTls10To12, 1, 2, 0, true, 16, 0, 16, H256, H1, 20},
    {0xC00A, svTls10To12, 1, 2, 0, true, 32, 0, 16, H256, H1, 20},
    {0xC008, svTls10To12, 1, 2, 2, true, 24, 0, 8, H256, H1, 20},
    {0x0067, svTls12, 2, 1, 0, true, 16, 0, 16, H256, H256, 32},
    {0x006B, svTls12, 2, 1, 0, true, 32, 0, 16, H256, H256, 32},
    {0x0033, svTls10To12, 2, 1, 0, true, 16, 0, 16, H256, H1, 20},
    {0x0039, svTls10To12, 2, 1, 0, true, 32, 0, 16, H256, H1, 20},
    {0x0016, svTls10To12, 2, 1, 2, true, 24, 0, 8, H256, H1, 20},
    {0x003C, svTls12, 3, 1, 0, true, 16, 0, 16, H256, H256, 32},
    {0x003D, svTls12, 3, 1, 0, true, 32, 0, 16, H256, H256, 32},
    {0x002F, svTls10To12, 3, 1, 0, true, 16, 0, 16, H256, H1, 20},
    {0x0035, svTls10To12, 3, 1, 0, true, 32, 0, 16, H256, H1, 20},
    {0x000A, svTls10To12, 3, 1, 2, true, 24, 0, 8, H256, H1, 20},
    {0x00FF, svNone, 0, 0, 0, false, 0, 0, 0, 0, 0, 0},
};

bool AllowsVersion(TSuiteVersions V, TVantroTlsVersion Version) {
  switch (V) {
    case svTls13:
      return Version == tvTls13;
    case svTls12:
      return Version == tvTls12;
    case svTls10To12:
      return Version == tvTls12 || Version == tvTls11 || Version == tvTls10;
    case svNone:
      return false;
  }
  return false;
}

void WriteExtension(TVantroTlsWriter& W, uint16_t Type, const TBytes& Data) {
  W.WriteUInt16(Type);
  W.WriteVector16(Data);
}

}  // namespace

bool LookupSuite(uint16_t Suite, TVantroTlsVersion Version, TVantroTlsSuiteInfo& Info) {
  Info = TVantroTlsSuiteInfo();
  Info.Suite = Suite;
  Info.Version = Version;
  for (const TSuiteRow& r : kSuites) {
    if (r.Code != Suite) continue;
    if (!AllowsVersion(r.Versions, Version)) return false;
    Info.Cipher = r.Cipher;
    Info.PrfHash = r.PrfHash;
    Info.KeyLength = r.KeyLength;
    Info.FixedIvLength = r.FixedIv;
    Info.RecordIvLength = r.RecordIv;
    Info.MacHash = r.MacHash;
    Info.MacKeyLength = r.MacKey;
    Info.KeyExchange = r.KeyExchange;
    Info.IsCbc = r.Cbc;
    Info.Authentication = r.Authentication;
    if (r.Cbc && Version == tvTls10) Info.FixedIvLength = r.RecordIv;
    return true;
  }
  return false;
}

bool IsSuiteAllowed(uint16_t Suite, TVantroTlsVersion Version) {
  TVantroTlsSuiteInfo scratch;
  return LookupSuite(Suite, Version, scratch);
}

bool IsSupportedGroup(uint16_t Group) { return Group == 23 || Group == 24 || Group == 29; }

bool IsIPv4Literal(const std::string& Name) {
  if (Name.empty()) return false;
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    while (i < Name.size() && Name[i] >= '0' && Name[i] <= '9') {
      value = value * 10 + (Name[i] - '0');
      ++digits;
      ++i;
      if (digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (i == Name.size()) break;
    if (Name[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

bool IsIpLiteral(const std::string& Name) {
  return Name.find(':') != std::string::npos || IsIPv4Literal(Name);
}

TBytes ServerNameBytes(const std::string& Name) {
  if (Name.empty() || Name.size() > 253) RaiseTls("TLS server name has an invalid length", kInternalError);
  TBytes out(Name.begin(), Name.end());
  for (uint8_t b : out)
    if (b == 0 || b >= 128) RaiseTls("TLS server name must be an ASCII DNS name", kInternalError);
  return out;
}

void AddExtensionType(std::vector<uint16_t>& Seen, uint16_t Type) {
  if (Seen.size() >= 64) RaiseTls("Too many TLS extensions", kDecodeError);
  if (std::find(Seen.begin(), Seen.end(), Type) != Seen.end())
    RaiseTls("Duplicate TLS extension", kIllegalParameter);
  Seen.push_back(Type);
}

void TVantroTlsClient::GenerateKeyShare(uint16_t Group) {
  if (!IsSupportedGroup(Group)) RaiseTls("Unsupported TLS key-share group", kIllegalParameter);
  WipeBytes(KeySharePrivate_);
  WipeBytes(KeySharePublic_);
  KeyShareGroup_ = Group;
  if (Group == 29) {
    KeySharePrivate_ = RandomBytes(32);
    KeySharePublic_ = X25519PublicKey(KeySharePrivate_);
    return;
  }
  const TVantroCryptoEcCurve curve = Group == 23 ? ecP256 : ecP384;
  const int64_t size = Group == 23 ? 32 : 48;
  for (int attempt = 0; attempt < 128; ++attempt) {
    KeySharePrivate_ = RandomBytes(size);
    try {
      KeySharePublic_ = EcPublicKey(curve, KeySharePrivate_);
      return;
    } catch (const EVantroCryptoError&) {
      WipeBytes(KeySharePublic_);
      WipeBytes(KeySharePrivate_);
    }
  }
  RaiseTls("Unable to generate a TLS key share", kInternalError);
}

TBytes TVantroTlsClient::BuildClientHello() {
  TVantroTlsWriter body;
  body.WriteUInt16(0x0303);
  body.WriteBytes(ClientRandom_);
  body.WriteVector8(SessionId_);
  body.WriteUInt16(static_cast<uint16_t>(2 * std::size(kSuites)));
  for (const TSuiteRow& r : kSuites) body.WriteUInt16(r.Code);
  body.WriteVector8(TBytes{0});

  TVantroTlsWriter ext;
  SniSent_ = false;
  if (!ServerName_.empty() && !IsIpLiteral(ServerName_)) {
    TVantroTlsWriter list, entry;
    entry.WriteUInt8(0);
    entry.WriteVector16(ServerNameBytes(ServerName_));
    list.WriteVector16(entry.TakeBytes());
    WriteExtension(ext, 0, list.TakeBytes());
    SniSent_ = true;
  }
  WriteExtension(ext, 10, TBytes{0x00, 0x06, 0x00, 0x1D, 0x00, 0x17, 0x00, 0x18});
  WriteExtension(ext, 11, TBytes{0x01, 0x00});
  WriteExtension(ext, 13, TBytes{0x00, 0x16, 0x08, 0x04, 0x04, 0x03, 0x08, 0x05, 0x05, 0x03, 0x08, 0x06,
                                 0x06, 0x03, 0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0x02, 0x03, 0x02, 0x01});
  WriteExtension(ext, 23, TBytes());
  WriteExtension(ext, 0xFF01, TBytes{0x00});
  WriteExtension(ext, 43, TBytes{0x08, 0x03, 0x04, 0x03, 0x03, 0x03, 0x02, 0x03, 0x01});
  if (!RetryCookie_.empty()) {
    TVantroTlsWriter cookie;
    cookie.WriteVector16(RetryCookie_);
    WriteExtension(ext, 44, cookie.TakeBytes());
  }
  TVantroTlsWriter shares, share;
  share.WriteUInt16(KeyShareGroup_);
  share.WriteVector16(KeySharePublic_);
  shares.WriteVector16(share.TakeBytes());
  WriteExtension(ext, 51, shares.TakeBytes());
  body.WriteVector16(ext.TakeBytes());
  return BuildHandshakeMessage(1, body.TakeBytes());
}
