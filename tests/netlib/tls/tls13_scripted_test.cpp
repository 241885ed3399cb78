// The TLS 1.3 client against a server played in memory, for what a real server cannot be asked to send:
// unsolicited encrypted extensions, too many certificates, an empty session ticket.
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/pem.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/record_layer.h"
#include "netlib/tls/tls.h"
#include "tests/netlib/support/tls_kit.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Plays a TLS 1.3 server for TLS_AES_128_GCM_SHA256 with x25519: the key schedule comes from the library's
// HKDF functions, the CertificateVerify signature from `openssl dgst -sign` with the kit's P-256 key.
class TScriptedTls13 {
 public:
  TScriptedTls13() : Client("localhost") {}

  // ServerHello in plain text, then the server's handshake keys. False with Error set on failure.
  bool Hello() {
    Client.StartHandshake();
    const TBytes out = Client.TakeAllOutput();
    const TBytes hello(out.begin() + 5, out.end());
    Transcript = hello;
    TVantroTlsReader r(hello, 4, static_cast<int64_t>(hello.size()) - 4);
    r.ReadUInt16();
    r.ReadBytes(32);
    const TBytes sessionId = r.ReadVector8();
    r.ReadVector16();
    r.ReadVector8();
    // The reader keeps a reference: every vector it reads lives in a variable of its own.
    const TBytes extensions = r.ReadVector16();
    TVantroTlsReader ext(extensions);
    TBytes clientShare;
    while (ext.Remaining() > 0) {
      const uint16_t type = ext.ReadUInt16();
      const TBytes data = ext.ReadVector16();
      if (type != 51) continue;
      TVantroTlsReader shares(data);
      const TBytes entries = shares.ReadVector16();
      TVantroTlsReader list(entries);
      while (list.Remaining() > 0) {
        const uint16_t group = list.ReadUInt16();
        const TBytes key = list.ReadVector16();
        if (group == 29) clientShare = key;
      }
    }
    if (clientShare.size() != 32) {
      Error = "no x25519 share in the ClientHello";
      return false;
    }
    const TBytes serverPrivate = RandomBytes(32);
    TVantroTlsWriter sh;
    sh.WriteUInt16(0x0303);
    sh.WriteBytes(TBytes(32, 0x5A));
    sh.WriteVector8(sessionId);
    sh.WriteUInt16(0x1301);
    sh.WriteUInt8(0);
    TVantroTlsWriter exts, versions, share;
    versions.WriteUInt16(0x0304);
    share.WriteUInt16(29);
    share.WriteVector16(X25519PublicKey(serverPrivate));
    exts.WriteUInt16(43);
    exts.WriteVector16(versions.TakeBytes());
    exts.WriteUInt16(51);
    exts.WriteVector16(share.TakeBytes());
    sh.WriteVector16(exts.TakeBytes());
    const TBytes serverHello = BuildHandshakeMessage(2, sh.TakeBytes());
    Add(serverHello);
    TBytes record;
    BuildPlaintextRecord(record, 22, 0x0303, serverHello);
    if (Client.Feed(record.data(), record.size()) == 2) {
      Error = "client failed at the ServerHello: " + Client.LastError();
      return false;
    }
    if (!LookupSuite(0x1301, tvTls13, Suite)) {
      Error = "suite lookup failed";
      return false;
    }
    const TBytes shared = X25519SharedSecret(serverPrivate, clientShare);
    const TBytes early = HkdfExtract(haSha256, TBytes(), TBytes(32, 0));
    const TBytes emptyHash = HashBytes(haSha256, TBytes());
    Handshake = HkdfExtract(haSha256, DeriveSecret(haSha256, early, "derived", emptyHash), shared);
    ServerHs = DeriveSecret(haSha256, Handshake, "s hs traffic", Hash());
    ServerWrite = Protection(ServerHs);
    return true;
  }

  // Seals one handshake message (adding it to the transcript) and feeds it to the client.
  int SendHandshake(uint8_t Type, const TBytes& Body) {
    const TBytes message = BuildHandshakeMessage(Type, Body);
    Add(message);
    const TBytes record = ServerWrite->Seal(22, message);
    return Client.Feed(record.data(), record.size());
  }

  // EncryptedExtensions, the kit's P-256 certificate, its CertificateVerify and the server's Finished;
  // then the application keys. False with Error set on failure. The CertificateVerify names Scheme and is
  // signed with Digest (an openssl option), over content with one byte changed when SignOther, or empty
  // when Digest is empty; the Finished has a byte changed when BadFinished.
  bool Finish(uint16_t Scheme = 0x0403, const std::string& Digest = "-sha256", bool SignOther = false,
              bool BadFinished = false) {
    TTlsKit& kit = *TTlsKit::Get();
    if (SendHandshake(8, TBytes{0, 0}) == 2) return Fail("EncryptedExtensions");
    const std::vector<TPemBlock> pem = PemDecode(ReadFileText(kit.Cert("p256")));
    if (pem.empty()) return Fail("reading the kit's certificate");
    TVantroTlsWriter entry, certificate;
    entry.WriteVector24(pem[0].Data);
    entry.WriteVector16(TBytes());
    certificate.WriteVector8(TBytes());
    certificate.WriteVector24(entry.TakeBytes());
    if (SendHandshake(11, certificate.TakeBytes()) == 2) return Fail("Certificate");
    TBytes content(64, 0x20);
    const std::string context = "TLS 1.3, server CertificateVerify";
    content.insert(content.end(), context.begin(), context.end());
    content.push_back(0);
    const TBytes h = Hash();
    content.insert(content.end(), h.begin(), h.end());
    if (SignOther) content[70] ^= 1;
    TTempDir dir("pulsarin-tls13-script");
    WriteFileText(dir.File("content"), std::string(content.begin(), content.end()));
    if (!Digest.empty() &&
        !RunOpenSsl({"dgst", Digest, "-sign", kit.Key("p256"), "-out", dir.File("sig"), dir.File("content")}))
      return Fail("openssl could not sign");
    const std::string sig = Digest.empty() ? std::string() : ReadFileText(dir.File("sig"));
    TVantroTlsWriter verify;
    verify.WriteUInt16(Scheme);
    verify.WriteVector16(TBytes(sig.begin(), sig.end()));
    if (SendHandshake(15, verify.TakeBytes()) == 2) return Fail("CertificateVerify");
    TBytes finished = FinishedVerifyData(haSha256, ServerHs, Hash());
    if (BadFinished) finished[3] ^= 0x10;
    if (SendHandshake(20, finished) == 2) return Fail("Finished");
    const TBytes master = HkdfExtract(
        haSha256, DeriveSecret(haSha256, Handshake, "derived", HashBytes(haSha256, TBytes())), TBytes(32, 0));
    ServerWrite = Protection(DeriveSecret(haSha256, master, "s ap traffic", Hash()));
    if (Client.State() != tsEstablished) return Fail("the handshake did not complete");
    return true;
  }

  TVantroTlsClient Client;
  TVantroTlsSuiteInfo Suite;
  std::unique_ptr<TVantroTlsRecordProtection> ServerWrite;
  std::string Error;

 private:
  TBytes Transcript;
  TBytes Handshake;
  TBytes ServerHs;

  void Add(const TBytes& Message) { Transcript.insert(Transcript.end(), Message.begin(), Message.end()); }
  TBytes Hash() const { return HashBytes(haSha256, Transcript); }
  std::unique_ptr<TVantroTlsRecordProtection> Protection(const TBytes& Secret) const {
    return std::make_unique<TVantroTlsRecordProtection>(
        tvTls13, Suite, HkdfExpandLabel(haSha256, Secret, "key", TBytes(), 16),
        HkdfExpandLabel(haSha256, Secret, "iv", TBytes(), 12), TBytes());
  }
  bool Fail(const std::string& What) {
    Error = What + ": " + Client.LastError();
    return false;
  }
};

class TTls13Scripted : public testing::Test {
 protected:
  void SetUp() override {
    if (TTlsKit::Get() == nullptr) GTEST_SKIP() << TTlsKit::Why();
  }
};

TEST_F(TTls13Scripted, CompletesAndIgnoresAValidTicket) {
  TScriptedTls13 s;
  ASSERT_TRUE(s.Hello()) << s.Error;
  ASSERT_TRUE(s.Finish()) << s.Error;
  TVantroTlsWriter ticket;
  ticket.WriteBytes(TBytes{0, 0, 0x0E, 0x10, 1, 2, 3, 4});
  ticket.WriteVector8(TBytes{9});
  ticket.WriteVector16(TBytes(40, 0x77));
  ticket.WriteVector16(TBytes());
  const TBytes record = s.ServerWrite->Seal(22, BuildHandshakeMessage(4, ticket.TakeBytes()));
  EXPECT_NE(s.Client.Feed(record.data(), record.size()), 2) << s.Client.LastError();
  EXPECT_EQ(s.Client.State(), tsEstablished);
  const TBytes data = s.ServerWrite->Seal(23, TBytes{'h', 'i'});
  EXPECT_NE(s.Client.Feed(data.data(), data.size()), 2) << s.Client.LastError();
  EXPECT_EQ(s.Client.PendingPlaintext(), 2);
}

TEST_F(TTls13Scripted, TheServersSignatureAndFinishedAreChecked) {
  const struct {
    const char* What;
    uint16_t Scheme;
    const char* Digest;
    bool SignOther, BadFinished;
    const char* Error;
  } kCases[] = {
      {"signature over other content", 0x0403, "-sha256", true, false, "TLS CertificateVerify failed"},
      // Each of these signatures is right for its hash and the key: only the scheme is wrong.
      {"an RSA scheme for an EC key", 0x0804, "-sha256", false, false, "TLS CertificateVerify failed"},
      {"ECDSA with SHA-1", 0x0203, "-sha1", false, false, "TLS CertificateVerify failed"},
      {"the P-384 scheme for a P-256 key", 0x0503, "-sha384", false, false, "TLS CertificateVerify failed"},
      {"a damaged Finished", 0x0403, "-sha256", false, true, "TLS Finished verification failed"},
      {"an empty signature", 0x0403, "", false, false, "Empty TLS CertificateVerify signature"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    TScriptedTls13 s;
    ASSERT_TRUE(s.Hello()) << s.Error;
    EXPECT_FALSE(s.Finish(c.Scheme, c.Digest, c.SignOther, c.BadFinished));
    EXPECT_EQ(s.Client.State(), tsFailed);
    EXPECT_EQ(s.Client.LastError(), c.Error);
    EXPECT_EQ(s.Client.LastAlert(), std::string(c.Digest).empty() ? 50 : 51);
  }
}

TEST_F(TTls13Scripted, AnEmptyTicketFailsTheSession) {
  TScriptedTls13 s;
  ASSERT_TRUE(s.Hello()) << s.Error;
  ASSERT_TRUE(s.Finish()) << s.Error;
  TVantroTlsWriter ticket;
  ticket.WriteBytes(TBytes{0, 0, 0x0E, 0x10, 1, 2, 3, 4});
  ticket.WriteVector8(TBytes());
  ticket.WriteVector16(TBytes());
  ticket.WriteVector16(TBytes());
  const TBytes record = s.ServerWrite->Seal(22, BuildHandshakeMessage(4, ticket.TakeBytes()));
  EXPECT_EQ(s.Client.Feed(record.data(), record.size()), 2);
  EXPECT_EQ(s.Client.LastError(), "Empty TLS session ticket");
  EXPECT_EQ(s.Client.LastAlert(), 50);
}

TEST_F(TTls13Scripted, AnEmptyHandshakeRecordFailsTheSession) {
  TScriptedTls13 s;
  ASSERT_TRUE(s.Hello()) << s.Error;
  const TBytes record = s.ServerWrite->Seal(22, TBytes());
  EXPECT_EQ(s.Client.Feed(record.data(), record.size()), 2);
  EXPECT_EQ(s.Client.LastError(), "Empty TLS handshake record");
  EXPECT_EQ(s.Client.LastAlert(), 10);
}

TEST_F(TTls13Scripted, UnsolicitedEncryptedExtensionFails) {
  TScriptedTls13 s;
  ASSERT_TRUE(s.Hello()) << s.Error;
  // ALPN (16) was never offered.
  TVantroTlsWriter alpn, exts;
  TVantroTlsWriter name;
  name.WriteVector8(TBytes{'h', '2'});
  alpn.WriteVector16(name.TakeBytes());
  exts.WriteUInt16(16);
  exts.WriteVector16(alpn.TakeBytes());
  TVantroTlsWriter ee;
  ee.WriteVector16(exts.TakeBytes());
  EXPECT_EQ(s.SendHandshake(8, ee.TakeBytes()), 2);
  EXPECT_EQ(s.Client.LastError(), "Unsolicited encrypted extension");
  EXPECT_EQ(s.Client.LastAlert(), 110);
}

TEST_F(TTls13Scripted, SixtyFiveCertificatesAreTooMany) {
  for (const int count : {64, 65}) {
    SCOPED_TRACE(count);
    TScriptedTls13 s;
    ASSERT_TRUE(s.Hello()) << s.Error;
    ASSERT_NE(s.SendHandshake(8, TBytes{0, 0}), 2) << s.Client.LastError();
    TVantroTlsWriter list, certificate;
    for (int i = 0; i < count; ++i) {
      list.WriteVector24(TBytes{0x30, 0x00});
      list.WriteVector16(TBytes());
    }
    certificate.WriteVector8(TBytes());
    certificate.WriteVector24(list.TakeBytes());
    EXPECT_EQ(s.SendHandshake(11, certificate.TakeBytes()), 2);
    // 64 placeholder certificates pass the count and fail as unreadable; 65 fail on the count.
    if (count == 65)
      EXPECT_EQ(s.Client.LastError(), "Too many server certificates");
    else
      EXPECT_NE(s.Client.LastError(), "Too many server certificates");
    EXPECT_EQ(s.Client.LastAlert(), 42);
  }
}

}  // namespace

// A server that fails right after its ServerHello may send its alert unprotected: the client reports that
// alert (not a broken protected record). Once the session is established, an unprotected alert is no alert,
// so a forged close_notify can never pass for the end of the data.
TEST_F(TTls13Scripted, PlaintextAlertAfterServerHelloIsReported) {
  {
    TScriptedTls13 s;
    ASSERT_TRUE(s.Hello()) << s.Error;
    TBytes alert;
    BuildPlaintextRecord(alert, 21, 0x0303, TBytes{2, 40});
    EXPECT_EQ(s.Client.Feed(alert.data(), alert.size()), 2);
    EXPECT_EQ(s.Client.LastError(), "Peer sent TLS alert 40");
    EXPECT_EQ(s.Client.LastAlert(), 40);
  }
  {
    TScriptedTls13 s;
    ASSERT_TRUE(s.Hello()) << s.Error;
    ASSERT_TRUE(s.Finish()) << s.Error;
    TBytes closeNotify;
    BuildPlaintextRecord(closeNotify, 21, 0x0303, TBytes{1, 0});
    EXPECT_EQ(s.Client.Feed(closeNotify.data(), closeNotify.size()), 2);
    EXPECT_EQ(s.Client.State(), tsFailed);
    EXPECT_EQ(s.Client.LastError(), "Truncated protected TLS record");
  }
}
