// TLS extensions as one table: for every extension type the client knows, the messages it may appear in, how
// its body is read there, and how the client writes it into its ClientHello.
//
// Every extension block the client receives is walked by ReadExtensionBlock: each type is recorded once (more
// than 64 types: alert 50, a repeated type: alert 47), a type the message may not carry is refused with the
// message's own text or skipped where the message allows anything, and the others go to their row's reader,
// which checks the body and notes what the handshake needs in a TVantroTlsExtensionValues. The ClientHello's
// extensions are the rows' writers in table order.
#pragma once

#include "base/bytes.h"
#include "base/enum_set.h"

#include <cstdint>
#include <string>
#include <vector>

// The messages an extension may appear in.
enum TVantroTlsExtensionPlace : uint8_t {
  epClientHello,          // written by the client
  epServerHello,          // a TLS 1.2, 1.1 or 1.0 ServerHello
  epServerHello13,        // a TLS 1.3 ServerHello
  epHelloRetryRequest,    // a TLS 1.3 HelloRetryRequest
  epEncryptedExtensions,  // TLS 1.3
  epCertificateRequest,   // TLS 1.3
  epCertificateEntry,     // one entry of a TLS 1.3 Certificate
  epNewSessionTicket,     // TLS 1.3
};
using TVantroTlsExtensionPlaces = TEnumSet<TVantroTlsExtensionPlace, 8>;

// Every ServerHello before its version is known.
inline constexpr TVantroTlsExtensionPlaces kAnyServerHello = {epServerHello, epServerHello13,
                                                              epHelloRetryRequest};

// What the extensions of one received message said, as far as the handshake uses it.
struct TVantroTlsExtensionValues {
  std::vector<uint16_t> Seen;  // every type, in the order met
  uint16_t SelectedVersion = 0;
  TBytes Cookie;
  TBytes KeyShare;  // the key_share body, read by the handshake (its form differs between messages)

  bool Has(uint16_t Type) const;
  // The first type met whose row does not allow any of Places, or -1 when there is none.
  int32_t FirstOutside(TVantroTlsExtensionPlaces Places) const;
};

// What the client's ClientHello carries.
struct TVantroTlsHelloInputs {
  std::string ServerName;  // empty or an IP literal: no server_name
  TBytes Cookie;           // empty: no cookie
  uint16_t KeyShareGroup = 0;
  TBytes KeySharePublic;
  bool ModernOnly = false;  // a verified connection: TLS 1.3 and 1.2 only
};

// Walks one received extension block (the body of its vector16) in the message Places. A type no row of
// Places allows raises Unsolicited with alert 110 (unsupported_extension), or is skipped when Unsolicited is
// null. SniSent tells the server_name reader whether the ClientHello carried one. Reader errors raise with
// their own texts and alerts.
void ReadExtensionBlock(const TBytes& Block, TVantroTlsExtensionPlaces Places, const char* Unsolicited,
                        bool SniSent, TVantroTlsExtensionValues& Values);

// The ClientHello's extension block (without its length prefix), every row that writes one in table order.
// SniSent tells whether server_name went out.
TBytes WriteClientHelloExtensions(const TVantroTlsHelloInputs& Inputs, bool& SniSent);

// Records one extension type of a block: "Too many TLS extensions" (alert 50) beyond 64 types, "Duplicate
// TLS extension" (alert 47) for a repeated one.
void AddExtensionType(std::vector<uint16_t>& Seen, uint16_t Type);
