// What the TLS client offers: the cipher-suite table, server-name rules and the ClientHello.
#include "base/ip_literal.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/tls/extensions.h"
#include "netlib/tls/host_name.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/tls.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The longest server name the client sends.
constexpr size_t kMaxServerNameLength = 253;

// Which versions a suite row allows.
enum TSuiteVersions : uint8_t { svTls13, svTls12, svTls10To12, svNone };

// One cipher suite and the sizes its keys take, all in bytes. LookupSuite copies a row into a
// TVantroTlsSuiteInfo, and SendClientFlight cuts the key block by those lengths, so a wrong number
// here gives keys the server does not share.
struct TSuiteRow {
  uint16_t Code;
  TSuiteVersions Versions;
  TVantroTlsKeyExchange KeyExchange;
  TVantroTlsKeyKind Authentication;
  TVantroCryptoCipherAlgorithm Cipher;
  bool Cbc;
  // FixedIv is the IV part taken from the key schedule, RecordIv the part a CBC record carries.
  // The TLS 1.2 GCM rows have a FixedIv of 4, the TLS 1.3 and ChaCha20 rows 12. CBC rows have 0
  // and put the cipher's block size in RecordIv: 16 for AES, 8 for 3DES.
  int32_t KeyLength, FixedIv, RecordIv;
  // MacHash and MacKey are 0 for the AEAD rows, which need no separate MAC. The two hashes can
  // differ: a CBC-SHA row authenticates records with SHA-1 but names SHA-256 for the TLS 1.2 PRF.
  uint8_t PrfHash, MacHash;
  int32_t MacKey;
};

// Rows keep hashes as plain bytes; PrfHashOf in the older handshake casts them back to the
// enumeration.
constexpr uint8_t H1 = haSha1, H256 = haSha256, H384 = haSha384;

// In the order of the ClientHello's list.
// clang-format off
constexpr TSuiteRow kSuites[] = {
    {tlsAes128GcmSha256, svTls13, kxNone, akAny, caAes, false, 16, 12, 0, H256, 0, 0},
    {tlsChacha20Poly1305Sha256, svTls13, kxNone, akAny, caChaCha20Poly1305, false, 32, 12, 0, H256, 0, 0},
    {tlsAes256GcmSha384, svTls13, kxNone, akAny, caAes, false, 32, 12, 0, H384, 0, 0},
    {tlsEcdheRsaWithAes128GcmSha256, svTls12, kxEcdhe, akRsa, caAes, false, 16, 4, 0, H256, 0, 0},
    {tlsEcdheEcdsaWithAes128GcmSha256, svTls12, kxEcdhe, akEcdsa, caAes, false, 16, 4, 0, H256, 0, 0},
    {tlsEcdheRsaWithChacha20Poly1305Sha256, svTls12, kxEcdhe, akRsa, caChaCha20Poly1305, false, 32, 12, 0, H256, 0, 0},
    {tlsEcdheEcdsaWithChacha20Poly1305Sha256, svTls12, kxEcdhe, akEcdsa, caChaCha20Poly1305, false, 32, 12, 0, H256, 0, 0},
    {tlsEcdheRsaWithAes256GcmSha384, svTls12, kxEcdhe, akRsa, caAes, false, 32, 4, 0, H384, 0, 0},
    {tlsEcdheEcdsaWithAes256GcmSha384, svTls12, kxEcdhe, akEcdsa, caAes, false, 32, 4, 0, H384, 0, 0},
    {tlsDheRsaWithAes128GcmSha256, svTls12, kxDhe, akRsa, caAes, false, 16, 4, 0, H256, 0, 0},
    {tlsDheRsaWithAes256GcmSha384, svTls12, kxDhe, akRsa, caAes, false, 32, 4, 0, H384, 0, 0},
    {tlsRsaWithAes128GcmSha256, svTls12, kxRsa, akRsa, caAes, false, 16, 4, 0, H256, 0, 0},
    {tlsRsaWithAes256GcmSha384, svTls12, kxRsa, akRsa, caAes, false, 32, 4, 0, H384, 0, 0},
    {tlsEcdheRsaWithAes128CbcSha256, svTls12, kxEcdhe, akRsa, caAes, true, 16, 0, 16, H256, H256, 32},
    {tlsEcdheRsaWithAes256CbcSha384, svTls12, kxEcdhe, akRsa, caAes, true, 32, 0, 16, H384, H384, 48},
    {tlsEcdheRsaWithAes128CbcSha, svTls10To12, kxEcdhe, akRsa, caAes, true, 16, 0, 16, H256, H1, 20},
    {tlsEcdheRsaWithAes256CbcSha, svTls10To12, kxEcdhe, akRsa, caAes, true, 32, 0, 16, H256, H1, 20},
    {tlsEcdheRsaWith3desEdeCbcSha, svTls10To12, kxEcdhe, akRsa, caTripleDes, true, 24, 0, 8, H256, H1, 20},
    {tlsEcdheEcdsaWithAes128CbcSha256, svTls12, kxEcdhe, akEcdsa, caAes, true, 16, 0, 16, H256, H256, 32},
    {tlsEcdheEcdsaWithAes256CbcSha384, svTls12, kxEcdhe, akEcdsa, caAes, true, 32, 0, 16, H384, H384, 48},
    {tlsEcdheEcdsaWithAes128CbcSha, svTls10To12, kxEcdhe, akEcdsa, caAes, true, 16, 0, 16, H256, H1, 20},
    {tlsEcdheEcdsaWithAes256CbcSha, svTls10To12, kxEcdhe, akEcdsa, caAes, true, 32, 0, 16, H256, H1, 20},
    {tlsEcdheEcdsaWith3desEdeCbcSha, svTls10To12, kxEcdhe, akEcdsa, caTripleDes, true, 24, 0, 8, H256, H1, 20},
    {tlsDheRsaWithAes128CbcSha256, svTls12, kxDhe, akRsa, caAes, true, 16, 0, 16, H256, H256, 32},
    {tlsDheRsaWithAes256CbcSha256, svTls12, kxDhe, akRsa, caAes, true, 32, 0, 16, H256, H256, 32},
    {tlsDheRsaWithAes128CbcSha, svTls10To12, kxDhe, akRsa, caAes, true, 16, 0, 16, H256, H1, 20},
    {tlsDheRsaWithAes256CbcSha, svTls10To12, kxDhe, akRsa, caAes, true, 32, 0, 16, H256, H1, 20},
    {tlsDheRsaWith3desEdeCbcSha, svTls10To12, kxDhe, akRsa, caTripleDes, true, 24, 0, 8, H256, H1, 20},
    {tlsRsaWithAes128CbcSha256, svTls12, kxRsa, akRsa, caAes, true, 16, 0, 16, H256, H256, 32},
    {tlsRsaWithAes256CbcSha256, svTls12, kxRsa, akRsa, caAes, true, 32, 0, 16, H256, H256, 32},
    {tlsRsaWithAes128CbcSha, svTls10To12, kxRsa, akRsa, caAes, true, 16, 0, 16, H256, H1, 20},
    {tlsRsaWithAes256CbcSha, svTls10To12, kxRsa, akRsa, caAes, true, 32, 0, 16, H256, H1, 20},
    {tlsRsaWith3desEdeCbcSha, svTls10To12, kxRsa, akRsa, caTripleDes, true, 24, 0, 8, H256, H1, 20},
    {tlsEmptyRenegotiationInfoScsv, svNone, kxNone, akAny, caAes, false, 0, 0, 0, 0, 0, 0},
};
// clang-format on

// What a verified connection offers (RFC 9325): the TLS 1.3 suites and the TLS 1.2 suites with a
// forward-secret key exchange and an AEAD cipher; no 3DES, no CBC, no RSA key transport. The signalling
// value goes with every ClientHello.
bool IsModern(const TSuiteRow& R) {
  // A svTls10To12 row fails here even on a TLS 1.2 connection, because the test is on the row and
  // not on the negotiated version.
  return R.Versions == svTls13 || R.Versions == svNone ||
         (R.Versions == svTls12 && !R.Cbc && (R.KeyExchange == kxEcdhe || R.KeyExchange == kxDhe));
}

// svNone matches no version, so a server that selects the signalling value is refused although the
// client sent it.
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

}  // namespace

// The first row with the code decides. Info is reset before the search, so after a false return it
// holds just the suite and version asked for, and its lengths must not be used.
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
    // TLS 1.0 takes the first CBC IV from the key block, whereas 1.1 and 1.2 send one with every
    // record. For AES-128-CBC-SHA the key block is therefore 2 * (20 + 16 + 16) = 104 bytes in TLS
    // 1.0 and 2 * (20 + 16 + 0) = 72 in the later two.
    if (r.Cbc && Version == tvTls10) Info.FixedIvLength = r.RecordIv;
    return true;
  }
  return false;
}

// Applies the same filter as the suite loop in BuildClientHello. The two must change together, or
// a server's choice would be judged against a list other than the one sent.
bool IsSuiteOffered(uint16_t Suite, bool Verified) {
  for (const TSuiteRow& r : kSuites)
    if (r.Code == Suite) return !Verified || IsModern(r);
  return false;
}

// Runs the full lookup and drops the details, so it cannot disagree with LookupSuite.
bool IsSuiteAllowed(uint16_t Suite, TVantroTlsVersion Version) {
  TVantroTlsSuiteInfo scratch;
  return LookupSuite(Suite, Version, scratch);
}

bool IsSupportedGroup(uint16_t Group) { return TVantroTlsKeyShare::IsSupportedGroup(Group); }

bool IsIPv4Literal(const std::string& Name) {
  std::array<uint8_t, 4> address;
  return ParseIPv4Literal(Name, v4Padded, address);
}

// A colon cannot occur in a DNS host name, so finding one is enough to class "::1" as an address
// without parsing it.
bool IsIpLiteral(const std::string& Name) {
  return Name.find(':') != std::string::npos || IsIPv4Literal(Name);
}

// Expects a name already in ASCII form, as AsciiHostName is used for in BuildClientHello. The name
// is the client's own input, hence the internal-error alert rather than one that blames the peer.
TBytes ServerNameBytes(const std::string& Name) {
  if (Name.empty() || Name.size() > kMaxServerNameLength)
    RaiseTls("TLS server name has an invalid length", adInternalError);
  TBytes out(Name.begin(), Name.end());
  for (uint8_t b : out)
    if (b == 0 || b >= 128) RaiseTls("TLS server name must be an ASCII DNS name", adInternalError);
  return out;
}

// The pair has to exist before BuildClientHello, which reads its group and public value but
// generates nothing.
void TVantroTlsClient::GenerateKeyShare(uint16_t Group) { KeyShare_->Generate(Group); }

const TBytes& TVantroTlsClient::KeySharePublic() const { return KeyShare_->Public(); }

uint16_t TVantroTlsClient::KeyShareGroup() const { return KeyShare_->Group(); }

// Writes the fields in their fixed wire order and adds the handshake header last. Random, session
// ID, cookie and key share are taken from the members as they stand, so a second hello after a
// HelloRetryRequest can repeat the first two and carry a cookie and another share.
TBytes TVantroTlsClient::BuildClientHello() {
  TVantroTlsHelloInputs inputs;
  // An IP literal skips the host-name conversion and is recognised again in WriteServerName, which
  // then leaves server_name out.
  inputs.ServerName = IsIpLiteral(ServerName_) ? ServerName_ : AsciiHostName(ServerName_);
  inputs.Cookie = RetryCookie_;
  inputs.KeyShareGroup = KeyShare_->Group();
  inputs.KeySharePublic = KeyShare_->Public();
  // The same flag limits the suites below and the versions in supported_versions, so the two lists
  // stay consistent.
  inputs.ModernOnly = VerifyChain_;
  TVantroTlsWriter body;
  body.WriteUInt16(pvTls12);  // legacy_version; the versions offered are in supported_versions
  body.WriteBytes(ClientRandom_);
  body.WriteVector8(SessionId_);
  TVantroTlsWriter suites;
  for (const TSuiteRow& r : kSuites)
    if (!VerifyChain_ || IsModern(r)) suites.WriteUInt16(r.Code);
  body.WriteVector16(suites.TakeBytes());
  // TLS 1.3 requires a compression list with the null method as its one entry.
  body.WriteVector8(TBytes{kCompressionNull});
  // Also updates SniSent_, which records whether this hello carried a name and is what a later
  // server_name reply has to be judged by.
  body.WriteVector16(WriteClientHelloExtensions(inputs, SniSent_));
  // Wipes the local copy; RetryCookie_ keeps its value.
  WipeBytes(inputs.Cookie);
  return BuildHandshakeMessage(htClientHello, body.TakeBytes());
}
