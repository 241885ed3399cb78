// The TLS 1.2, 1.1 and 1.0 handshake: server messages, the client's key-exchange flight, the server's
// ChangeCipherSpec and Finished, and the refusal of renegotiation.
#include "netlib/tls/handshake12.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/record_layer.h"
#include "netlib/tls/tls.h"

#include <memory>
#include <string>

namespace {

constexpr uint8_t kUnexpectedMessage = 10, kHandshakeFailure = 40, kBadCertificate = 42,
                  kIllegalParameter = 47, kDecodeError = 50, kDecryptError = 51, kInternalError = 80,
                  kNoRenegotiation = 100;
constexpr size_t kMaxCertificates = 64;
constexpr size_t kMaxChainBytes = 4194304;

TBytes Body(const TBytes& Message) { return TBytes(Message.begin() + 4, Message.end()); }

bool IsOne(const TBytes& Magnitude) { return Magnitude.size() == 1 && Magnitude[0] == 1; }

// 1 < Value < Prime - 1 for magnitudes without leading zeros (Prime odd, so Prime - 1 only clears its last
// bit).
bool InOpenRange(const TBytes& Value, const TBytes& Prime) {
  if (Value.empty() || IsOne(Value)) return false;
  TBytes primeMinusOne = Prime;
  primeMinusOne.back() &= 0xFE;
  return MagnitudeLess(Value, StripLeadingZeros(primeMinusOne));
}

TBytes Concat3(const TBytes& A, const TBytes& B, const TBytes& C) {
  TBytes out;
  out.reserve(A.size() + B.size() + C.size());
  out.insert(out.end(), A.begin(), A.end());
  out.insert(out.end(), B.begin(), B.end());
  out.insert(out.end(), C.begin(), C.end());
  return out;
}

}  // namespace

// The handshake works on the client's own fields; the client names this struct as its friend.
struct TVantroTlsClientAccess {
  static void Handshake(TVantroTlsClient& C, TVantroTlsLegacyState& S, const TBytes& Message);
  static void ChangeCipherSpec(TVantroTlsClient& C, TVantroTlsLegacyState& S, const TBytes& Payload);

 private:
  static void Certificate(TVantroTlsClient& C, const TBytes& Message);
  static void ServerKeyExchange(TVantroTlsClient& C, TVantroTlsLegacyState& S, const TBytes& Message);
  static void CertificateRequest(TVantroTlsClient& C, const TBytes& Message);
  static void ServerHelloDone(TVantroTlsClient& C, TVantroTlsLegacyState& S, const TBytes& Message);
  static void SendClientKeyExchangeFlight(TVantroTlsClient& C, TVantroTlsLegacyState& S);
  static TBytes KeyExchange(TVantroTlsClient& C, TVantroTlsLegacyState& S, TBytes& Premaster);
  static void Finished(TVantroTlsClient& C, const TBytes& Message);
  static TVantroCryptoHashAlgorithm PrfHash(const TVantroTlsClient& C) {
    return static_cast<TVantroCryptoHashAlgorithm>(C.Suite_.PrfHash);
  }
};

void TVantroTlsClientAccess::Handshake(TVantroTlsClient& C, TVantroTlsLegacyState& S, const TBytes& Message) {
  const uint8_t type = Message[0];
  if (C.State_ == tsEstablished) {
    if (type == 0 && Message.size() == 4) {
      C.SendAlert(1, kNoRenegotiation);
      return;
    }
    RaiseTls("TLS renegotiation is unsupported", kUnexpectedMessage);
  }
  switch (C.Step_) {
    case 7:
      if (type != 11) RaiseTls("Expected TLS Certificate", kUnexpectedMessage);
      Certificate(C, Message);
      break;
    case 8:
      if (type != 12) RaiseTls("Expected TLS ServerKeyExchange", kUnexpectedMessage);
      ServerKeyExchange(C, S, Message);
      break;
    case 9:
      if (type == 13)
        CertificateRequest(C, Message);
      else if (type == 14)
        ServerHelloDone(C, S, Message);
      else
        RaiseTls("Expected TLS ServerHelloDone", kUnexpectedMessage);
      break;
    case 11:
      if (type != 20) RaiseTls("Expected TLS Finished", kUnexpectedMessage);
      Finished(C, Message);
      break;
    default:
      RaiseTls("Unexpected legacy TLS handshake message", kUnexpectedMessage);
  }
}

void TVantroTlsClientAccess::Certificate(TVantroTlsClient& C, const TBytes& Message) {
  for (TBytes& c : C.PeerCertificates_) WipeBytes(c);
  C.PeerCertificates_.clear();
  C.PeerCertificateBytes_ = 0;
  C.PeerKey_.reset();
  try {
    TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
    const TBytes list = r.ReadVector24();
    r.ExpectEnd();
    TVantroTlsReader lr(list);
    while (lr.Remaining() > 0) {
      TBytes cert = lr.ReadVector24();
      if (cert.empty()) RaiseTls("Empty server certificate", kBadCertificate);
      if (C.PeerCertificates_.size() >= kMaxCertificates)
        RaiseTls("Too many server certificates", kBadCertificate);
      if (C.PeerCertificateBytes_ + cert.size() > kMaxChainBytes)
        RaiseTls("Server certificate chain is too large", kBadCertificate);
      C.PeerCertificateBytes_ += cert.size();
      C.PeerCertificates_.push_back(std::move(cert));
    }
    if (C.PeerCertificates_.empty()) RaiseTls("Server sent no certificate", kBadCertificate);
    try {
      C.PeerKey_ = std::make_unique<TVantroTlsPeerKey>(C.PeerCertificates_[0]);
    } catch (const std::exception& e) {
      RaiseTls(std::string("Invalid server certificate: ") + e.what(), kBadCertificate);
    }
  } catch (const EVantroTlsError& e) {
    throw EVantroTlsError(e.what(), kBadCertificate);
  }
  if (C.PeerKey_->Kind != C.Suite_.Authentication)
    RaiseTls("Certificate key does not match the selected cipher suite", kIllegalParameter);
  C.CheckPeerChain();
  C.Transcript_->Add(Message);
  C.Step_ = C.Suite_.KeyExchange == 3 ? 9 : 8;
}

void TVantroTlsClientAccess::ServerKeyExchange(TVantroTlsClient& C, TVantroTlsLegacyState& S,
                                               const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  TVantroTlsWriter params;
  uint16_t group = 0;
  TBytes share;
  if (C.Suite_.KeyExchange == 1) {
    const uint8_t curveType = r.ReadUInt8();
    group = r.ReadUInt16();
    const TBytes point = r.ReadVector8();
    if (curveType != 3) RaiseTls("Unsupported TLS ECDHE curve type", kIllegalParameter);
    switch (group) {
      case 23:
        if (point.size() != 65 || point[0] != 4)
          RaiseTls("Invalid P-256 server key share", kIllegalParameter);
        break;
      case 24:
        if (point.size() != 97 || point[0] != 4)
          RaiseTls("Invalid P-384 server key share", kIllegalParameter);
        break;
      case 29:
        if (point.size() != 32) RaiseTls("Invalid X25519 server key share", kIllegalParameter);
        break;
      default:
        RaiseTls("Unsupported TLS ECDHE group", kIllegalParameter);
    }
    params.WriteUInt8(curveType);
    params.WriteUInt16(group);
    params.WriteVector8(point);
    share = point;
  } else if (C.Suite_.KeyExchange == 2) {
    const TBytes p = r.ReadVector16();
    const TBytes g = r.ReadVector16();
    const TBytes ys = r.ReadVector16();
    const TBytes prime = StripLeadingZeros(p);
    if (prime.size() < 128 || prime.size() > 1024 || (prime.back() & 1) == 0)
      RaiseTls("Unsupported TLS DHE modulus", kIllegalParameter);
    const TBytes generator = StripLeadingZeros(g);
    if (!InOpenRange(generator, prime)) RaiseTls("Invalid TLS DHE generator", kIllegalParameter);
    const TBytes serverValue = StripLeadingZeros(ys);
    if (!InOpenRange(serverValue, prime)) RaiseTls("Invalid TLS DHE server share", kIllegalParameter);
    WipeBytes(S.DhPrime);
    WipeBytes(S.DhGenerator);
    S.DhPrime = prime;
    S.DhGenerator = generator;
    params.WriteVector16(p);
    params.WriteVector16(g);
    params.WriteVector16(ys);
    share = serverValue;
  } else {
    RaiseTls("Unexpected TLS ServerKeyExchange", kUnexpectedMessage);
  }
  uint16_t scheme = 0;
  if (C.Version_ == tvTls12) scheme = r.ReadUInt16();
  const TBytes signature = r.ReadVector16();
  r.ExpectEnd();
  if (signature.empty()) RaiseTls("Empty ServerKeyExchange signature", kDecodeError);

  const TBytes content = Concat3(C.ClientRandom_, C.ServerRandom_, params.TakeBytes());
  const bool valid = C.Version_ == tvTls12 ? C.PeerKey_->Verify(scheme, content, signature, /*Tls13=*/false)
                                           : C.PeerKey_->VerifyLegacy(content, signature);
  if (!valid) RaiseTls("TLS ServerKeyExchange signature failed", kDecryptError);

  if (C.Suite_.KeyExchange == 1) {
    // The x25519 pair of the ClientHello serves when the server chose x25519; otherwise a pair of its group.
    if (group != C.KeyShareGroup_) C.GenerateKeyShare(group);
  } else {
    WipeBytes(C.KeySharePrivate_);
    WipeBytes(C.KeySharePublic_);
  }
  WipeBytes(S.ServerShare);
  S.ServerShare = share;
  C.Transcript_->Add(Message);
  C.Step_ = 9;
}

void TVantroTlsClientAccess::CertificateRequest(TVantroTlsClient& C, const TBytes& Message) {
  if (C.CertificateRequested_) RaiseTls("Duplicate TLS CertificateRequest", kUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const TBytes types = r.ReadVector8();
  TBytes algorithms;
  if (C.Version_ == tvTls12) algorithms = r.ReadVector16();
  const TBytes authorities = r.ReadVector16();
  r.ExpectEnd();
  if (types.empty()) RaiseTls("Empty TLS certificate-type list", kDecodeError);
  if (C.Version_ == tvTls12 && (algorithms.empty() || algorithms.size() % 2 != 0))
    RaiseTls("Malformed TLS signature-algorithm list", kDecodeError);
  TVantroTlsReader ar(authorities);
  while (ar.Remaining() > 0) ar.ReadVector16();
  C.Transcript_->Add(Message);
  C.CertificateRequested_ = true;
}

void TVantroTlsClientAccess::ServerHelloDone(TVantroTlsClient& C, TVantroTlsLegacyState& S,
                                             const TBytes& Message) {
  if (Message.size() != 4) RaiseTls("Trailing data in TLS message", kDecodeError);
  if (C.HandshakeIn_->Count() > 0) RaiseTls("Handshake data follows TLS ServerHelloDone", kUnexpectedMessage);
  C.Transcript_->Add(Message);
  SendClientKeyExchangeFlight(C, S);
}

TBytes TVantroTlsClientAccess::KeyExchange(TVantroTlsClient& C, TVantroTlsLegacyState& S, TBytes& Premaster) {
  TVantroTlsWriter body;
  try {
    switch (C.Suite_.KeyExchange) {
      case 1:
        body.WriteVector8(C.KeySharePublic_);
        if (C.KeyShareGroup_ == 29)
          Premaster = X25519SharedSecret(C.KeySharePrivate_, S.ServerShare);
        else
          Premaster =
              EcdhSharedSecret(C.KeyShareGroup_ == 23 ? ecP256 : ecP384, C.KeySharePrivate_, S.ServerShare);
        break;
      case 2: {
        // A 256-bit private exponent whatever the size of the group.
        TBytes x = RandomBytes(32);
        while (StripLeadingZeros(x).empty()) FillRandomBytes(x);
        TBytes yc = StripLeadingZeros(ModPowSecret(S.DhGenerator, x, S.DhPrime));
        TBytes z = ModPowSecret(S.ServerShare, x, S.DhPrime);
        WipeBytes(x);
        Premaster = StripLeadingZeros(z);
        WipeBytes(z);
        if (Premaster.empty()) RaiseTls("Invalid TLS DHE shared secret", kIllegalParameter);
        body.WriteVector16(yc);
        break;
      }
      case 3: {
        // The version offered in the ClientHello, whatever version the server chose.
        Premaster = RandomBytes(48);
        Premaster[0] = 0x03;
        Premaster[1] = 0x03;
        body.WriteVector16(C.PeerKey_->EncryptPremaster(Premaster));
        break;
      }
      default:
        RaiseTls("Unsupported TLS key exchange", kHandshakeFailure);
    }
  } catch (const EVantroCryptoError&) {
    WipeBytes(Premaster);
    RaiseTls("Invalid TLS server key share", kIllegalParameter);
  }
  return body.TakeBytes();
}

void TVantroTlsClientAccess::SendClientKeyExchangeFlight(TVantroTlsClient& C, TVantroTlsLegacyState& S) {
  const uint16_t recordVersion = TlsVersionWire(C.Version_);
  const TVantroCryptoHashAlgorithm hash = PrfHash(C);

  TBytes certificateRecord;
  if (C.CertificateRequested_) {
    const TBytes certificate = BuildHandshakeMessage(11, TBytes{0, 0, 0});
    C.Transcript_->Add(certificate);
    BuildPlaintextRecord(certificateRecord, 22, recordVersion, certificate);
  }

  TBytes premaster;
  const TBytes clientKeyExchange = BuildHandshakeMessage(16, KeyExchange(C, S, premaster));
  C.Transcript_->Add(clientKeyExchange);
  TBytes keyExchangeRecord;
  BuildPlaintextRecord(keyExchangeRecord, 22, recordVersion, clientKeyExchange);

  WipeBytes(C.KeySharePrivate_);
  WipeBytes(C.KeySharePublic_);
  WipeBytes(S.ServerShare);
  WipeBytes(S.DhPrime);
  WipeBytes(S.DhGenerator);

  WipeBytes(C.MasterSecret_);
  if (C.ExtendedMasterSecret_) {
    C.MasterSecret_ = LegacyPrf(C.Version_, hash, premaster, "extended master secret",
                                LegacyTranscriptHash(C.Version_, hash, *C.Transcript_), 48);
  } else {
    C.MasterSecret_ = LegacyPrf(C.Version_, hash, premaster, "master secret",
                                ConcatBytes(C.ClientRandom_, C.ServerRandom_), 48);
  }
  WipeBytes(premaster);

  const TVantroTlsSuiteInfo& suite = C.Suite_;
  const int64_t mac = suite.MacKeyLength, key = suite.KeyLength, iv = suite.FixedIvLength;
  TBytes block = LegacyPrf(C.Version_, hash, C.MasterSecret_, "key expansion",
                           ConcatBytes(C.ServerRandom_, C.ClientRandom_), 2 * (mac + key + iv));
  int64_t at = 0;
  auto cut = [&](int64_t Length) {
    TBytes part = SubBytes(block, at, Length);
    at += Length;
    return part;
  };
  TBytes clientMac = cut(mac);
  S.ServerMacKey = cut(mac);
  TBytes clientKey = cut(key);
  S.ServerWriteKey = cut(key);
  TBytes clientIv = cut(iv);
  S.ServerWriteIv = cut(iv);
  WipeBytes(block);
  auto protection =
      std::make_unique<TVantroTlsRecordProtection>(C.Version_, suite, clientKey, clientIv, clientMac);
  WipeBytes(clientMac);
  WipeBytes(clientKey);
  WipeBytes(clientIv);

  TBytes changeCipherSpecRecord;
  BuildPlaintextRecord(changeCipherSpecRecord, 20, recordVersion, TBytes{1});

  TBytes verifyData = LegacyPrf(C.Version_, hash, C.MasterSecret_, "client finished",
                                LegacyTranscriptHash(C.Version_, hash, *C.Transcript_), 12);
  const TBytes finished = BuildHandshakeMessage(20, verifyData);
  WipeBytes(verifyData);
  const TBytes finishedRecord = protection->Seal(22, finished);
  C.Transcript_->Add(finished);

  if (!certificateRecord.empty()) C.RecordOut_->Append(certificateRecord);
  C.RecordOut_->Append(keyExchangeRecord);
  C.RecordOut_->Append(changeCipherSpecRecord);
  C.RecordOut_->Append(finishedRecord);
  C.WriteProtection_ = std::move(protection);
  C.Step_ = 10;
}

void TVantroTlsClientAccess::ChangeCipherSpec(TVantroTlsClient& C, TVantroTlsLegacyState& S,
                                              const TBytes& Payload) {
  if (C.Step_ != 10 || C.ReadProtection_ || Payload.size() != 1 || Payload[0] != 1 ||
      C.HandshakeIn_->Count() > 0)
    RaiseTls("Unexpected TLS ChangeCipherSpec", kUnexpectedMessage);
  const TVantroTlsSuiteInfo& suite = C.Suite_;
  if (static_cast<int64_t>(S.ServerWriteKey.size()) != suite.KeyLength ||
      static_cast<int64_t>(S.ServerWriteIv.size()) != suite.FixedIvLength ||
      static_cast<int64_t>(S.ServerMacKey.size()) != suite.MacKeyLength || suite.KeyLength == 0)
    RaiseTls("TLS read keys are unavailable", kInternalError);
  C.ReadProtection_ = std::make_unique<TVantroTlsRecordProtection>(C.Version_, suite, S.ServerWriteKey,
                                                                   S.ServerWriteIv, S.ServerMacKey);
  WipeBytes(S.ServerWriteKey);
  WipeBytes(S.ServerWriteIv);
  WipeBytes(S.ServerMacKey);
  C.Step_ = 11;
}

void TVantroTlsClientAccess::Finished(TVantroTlsClient& C, const TBytes& Message) {
  TBytes verifyData = Body(Message);
  if (verifyData.size() != 12) RaiseTls("Invalid TLS Finished size", kDecodeError);
  if (C.HandshakeIn_->Count() > 0) RaiseTls("Handshake data follows TLS Finished", kUnexpectedMessage);
  const TVantroCryptoHashAlgorithm hash = PrfHash(C);
  TBytes expected = LegacyPrf(C.Version_, hash, C.MasterSecret_, "server finished",
                              LegacyTranscriptHash(C.Version_, hash, *C.Transcript_), 12);
  const bool equal = ConstantTimeEqual(expected, verifyData);
  WipeBytes(expected);
  WipeBytes(verifyData);
  if (!equal) RaiseTls("TLS Finished verification failed", kDecryptError);
  C.Transcript_->Add(Message);
  WipeBytes(C.MasterSecret_);
  C.Transcript_->Clear();
  C.Step_ = 12;
  C.HandshakeComplete_ = true;
  C.State_ = tsEstablished;
}

void LegacyHandshake(TVantroTlsClient& Client, TVantroTlsLegacyState& State, const TBytes& Message) {
  // A failure anywhere in this handshake ends the session (the client's failure path wipes its own secrets);
  // the values kept here go with it.
  try {
    TVantroTlsClientAccess::Handshake(Client, State, Message);
  } catch (...) {
    State.Wipe();
    throw;
  }
}

void LegacyChangeCipherSpec(TVantroTlsClient& Client, TVantroTlsLegacyState& State, const TBytes& Payload) {
  try {
    TVantroTlsClientAccess::ChangeCipherSpec(Client, State, Payload);
  } catch (...) {
    State.Wipe();
    throw;
  }
}
