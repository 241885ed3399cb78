// The TLS extension table, the extension-block walker and the ClientHello's extensions.
#include "netlib/tls/extensions.h"

#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/tls.h"

#include <algorithm>
#include <iterator>

namespace {

// What a reader knows of the message being read.
struct TReadContext {
  // A set and not a single place, because a ServerHello is first read as kAnyServerHello, before
  // its version is known.
  TVantroTlsExtensionPlaces Places;
  bool SniSent = false;
};

using TExtensionReader = void (*)(const TBytes& Data, const TReadContext& Context,
                                  TVantroTlsExtensionValues& Values);
// Writes the body of the ClientHello's extension; false when the extension is not sent this time.
using TExtensionWriter = bool (*)(const TVantroTlsHelloInputs& Inputs, TVantroTlsWriter& Body);

// Ties an extension's type to the messages it may appear in, its reader and its writer. Supporting
// another extension means adding a row, and the row's position fixes where it goes in the
// ClientHello. A type without a row is treated like one in the wrong message.
struct TExtensionRow {
  uint16_t Type;
  TVantroTlsExtensionPlaces Places;  // where it may appear (epClientHello when the client writes it)
  TExtensionReader Read;             // null: the body is not looked at
  TExtensionWriter Write;            // null: the client never sends it
};

// The groups and signature schemes the client offers, in the order offered.
constexpr uint16_t kOfferedGroups[] = {ngX25519, ngSecp256r1, ngSecp384r1};
// Order is preference, so the SHA-1 schemes come last. The list is the same whether or not
// ModernOnly is set.
constexpr uint16_t kOfferedSchemes[] = {sigRsaPssRsaeSha256, sigEcdsaSecp256r1Sha256,
                                        sigRsaPssRsaeSha384, sigEcdsaSecp384r1Sha384,
                                        sigRsaPssRsaeSha512, sigEcdsaSecp521r1Sha512,
                                        sigRsaPkcs1Sha256,   sigRsaPkcs1Sha384,
                                        sigRsaPkcs1Sha512,   sigEcdsaSha1,
                                        sigRsaPkcs1Sha1};
// WriteSupportedVersions sends a prefix of this array, so TLS 1.3 and 1.2 must remain the first
// two entries.
constexpr uint16_t kOfferedVersions[] = {pvTls13, pvTls12, pvTls11, pvTls10};

// A non-empty list of 16-bit values of even length in a vector16 with nothing after it, else Error (alert
// 50).
void CheckUInt16List(const TBytes& Data, const char* Error) {
  // The bytes 00 04 00 1D 00 17 pass: the length is 4 and 4 bytes remain. With 00 02 in front they
  // fail because two bytes are left over, and with 00 03 because the length is odd.
  TVantroTlsReader d(Data);
  // Checked before the read so that a body too short for its length field raises the caller's
  // text.
  if (d.Remaining() < 2) RaiseTls(Error, adDecodeError);
  const uint16_t length = d.ReadUInt16();
  if (length == 0 || length % 2 != 0 || d.Remaining() != length) RaiseTls(Error, adDecodeError);
}

// In EncryptedExtensions a reply is valid if a name was sent and the body is empty; either failure
// gives alert 110. In a ServerHello the test is on the body alone, with a decode error.
void ReadServerName(const TBytes& Data, const TReadContext& Context, TVantroTlsExtensionValues&) {
  if (Context.Places.Contains(epEncryptedExtensions)) {
    if (!Context.SniSent || !Data.empty()) RaiseTls("Invalid server-name response", adUnsupportedExtension);
  } else if (!Data.empty()) {
    RaiseTls("Malformed server-name response", adDecodeError);
  }
}

void ReadSupportedGroups(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues&) {
  CheckUInt16List(Data, "Malformed supported-groups response");  // the server's preference is not used
}

void ReadEcPointFormats(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues&) {
  TVantroTlsReader d(Data);
  const TBytes formats = d.ReadVector8();
  d.ExpectEnd();
  // The server may list other formats too, but the uncompressed one must be among them, since
  // DoReadServerKeyExchange takes P-256 and P-384 points in that form alone. An empty list fails
  // here as well.
  if (std::find(formats.begin(), formats.end(), kEcPointFormatUncompressed) == formats.end())
    RaiseTls("Unsupported EC point format", adIllegalParameter);
}

void ReadSignatureAlgorithms(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues&) {
  CheckUInt16List(Data, "Malformed certificate-request signature algorithms");
}

// Presence is the whole message; ReadExtensionBlock has already noted the type in Seen, where Has
// can find it.
void ReadExtendedMasterSecret(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues&) {
  if (!Data.empty()) RaiseTls("Malformed extended-master-secret extension", adDecodeError);
}

// A server sends one bare version, not the length-prefixed list the client writes. The value is
// just stored here, and SelectedVersion stays 0 when the extension is absent.
void ReadSupportedVersions(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues& Values) {
  TVantroTlsReader d(Data);
  Values.SelectedVersion = d.ReadUInt16();
  d.ExpectEnd();
}

void ReadCookie(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues& Values) {
  TVantroTlsReader d(Data);
  Values.Cookie = d.ReadVector16();
  d.ExpectEnd();
  // WriteCookie takes an empty cookie to mean none, so an empty one could not be echoed in the
  // second ClientHello.
  if (Values.Cookie.empty()) RaiseTls("Empty TLS retry cookie", adIllegalParameter);
}

// Kept raw because a HelloRetryRequest names just a group, while a TLS 1.3 ServerHello sends a
// group and a public value.
void ReadKeyShare(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues& Values) {
  Values.KeyShare = Data;
}

void ReadRenegotiationInfo(const TBytes& Data, const TReadContext&, TVantroTlsExtensionValues&) {
  TVantroTlsReader d(Data);
  const TBytes renegotiated = d.ReadVector8();
  d.ExpectEnd();
  // On a first handshake the body is a single zero length byte. Anything inside the vector would
  // refer to an earlier handshake on this connection.
  if (!renegotiated.empty()) RaiseTls("TLS renegotiation is unsupported", adHandshakeFailure);
}

// Builds a list with one entry. For "example.com" the entry is 1 type byte, 2 length bytes and 11
// name bytes, so the list length is 14. Returning false also leaves SniSent false for the caller.
bool WriteServerName(const TVantroTlsHelloInputs& Inputs, TVantroTlsWriter& Body) {
  if (Inputs.ServerName.empty() || IsIpLiteral(Inputs.ServerName)) return false;
  TVantroTlsWriter entry;
  entry.WriteUInt8(kServerNameTypeHostName);
  entry.WriteVector16(ServerNameBytes(Inputs.ServerName));
  Body.WriteVector16(entry.TakeBytes());
  return true;
}

bool WriteSupportedGroups(const TVantroTlsHelloInputs&, TVantroTlsWriter& Body) {
  // The prefix counts bytes, not entries: three groups give 6.
  Body.WriteUInt16(static_cast<uint16_t>(2 * std::size(kOfferedGroups)));
  for (uint16_t g : kOfferedGroups) Body.WriteUInt16(g);
  return true;
}

bool WriteEcPointFormats(const TVantroTlsHelloInputs&, TVantroTlsWriter& Body) {
  Body.WriteVector8(TBytes{kEcPointFormatUncompressed});
  return true;
}

bool WriteSignatureAlgorithms(const TVantroTlsHelloInputs&, TVantroTlsWriter& Body) {
  // Eleven schemes give a length of 22.
  Body.WriteUInt16(static_cast<uint16_t>(2 * std::size(kOfferedSchemes)));
  for (uint16_t s : kOfferedSchemes) Body.WriteUInt16(s);
  return true;
}

// Returning true with nothing written still sends the extension, as a type and a zero length.
// Returning false would drop it.
bool WriteEmpty(const TVantroTlsHelloInputs&, TVantroTlsWriter&) { return true; }

bool WriteRenegotiationInfo(const TVantroTlsHelloInputs&, TVantroTlsWriter& Body) {
  Body.WriteVector8(TBytes());  // no renegotiated connection
  return true;
}

bool WriteSupportedVersions(const TVantroTlsHelloInputs& Inputs, TVantroTlsWriter& Body) {
  // TLS 1.1 and 1.0 (RFC 8996) only for availability probes of old devices.
  const size_t count = Inputs.ModernOnly ? 2 : std::size(kOfferedVersions);
  // This list has a one-byte length, unlike the two-byte one of groups and schemes: 4 for a
  // verified connection, 8 when all four versions are offered.
  Body.WriteUInt8(static_cast<uint8_t>(2 * count));
  for (size_t i = 0; i < count; ++i) Body.WriteUInt16(kOfferedVersions[i]);
  return true;
}

bool WriteCookie(const TVantroTlsHelloInputs& Inputs, TVantroTlsWriter& Body) {
  if (Inputs.Cookie.empty()) return false;
  Body.WriteVector16(Inputs.Cookie);
  return true;
}

bool WriteKeyShare(const TVantroTlsHelloInputs& Inputs, TVantroTlsWriter& Body) {
  TVantroTlsWriter entry;
  entry.WriteUInt16(Inputs.KeyShareGroup);
  entry.WriteVector16(Inputs.KeySharePublic);
  Body.WriteVector16(entry.TakeBytes());
  return true;
}

// In the order of the ClientHello. Received anywhere else, or in a message its row does not name, an
// extension is unsolicited.
const TExtensionRow kExtensions[] = {
    {etServerName, {epClientHello, epServerHello, epEncryptedExtensions}, ReadServerName, WriteServerName},
    {etSupportedGroups, {epClientHello, epEncryptedExtensions}, ReadSupportedGroups, WriteSupportedGroups},
    {etEcPointFormats, {epClientHello, epServerHello}, ReadEcPointFormats, WriteEcPointFormats},
    {etSignatureAlgorithms,
     {epClientHello, epCertificateRequest},
     ReadSignatureAlgorithms,
     WriteSignatureAlgorithms},
    {etExtendedMasterSecret, {epClientHello, epServerHello}, ReadExtendedMasterSecret, WriteEmpty},
    {etRenegotiationInfo, {epClientHello, epServerHello}, ReadRenegotiationInfo, WriteRenegotiationInfo},
    {etSupportedVersions,
     {epClientHello, epServerHello13, epHelloRetryRequest},
     ReadSupportedVersions,
     WriteSupportedVersions},
    {etCookie, {epClientHello, epHelloRetryRequest}, ReadCookie, WriteCookie},
    {etKeyShare, {epClientHello, epServerHello13, epHelloRetryRequest}, ReadKeyShare, WriteKeyShare},
};

const TExtensionRow* FindRow(uint16_t Type) {
  for (const TExtensionRow& row : kExtensions)
    if (row.Type == Type) return &row;
  return nullptr;
}

bool Allowed(const TExtensionRow* Row, TVantroTlsExtensionPlaces Places) {
  return Row != nullptr && !(Row->Places * Places).Empty();
}

}  // namespace

bool TVantroTlsExtensionValues::Has(uint16_t Type) const {
  return std::find(Seen.begin(), Seen.end(), Type) != Seen.end();
}

// Rechecks the recorded types against a narrower set. A key_share read under kAnyServerHello, for
// example, is returned when Places is just epServerHello. The result is wider than 16 bits so that
// -1 cannot equal a type.
int32_t TVantroTlsExtensionValues::FirstOutside(TVantroTlsExtensionPlaces Places) const {
  for (uint16_t type : Seen)
    if (!Allowed(FindRow(type), Places)) return type;
  return -1;
}

void AddExtensionType(std::vector<uint16_t>& Seen, uint16_t Type) {
  // The 64th type is still accepted and the 65th raises. The limit also keeps the linear duplicate
  // search below short.
  if (Seen.size() >= kTlsMaxExtensionsPerBlock) RaiseTls("Too many TLS extensions", adDecodeError);
  if (std::find(Seen.begin(), Seen.end(), Type) != Seen.end())
    RaiseTls("Duplicate TLS extension", adIllegalParameter);
  Seen.push_back(Type);
}

void ReadExtensionBlock(const TBytes& Block, TVantroTlsExtensionPlaces Places, const char* Unsolicited,
                        bool SniSent, TVantroTlsExtensionValues& Values) {
  const TReadContext context{Places, SniSent};
  TVantroTlsReader r(Block);
  while (r.Remaining() > 0) {
    const uint16_t type = r.ReadUInt16();
    const TBytes data = r.ReadVector16();
    // Recorded before the row is looked up, so unknown and skipped types also count towards the
    // limit, cannot repeat, and are visible to FirstOutside.
    AddExtensionType(Values.Seen, type);
    const TExtensionRow* row = FindRow(type);
    if (!Allowed(row, Places)) {
      if (Unsolicited != nullptr) RaiseTls(Unsolicited, adUnsupportedExtension);
      continue;
    }
    // The row cannot be null here, since Allowed refuses a null one.
    if (row->Read != nullptr) row->Read(data, context, Values);
  }
}

TBytes WriteClientHelloExtensions(const TVantroTlsHelloInputs& Inputs, bool& SniSent) {
  // Cleared first so that a value left from an earlier ClientHello does not survive when no name
  // is sent this time.
  SniSent = false;
  TVantroTlsWriter block;
  for (const TExtensionRow& row : kExtensions) {
    if (row.Write == nullptr) continue;
    // Each body gets its own writer because its length goes in front of it, and because a writer
    // that returns false must leave nothing in the block.
    TVantroTlsWriter body;
    if (!row.Write(Inputs, body)) continue;
    block.WriteUInt16(row.Type);
    block.WriteVector16(body.TakeBytes());
    if (row.Type == etServerName) SniSent = true;
  }
  return block.TakeBytes();
}
