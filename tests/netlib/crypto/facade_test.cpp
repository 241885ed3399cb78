// Tests of the cryptography facade: hashes, HMAC, HKDF, ciphers in every mode, AEAD sealing and random bytes.
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/vector_files.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Requires the exact message and the code seInternalError. Cases that carry another code, such as
// a wrong AES key length, need their own try block. An exception of another type is not caught
// here and fails the test.
void ExpectError(const std::function<void()>& Fn, const std::string& Text) {
  try {
    Fn();
    ADD_FAILURE() << "no exception, expected: " << Text;
  } catch (const EVantroCryptoError& E) {
    EXPECT_EQ(std::string(E.what()), Text);
    EXPECT_EQ(E.Code, seInternalError) << Text;
  }
}

// Repeatable test data: a generator with a fixed seed gives the same bytes on each run. It is not
// the random source under test.
TBytes Random(std::mt19937& Rng, size_t N) {
  TBytes B(N);
  for (auto& X : B) X = static_cast<uint8_t>(Rng());
  return B;
}

// Names of the hashes that the HKDF vectors may use. ADD_FAILURE returns to the function, so the
// last line has to give some valid value.
TVantroCryptoHashAlgorithm HashByName(const std::string& Name) {
  if (Name == "SHA-1") return haSha1;
  if (Name == "SHA-256") return haSha256;
  if (Name == "SHA-384") return haSha384;
  if (Name == "SHA-512") return haSha512;
  ADD_FAILURE() << "unknown hash " << Name;
  return haSha256;
}

}  // namespace

TEST(CryptoFacade, HashObjects) {
  const TBytes Empty256 = HexToBytes("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HashBytes(haSha256, TBytes()), Empty256);
  TVantroCryptoHash H(haSha256);
  EXPECT_EQ(H.Final(), Empty256);
  EXPECT_EQ(H.Final(), Empty256);  // re-initialised after each Final
  const TBytes Four = {1, 2, 3, 4};
  // Offset 3 plus count 2 ends at 5, past the 4 bytes of the array.
  ExpectError([&] { H.Update(Four, 3, 2); }, "Buffer range is out of bounds");
  ExpectError([&] { H.Update(Four, -1, 1); }, "Buffer range is out of bounds");
  // An offset equal to the size is allowed when the count is 0. The digest that follows is still
  // the empty one, so the refused calls before it have added nothing to the message either.
  H.Update(Four, 4, 0);
  EXPECT_EQ(H.Final(), Empty256);
  // A null buffer with size -1 reports the size, so the sign is checked before the pointer.
  ExpectError([&] { H.Update(nullptr, -1); }, "Buffer size must not be negative");
  ExpectError([&] { H.Update(nullptr, 1); }, "Buffer must not be nil");
  // 2147483648 is one more than the largest signed 32-bit number. The refusal has to come before
  // any read, as the array holds just 4 bytes.
  ExpectError([&] { H.Update(Four.data(), 2147483648LL); }, "Buffer size exceeds the supported limit");
  // Takes bytes 2 and 3 by offset, and the next call takes byte 4 by pointer, so both overloads
  // feed one message.
  H.Update(Four, 1, 2);
  H.Update(Four.data() + 3, 1);
  EXPECT_EQ(H.Final(), HashBytes(haSha256, {2, 3, 4}));
  EXPECT_EQ(HashBuffer(haSha1, Four.data(), 4), HashBytes(haSha1, Four));
  // Indexed by the enum value, so the order has to be that of the enum: MD5, SHA-1, SHA-224,
  // SHA-256, SHA-384, SHA-512. The value 6 used below is the first one past the end.
  const int Sizes[] = {16, 20, 28, 32, 48, 64};
  for (int A = haMd5; A <= haSha512; ++A) {
    const auto Alg = static_cast<TVantroCryptoHashAlgorithm>(A);
    EXPECT_EQ(HashDigestSize(Alg), Sizes[A]);
    EXPECT_EQ(TVantroCryptoHash(Alg).GetHashSize(), Sizes[A]);
    EXPECT_EQ(HashBytes(Alg, Four).size(), static_cast<size_t>(Sizes[A]));
  }
  ExpectError([] { TVantroCryptoHash X(static_cast<TVantroCryptoHashAlgorithm>(6)); },
              "Unsupported hash algorithm");
  ExpectError([] { HashDigestSize(static_cast<TVantroCryptoHashAlgorithm>(9)); },
              "Unsupported hash algorithm");
  ExpectError([] { HashClassOf(static_cast<TVantroCryptoHashAlgorithm>(6)); }, "Unsupported hash algorithm");
}

TEST(CryptoFacade, HmacObjects) {
  // RFC 4231 test case 2.
  const TBytes Key = {'J', 'e', 'f', 'e'};
  const std::string Msg = "what do ya want for nothing?";
  const TBytes Data(Msg.begin(), Msg.end());
  const TBytes Want = HexToBytes("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HmacBytes(haSha256, Key, Data), Want);
  TVantroCryptoHmac H(haSha256, Key);
  // The 28 bytes are split as 10 + 18 over the two overloads and must give the same code as in one
  // piece.
  H.Update(Data, 0, 10);
  H.Update(Data.data() + 10, static_cast<int64_t>(Data.size() - 10));
  EXPECT_EQ(H.Final(), Want);
  H.Update(TBytes{1});
  H.Reset();  // drops the started message
  H.Update(Data);
  EXPECT_EQ(H.Final(), Want);
  EXPECT_EQ(H.GetHashSize(), 32);
}

TEST(CryptoFacade, HkdfRfc5869) {
  REQUIRE_CRYPTO_VECTORS();
  size_t Count = 0;
  for (const char* File :
       {"KDF/rfc-5869-HKDF-SHA1.txt", "KDF/rfc-5869-HKDF-SHA256.txt", "KDF/hkdf-generated.txt"}) {
    for (const TVectorRecord& R : ReadVectorFile(File)) {
      if (!R.Has("IKM")) continue;
      const TVantroCryptoHashAlgorithm Alg = HashByName(R.Get("HASH"));
      TBytes Salt = R.Bytes("SALT");
      // RFC 5869: a missing salt means a string of HashLen zeros.
      if (Salt.empty()) Salt.assign(static_cast<size_t>(HashDigestSize(Alg)), 0);
      const TBytes Prk = HkdfExtract(Alg, Salt, R.Bytes("IKM"));
      // Some records give no intermediate key. For those, a wrong extract step would still show in
      // the output key below.
      if (R.Has("PRK")) {
        EXPECT_EQ(Prk, R.Bytes("PRK")) << File;
      }
      EXPECT_EQ(HkdfExpand(Alg, Prk, R.Bytes("INFO"), R.Int("L")), R.Bytes("OKM"))
          << File << " " << R.Get("COUNT");
      ++Count;
    }
  }
  EXPECT_GE(Count, 8u);
}

TEST(CryptoFacade, HkdfLimits) {
  const TBytes Prk(32, 7);
  // HKDF numbers its output blocks with one byte, from 1 to 255, so SHA-256 can give at most 255 *
  // 32 = 8160 bytes.
  EXPECT_EQ(HkdfExpand(haSha256, Prk, {}, 8160).size(), 8160u);
  ExpectError([&] { HkdfExpand(haSha256, Prk, {}, 8161); }, "HKDF output is too long");
  ExpectError([&] { HkdfExpand(haSha256, Prk, {}, -1); }, "HKDF output length must not be negative");
  EXPECT_TRUE(HkdfExpand(haSha256, Prk, {}, 0).empty());
  // Shorter outputs are prefixes of longer ones.
  const TBytes Long = HkdfExpand(haSha384, Prk, {1, 2}, 100);
  // 49 bytes are one SHA-384 block of 48 and a single byte of the next, so the cut falls just past
  // a block border.
  EXPECT_EQ(HkdfExpand(haSha384, Prk, {1, 2}, 49), TBytes(Long.begin(), Long.begin() + 49));
}

TEST(CryptoFacade, NistCfb128) {
  REQUIRE_CRYPTO_VECTORS();
  size_t Count = 0;
  DIR* D = opendir((CryptoVectorDir() + "/ciphers/AES/CFB").c_str());
  // Fatal, because readdir must not be called on a null stream.
  ASSERT_NE(D, nullptr);
  std::vector<std::string> Files;
  // The entry belongs to the directory stream, so names are copied into strings before closedir.
  // Comparing rfind at position 0 is a test for the prefix, which leaves out the files of other
  // feedback sizes.
  while (dirent* E = readdir(D))
    if (std::string(E->d_name).rfind("CFB128", 0) == 0) Files.push_back(E->d_name);
  closedir(D);
  for (const std::string& File : Files) {
    for (const TVectorRecord& R : ReadVectorFile("ciphers/AES/CFB/" + File)) {
      if (!R.Has("KEY")) continue;
      const bool Enc = R.Section.at("DIRECTION") == "ENCRYPT";
      // The key belongs to the cipher object and changes from record to record, so a new object is
      // made each time. The IV is given with the call.
      TVantroCryptoCipher C(caAes, cmCfb128, R.Bytes("KEY"));
      TBytes Out;
      if (Enc)
        C.Encrypt(Out, R.Bytes("PLAINTEXT"), R.Bytes("IV"));
      else
        C.Decrypt(Out, R.Bytes("CIPHERTEXT"), R.Bytes("IV"));
      ASSERT_EQ(Out, R.Bytes(Enc ? "CIPHERTEXT" : "PLAINTEXT")) << File << " " << R.Get("COUNT");
      ++Count;
    }
  }
  EXPECT_GT(Count, 500u);
}

TEST(CryptoFacade, CipherModes) {
  std::mt19937 Rng(17);
  const TBytes Key = Random(Rng, 16), Iv = Random(Rng, 16);
  TVantroCryptoCipher Cbc(caAes, cmCbc, Key);
  EXPECT_EQ(Cbc.GetBlockSize(), 16);
  // Starts non-empty so that the check after the failed call shows the output was cleared.
  TBytes Out = {9};
  try {
    Cbc.Encrypt(Out, TBytes(16), TBytes(15));
    ADD_FAILURE();
  } catch (const EVantroCryptoError& E) {
    EXPECT_STREQ(E.what(), "Invalid IV or nonce size: expected 16 bytes, received 15");
  }
  EXPECT_TRUE(Out.empty());
  ExpectError([&] { Cbc.Encrypt(Out, TBytes(17), Iv); }, "Input length must be a multiple of the block size");
  // Each call starts a new chain from its IV.
  const TBytes Pt = Random(Rng, 48);
  TBytes A, B, Back;
  Cbc.Encrypt(A, Pt, Iv);
  Cbc.Encrypt(B, Pt, Iv);
  EXPECT_EQ(A, B);
  Cbc.Decrypt(Back, A, Iv);
  EXPECT_EQ(Back, Pt);
  TVantroCryptoCipher Ecb(caAes, cmEcb, Key);
  ExpectError([&] { Ecb.Encrypt(Out, TBytes(16), Iv); }, "ECB mode does not use an IV");
  Ecb.Encrypt(Out, TBytes(32), {});
  // 32 zero bytes are two equal blocks. ECB has no chaining, so they encrypt to two equal 16-byte
  // halves.
  EXPECT_EQ(TBytes(Out.begin(), Out.begin() + 16), TBytes(Out.begin() + 16, Out.end()));
  ExpectError([&] { Ecb.Seal({}, TBytes(12), {}, A, B); }, "Cipher is not in AEAD mode");
  // CTR and CFB-128 take any length.
  for (TVantroCryptoCipherMode M : {cmCtr, cmCfb128}) {
    TVantroCryptoCipher C(caAes, M, Key);
    // Covers no data, less than a block, one byte short of a block, one byte over, and 100 = 6 *
    // 16 + 4.
    for (size_t Len : {0u, 1u, 15u, 17u, 100u}) {
      const TBytes P = Random(Rng, Len);
      C.Encrypt(A, P, Iv);
      EXPECT_EQ(A.size(), Len);
      C.Decrypt(Back, A, Iv);
      EXPECT_EQ(Back, P);
    }
  }
  // CFB-128 of 20 bytes is the prefix of the CFB-128 of those bytes padded to 32.
  TVantroCryptoCipher Cfb(caAes, cmCfb128, Key);
  // 20 bytes are one full block and 4 bytes more. The mask for those 4 depends on the first
  // ciphertext block alone, so padding the input changes nothing before byte 20.
  const TBytes P20 = Random(Rng, 20);
  TBytes P32 = P20;
  P32.resize(32, 0);
  Cfb.Encrypt(A, P20, Iv);
  Cfb.Encrypt(B, P32, Iv);
  EXPECT_EQ(A, TBytes(B.begin(), B.begin() + 20));
  // Triple DES and DES through the facade.
  TVantroCryptoCipher Tdes(caTripleDes, cmCbc, Random(Rng, 24));
  EXPECT_EQ(Tdes.GetBlockSize(), 8);
  Tdes.Encrypt(A, TBytes(16, 1), TBytes(8, 2));
  Tdes.Decrypt(Back, A, TBytes(8, 2));
  EXPECT_EQ(Back, TBytes(16, 1));
}

TEST(CryptoFacade, ConstructionRules) {
  const TBytes K16(16), K32(32);
  ExpectError([&] { TVantroCryptoCipher C(caAes, static_cast<TVantroCryptoCipherMode>(5), K16); },
              "Unsupported cipher mode");
  ExpectError([&] { TVantroCryptoCipher C(caChaCha20Poly1305, cmCbc, K32); },
              "ChaCha20-Poly1305 requires AEAD mode");
  ExpectError([&] { TVantroCryptoCipher C(caDes, cmAead, TBytes(8)); },
              "AEAD mode is not supported by this cipher");
  // The unknown algorithm 4 is reported by its mode when that is AEAD and as an unsupported
  // algorithm under CBC below, so the AEAD rule is applied first.
  ExpectError([&] { TVantroCryptoCipher C(static_cast<TVantroCryptoCipherAlgorithm>(4), cmAead, K16); },
              "AEAD mode is not supported by this cipher");
  // 24 bytes are a valid Triple DES key, so the mode is the sole reason for the refusal.
  ExpectError([&] { TVantroCryptoCipher C(caTripleDes, cmCfb128, TBytes(24)); }, "CFB128 mode requires AES");
  ExpectError([&] { TVantroCryptoCipher C(static_cast<TVantroCryptoCipherAlgorithm>(4), cmCbc, K16); },
              "Unsupported cipher algorithm");
  try {
    // AES keys are 16, 24 or 32 bytes. This error carries seInvalidInputArgs, which ExpectError
    // would reject.
    TVantroCryptoCipher C(caAes, cmCbc, TBytes(20));
    ADD_FAILURE();
  } catch (const EVantroCryptoError& E) {
    EXPECT_EQ(E.Code, seInvalidInputArgs);
  }
}

TEST(CryptoFacade, SealAndOpen) {
  std::mt19937 Rng(23);
  for (TVantroCryptoCipherAlgorithm Alg : {caAes, caChaCha20Poly1305}) {
    for (size_t KeyLen : {16u, 24u, 32u}) {
      if (Alg == caChaCha20Poly1305 && KeyLen != 32) continue;
      TVantroCryptoCipher C(Alg, cmAead, Random(Rng, KeyLen));
      // One nonce serves every call in this round so that the outputs can be compared. Real
      // messages need a new nonce each time, as both secrecy and authenticity suffer when one
      // repeats under the same key.
      const TBytes Nonce = Random(Rng, 12), Aad = Random(Rng, 21), Pt = Random(Rng, 300);
      TBytes Ct, Tag, Back = {1};
      ExpectError([&] { C.Encrypt(Ct, Pt, Nonce); }, "Call Seal or Open when using AEAD mode");
      ExpectError([&] { C.Seal(Pt, TBytes(16), Aad, Ct, Tag); },
                  "Invalid IV or nonce size: expected 12 bytes, received 16");
      C.Seal(Pt, Nonce, Aad, Ct, Tag);
      EXPECT_EQ(Ct.size(), Pt.size());
      EXPECT_EQ(Tag.size(), 16u);
      EXPECT_TRUE(C.Open(Ct, Nonce, Aad, Tag, Back));
      EXPECT_EQ(Back, Pt);
      // A short tag gives false and no exception, just like a wrong one. The output is emptied on
      // such a failure, so plaintext that was not authenticated never reaches the caller.
      EXPECT_FALSE(C.Open(Ct, Nonce, Aad, TBytes(Tag.begin(), Tag.begin() + 15), Back));
      EXPECT_TRUE(Back.empty());
      TBytes Bad = Ct;
      Bad[7] ^= 0x10;
      EXPECT_FALSE(C.Open(Bad, Nonce, Aad, Tag, Back));
      EXPECT_TRUE(Back.empty());
      TBytes BadAad = Aad;
      BadAad[0] ^= 1;
      EXPECT_FALSE(C.Open(Ct, Nonce, BadAad, Tag, Back));
      // The same object serves the next message.
      EXPECT_TRUE(C.Open(Ct, Nonce, Aad, Tag, Back));
      EXPECT_EQ(Back, Pt);
      // The output may be the input's own array.
      TBytes Same = Pt, SameTag;
      // Input and both ciphertext uses share one array, so the cipher must not clear its output
      // before it has read the input.
      C.Seal(Same, Nonce, Aad, Same, SameTag);
      EXPECT_EQ(Same, Ct);
      EXPECT_EQ(SameTag, Tag);
      EXPECT_TRUE(C.Open(Same, Nonce, Aad, Tag, Same));
      EXPECT_EQ(Same, Pt);
      // With no plaintext and no associated data there is still a tag to make and to check.
      C.Seal({}, Nonce, {}, Ct, Tag);
      EXPECT_TRUE(Ct.empty());
      EXPECT_TRUE(C.Open({}, Nonce, {}, Tag, Back));
      // Outputs that held a longer message are reused: the shorter one comes out exactly, and a failing
      // Seal still leaves both outputs empty.
      const TBytes Short(Pt.begin(), Pt.begin() + 100);
      TBytes LongCt, LongTag;
      C.Seal(Pt, Nonce, Aad, LongCt, LongTag);
      Ct = LongCt;
      Tag = LongTag;
      Tag.resize(32, 0xAA);  // longer than a tag: the new one must replace all of it
      C.Seal(Short, Nonce, Aad, Ct, Tag);
      EXPECT_EQ(Ct, TBytes(LongCt.begin(), LongCt.begin() + 100));  // the same keystream
      // The storage is kept, and none of the old ciphertext is left in it past the new one.
      ASSERT_GE(Ct.capacity(), Pt.size());
      // The old ciphertext filled 300 bytes and the new one fills 100, so bytes 100 to 299 must be
      // zero. They lie past size() but within the storage, which is why the capacity is asserted
      // first.
      EXPECT_EQ(TBytes(Ct.data() + 100, Ct.data() + Pt.size()), TBytes(Pt.size() - 100, 0));
      EXPECT_NE(Tag, LongTag);
      EXPECT_EQ(Tag.size(), 16u);
      Back = Pt;
      EXPECT_TRUE(C.Open(Ct, Nonce, Aad, Tag, Back));
      EXPECT_EQ(Back, Short);
      ExpectError([&] { C.Seal(Pt, TBytes(8), Aad, Ct, Tag); },
                  "Invalid IV or nonce size: expected 12 bytes, received 8");
      EXPECT_TRUE(Ct.empty());
      EXPECT_TRUE(Tag.empty());
    }
  }
}

TEST(CryptoFacade, RandomBytes) {
  EXPECT_TRUE(RandomBytes(0).empty());
  EXPECT_EQ(RandomBytes(33).size(), 33u);
  ExpectError([] { RandomBytes(-1); }, "Random byte count must not be negative");
  // Zero bytes never reach the system source.
  static int Calls = 0;
  const TRandomSyscall Previous = SetRandomSyscall([](void*, size_t, unsigned) -> ssize_t {
    ++Calls;
    errno = EIO;
    return -1;
  });
  TBytes Empty;
  FillRandomBytes(Empty);
  EXPECT_TRUE(RandomBytes(0).empty());
  EXPECT_EQ(Calls, 0);
  ExpectError([] { RandomBytes(1); }, "System entropy request failed");
  // Puts the former source back. ExpectError catches the error above, so this line is reached, and
  // later tests do not inherit a source that always fails.
  SetRandomSyscall(Previous);
}
