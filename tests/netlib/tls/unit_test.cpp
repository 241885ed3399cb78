// The TLS client's building blocks on their own: queues, messages, key derivation (RFC 8448 and RFC 5246
// PRF values), record protection, the suite table and ClientHello, and the session's record handling on
// canned bytes.
#include "netlib/crypto/crypto.h"
#include "netlib/tls/extensions.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/record_layer.h"
#include "netlib/tls/tls.h"
#include "tests/netlib/support/asn1_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs Fn and returns "message/alert" of the EVantroTlsError it raised.
template <typename F>
std::string TlsErrorOf(F&& Fn) {
  // Only EVantroTlsError is caught; another exception leaves the helper and fails the test. When
  // nothing is raised, the fixed text makes a missing error show up in EXPECT_EQ just like a wrong
  // one. In these tests alert 80, internal_error, goes with misuse on this side, and 50,
  // decode_error, with malformed messages.
  try {
    Fn();
  } catch (const EVantroTlsError& e) {
    return std::string(e.what()) + "/" + std::to_string(e.Alert);
  }
  return "(nothing raised)";
}

TBytes Repeat(uint8_t B, size_t N) { return TBytes(N, B); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Queues, writer, reader

TEST(TVantroTlsByteQueue, ReadsPeeksDiscardsAndWipes) {
  TVantroTlsByteQueue q;
  TBytes buf(8, 0xEE);
  // Reading from an empty queue answers 0 and leaves the buffer alone, which the 0xEE filling
  // makes visible.
  EXPECT_EQ(q.Read(buf, 0, 8), 0);
  EXPECT_EQ(buf, Repeat(0xEE, 8));
  q.Append(Hex("01 02 03 04 05"));
  EXPECT_EQ(q.Read(buf, 2, 3), 3);
  EXPECT_EQ(buf, Hex("EE EE 01 02 03 EE EE EE"));
  EXPECT_EQ(q.Count(), 2);
  // Two bytes are queued, so offset 2 is the end. A peek of no bytes is allowed there, while
  // PeekByte(2) would read past it, and Peek(1, 2) would need the bytes at 1 and 2.
  EXPECT_EQ(q.Peek(2, 0), TBytes());
  EXPECT_EQ(TlsErrorOf([&] { q.PeekByte(2); }), "TLS buffer offset is out of bounds/80");
  EXPECT_EQ(TlsErrorOf([&] { q.Peek(1, 2); }), "TLS buffer range is out of bounds/80");
  EXPECT_EQ(q.Read(buf, 0, 8), 2);  // more asked than queued
  // When the last byte leaves, both offsets return to 0 and do not stay at 5, so the whole storage
  // is free for the next Append.
  EXPECT_EQ(q.Head(), 0);
  EXPECT_EQ(q.Tail(), 0);
  for (uint8_t b : q.Storage()) EXPECT_EQ(b, 0);  // what left the queue was zeroed
  EXPECT_EQ(TlsErrorOf([&] { q.Discard(1); }), "TLS discard range is out of bounds/80");
  EXPECT_EQ(TlsErrorOf([&] { q.Append(Hex("01"), 1, 1); }), "TLS input range is out of bounds/80");
  // The output range is checked although the queue is empty and nothing would be written: 7 + 2
  // exceeds the 8 bytes of buf.
  EXPECT_EQ(TlsErrorOf([&] { q.Read(buf, 7, 2); }), "TLS output range is out of bounds/80");
  EXPECT_EQ(TlsErrorOf([&] { q.EnsureRoom(-1); }), "Negative TLS buffer growth/80");
  // Compaction: the live bytes move to the front before the storage grows.
  q.Append(Repeat(1, 200));
  // Of the 200 bytes 50 stay live, and the next 150 bring the count back to 200. Without the move
  // they would end at 200 + 150 = 350, beyond the 256 bytes of storage. Afterwards index 49 is the
  // last old byte and index 50 the first new one.
  q.Discard(150);
  q.Append(Repeat(2, 150));
  EXPECT_EQ(q.Capacity(), 256);
  EXPECT_EQ(q.Count(), 200);
  EXPECT_EQ(q.PeekByte(49), 1);
  EXPECT_EQ(q.PeekByte(50), 2);
}

TEST(TVantroTlsWriter, WritesTheBoundaries) {
  TVantroTlsWriter w;
  // 16777215 is 2^24 - 1, the largest number three bytes can hold. The vector limits follow the
  // same way from their length prefixes: 255 for one byte, 65535 for two.
  w.WriteUInt24(16777215);
  EXPECT_EQ(TlsErrorOf([&] { w.WriteUInt24(16777216); }), "TLS uint24 value is out of range/80");
  EXPECT_EQ(TlsErrorOf([&] { w.WriteVector8(Repeat(0, 256)); }), "TLS vector8 is too long/80");
  w.WriteVector8(Repeat(7, 255));
  EXPECT_EQ(TlsErrorOf([&] { w.WriteVector16(Repeat(0, 65536)); }), "TLS vector16 is too long/80");
  EXPECT_EQ(TlsErrorOf([&] { w.WriteBytesRange(Hex("0102"), 1, 2); }),
            "TLS message input range is out of bounds/80");
  // The first three FF are the uint24 and the fourth is the length byte 255 of the vector. The
  // calls refused in between have left nothing behind, not even a length prefix. TakeBytes also
  // empties the writer.
  const TBytes out = w.TakeBytes();
  ASSERT_EQ(out.size(), 3u + 1 + 255);
  EXPECT_EQ(TBytes(out.begin(), out.begin() + 4), Hex("FF FF FF FF"));
  EXPECT_EQ(w.Count(), 0);
}

TEST(TVantroTlsReader, ReadsAndRefusesTruncation) {
  const TBytes data = Hex("01 02 03");
  TVantroTlsReader r(data);
  EXPECT_EQ(r.ReadUInt16(), 0x0102);
  EXPECT_EQ(TlsErrorOf([&] { r.ExpectEnd(); }), "Trailing data in TLS message/50");
  // One byte is left after the first uint16. It is too much for ExpectEnd and too little for a
  // second uint16, so the same position raises both errors.
  EXPECT_EQ(TlsErrorOf([&] { r.ReadUInt16(); }), "Truncated TLS message/50");
  EXPECT_EQ(TlsErrorOf([&] { TVantroTlsReader bad(data, 2, 2); }), "TLS message range is out of bounds/50");
  // The length prefixes take two, one and three bytes: 00 02, then 01, then 00 00 01. ExpectEnd
  // passes because the three vectors use up exactly 4 + 2 + 4 = 10 bytes.
  const TBytes vec = Hex("00 02 AA BB 01 CC 00 00 01 DD");
  TVantroTlsReader v(vec);
  EXPECT_EQ(v.ReadVector16(), Hex("AA BB"));
  EXPECT_EQ(v.ReadVector8(), Hex("CC"));
  EXPECT_EQ(v.ReadVector24(), Hex("DD"));
  v.ExpectEnd();
}

TEST(TlsMessages, FramingAndByteStrings) {
  EXPECT_EQ(BuildHandshakeMessage(2, Hex("AA BB")), Hex("02 00 00 02 AA BB"));
  // 16384 is 2^14, the most plaintext a TLS record may carry. With the five header bytes that
  // makes 16389, and the length field reads 40 00. One byte more is refused with alert 22,
  // record_overflow.
  TBytes record;
  BuildPlaintextRecord(record, 22, 0x0301, Repeat(1, 16384));
  EXPECT_EQ(record.size(), 16389u);
  EXPECT_EQ(TBytes(record.begin(), record.begin() + 5), Hex("16 03 01 40 00"));
  EXPECT_EQ(TlsErrorOf([&] { BuildPlaintextRecord(record, 22, 0x0301, Repeat(1, 16385)); }),
            "TLS plaintext record is too large/22");
  // Different lengths count as unequal. The 12 bytes are a prefix of the 13, so a comparison cut
  // to the shorter one would wrongly succeed.
  EXPECT_FALSE(ConstantTimeEqual(Repeat(0, 12), Repeat(0, 13)));
  EXPECT_TRUE(ConstantTimeEqual(TBytes(), TBytes()));
  EXPECT_FALSE(ConstantTimeEqual(Hex("0102"), Hex("0103")));
  EXPECT_EQ(TlsErrorOf([] { SubBytes(Hex("0102"), 1, 2); }), "TLS byte range is out of bounds/80");
  EXPECT_EQ(SequenceBytes(0x0102), Hex("00 00 00 00 00 00 01 02"));
  EXPECT_EQ(TlsVersionWire(0), 0);
  EXPECT_EQ(TlsVersionWire(tvTls13), 0x0304);
  EXPECT_EQ(TlsVersionWire(tvTls10), 0x0301);
}

// ---------------------------------------------------------------------------------------------------------
// Key derivation

TEST(TlsKeyDerivation, ReproducesTheRfc8448KeySchedule) {
  // RFC 8448, "Simple 1-RTT Handshake".
  const TBytes zeros(32, 0);
  // The stages feed each other: the early secret gives a derived secret, which salts the handshake
  // secret, and that one gives the traffic secrets and, through "derived" again, the master
  // secret. Each call takes the computed value and not the published one, so the first failing
  // line points at the broken step and later failures may only follow from it.
  const TBytes early = HkdfExtract(haSha256, zeros, zeros);
  EXPECT_EQ(early, Hex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a"));
  // The "derived" label goes with the hash of an empty input, while the traffic secrets below take
  // the transcript hash th. Mixing up the two still gives 32 bytes, just the wrong ones.
  const TBytes derived = DeriveSecret(haSha256, early, "derived", HashBytes(haSha256, TBytes()));
  EXPECT_EQ(derived, Hex("6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba"));
  const TBytes hs =
      HkdfExtract(haSha256, derived, Hex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d"));
  EXPECT_EQ(hs, Hex("1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac"));
  const TBytes th = Hex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
  EXPECT_EQ(DeriveSecret(haSha256, hs, "c hs traffic", th),
            Hex("b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21"));
  const TBytes server = DeriveSecret(haSha256, hs, "s hs traffic", th);
  EXPECT_EQ(server, Hex("b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38"));
  EXPECT_EQ(HkdfExpandLabel(haSha256, server, "key", TBytes(), 16), Hex("3fce516009c21727d0f2e4e86ee403bc"));
  EXPECT_EQ(HkdfExpandLabel(haSha256, server, "iv", TBytes(), 12), Hex("5d313eb2671276ee13000b30"));
  const TBytes derived2 = DeriveSecret(haSha256, hs, "derived", HashBytes(haSha256, TBytes()));
  EXPECT_EQ(HkdfExtract(haSha256, derived2, zeros),
            Hex("18df06843d13a08bf2a449844c5f8a478001bc4d4c627984d5a41da8d0402919"));
  // The traffic secret itself is passed, since FinishedVerifyData derives the finished key from it
  // before computing the HMAC over the transcript hash.
  EXPECT_EQ(FinishedVerifyData(haSha256, server,
                               Hex("edb7725fa7a3473b031ec8ef65a2485493900138a2b91291407d7951a06110ed")),
            Hex("9b9b141d906337fbd2cbdce71df4deda4ab42c309572cb7fffee5454b78f0718"));
}

TEST(TlsKeyDerivation, ChecksSizes) {
  const TBytes secret(32, 1);
  // HKDF can expand to at most 255 hash blocks, which is 255 * 32 = 8160 bytes for SHA-256. The
  // size 65536 gets a different error because it does not fit the two-byte length field of the
  // label structure, and that is tested first.
  EXPECT_EQ(HkdfExpandLabel(haSha256, secret, "x", TBytes(), 8160).size(), 8160u);
  EXPECT_EQ(TlsErrorOf([&] { HkdfExpandLabel(haSha256, secret, "x", TBytes(), 8161); }),
            "TLS 1.3 HKDF output is too long/80");
  EXPECT_EQ(TlsErrorOf([&] { HkdfExpandLabel(haSha256, secret, "x", TBytes(), 65536); }),
            "TLS 1.3 HKDF output size is out of range/80");
  // The label's length byte also covers the prefix "tls13 " of six characters, so 250 + 6 = 256 is
  // one too many. The context has a one-byte length too, hence the refusal of 256 bytes.
  EXPECT_EQ(TlsErrorOf([&] { HkdfExpandLabel(haSha256, secret, std::string(250, 'a'), TBytes(), 8); }),
            "TLS 1.3 HKDF label is too long/80");
  EXPECT_EQ(TlsErrorOf([&] { HkdfExpandLabel(haSha256, secret, "x", Repeat(0, 256), 8); }),
            "TLS 1.3 HKDF context is too long/80");
  EXPECT_EQ(TlsErrorOf([&] { HkdfExpandLabel(haSha256, secret, "\xC3\xA9", TBytes(), 8); }),
            "TLS label is not ASCII/80");
  // Secret and transcript hash must be as long as the output of the chosen hash. The 48 bytes of a
  // SHA-384 value are refused under SHA-256, where HMAC would accept them and quietly produce a
  // wrong secret.
  EXPECT_EQ(TlsErrorOf([&] { DeriveSecret(haSha256, Repeat(0, 48), "derived", Repeat(0, 32)); }),
            "TLS 1.3 secret has the wrong size/80");
  EXPECT_EQ(TlsErrorOf([&] { DeriveSecret(haSha256, secret, "derived", Repeat(0, 48)); }),
            "TLS 1.3 transcript hash has the wrong size/80");
  EXPECT_EQ(TlsErrorOf([&] { FinishedVerifyData(haSha256, Repeat(0, 31), Repeat(0, 32)); }),
            "TLS 1.3 traffic secret has the wrong size/80");
}

TEST(TlsKeyDerivation, LegacyPrfs) {
  // The SHA-256 PRF test value that circulates with RFC 5246 implementations.
  const TBytes out = PHash(haSha256, Hex("9bbe436ba940f017b17652849a71db35"), "test label",
                           Hex("a0ba9f936cda311827a6f796ffd5198c"), 100);
  // 100 bytes are three SHA-256 blocks of 32 and four bytes of a fourth, so the cut of the last
  // block is covered as well.
  EXPECT_EQ(out,
            Hex("e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14b"
                "af9af0fa022f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a"
                "5110fff70187347b66"));
  EXPECT_TRUE(PHash(haSha256, Hex("01"), "x", TBytes(), 0).empty());
  EXPECT_EQ(TlsErrorOf([] { PHash(haSha256, Hex("01"), "x", TBytes(), -1); }),
            "Negative TLS PRF output size/80");
  // The TLS 1.0 PRF splits an odd secret with the middle byte in both halves.
  const TBytes secret = Hex("01 02 03 04 05");
  // Each half has (5 + 1) / 2 = 3 bytes, so 03 belongs to both. MD5 gives 16 bytes per block and
  // needs a second, shortened one for 20 bytes, while one SHA-1 block is enough. The two streams
  // are then combined by XOR.
  const TBytes p1 = PHash(haMd5, Hex("01 02 03"), "label", Hex("AA"), 20);
  const TBytes p2 = PHash(haSha1, Hex("03 04 05"), "label", Hex("AA"), 20);
  TBytes expected(20);
  for (size_t i = 0; i < 20; ++i) expected[i] = p1[i] ^ p2[i];
  EXPECT_EQ(Prf10(secret, "label", Hex("AA"), 20), expected);
  // For TLS 1.0 the hash argument has no effect: SHA-256 is passed and the MD5 and SHA-1 result is
  // still expected. TLS 1.3 is refused, as it derives its keys by HKDF and has no PRF of this
  // kind.
  EXPECT_EQ(LegacyPrf(tvTls10, haSha256, secret, "label", Hex("AA"), 20), expected);
  EXPECT_EQ(TlsErrorOf([&] { LegacyPrf(tvTls13, haSha256, secret, "l", TBytes(), 1); }),
            "Invalid legacy TLS PRF version/80");
}

TEST(TVantroTlsTranscript, AddsMessagesAndReplacesThemByTheirHash) {
  TVantroTlsTranscript t;
  EXPECT_EQ(t.TranscriptHash(haSha256), HashBytes(haSha256, TBytes()));
  // The header announces one byte of body and none follows; the two bytes of the next call are too
  // short even for a header. Neither leaves anything in the transcript, as the hash below covers
  // hello alone.
  EXPECT_EQ(TlsErrorOf([&] { t.Add(Hex("01 00 00 01")); }), "Invalid TLS handshake message length/50");
  EXPECT_EQ(TlsErrorOf([&] { t.Add(Hex("01 00")); }), "Truncated TLS handshake header/50");
  const TBytes hello = Hex("01 00 00 02 AA BB");
  t.Add(hello);
  const TBytes hash = HashBytes(haSha256, hello);
  EXPECT_EQ(t.TranscriptHash(haSha256), hash);
  EXPECT_EQ(t.LegacyHash(), ConcatBytes(HashBytes(haMd5, hello), HashBytes(haSha1, hello)));
  t.ReplaceWithMessageHash(haSha256);
  EXPECT_EQ(t.Count(), 36);
  EXPECT_EQ(t.Bytes(), ConcatBytes(Hex("FE 00 00 20"), hash));
}

// ---------------------------------------------------------------------------------------------------------
// Record protection

namespace {

// ASSERT macros work only in functions returning void, so a failed lookup is recorded and the test
// goes on with an info whose lengths are of no use.
TVantroTlsSuiteInfo Suite(uint16_t Code, TVantroTlsVersion Version) {
  TVantroTlsSuiteInfo info;
  EXPECT_TRUE(LookupSuite(Code, Version, info));
  return info;
}

// A sealing and an opening protection with the same keys.
struct TPair {
  // Writer and reader count their records separately, so records have to be opened in the order in
  // which they were sealed.
  std::unique_ptr<TVantroTlsRecordProtection> Writer, Reader;
};

TPair MakePair(uint16_t Code, TVantroTlsVersion Version) {
  const TVantroTlsSuiteInfo s = Suite(Code, Version);
  // Only CBC suites get a MAC key. For an AEAD suite it must be empty, because the constructor
  // refuses one there.
  const TBytes key(static_cast<size_t>(s.KeyLength), 0x11), iv(static_cast<size_t>(s.FixedIvLength), 0x22),
      mac(static_cast<size_t>(s.IsCbc ? s.MacKeyLength : 0), 0x33);
  return {std::make_unique<TVantroTlsRecordProtection>(Version, s, key, iv, mac),
          std::make_unique<TVantroTlsRecordProtection>(Version, s, key, iv, mac)};
}

// Splits the record into type, big-endian version and fragment. The length in bytes 3 and 4 is
// skipped and all that follows is taken as the fragment, so Record has to hold exactly one whole
// record.
void OpenRecord(TVantroTlsRecordProtection& P, const TBytes& Record, uint8_t& Type, TBytes& Plain) {
  P.Open(Record[0], static_cast<uint16_t>((Record[1] << 8) | Record[2]),
         TBytes(Record.begin() + 5, Record.end()), Type, Plain);
}

}  // namespace

TEST(TVantroTlsRecordProtection, RoundTripsEverySuiteKind) {
  // TLS 1.3 adds a type byte and a 16-byte tag. TLS 1.2 GCM adds an 8-byte explicit nonce and the
  // tag, ChaCha20-Poly1305 just the tag. CBC adds IV, MAC and padding: for 0xC027, 100 + 32 = 132
  // is padded by 12 to 144. TLS 1.0 sends no IV, so 100 + 20 is padded by 8 to 128 and nothing
  // else is added.
  const struct {
    uint16_t Code;
    TVantroTlsVersion Version;
    size_t Overhead;  // beyond the header for a 100-byte plaintext
  } cases[] = {
      {0x1301, tvTls13, 17},          {0x1302, tvTls13, 17},     {0x1303, tvTls13, 17},
      {0xC02F, tvTls12, 24},          {0xCCA8, tvTls12, 16},     {0xC027, tvTls12, 16 + 32 + 12},
      {0xC013, tvTls11, 16 + 20 + 8}, {0xC013, tvTls10, 20 + 8}, {0x000A, tvTls12, 8 + 20 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Code << " v" << int(c.Version));
    TPair p = MakePair(c.Code, c.Version);
    // Three records in a row also check what both sides carry from one record to the next: the
    // sequence number and, under TLS 1.0, the last cipher block, which serves as the next IV.
    for (int n = 0; n < 3; ++n) {
      const TBytes plain = Repeat(static_cast<uint8_t>(n + 1), 100);
      const TBytes record = p.Writer->Seal(23, plain);
      EXPECT_EQ(record.size(), 5 + 100 + c.Overhead);
      uint8_t type = 0;
      TBytes got;
      OpenRecord(*p.Reader, record, type, got);
      EXPECT_EQ(type, 23);
      EXPECT_EQ(got, plain);
    }
    EXPECT_EQ(p.Writer->SequenceNumber(), 3u);
  }
}

TEST(TVantroTlsRecordProtection, Tls13Records) {
  TPair p = MakePair(0x1301, tvTls13);
  const TBytes empty = p.Writer->Seal(23, TBytes());
  // Even an empty plaintext has its type byte and tag: 1 + 16 = 17 bytes, 00 11 in the header, and
  // 22 with the header itself.
  ASSERT_EQ(empty.size(), 22u);
  EXPECT_EQ(TBytes(empty.begin(), empty.begin() + 5), Hex("17 03 03 00 11"));
  uint8_t type;
  TBytes plain;
  OpenRecord(*p.Reader, empty, type, plain);
  EXPECT_TRUE(plain.empty());
  // Peer padding is stripped; an inner plaintext of zeros only has no content type.
  TPair q = MakePair(0x1301, tvTls13);
  // Seal appends the real type after these five bytes. The reader searches from the end for the
  // first byte that is not zero, finds that type at once and leaves the zeros and the 16 of the
  // content alone.
  const TBytes padded = q.Writer->Seal(22, Hex("01 02 16 00 00"));  // looks like data, type 22, padding
  OpenRecord(*q.Reader, padded, type, plain);
  EXPECT_EQ(type, 22);
  EXPECT_EQ(plain, Hex("01 02 16 00 00"));
  EXPECT_EQ(TlsErrorOf([&] { p.Writer->Seal(23, Repeat(0, 16385)); }),
            "TLS plaintext record is too large/22");
  EXPECT_EQ(p.Writer->Seal(23, Repeat(0, 16384)).size(), 16384u + 22);
  // A TLS 1.3 fragment may have 16384 + 256 = 16640 bytes. The size is tested before decryption:
  // 16641 bytes report an overflow, while 16640 get as far as the tag and fail there.
  EXPECT_EQ(TlsErrorOf([&] { p.Reader->Open(23, 0x0303, Repeat(0, 16641), type, plain); }),
            "TLS 1.3 record overflow/22");
  EXPECT_EQ(TlsErrorOf([&] { p.Reader->Open(23, 0x0303, Repeat(0, 16640), type, plain); }),
            "TLS record authentication failed/20");
  // Version, outer type and minimum length are also judged before decryption, so these fragments
  // get an error of their own and not a failed authentication. Fifteen bytes cannot even hold the
  // 16-byte tag.
  EXPECT_EQ(TlsErrorOf([&] { p.Reader->Open(23, 0x0301, Repeat(0, 40), type, plain); }),
            "Invalid protected TLS record version/70");
  EXPECT_EQ(TlsErrorOf([&] { p.Reader->Open(22, 0x0303, Repeat(0, 40), type, plain); }),
            "Invalid TLS 1.3 outer content type/10");
  EXPECT_EQ(TlsErrorOf([&] { p.Reader->Open(23, 0x0303, Repeat(0, 15), type, plain); }),
            "Truncated protected TLS record/20");
}

TEST(TVantroTlsRecordProtection, Tls13InnerPlaintextOfZerosIsRefused) {
  // Seal an "inner plaintext" of zeros by hand: a TLS 1.3 record whose content type byte is 0.
  const TVantroTlsSuiteInfo s = Suite(0x1301, tvTls13);
  const TBytes key(16, 0x11), iv(12, 0x22);
  TVantroTlsRecordProtection reader(tvTls13, s, key, iv, TBytes());
  TVantroCryptoCipher cipher(caAes, cmAead, key);
  TBytes ct, tag;
  // The additional data is the record header, whose length 0x14 is 20: four inner bytes and the
  // 16-byte tag. For sequence number 0 the nonce equals the IV, so iv is passed unchanged. If
  // either were different, the reader would fail at the tag and never look for the type.
  cipher.Seal(Repeat(0, 4), iv, Hex("17 03 03 00 14"), ct, tag);
  uint8_t type;
  TBytes plain;
  EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, ConcatBytes(ct, tag), type, plain); }),
            "TLS 1.3 inner plaintext has no content type/10");
}

TEST(TVantroTlsRecordProtection, HandSealedRecordsBeyondTheLimits) {
  // Records sealed by hand with the right keys, so that only the limits and the type check refuse them.
  const TBytes key(32, 0x11), iv(12, 0x22);
  TVantroCryptoCipher cipher(caChaCha20Poly1305, cmAead, key);
  uint8_t type;
  TBytes plain;
  // TLS 1.3: the inner plaintext holds the content and its type byte.
  const TVantroTlsSuiteInfo s13 = Suite(0x1303, tvTls13);
  auto seal13 = [&](const TBytes& Inner) {
    // The length in the TLS 1.3 additional data is that of the fragment on the wire, so the 16 tag
    // bytes are counted in.
    const size_t n = Inner.size() + 16;
    TBytes ct, tag;
    cipher.Seal(Inner, iv, TBytes{23, 3, 3, uint8_t(n >> 8), uint8_t(n)}, ct, tag);
    return ConcatBytes(ct, tag);
  };
  // The limit applies to the content after padding and type byte are gone, so 16384 + 1 + 2 bytes
  // pass and 16385 bytes of content do not. In the last case the 00 is padding, which leaves 18 as
  // the type, and that is refused just like 99.
  const struct {
    TBytes Inner;
    const char* Error;
  } k13[] = {
      {ConcatBytes(Repeat(7, 16384), Hex("17")), "(nothing raised)"},
      {ConcatBytes(Repeat(7, 16385), Hex("17")), "TLS 1.3 plaintext overflow/22"},
      {ConcatBytes(Repeat(7, 16384), Hex("17 00 00")), "(nothing raised)"},  // padding does not count
      {Hex("41 42 99"), "Invalid TLS 1.3 inner content type/10"},
      {Hex("41 42 18 00"), "Invalid TLS 1.3 inner content type/10"},
  };
  for (const auto& c : k13) {
    SCOPED_TRACE(c.Error);
    // Each case needs a new reader. The records are all sealed for sequence number 0, and a reader
    // that has opened one expects number 1 next.
    TVantroTlsRecordProtection reader(tvTls13, s13, key, iv, TBytes());
    EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, seal13(c.Inner), type, plain); }), c.Error);
  }
  // TLS 1.2 with ChaCha20-Poly1305: the nonce is the IV for sequence number 0.
  const TVantroTlsSuiteInfo s12 = Suite(0xCCA8, tvTls12);
  auto seal12 = [&](const TBytes& Plain) {
    TBytes ct, tag;
    // TLS 1.2 authenticates the eight-byte sequence number, then type, version and length. Here
    // the length is that of the plaintext without the tag, unlike in TLS 1.3.
    cipher.Seal(Plain, iv,
                TBytes{0, 0, 0, 0, 0, 0, 0, 0, 23, 3, 3, uint8_t(Plain.size() >> 8), uint8_t(Plain.size())},
                ct, tag);
    return ConcatBytes(ct, tag);
  };
  {
    TVantroTlsRecordProtection reader(tvTls12, s12, key, iv, TBytes());
    EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, seal12(Repeat(7, 16384)), type, plain); }),
              "(nothing raised)");
    EXPECT_EQ(plain.size(), 16384u);
  }
  {
    TVantroTlsRecordProtection reader(tvTls12, s12, key, iv, TBytes());
    EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, seal12(Repeat(7, 16385)), type, plain); }),
              "TLS 1.2 plaintext overflow/22");
  }
  {
    TVantroTlsRecordProtection reader(tvTls12, s12, key, iv, TBytes());
    // A protected TLS 1.2 fragment may have 16384 + 2048 = 18432 bytes. The plaintext of 18417
    // bytes becomes 18433 with its tag, so the limit for the fragment is reported before the one
    // for the plaintext.
    EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, seal12(Repeat(7, 18432 - 16 + 1)), type, plain); }),
              "TLS 1.2 record overflow/22");
  }
}

TEST(TVantroTlsRecordProtection, SequenceNumbersAndNonces) {
  TPair p = MakePair(0x1301, tvTls13);
  // The highest sequence number can still be used once. After that the writer refuses to seal:
  // wrapping round to 0 would repeat nonces under the same key.
  p.Writer->SetSequenceNumber(UINT64_MAX);
  p.Reader->SetSequenceNumber(UINT64_MAX);
  const TBytes last = p.Writer->Seal(23, Hex("01"));
  uint8_t type;
  TBytes plain;
  OpenRecord(*p.Reader, last, type, plain);
  EXPECT_EQ(plain, Hex("01"));
  EXPECT_TRUE(p.Writer->SequenceExhausted());
  EXPECT_EQ(TlsErrorOf([&] { p.Writer->Seal(23, Hex("01")); }), "TLS record sequence exhausted/80");
  // TLS 1.2 GCM: the explicit nonce is the sequence number; altering it breaks authentication.
  TPair g = MakePair(0xC02F, tvTls12);
  g.Writer->Seal(23, Hex("01"));
  TBytes record = g.Writer->Seal(23, Hex("02"));
  EXPECT_EQ(TBytes(record.begin() + 5, record.begin() + 13), Hex("00 00 00 00 00 00 00 01"));
  // The writer's first record was dropped, so the reader is moved to number 1 by hand. The altered
  // byte is then the only thing wrong with the record.
  g.Reader->SetSequenceNumber(1);
  // Byte 12 is the last of the eight nonce bytes behind the five-byte header, so the nonce now
  // reads 0 where 1 was used for sealing.
  record[12] ^= 1;
  EXPECT_EQ(TlsErrorOf([&] { OpenRecord(*g.Reader, record, type, plain); }),
            "TLS record authentication failed/20");
  EXPECT_EQ(g.Reader->SequenceNumber(), 1u);  // a failed call does not advance
}

TEST(TVantroTlsRecordProtection, CbcPaddingAndMacFailuresLookAlike) {
  // 16-byte blocks, 20-byte MAC: an empty plaintext gets 12 bytes of value 11; 12 bytes get 16 of value 15.
  TPair p = MakePair(0xC013, tvTls12);
  EXPECT_EQ(p.Writer->Seal(23, TBytes()).size(), 5u + 16 + 32);
  // Twelve bytes and the MAC already fill two blocks, but CBC padding is never left out, so a
  // whole third block is added.
  EXPECT_EQ(p.Writer->Seal(23, Repeat(1, 12)).size(), 5u + 16 + 48);

  // Build a record whose MAC is right and one padding byte wrong, and one with the MAC wrong.
  const TVantroTlsSuiteInfo s = Suite(0xC013, tvTls12);
  const TBytes key(16, 0x11), mac(20, 0x33), iv(16, 0x44);
  auto cbcRecord = [&](const TBytes& Plain, bool BreakPad, bool BreakMac) {
    // The MAC covers sequence number, type, version, plaintext length and plaintext. It is
    // computed first and then encrypted with the data, while the padding added later is not
    // covered by it. The padding therefore needs a check of its own.
    TBytes macInput = ConcatBytes(SequenceBytes(0), Hex("17 03 03"));
    macInput.push_back(static_cast<uint8_t>(Plain.size() >> 8));
    macInput.push_back(static_cast<uint8_t>(Plain.size()));
    macInput = ConcatBytes(macInput, Plain);
    TBytes tag = HmacBytes(haSha1, mac, macInput);
    if (BreakMac) tag[0] ^= 1;
    TBytes body = ConcatBytes(Plain, tag);
    // For 10 bytes of plaintext and a 20-byte MAC, 30 % 16 is 14 and pad is 1. Two bytes of value
    // 1 are appended, 32 in all, because the value does not count the length byte itself.
    const size_t pad = 15 - (body.size() % 16);
    body.insert(body.end(), pad + 1, static_cast<uint8_t>(pad));
    // Changes the padding byte before the length byte, so the length still reads correctly and
    // only a comparison of the padding's content can notice. This needs pad to be at least 1; with
    // 0 the change would hit the MAC.
    if (BreakPad) body[body.size() - 2] ^= 1;
    TVantroCryptoCipher cbc(caAes, cmCbc, key);
    TBytes ct;
    cbc.Encrypt(ct, body, iv);
    return ConcatBytes(iv, ct);
  };
  const TBytes plain = Repeat(5, 10);
  for (const auto& [breakPad, breakMac] : {std::pair{false, false}, {true, false}, {false, true}}) {
    SCOPED_TRACE(testing::Message() << breakPad << breakMac);
    TVantroTlsRecordProtection reader(tvTls12, s, key, TBytes(), mac);
    uint8_t type;
    TBytes got;
    const TBytes fragment = cbcRecord(plain, breakPad, breakMac);
    if (!breakPad && !breakMac) {
      reader.Open(23, 0x0303, fragment, type, got);
      EXPECT_EQ(got, plain);
    } else {
      // Both failures must give the same text and the same alert, 20 or bad_record_mac, so that
      // the peer cannot learn from the answer which of the two checks failed.
      EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, fragment, type, got); }),
                "TLS record authentication failed/20");
    }
  }
  // A well-formed record whose plaintext is longer than a record may carry.
  for (const size_t n : {16384u, 16385u}) {
    SCOPED_TRACE(n);
    TVantroTlsRecordProtection reader(tvTls12, s, key, TBytes(), mac);
    uint8_t type;
    TBytes got;
    EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0303, cbcRecord(Repeat(5, n), false, false), type, got); }),
              n == 16384 ? "(nothing raised)" : "TLS CBC plaintext overflow/22");
  }
  TVantroTlsRecordProtection reader(tvTls11, Suite(0xC013, tvTls11), key, TBytes(), mac);
  uint8_t type;
  TBytes got;
  // Under TLS 1.1 the first 16 bytes are the explicit IV, so nothing is left here for MAC and
  // padding. The 18433 bytes below are not a whole number of blocks either, yet they report an
  // overflow: the size is tested first.
  EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0302, Repeat(0, 16), type, got); }),
            "Malformed TLS CBC record/20");
  EXPECT_EQ(TlsErrorOf([&] { reader.Open(23, 0x0302, Repeat(0, 18433), type, got); }),
            "TLS CBC record overflow/22");
}

TEST(TVantroTlsRecordProtection, RefusesWrongKeys) {
  const TVantroTlsSuiteInfo s = Suite(0x1301, tvTls13);
  // The valid set is TLS 1.3 with a 16-byte key, a 12-byte IV and no MAC key. Each of the four
  // constructions breaks just one of these, so each error can have only one cause.
  EXPECT_EQ(
      TlsErrorOf([&] { TVantroTlsRecordProtection p(tvTls12, s, Repeat(0, 16), Repeat(0, 12), TBytes()); }),
      "TLS cipher version mismatch/80");
  EXPECT_EQ(
      TlsErrorOf([&] { TVantroTlsRecordProtection p(tvTls13, s, Repeat(0, 15), Repeat(0, 12), TBytes()); }),
      "TLS traffic key has the wrong size/80");
  EXPECT_EQ(
      TlsErrorOf([&] { TVantroTlsRecordProtection p(tvTls13, s, Repeat(0, 16), Repeat(0, 4), TBytes()); }),
      "TLS traffic IV has the wrong size/80");
  EXPECT_EQ(
      TlsErrorOf([&] { TVantroTlsRecordProtection p(tvTls13, s, Repeat(0, 16), Repeat(0, 12), Hex("01")); }),
      "TLS AEAD traffic has an unexpected MAC key/80");
}

// ---------------------------------------------------------------------------------------------------------
// Suites, names, ClientHello

TEST(TlsSuites, LookupFollowsTheVersions) {
  TVantroTlsSuiteInfo info;
  // A failed lookup still stores the code but leaves KeyLength at 0, so a caller has to go by the
  // result and not by the filled-in Suite.
  EXPECT_FALSE(LookupSuite(0x1301, tvTls12, info));
  EXPECT_EQ(info.Suite, 0x1301);
  EXPECT_EQ(info.KeyLength, 0);
  // TLS 1.0 takes the first CBC IV from the key block, hence 16 bytes for AES. TLS 1.2 sends an IV
  // with each record, so none is derived for the same suite.
  ASSERT_TRUE(LookupSuite(0xC013, tvTls10, info));
  EXPECT_EQ(info.FixedIvLength, 16);
  ASSERT_TRUE(LookupSuite(0xC013, tvTls12, info));
  EXPECT_EQ(info.FixedIvLength, 0);
  EXPECT_FALSE(IsSuiteAllowed(0xC027, tvTls11));
  EXPECT_FALSE(IsSuiteAllowed(0xC02F, tvTls11));
  // 0x00FF is the signalling value for secure renegotiation. A client may list it, but it is no
  // cipher suite, so a server must not be able to select it under any version.
  for (TVantroTlsVersion v : {tvTls10, tvTls11, tvTls12, tvTls13}) EXPECT_FALSE(IsSuiteAllowed(0x00FF, v));
  ASSERT_TRUE(LookupSuite(0x1302, tvTls13, info));
  EXPECT_EQ(info.PrfHash, haSha384);
  EXPECT_EQ(info.KeyLength, 32);
}

TEST(TlsSuites, ServerNames) {
  // A zone suffix and a leading zero do not turn an address into a name. In the second list a part
  // above 255, an empty part, a wrong number of parts, letters or a fourth digit each rule out an
  // IPv4 address.
  for (const char* ip : {"192.168.1.10", "::1", "fe80::1%3", "010.0.0.1"}) EXPECT_TRUE(IsIpLiteral(ip)) << ip;
  for (const char* name : {"256.1.1.1", "1.2.3", "1..2.3", "", "1.2.3.4.5", "a.b.c.d", "1.2.3.1234"})
    EXPECT_FALSE(IsIPv4Literal(name)) << name;
  EXPECT_EQ(TlsErrorOf([] { ServerNameBytes(std::string(254, 'a')); }),
            "TLS server name has an invalid length/80");
  EXPECT_EQ(TlsErrorOf([] { ServerNameBytes("b\xC3\xA4r.example"); }),
            "TLS server name must be an ASCII DNS name/80");
  std::vector<uint16_t> seen;
  AddExtensionType(seen, 1);
  EXPECT_EQ(TlsErrorOf([&] { AddExtensionType(seen, 1); }), "Duplicate TLS extension/47");
  // With type 1 from above these make 64 distinct types, which is still accepted. The refused
  // duplicate was not counted, so type 100 would be the 65th.
  for (uint16_t t = 2; t <= 64; ++t) AddExtensionType(seen, t);
  EXPECT_EQ(TlsErrorOf([&] { AddExtensionType(seen, 100); }), "Too many TLS extensions/50");
}

namespace {

// The extension blocks of a ClientHello record, type -> body.
std::vector<std::pair<uint16_t, TBytes>> HelloExtensions(const TBytes& Record) {
  // The five record header bytes are cut off here, and the reader starts at 4 to pass the
  // handshake header. The fields before the extensions are read only to get past them. ExpectEnd
  // makes sure that the record holds one ClientHello and nothing after it. The blocks keep their
  // order, which the callers check.
  const TBytes message(Record.begin() + 5, Record.end());
  TVantroTlsReader r(message, 4, static_cast<int64_t>(message.size()) - 4);
  r.ReadUInt16();
  r.ReadBytes(32);
  r.ReadVector8();
  r.ReadVector16();
  r.ReadVector8();
  const TBytes ext = r.ReadVector16();
  r.ExpectEnd();
  std::vector<std::pair<uint16_t, TBytes>> out;
  TVantroTlsReader er(ext);
  while (er.Remaining() > 0) {
    const uint16_t type = er.ReadUInt16();
    out.emplace_back(type, er.ReadVector16());
  }
  return out;
}

}  // namespace

TEST(TVantroTlsClient, ClientHelloCarriesTheFixedExtensions) {
  TVantroTlsClient client("www.example.test");
  client.StartHandshake();
  const TBytes record = client.TakeAllOutput();
  EXPECT_EQ(TBytes(record.begin(), record.begin() + 3), Hex("16 03 01"));
  const auto ext = HelloExtensions(record);
  std::vector<uint16_t> types;
  for (const auto& e : ext) types.push_back(e.first);
  // The order is fixed too: the checks below pick the blocks by their position in this list.
  EXPECT_EQ(types, (std::vector<uint16_t>{0, 10, 11, 13, 23, 0xFF01, 43, 51}));
  EXPECT_EQ(ext[1].second, Hex("00 06 00 1D 00 17 00 18"));
  EXPECT_EQ(ext[2].second, Hex("01 00"));
  EXPECT_EQ(ext[3].second, Hex("00 16 08 04 04 03 08 05 05 03 08 06 06 03 04 01 05 01 06 01 02 03 02 01"));
  EXPECT_EQ(ext[5].second, Hex("00"));
  EXPECT_EQ(ext[6].second, Hex("08 03 04 03 03 03 02 03 01"));
  // A list length, the group, the key length and a 32-byte X25519 key make 38 bytes. The list
  // length 00 24 is 36, since it does not count its own two bytes.
  EXPECT_EQ(ext[7].second.size(), 2u + 2 + 2 + 32);
  EXPECT_EQ(TBytes(ext[7].second.begin(), ext[7].second.begin() + 6), Hex("00 24 00 1D 00 20"));
  // The list length 00 13 is 19: one byte for the name type, two for the name length 00 10 and the
  // 16 characters of the name.
  EXPECT_EQ(ext[0].second,
            ConcatBytes(Hex("00 13 00 00 10"), TBytes{'w', 'w', 'w', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e',
                                                      '.', 't', 'e', 's', 't'}));
  EXPECT_TRUE(client.SniSent());
  EXPECT_EQ(TlsErrorOf([&] { client.StartHandshake(); }), "TLS handshake has already been started/80");

  TVantroTlsClient byAddress("127.0.0.1");
  byAddress.StartHandshake();
  // The server name extension may carry DNS names only. For an address it is left out altogether,
  // so the list begins with type 10.
  EXPECT_FALSE(byAddress.SniSent());
  EXPECT_EQ(HelloExtensions(byAddress.TakeAllOutput())[0].first, 10);

  // An international name goes as its A-label (chain_matrix_test.cpp); one that has none is refused.
  TVantroTlsClient badName("b\xE2\x98\x83r.example");
  EXPECT_EQ(TlsErrorOf([&] { badName.StartHandshake(); }),
            "The host name 'b\xE2\x98\x83r.example' is not a valid internationalized domain name (string "
            "contains a disallowed character)/80");
  // The name is checked before anything changes, so the refused client is still idle and has
  // nothing to send.
  EXPECT_EQ(badName.State(), tsIdle);
  EXPECT_EQ(badName.PendingOutput(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// The session on canned server bytes

namespace {

// A started client and the session id it sent.
struct TStarted {
  std::unique_ptr<TVantroTlsClient> Client;
  // A TLS 1.3 server has to echo this id, so a canned ServerHello is accepted only if it is built
  // with the id of this very client.
  TBytes SessionId;
};

TStarted Start(const std::string& Name = "localhost") {
  TStarted s{std::make_unique<TVantroTlsClient>(Name), {}};
  s.Client->StartHandshake();
  const TBytes hello = s.Client->TakeAllOutput();
  // The id starts at offset 44: five bytes of record header, four of handshake header, two of
  // version, 32 of random and one length byte. It is 32 bytes long.
  s.SessionId.assign(hello.begin() + 5 + 4 + 2 + 32 + 1, hello.begin() + 5 + 4 + 2 + 32 + 1 + 32);
  return s;
}

TBytes Extension(uint16_t Type, const TBytes& Body) {
  TVantroTlsWriter w;
  w.WriteUInt16(Type);
  w.WriteVector16(Body);
  return w.TakeBytes();
}

// A ServerHello record.
TBytes ServerHello(uint16_t Version, const TBytes& Random, const TBytes& SessionEcho, uint16_t Suite,
                   const TBytes& Extensions) {
  TVantroTlsWriter body;
  body.WriteUInt16(Version);
  body.WriteBytes(Random);
  body.WriteVector8(SessionEcho);
  body.WriteUInt16(Suite);
  // The compression method, 0 for none. The compression case further down overwrites just this
  // byte in the finished record.
  body.WriteUInt8(0);
  body.WriteVector16(Extensions);
  TBytes record;
  BuildPlaintextRecord(record, 22, 0x0303, BuildHandshakeMessage(2, body.TakeBytes()));
  return record;
}

// In a ServerHello the key share is a single entry, without the list length that precedes the
// entries in a ClientHello.
TBytes KeyShare(uint16_t Group, const TBytes& Key) {
  TVantroTlsWriter w;
  w.WriteUInt16(Group);
  w.WriteVector16(Key);
  return w.TakeBytes();
}

// The tests expect one of three answers: 0 when the input was taken and no record is left
// incomplete, 1 when more bytes are needed to complete one, and 2 when the session has failed.
uint8_t FeedAll(TVantroTlsClient& C, const TBytes& Bytes) {
  return C.Feed(Bytes, 0, static_cast<int64_t>(Bytes.size()));
}

}  // namespace

TEST(TVantroTlsClient, RecordLayerEdgeCases) {
  {
    TVantroTlsClient idle("localhost");
    EXPECT_EQ(TlsErrorOf([&] { FeedAll(idle, Hex("16 03 03 00 00")); }),
              "Start the TLS handshake before input/80");
    EXPECT_EQ(TlsErrorOf([&] { idle.PeerCertificate(-1); }),
              "TLS peer-certificate index is out of bounds/80");
    // Without a started handshake there is no session to end, so closing is noted as done but no
    // alert is queued.
    idle.Close();
    EXPECT_TRUE(idle.CloseSent());
    EXPECT_EQ(idle.PendingOutput(), 0);
  }
  {
    TStarted s = Start();
    // The header arrives in two parts. Its fifth byte completes the length 0x4801, one more than
    // the 18432 allowed, and the refusal comes at once without waiting for the body.
    EXPECT_EQ(FeedAll(*s.Client, Hex("16 03 03 48")), 1);
    EXPECT_EQ(FeedAll(*s.Client, Hex("01")), 2);  // length 18433
    EXPECT_EQ(s.Client->LastError(), "TLS record is too large");
    EXPECT_EQ(s.Client->TakeAllOutput(), Hex("15 03 03 00 02 02 16"));  // a fatal record_overflow alert
    EXPECT_EQ(FeedAll(*s.Client, Hex("16")), 2);                        // failed: input is not looked at
  }
  // At most 4 MiB of received bytes wait to be cut into records: a feed that would go beyond fails the
  // session with a fatal record_overflow before any of its bytes are looked at.
  for (const int64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, Hex("17 03 03 00")), 1);  // four bytes already wait
    // Together with the four waiting bytes this makes exactly 4194304, or one more. In the first
    // case the leading zero completes the header of an empty application data record, and the
    // error about that record proves that the input was read.
    const TBytes bulk(static_cast<size_t>(4194304 - 4 + extra), 0);
    EXPECT_EQ(FeedAll(*s.Client, bulk), 2);
    if (extra == 0) {
      EXPECT_EQ(s.Client->LastError(), "Application data before TLS handshake");  // taken and read
    } else {
      EXPECT_EQ(s.Client->LastError(), "TLS input queue is full");
      EXPECT_EQ(s.Client->LastAlert(), 22);
      EXPECT_EQ(s.Client->TakeAllOutput(), Hex("15 03 03 00 02 02 16"));
      // The first failure is the one kept.
      EXPECT_EQ(FeedAll(*s.Client, Hex("16 03 03 48 01")), 2);
      EXPECT_EQ(s.Client->LastError(), "TLS input queue is full");
    }
  }
  // These versions lie just outside the range from 03 01 to 03 03. TLS 1.3 gets no 03 04 here,
  // because its records carry 03 03 as well.
  for (const char* version : {"03 00", "03 04"}) {
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, ConcatBytes(ConcatBytes(Hex("16"), Hex(version)), Hex("00 01 00"))), 2);
    EXPECT_EQ(s.Client->LastError(), "Unsupported TLS record version");
    EXPECT_EQ(s.Client->LastAlert(), 70);
  }
  {
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, Hex("14 03 03 00")), 1);  // four bytes of a record: more is needed
    EXPECT_EQ(FeedAll(*s.Client, Hex("01 01")), 0);
  }
  {
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, Hex("14 03 03 00 01 01")), 0);  // the compatibility ChangeCipherSpec
    EXPECT_EQ(s.Client->State(), tsHandshaking);
    // Version 03 01 passes the general check of the record header, as the error is the one for
    // ChangeCipherSpec, which has a stricter rule of its own.
    EXPECT_EQ(FeedAll(*s.Client, Hex("14 03 01 00 01 01")), 2);
    EXPECT_EQ(s.Client->LastError(), "Invalid TLS ChangeCipherSpec version");
  }
  // A warning ends the session like a fatal alert; the text carries the description's number.
  const struct {
    const char* Record;
    const char* Text;
    uint8_t Alert;
  } kAlerts[] = {
      {"15 03 03 00 02 01 5A", "Peer sent TLS alert 90", 90},    // warning user_canceled
      {"15 03 03 00 02 02 28", "Peer sent TLS alert 40", 40},    // fatal handshake_failure
      {"15 03 03 00 02 02 C8", "Peer sent TLS alert 200", 200},  // a description without a name
  };
  for (const auto& a : kAlerts) {
    SCOPED_TRACE(a.Record);
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, Hex(a.Record)), 2);
    EXPECT_EQ(s.Client->LastError(), a.Text);
    EXPECT_EQ(s.Client->LastAlert(), a.Alert);
    EXPECT_EQ(s.Client->PendingOutput(), 0);  // no alert answers an alert
  }
  {
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, Hex("17 03 03 00 01 41")), 2);
    EXPECT_EQ(s.Client->LastError(), "Application data before TLS handshake");
    EXPECT_EQ(FeedAll(*s.Client, Hex("00")), 2);
  }
  {
    TStarted s = Start();
    // The message is complete, with type 0B and an empty body, so it is refused for arriving in
    // place of the ServerHello and not for its form. Alert 10 is unexpected_message.
    EXPECT_EQ(FeedAll(*s.Client, Hex("16 03 03 00 04 0B 00 00 00")), 2);
    EXPECT_EQ(s.Client->LastError(), "Expected TLS ServerHello");
    EXPECT_EQ(s.Client->LastAlert(), 10);
  }
  {
    TStarted s = Start();
    s.Client->Close();
    // Closing in the middle of a handshake queues one close_notify, a warning with description 0.
    // CloseSent keeps the second Close from queuing another.
    EXPECT_EQ(s.Client->State(), tsClosing);
    EXPECT_EQ(s.Client->TakeAllOutput(), Hex("15 03 03 00 02 01 00"));
    s.Client->Close();
    EXPECT_EQ(s.Client->PendingOutput(), 0);
  }
}

TEST(TVantroTlsClient, RefusesBadServerHellos) {
  const TBytes random(32, 0x42);
  TBytes downgrade = random;
  const TBytes marker = Hex("44 4F 57 4E 47 52 44 01");
  // The marker takes the last eight of the 32 random bytes, hence offset 24. A server that knows
  // TLS 1.3 sets it when it settles for a lower version, which is why a client that offered TLS
  // 1.3 must stop.
  std::copy(marker.begin(), marker.end(), downgrade.begin() + 24);
  const TBytes x25519 = Repeat(9, 32);
  struct TCase {
    const char* Why;
    // A function and not finished bytes, because the session id is known only after the client of
    // that case has started.
    std::function<TBytes(const TBytes& Sid)> Hello;
    const char* Error;
    uint8_t Alert;
  };
  const TCase cases[] = {
      {"downgrade marker",
       [&](const TBytes& Sid) { return ServerHello(0x0303, downgrade, Sid, 0xC02F, TBytes()); },
       "TLS downgrade marker received", 47},
      {"31-byte key share",
       [&](const TBytes& Sid) {
         return ServerHello(
             0x0303, random, Sid, 0x1301,
             ConcatBytes(Extension(43, Hex("03 04")), Extension(51, KeyShare(29, Repeat(9, 31)))));
       },
       "Invalid X25519 server key share", 47},
      {"selected TLS 1.2 in supported_versions",
       [&](const TBytes& Sid) {
         return ServerHello(0x0303, random, Sid, 0x1301, Extension(43, Hex("03 03")));
       },
       "Unsupported selected TLS version", 70},
      {"unoffered cipher under TLS 1.1",
       [&](const TBytes& Sid) { return ServerHello(0x0302, random, Sid, 0xC02F, TBytes()); },
       "Server selected an unoffered cipher", 47},
      {"session id not echoed",
       [&](const TBytes&) {
         // The id has the right length but is not the client's own. The other fields are valid, so
         // only the missing echo can be the reason for the refusal.
         return ServerHello(0x0303, random, Repeat(0, 32), 0x1301,
                            ConcatBytes(Extension(43, Hex("03 04")), Extension(51, KeyShare(29, x25519))));
       },
       "TLS 1.3 session ID was not echoed", 47},
      {"wrong key share group",
       [&](const TBytes& Sid) {
         // The share is well formed for group 23, with 65 bytes for an uncompressed point. The
         // client sent a share for group 29 only, though, and could not compute a common secret
         // from this one.
         return ServerHello(
             0x0303, random, Sid, 0x1301,
             ConcatBytes(Extension(43, Hex("03 04")), Extension(51, KeyShare(23, Repeat(4, 65)))));
       },
       "Server selected the wrong key share", 47},
      {"ALPN in the ServerHello",
       [&](const TBytes& Sid) {
         return ServerHello(0x0303, random, Sid, 0x1301, Extension(16, Hex("00 00")));
       },
       "Unsolicited TLS ServerHello extension", 110},
      {"compression",
       [&](const TBytes& Sid) {
         TBytes r = ServerHello(0x0303, random, Sid, 0xC02F, TBytes());
         // Two bytes of cipher suite follow the session id, so the compression byte is at 44 + 32
         // + 2 = 78.
         r[5 + 4 + 2 + 32 + 1 + 32 + 2] = 1;
         return r;
       },
       "TLS compression is unsupported", 47},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, c.Hello(s.SessionId)), 2);
    EXPECT_EQ(s.Client->LastError(), c.Error);
    EXPECT_EQ(s.Client->LastAlert(), c.Alert);
  }
  // A TLS 1.2 answer is understood (the TLS 1.2 handshake then takes over).
  TStarted s = Start();
  // There is no supported_versions extension, so the version field itself decides, and 03 03 then
  // means TLS 1.2.
  EXPECT_EQ(FeedAll(*s.Client, ServerHello(0x0303, random, s.SessionId, 0xC02F, TBytes())), 0);
  EXPECT_EQ(s.Client->Version(), tvTls12);
  EXPECT_EQ(s.Client->Step(), 7);
}

// A handshake record is never empty: twenty of them in a row are not a server that is slow to talk.
TEST(TVantroTlsClient, RefusesEmptyHandshakeRecords) {
  TBytes empties;
  for (int i = 0; i < 20; ++i) empties = ConcatBytes(empties, Hex("16 03 03 00 00"));
  for (const bool tls12 : {false, true}) {
    SCOPED_TRACE(tls12 ? "after a TLS 1.2 ServerHello" : "before the ServerHello");
    TStarted s = Start();
    if (tls12) {
      ASSERT_EQ(FeedAll(*s.Client, ServerHello(0x0303, TBytes(32, 0x42), s.SessionId, 0xC02F, TBytes())), 0);
      ASSERT_EQ(s.Client->Version(), tvTls12);
    }
    // All twenty records go in with one feed, and the session has to fail on them by itself. An
    // answer of 1 would let a peer keep the client waiting with records that carry nothing.
    EXPECT_EQ(FeedAll(*s.Client, empties), 2);
    EXPECT_EQ(s.Client->LastError(), "Empty TLS handshake record");
    EXPECT_EQ(s.Client->LastAlert(), 10);
  }
}

TEST(TVantroTlsClient, HelloRetryRequest) {
  // A HelloRetryRequest has the form of a ServerHello, and this fixed random from the TLS 1.3
  // standard is what tells the two apart.
  const TBytes retryRandom = Hex("CF21AD74E59A6111BE1D8C021E65B891C2A211167ABB8C5E079E09E2C8A8339C");
  auto retry = [&](const TBytes& Sid, uint16_t Group, const TBytes& Cookie) {
    // In a retry the key share extension names only the group the server wants, two bytes without
    // a key. The cookie in extension 44 has a length prefix of its own inside the extension body.
    TBytes ext =
        ConcatBytes(Extension(43, Hex("03 04")), Extension(51, TBytes{uint8_t(Group >> 8), uint8_t(Group)}));
    if (!Cookie.empty()) {
      TVantroTlsWriter w;
      w.WriteVector16(Cookie);
      ext = ConcatBytes(ext, Extension(44, w.TakeBytes()));
    }
    return ServerHello(0x0303, retryRandom, Sid, 0x1301, ext);
  };
  {
    TStarted s = Start();
    // Group 23 was listed as supported but had no share in the first ClientHello, so the server
    // may ask for it. The client answers by itself with a second ClientHello that returns the
    // cookie unchanged and holds a 65-byte share for the new group.
    EXPECT_EQ(FeedAll(*s.Client, retry(s.SessionId, 23, Hex("C0 FF EE"))), 0);
    EXPECT_TRUE(s.Client->RetryReceived());
    EXPECT_EQ(s.Client->KeyShareGroup(), 23);
    const TBytes second = s.Client->TakeAllOutput();
    EXPECT_EQ(TBytes(second.begin(), second.begin() + 3), Hex("16 03 03"));
    const auto ext = HelloExtensions(second);
    ASSERT_GE(ext.size(), 2u);
    EXPECT_EQ(ext[ext.size() - 2].first, 44);
    EXPECT_EQ(ext[ext.size() - 2].second, Hex("00 03 C0 FF EE"));
    EXPECT_EQ(ext.back().first, 51);
    EXPECT_EQ(ext.back().second.size(), 2u + 2 + 2 + 65);
    // A second HelloRetryRequest is refused.
    EXPECT_EQ(FeedAll(*s.Client, retry(s.SessionId, 24, TBytes())), 2);
    EXPECT_EQ(s.Client->LastError(), "Second TLS HelloRetryRequest");
  }
  // A share for group 29 was already sent, so asking for it would change nothing, and group 30 was
  // not among the groups offered. Both would otherwise cost a pointless second round.
  for (uint16_t group : {29, 30}) {
    TStarted s = Start();
    EXPECT_EQ(FeedAll(*s.Client, retry(s.SessionId, group, TBytes())), 2);
    EXPECT_EQ(s.Client->LastError(), "Invalid TLS retry key-share group");
  }
}
