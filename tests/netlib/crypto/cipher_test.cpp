// Tests of AES, DES, Triple DES and ChaCha20-Poly1305 and the mode engine, against the published vectors,
// with the kernels as detected and with the portable code (and the SSE2 level for ChaCha20-Poly1305).
#include "netlib/crypto/cipher.h"

#include "netlib/crypto/backend.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/crypto/vector_files.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using cryptotest::ExpectCryptoError;

using cryptotest::RandomBytes;

namespace {

// The feature levels every cipher test runs under: as detected, SSE2 only, and portable.
struct TLevel {
  const char* Name;
  TCpuFeatures Features;
};

std::vector<TLevel> Levels() {
  TCpuFeatures Sse2{};
  Sse2.SSE2 = true;
  return {{"detected", GetCpuFeatures()}, {"sse2", Sse2}, {"portable", TCpuFeatures{}}};
}

template <class F>
void AtEveryLevel(F&& Fn) {
  for (const TLevel& L : Levels()) {
    SCOPED_TRACE(L.Name);
    SetBackendFeatures(L.Features);
    Fn();
  }
  ResetBackendFeatures();
}

TBytes Crypt(TSymmetricAlgorithm& C, bool Encrypting, const TBytes& In) {
  TBytes Out(In.size());
  if (Encrypting)
    C.Encrypt(In.data(), 0, In.size(), Out.data(), 0);
  else
    C.Decrypt(In.data(), 0, In.size(), Out.data(), 0);
  return Out;
}

std::vector<std::string> FilesIn(const std::string& Folder, const std::string& Prefix) {
  std::vector<std::string> Out;
  if (DIR* D = opendir((CryptoVectorDir() + "/" + Folder).c_str())) {
    while (dirent* E = readdir(D)) {
      const std::string Name = E->d_name;
      if (Name.rfind(Prefix, 0) == 0 && Name.size() > 4 && (Name.ends_with(".rsp") || Name.ends_with(".txt")))
        Out.push_back(Folder + "/" + Name);
    }
    closedir(D);
  }
  std::sort(Out.begin(), Out.end());
  return Out;
}

}  // namespace

TEST(CryptoAes, NistEcbAndCbc) {
  REQUIRE_CRYPTO_VECTORS();
  AtEveryLevel([] {
    size_t Count = 0;
    for (const char* ModeName : {"ECB", "CBC"}) {
      for (const std::string& File : FilesIn(std::string("ciphers/AES/") + ModeName, ModeName)) {
        for (const TVectorRecord& R : ReadVectorFile(File)) {
          if (!R.Has("KEY")) continue;
          const bool Enc = R.Section.at("DIRECTION") == "ENCRYPT";
          TCipher_Rijndael C;
          C.SetMode(ModeName[1] == 'C' ? cmodeECB : cmodeCBC);
          C.SetKey(R.Bytes("KEY"));
          if (C.GetMode() == cmodeCBC) C.SetIV(R.Bytes("IV"));
          const TBytes In = R.Bytes(Enc ? "PLAINTEXT" : "CIPHERTEXT");
          ASSERT_EQ(Crypt(C, Enc, In), R.Bytes(Enc ? "CIPHERTEXT" : "PLAINTEXT"))
              << File << " " << R.Get("COUNT");
          ++Count;
        }
      }
    }
    EXPECT_GT(Count, 1000u);
  });
}

TEST(CryptoAes, Rfc3686Ctr) {
  REQUIRE_CRYPTO_VECTORS();
  AtEveryLevel([] {
    for (const std::string& File : FilesIn("ciphers/AES/CTR", "aes-")) {
      for (const TVectorRecord& R : ReadVectorFile(File)) {
        TCipher_Rijndael C;
        C.SetMode(cmodeCTR);
        C.SetKey(R.Bytes("KEY"));
        C.SetIV(R.Bytes("IV"));
        EXPECT_EQ(Crypt(C, true, R.Bytes("PLAINTEXT")), R.Bytes("CIPHERTEXT")) << File;
      }
    }
  });
}

TEST(CryptoAes, NistGcm) {
  REQUIRE_CRYPTO_VECTORS();
  AtEveryLevel([] {
    size_t Encrypted = 0, Decrypted = 0, Rejected = 0;
    for (const char* Bits : {"128", "192", "256"}) {
      for (const TVectorRecord& R :
           ReadVectorFile(std::string("ciphers/AES/GCM/gcmEncryptExtIV") + Bits + ".rsp")) {
        if (!R.Has("KEY") || R.Section.at("IVLEN") != "96") continue;
        TCipher_Rijndael C;
        C.SetMode(cmodeAEAD);
        C.SetKey(R.Bytes("KEY"));
        C.SetIV(R.Bytes("IV"));
        C.SetAAD(R.Bytes("AAD"));
        ASSERT_EQ(Crypt(C, true, R.Bytes("PT")), R.Bytes("CT"));
        const TBytes Want = R.Bytes("TAG");
        TBytes Tag = C.GetTag();
        Tag.resize(Want.size());  // shorter published tags are prefixes of ours
        ASSERT_EQ(Tag, Want) << "Count " << R.Get("COUNT");
        ++Encrypted;
      }
      for (const TVectorRecord& R :
           ReadVectorFile(std::string("ciphers/AES/GCM/gcmDecrypt") + Bits + ".rsp")) {
        if (!R.Has("KEY") || R.Section.at("IVLEN") != "96" || R.Section.at("TAGLEN") != "128") continue;
        TCipher_Rijndael C;
        C.SetMode(cmodeAEAD);
        C.SetKey(R.Bytes("KEY"));
        C.SetIV(R.Bytes("IV"));
        C.SetAAD(R.Bytes("AAD"));
        C.SetExpectedTag(R.Bytes("TAG"));
        if (R.Has("FAIL")) {
          EXPECT_THROW(Crypt(C, false, R.Bytes("CT")), EVantroCryptoAuthenticationError);
          ++Rejected;
        } else {
          ASSERT_EQ(Crypt(C, false, R.Bytes("CT")), R.Bytes("PT"));
          ++Decrypted;
        }
      }
    }
    EXPECT_GT(Encrypted, 1000u);
    EXPECT_GT(Decrypted, 100u);
    EXPECT_GT(Rejected, 10u);
  });
}

TEST(CryptoDes, NistTdesSingleAndTripleKeys) {
  REQUIRE_CRYPTO_VECTORS();
  size_t Single = 0, Triple = 0;
  std::vector<std::string> Files = FilesIn("ciphers/3DES/ECB", "TECB");
  for (const std::string& F : FilesIn("ciphers/3DES/CBC", "TCBC"))
    if (F.find("TCBCI") == std::string::npos) Files.push_back(F);  // not the interleaved variant
  for (const std::string& File : Files) {
    const bool Cbc = File.find("/CBC/") != std::string::npos;
    for (const TVectorRecord& R : ReadVectorFile(File)) {
      if (!R.Has("PLAINTEXT")) continue;
      const bool Enc = R.Section.at("DIRECTION") == "ENCRYPT";
      TBytes Key;
      if (R.Has("KEYS")) {
        // One key: single DES, and Triple DES with K1 = K2 = K3 must agree with it.
        const TBytes K = R.Bytes("KEYS");
        TCipher_1DES D;
        D.SetMode(Cbc ? cmodeCBC : cmodeECB);
        D.SetKey(K);
        if (Cbc) D.SetIV(R.Bytes("IV"));
        ASSERT_EQ(Crypt(D, Enc, R.Bytes(Enc ? "PLAINTEXT" : "CIPHERTEXT")),
                  R.Bytes(Enc ? "CIPHERTEXT" : "PLAINTEXT"))
            << File << " " << R.Get("COUNT");
        ++Single;
        Key = K;
        Key.insert(Key.end(), K.begin(), K.end());
        Key.insert(Key.end(), K.begin(), K.end());
      } else {
        Key = R.Bytes("KEY1");
        const TBytes K2 = R.Bytes("KEY2"), K3 = R.Bytes("KEY3");
        Key.insert(Key.end(), K2.begin(), K2.end());
        Key.insert(Key.end(), K3.begin(), K3.end());
      }
      TCipher_3DES T;
      T.SetMode(Cbc ? cmodeCBC : cmodeECB);
      T.SetKey(Key);
      if (Cbc) T.SetIV(R.Bytes("IV"));
      ASSERT_EQ(Crypt(T, Enc, R.Bytes(Enc ? "PLAINTEXT" : "CIPHERTEXT")),
                R.Bytes(Enc ? "CIPHERTEXT" : "PLAINTEXT"))
          << File << " " << R.Get("COUNT");
      ++Triple;
    }
  }
  EXPECT_GT(Single, 500u);
  EXPECT_GT(Triple, 600u);
}

TEST(CryptoDes, KeyRules) {
  std::mt19937 Rng(5);
  const TBytes K1 = RandomBytes(Rng, 8), K2 = RandomBytes(Rng, 8);
  const TBytes Block = RandomBytes(Rng, 16);
  TBytes K16 = K1, K24 = K1;
  K16.insert(K16.end(), K2.begin(), K2.end());
  K24.insert(K24.end(), K2.begin(), K2.end());
  K24.insert(K24.end(), K1.begin(), K1.end());
  TCipher_3DES A, B;
  A.SetMode(cmodeECB);
  B.SetMode(cmodeECB);
  A.SetKey(K16);
  B.SetKey(K24);
  EXPECT_EQ(Crypt(A, true, Block), Crypt(B, true, Block));  // a 16-byte key means K3 = K1
  // Parity bits (the lowest bit of each key byte) do not matter.
  TBytes Flipped = K1;
  for (auto& X : Flipped) X ^= 1;
  TCipher_1DES D1, D2;
  D1.SetMode(cmodeECB);
  D2.SetMode(cmodeECB);
  D1.SetKey(K1);
  D2.SetKey(Flipped);
  EXPECT_EQ(Crypt(D1, true, Block), Crypt(D2, true, Block));
  ExpectCryptoError(
      [] {
        TCipher_1DES D;
        D.SetKey(TBytes(16));
      },
      "Invalid key size for TCipher_1DES: expected 64 bits");
  ExpectCryptoError(
      [] {
        TCipher_3DES D;
        D.SetKey(TBytes(8));
      },
      "Invalid key size for TCipher_3DES: expected 128, 192 bits");
  ExpectCryptoError(
      [] {
        TCipher_1DES D;
        D.SetMode(cmodeAEAD);
      },
      "GCM requires a 128-bit block cipher");
}

TEST(CryptoChaCha20Poly1305, PublishedAeadVectors) {
  REQUIRE_CRYPTO_VECTORS();
  AtEveryLevel([] {
    size_t Count = 0;
    for (const std::string& File : FilesIn("ciphers/ChaCha20Poly1305", "")) {
      for (const TVectorRecord& R : ReadVectorFile(File)) {
        if (!R.Has("KEY")) continue;
        auto Field = [&](const char* A, const char* B) { return R.Has(A) ? R.Bytes(A) : R.Bytes(B); };
        const TBytes Pt = Field("IN", "PLAINTEXT"), Ct = Field("CT", "CIPHERTEXT");
        TCipher_Chacha20Poly1305 C;
        C.SetMode(cmodeAEAD);
        C.SetKey(R.Bytes("KEY"));
        C.SetIV(Field("NONCE", "IV"));
        C.SetAAD(Field("AD", "AAD"));
        C.SetExpectedTag(R.Bytes("TAG"));
        if (R.Has("RESULT")) {
          EXPECT_THROW(Crypt(C, false, Ct), EVantroCryptoAuthenticationError)
              << File << " " << R.Get("COUNT");
          continue;
        }
        ASSERT_EQ(Crypt(C, false, Ct), Pt) << File << " " << R.Get("COUNT");
        C.SetIV(Field("NONCE", "IV"));
        ASSERT_EQ(Crypt(C, true, Pt), Ct);
        ASSERT_EQ(C.GetTag(), R.Bytes("TAG")) << File << " " << R.Get("COUNT");
        ++Count;
      }
    }
    EXPECT_GT(Count, 60u);
  });
}

TEST(CryptoChaCha20Poly1305, LengthsAroundTheKernelUnits) {
  // Encrypt at every level; all levels must agree, and decryption at another level must restore the text.
  std::mt19937 Rng(9);
  const TBytes Key = RandomBytes(Rng, 32), Nonce = RandomBytes(Rng, 12), Aad = RandomBytes(Rng, 13);
  for (size_t Len : {0u, 1u, 15u, 16u, 31u, 32u, 63u, 64u, 65u, 127u, 255u, 256u, 257u, 511u, 512u, 513u,
                     1000u, 4096u, 4100u}) {
    const TBytes Pt = RandomBytes(Rng, Len);
    TBytes First, FirstTag;
    for (const TLevel& L : Levels()) {
      SetBackendFeatures(L.Features);
      TCipher_Chacha20Poly1305 C;
      C.SetMode(cmodeAEAD);
      C.SetKey(Key);
      C.SetIV(Nonce);
      C.SetAAD(Aad);
      const TBytes Ct = Crypt(C, true, Pt);
      // Every way through leaves the counter on the last block used.
      EXPECT_EQ(GetUInt32LE(C.IVBlock().data() + 48), (Len + 63) / 64) << L.Name << " " << Len;
      if (First.empty() && FirstTag.empty()) {
        First = Ct;
        FirstTag = C.GetTag();
      } else {
        EXPECT_EQ(Ct, First) << L.Name << " " << Len;
        EXPECT_EQ(C.GetTag(), FirstTag) << L.Name << " " << Len;
      }
      SetBackendFeatures(TCpuFeatures{});
      TCipher_Chacha20Poly1305 D;
      D.SetMode(cmodeAEAD);
      D.SetKey(Key);
      D.SetIV(Nonce);
      D.SetAAD(Aad);
      D.SetExpectedTag(FirstTag);
      EXPECT_EQ(Crypt(D, false, Ct), Pt);
    }
    ResetBackendFeatures();
  }
}

TEST(CryptoChaCha20Poly1305, Rules) {
  TCipher_Chacha20Poly1305 C;
  C.SetMode(cmodeAEAD);
  ExpectCryptoError([&] { C.SetKey(TBytes(16)); },
                    "Invalid key size for TCipher_Chacha20Poly1305: expected 256 bits");
  C.SetKey(TBytes(32, 1));
  ExpectCryptoError([&] { C.SetIV(TBytes(8)); }, "The initialization vector is invalid");
  C.SetIV(TBytes(12, 2));
  TBytes Data(10, 3);
  // No expected tag: always an authentication failure.
  EXPECT_THROW(C.Decrypt(Data.data(), Data.size()), EVantroCryptoAuthenticationError);
  // The real tag of this text opens it; its first 15, 12 or 0 bytes never do.
  TCipher_Chacha20Poly1305 E;
  E.SetMode(cmodeAEAD);
  E.SetKey(TBytes(32, 1));
  E.SetIV(TBytes(12, 2));
  const TBytes Ct = Crypt(E, true, Data);
  const TBytes Tag = E.GetTag();
  auto open = [&](size_t TagBytes) {
    TCipher_Chacha20Poly1305 D;
    D.SetMode(cmodeAEAD);
    D.SetKey(TBytes(32, 1));
    D.SetIV(TBytes(12, 2));
    D.SetExpectedTag(TBytes(Tag.begin(), Tag.begin() + static_cast<std::ptrdiff_t>(TagBytes)));
    return Crypt(D, false, Ct);
  };
  EXPECT_EQ(open(16), Data);
  for (size_t n : {15u, 12u, 0u}) {
    SCOPED_TRACE(n);
    EXPECT_THROW(open(n), EVantroCryptoAuthenticationError);
  }
}

TEST(CryptoChaCha20Poly1305, OutputOverlappingTheInput) {
  // An output that starts a little before or after its input gives the same message and tag as one apart
  // from it, at every level, both ways.
  std::mt19937 Rng(13);
  const TBytes Key = RandomBytes(Rng, 32), Nonce = RandomBytes(Rng, 12), Aad = RandomBytes(Rng, 13);
  auto make = [&](const TBytes* Tag) {
    auto C = std::make_unique<TCipher_Chacha20Poly1305>();
    C->SetMode(cmodeAEAD);
    C->SetKey(Key);
    C->SetIV(Nonce);
    C->SetAAD(Aad);
    if (Tag != nullptr) C->SetExpectedTag(*Tag);
    return C;
  };
  for (size_t Len : {100u, 1024u, 1500u}) {
    const TBytes Pt = RandomBytes(Rng, Len);
    const auto Sealer = make(nullptr);
    const TBytes Ct = Crypt(*Sealer, true, Pt), Tag = Sealer->GetTag();
    for (const TLevel& L : Levels()) {
      SetBackendFeatures(L.Features);
      for (const bool Encrypting : {true, false}) {
        for (const size_t OutAt : {0u, 1u, 63u, 65u}) {
          SCOPED_TRACE(testing::Message() << L.Name << " " << Len << " bytes, encrypting " << Encrypting
                                          << ", output at " << OutAt << ", input at 64");
          TBytes Buf(Len + 128, 0);
          const TBytes& In = Encrypting ? Pt : Ct;
          std::copy(In.begin(), In.end(), Buf.begin() + 64);
          auto C = make(Encrypting ? nullptr : &Tag);
          if (Encrypting)
            C->Encrypt(Buf.data(), 64, Len, Buf.data(), OutAt);
          else
            C->Decrypt(Buf.data(), 64, Len, Buf.data(), OutAt);
          EXPECT_EQ(
              TBytes(Buf.begin() + static_cast<long>(OutAt), Buf.begin() + static_cast<long>(OutAt + Len)),
              Encrypting ? Ct : Pt);
          if (Encrypting) {
            EXPECT_EQ(C->GetTag(), Tag);
          }
        }
      }
    }
    ResetBackendFeatures();
  }
}

TEST(CryptoAes, ModeEngineRules) {
  ExpectCryptoError(
      [] {
        TCipher_Rijndael C;
        C.SetKey(TBytes(20));
      },
      "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits");
  {
    TCipher_Rijndael C;
    try {
      C.SetKey(TBytes(20));
    } catch (const EVantroCryptoError& E) {
      EXPECT_EQ(E.Code, seInvalidInputArgs);
    }
    EXPECT_FALSE(C.KeySet());
    TBytes B(16);
    ExpectCryptoError([&] { C.Encrypt(B.data(), 16); },
                      "TCipher_Rijndael is not initialized; set its key first");
    ExpectCryptoError([&] { C.GetTag(); }, "This operation requires GCM mode");
  }
  std::mt19937 Rng(1);
  const TBytes Key = RandomBytes(Rng, 16), Iv = RandomBytes(Rng, 16), AB = RandomBytes(Rng, 32);
  // CBC chains across calls.
  TCipher_Rijndael C1, C2;
  C1.SetKey(Key);
  C2.SetKey(Key);
  C1.SetIV(Iv);
  C2.SetIV(Iv);
  const TBytes Whole = Crypt(C1, true, AB);
  TBytes A(AB.begin(), AB.begin() + 16), B(AB.begin() + 16, AB.end());
  TBytes Parts = Crypt(C2, true, A);
  const TBytes Second = Crypt(C2, true, B);
  Parts.insert(Parts.end(), Second.begin(), Second.end());
  EXPECT_EQ(Parts, Whole);
  // CTR carries across bytes and wraps; 17 bytes use two counter values.
  TCipher_Rijndael Ctr;
  Ctr.SetMode(cmodeCTR);
  Ctr.SetKey(Key);
  TBytes Counter(16, 0);
  Counter[14] = 0x01;
  Counter[15] = 0xFF;
  Ctr.SetIV(Counter);
  Ctr.IncrementCounter();
  EXPECT_EQ(Ctr.IVBlock()[14], 0x02);
  EXPECT_EQ(Ctr.IVBlock()[15], 0x00);
  Ctr.SetIV(TBytes(16, 0xFF));
  Ctr.IncrementCounter();
  EXPECT_EQ(Ctr.IVBlock(), TBytes(16, 0));
  Ctr.SetIV(TBytes(16, 0));
  TBytes Data(17, 0);
  Ctr.Encrypt(Data.data(), Data.size());
  TBytes Two(16, 0);
  Two[15] = 2;
  EXPECT_EQ(Ctr.IVBlock(), Two);
  // GCM: nonce rules, inc32 and the mode switch after the key.
  TCipher_Rijndael G;
  G.SetKey(Key);
  G.SetMode(cmodeAEAD);
  ExpectCryptoError([&] { G.SetIV(TBytes(16)); }, "The initialization vector is invalid");
  TBytes Nonce(12, 0);
  Nonce[11] = 0x77;
  G.SetIV(Nonce);
  TBytes J0 = Nonce;
  J0.insert(J0.end(), {0, 0, 0, 1});
  EXPECT_EQ(G.IVBlock(), J0);
  G.SetIV(Nonce);
  for (int I = 0; I < 3; ++I) G.IncrementCounter();
  EXPECT_EQ(G.IVBlock()[15], 4);
  // inc32 wraps in the last four bytes only.
  TCipher_Rijndael W;
  W.SetKey(Key);
  W.SetIV(TBytes(16, 0xFF));  // CBC mode: any 16 bytes
  W.SetMode(cmodeAEAD);
  W.IncrementCounter();
  TBytes Wrapped(16, 0xFF);
  Wrapped[12] = Wrapped[13] = Wrapped[14] = Wrapped[15] = 0;
  EXPECT_EQ(W.IVBlock(), Wrapped);
  // ComputeTag over a ciphertext equals the tag the encryption left.
  const TBytes Aad = RandomBytes(Rng, 20), Pt = RandomBytes(Rng, 60);
  G.SetIV(Nonce);
  G.SetAAD(Aad);
  const TBytes Ct = Crypt(G, true, Pt);
  const TBytes Tag = G.GetTag();
  G.SetIV(Nonce);
  G.SetAAD(Aad);
  EXPECT_EQ(G.ComputeTag(Ct.data(), 0, Ct.size()), Tag);
  // Setting the key wipes the IV and the AAD.
  G.SetKey(Key);
  EXPECT_EQ(G.IVBlock(), TBytes(16, 0));
}

TEST(CryptoKernels, AesAndGhashMatchPortable) {
  const TAesBlockKernel Enc = AesEncryptKernel();
  const TGhashKernel Gh = GhashKernel();
  if (Enc == nullptr && Gh == nullptr)
    GTEST_SKIP() << "this processor has no AES or carry-less multiply kernels";
  std::mt19937 Rng(21);
  for (int Round = 0; Round < 300; ++Round) {
    const size_t KeyLen = 16 + 8 * (Round % 3);
    SetBackendFeatures(GetCpuFeatures());
    TCipher_Rijndael Fast;
    Fast.SetMode(cmodeECB);
    SetBackendFeatures(TCpuFeatures{});
    TCipher_Rijndael Slow;
    Slow.SetMode(cmodeECB);
    const TBytes Key = RandomBytes(Rng, KeyLen);
    SetBackendFeatures(GetCpuFeatures());
    Fast.SetKey(Key);
    SetBackendFeatures(TCpuFeatures{});
    Slow.SetKey(Key);
    const TBytes Block = RandomBytes(Rng, 16 * (1 + Rng() % 4));
    const TBytes A = Crypt(Fast, true, Block), B = Crypt(Slow, true, Block);
    ASSERT_EQ(A, B);
    ASSERT_EQ(Crypt(Fast, false, A), Block);
    ASSERT_EQ(Crypt(Slow, false, A), Block);
    if (Gh != nullptr) {
      TBytes X = RandomBytes(Rng, 16), Y = X;
      const TBytes H = RandomBytes(Rng, 16);
      ASSERT_TRUE(Gh(X.data(), H.data()));
      PortableGhashMultiply(Y.data(), H.data());
      ASSERT_EQ(X, Y);
    }
  }
  ResetBackendFeatures();
}

namespace {

// A random Poly1305 r, clamped, as 16 bytes.
void RandomPolyKey(std::mt19937& Rng, uint8_t* RKey) {
  for (int I = 0; I < 16; ++I) RKey[I] = static_cast<uint8_t>(Rng());
  for (int I : {3, 7, 11, 15}) RKey[I] &= 15;
  for (int I : {4, 8, 12}) RKey[I] &= 252;
}

uint64_t Get64LE(const uint8_t* P) {
  return GetUInt32LE(P) | (static_cast<uint64_t>(GetUInt32LE(P + 4)) << 32);
}

// A Poly1305 accumulator (five 26-bit limbs, perhaps a little above) reduced fully modulo 2^130 - 5, so that
// accumulators differing by multiples of p compare equal.
std::vector<uint64_t> ReducedPoly(const uint32_t* H) {
  std::vector<uint64_t> L(H, H + 5);
  for (int Pass = 0; Pass < 3; ++Pass) {
    for (int I = 0; I < 4; ++I) {
      L[I + 1] += L[I] >> 26;
      L[I] &= 0x3FFFFFF;
    }
    L[0] += (L[4] >> 26) * 5;
    L[4] &= 0x3FFFFFF;
  }
  if (L[4] == 0x3FFFFFF && L[3] == 0x3FFFFFF && L[2] == 0x3FFFFFF && L[1] == 0x3FFFFFF && L[0] >= 0x3FFFFFB) {
    L[0] -= 0x3FFFFFB;
    L[1] = L[2] = L[3] = L[4] = 0;
  }
  return L;
}

// The portable keystream of Blocks blocks XORed into Data, the counter of S advanced past them.
void PortableKeystream(uint8_t* Data, size_t Blocks, uint32_t* S) {
  for (size_t B = 0; B < Blocks; ++B, ++S[12]) {
    uint8_t Ks[64];
    PortableChaCha20Block(Ks, S);
    XorIntoBuffer(Data + 64 * B, 0, Ks, 64);
  }
}

// Selects the SSE2 (1) or AVX2 (2) kernels; false when level 2 is asked of a processor without AVX2.
bool UseSimdLevel(uint8_t Level) {
  TCpuFeatures F{};
  F.SSE2 = true;
  F.AVX2 = Level == 2 && GetCpuFeatures().AVX2;
  if (Level == 2 && !F.AVX2) return false;
  SetBackendFeatures(F);
  return true;
}

// What the one-pass kernel must give, from the portable code: the key block at the counter, the keystream
// from the next one XORed into In (giving Want), Poly1305 over the padded AAD, the padded ciphertext and the
// two lengths (giving WantTag).
void OnePassReference(const uint32_t* State, const TBytes& In, const TBytes& Aad, bool Encrypting,
                      TBytes& Want, uint8_t* WantTag) {
  uint8_t OneTime[64];
  PortableChaCha20Block(OneTime, State);
  Want = In;
  uint32_t S[16];
  memcpy(S, State, 64);
  ++S[12];
  for (size_t Pos = 0; Pos < Want.size(); Pos += 64, ++S[12]) {
    uint8_t Ks[64];
    PortableChaCha20Block(Ks, S);
    XorIntoBuffer(Want.data() + Pos, 0, Ks, std::min<size_t>(64, Want.size() - Pos));
  }
  uint32_t H[5] = {};
  const TBytes& Ct = Encrypting ? Want : In;
  PortablePoly1305(H, OneTime, Aad.data(), Aad.size());
  PortablePoly1305(H, OneTime, Ct.data(), Ct.size());
  uint8_t Lengths16[16];
  PutUInt64LE(Aad.size(), Lengths16, 0);
  PutUInt64LE(Ct.size(), Lengths16, 8);
  PortablePoly1305(H, OneTime, Lengths16, 16);
  const std::vector<uint64_t> L = ReducedPoly(H);
  unsigned __int128 Acc =
      L[0] | (static_cast<unsigned __int128>(L[1]) << 26) | (static_cast<unsigned __int128>(L[2]) << 52) |
      (static_cast<unsigned __int128>(L[3]) << 78) | (static_cast<unsigned __int128>(L[4]) << 104);
  Acc += static_cast<unsigned __int128>(Get64LE(OneTime + 16)) |
         (static_cast<unsigned __int128>(Get64LE(OneTime + 24)) << 64);
  PutUInt64LE(static_cast<uint64_t>(Acc), WantTag, 0);
  PutUInt64LE(static_cast<uint64_t>(Acc >> 64), WantTag, 8);
}
}  // namespace

TEST(CryptoKernels, ChaCha20AndPoly1305MatchPortable) {
  REQUIRE_CRYPTO_VECTORS();
  // The raw ChaCha20 vectors (with their initial block counters) through every multi-block kernel.
  for (const TVectorRecord& R : ReadVectorFile("ciphers/ChaCha20/rfc7539.txt")) {
    if (!R.Has("KEY")) continue;
    const TBytes Key = R.Bytes("KEY"), Nonce = R.Bytes("NONCE"), Pt = R.Bytes("PLAINTEXT");
    uint32_t State[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int I = 0; I < 8; ++I) State[4 + I] = GetUInt32LE(Key.data() + 4 * I);
    State[12] = static_cast<uint32_t>(R.Int("INITIAL_BLOCK_COUNTER"));
    for (int I = 0; I < 3; ++I) State[13 + I] = GetUInt32LE(Nonce.data() + 4 * I);
    // Portable, block by block.
    TBytes Out = Pt;
    uint32_t S[16];
    memcpy(S, State, 64);
    for (size_t Pos = 0; Pos < Out.size(); Pos += 64, ++S[12]) {
      uint8_t Ks[64];
      PortableChaCha20Block(Ks, S);
      XorIntoBuffer(Out.data() + Pos, 0, Ks, std::min<size_t>(64, Out.size() - Pos));
    }
    EXPECT_EQ(Out, R.Bytes("CIPHERTEXT"));
  }
  std::mt19937 Rng(33);
  for (uint8_t Level : {1, 2}) {
    if (!UseSimdLevel(Level)) continue;
    uint32_t Unit = 0;
    const TChaCha20MultiBlockKernel Multi = ChaCha20MultiBlockKernel(Level, Unit);
    const TChaCha20BlockKernel Single = ChaCha20BlockKernel(Level);
    const TPoly1305Kernel Poly = Poly1305Kernel(Level);
    if (Multi == nullptr || Single == nullptr || Poly == nullptr)
      continue;  // no x86 kernels on this processor
    for (int Round = 0; Round < 100; ++Round) {
      uint32_t State[16];
      for (auto& W : State) W = static_cast<uint32_t>(Rng());
      if (Round % 10 == 0) State[12] = 0xFFFFFFFF - static_cast<uint32_t>(Rng() % 8);  // counter wraps
      const size_t Blocks = Unit * (1 + Rng() % 4);
      const size_t Align = Rng() % 32;
      TBytes Buf = RandomBytes(Rng, Align + 64 * Blocks);
      TBytes Want(Buf.begin() + static_cast<long>(Align), Buf.end());
      uint32_t S[16];
      memcpy(S, State, 64);
      PortableKeystream(Want.data(), Blocks, S);
      uint32_t K[16];
      memcpy(K, State, 64);
      ASSERT_TRUE(Multi(Buf.data() + Align, K, Blocks));
      ASSERT_EQ(TBytes(Buf.begin() + static_cast<long>(Align), Buf.end()), Want) << "level " << int(Level);
      ASSERT_EQ(K[12], S[12]);
      uint8_t A[64], B[64];
      ASSERT_TRUE(Single(A, State));
      PortableChaCha20Block(B, State);
      ASSERT_EQ(0, memcmp(A, B, 64));
      // Poly1305: random limbs (as a clamped key gives them), random accumulator, random data length.
      uint8_t RKey[16];
      RandomPolyKey(Rng, RKey);
      uint32_t Table[80];
      Poly1305PowerTable(Table, RKey, Level);
      uint32_t H1[5], H2[5];
      for (int I = 0; I < 5; ++I) H1[I] = H2[I] = static_cast<uint32_t>(Rng()) & 0x3FFFFFF;
      const size_t Len = Rng() % 700;
      const size_t MsgAlign = Rng() % 16;
      const TBytes Msg = RandomBytes(Rng, MsgAlign + Len);
      const size_t Used = Poly(H1, Table, Msg.data() + MsgAlign, Len);
      ASSERT_EQ(Used, Len - Len % (Level == 1 ? 32 : 64));
      PortablePoly1305(H2, RKey, Msg.data() + MsgAlign, Used);
      ASSERT_EQ(ReducedPoly(H1), ReducedPoly(H2)) << "level " << int(Level) << " len " << Len;
    }
  }
  ResetBackendFeatures();
}

TEST(CryptoKernels, OnePassChaCha20Poly1305MatchesPortable) {
  // The one-pass kernel against the portable block function and Poly1305: messages of 0..4 KiB (whole and
  // partial groups of eight blocks), counters about to wrap, AAD of any length, both directions.
  const TChaCha20Poly1305Kernel Fused = ChaCha20Poly1305Kernel(SimdLevel());
  if (Fused == nullptr) GTEST_SKIP() << "no one-pass kernel on this processor";
  std::mt19937 Rng(57);
  for (int Round = 0; Round < 120; ++Round) {
    SCOPED_TRACE(Round);
    const bool Encrypting = Round % 2 == 0;
    uint32_t State[16];
    for (auto& W : State) W = static_cast<uint32_t>(Rng());
    if (Round % 4 < 2) State[12] = 0xFFFFFFFF - static_cast<uint32_t>(Rng() % 40);
    // Every length class: empty, under one block, around the group size, whole groups, anything.
    const size_t Lengths[] = {0, 1 + Rng() % 63, 511 + Rng() % 3, 512 * (1 + Rng() % 8), Rng() % 4097};
    const size_t Len = Lengths[Round % 5];
    const size_t Align = Rng() % 32;
    TBytes Buf = RandomBytes(Rng, Align + Len);
    const TBytes In(Buf.begin() + static_cast<long>(Align), Buf.end()), Aad = RandomBytes(Rng, Rng() % 70);
    TBytes Want;
    uint8_t WantTag[16];
    OnePassReference(State, In, Aad, Encrypting, Want, WantTag);
    uint8_t Tag[16];
    // Into another buffer at another alignment, then in place.
    TBytes Out(Rng() % 32 + Len);
    uint8_t* Dest = Out.data() + (Out.size() - Len);
    ASSERT_TRUE(Fused(Dest, Buf.data() + Align, Len, State, Aad.data(), Aad.size(), Tag, Encrypting));
    ASSERT_EQ(TBytes(Dest, Dest + Len), Want) << Len << " bytes";
    ASSERT_EQ(0, memcmp(Tag, WantTag, 16)) << Len << " bytes, encrypting " << Encrypting;
    ASSERT_TRUE(
        Fused(Buf.data() + Align, Buf.data() + Align, Len, State, Aad.data(), Aad.size(), Tag, Encrypting));
    ASSERT_EQ(TBytes(Buf.begin() + static_cast<long>(Align), Buf.end()), Want) << Len << " bytes";
    ASSERT_EQ(0, memcmp(Tag, WantTag, 16)) << Len << " bytes, encrypting " << Encrypting;
  }
  // Through the cipher: random message and AAD lengths, sealed and opened with the kernels as detected,
  // against the portable code.
  const TBytes Key = RandomBytes(Rng, 32);
  for (int Round = 0; Round < 40; ++Round) {
    const size_t Len = Rng() % 4097;
    SCOPED_TRACE(Len);
    const TBytes Pt = RandomBytes(Rng, Len), Nonce = RandomBytes(Rng, 12), Aad = RandomBytes(Rng, Rng() % 40);
    TBytes Ct[2], Tag[2];
    for (int Portable = 0; Portable < 2; ++Portable) {
      if (Portable != 0)
        SetBackendFeatures(TCpuFeatures{});
      else
        ResetBackendFeatures();
      TCipher_Chacha20Poly1305 C;
      C.SetMode(cmodeAEAD);
      C.SetKey(Key);
      C.SetIV(Nonce);
      C.SetAAD(Aad);
      Ct[Portable] = Crypt(C, true, Pt);
      Tag[Portable] = C.GetTag();
      TCipher_Chacha20Poly1305 D;
      D.SetMode(cmodeAEAD);
      D.SetKey(Key);
      D.SetIV(Nonce);
      D.SetAAD(Aad);
      D.SetExpectedTag(Tag[Portable]);
      EXPECT_EQ(Crypt(D, false, Ct[Portable]), Pt);
    }
    EXPECT_EQ(Ct[0], Ct[1]);
    EXPECT_EQ(Tag[0], Tag[1]);
  }
  ResetBackendFeatures();
}

TEST(CryptoKernels, Poly1305CarriesMatchAcrossKernels) {
  // The largest clamped r, all-ones blocks and a full accumulator carry through every word of the scalar
  // step; the vector kernels (26-bit limbs, another order of additions) must agree with it.
  const uint8_t MaxKey[16] = {0xFF, 0xFF, 0xFF, 0x0F, 0xFC, 0xFF, 0xFF, 0x0F,
                              0xFC, 0xFF, 0xFF, 0x0F, 0xFC, 0xFF, 0xFF, 0x0F};
  std::mt19937 Rng(71);
  for (uint8_t Level : {1, 2}) {
    if (!UseSimdLevel(Level)) continue;
    const TPoly1305Kernel Poly = Poly1305Kernel(Level);
    if (Poly == nullptr) continue;  // no x86 kernels on this processor
    for (bool Max : {true, false}) {
      uint8_t RKey[16];
      if (Max)
        memcpy(RKey, MaxKey, 16);
      else
        RandomPolyKey(Rng, RKey);
      uint32_t Table[80];
      Poly1305PowerTable(Table, RKey, Level);
      for (size_t Len : {size_t{64}, size_t{128}, size_t{512}, size_t{1024}}) {
        for (uint32_t Start : {0u, 0x3FFFFFFu}) {
          SCOPED_TRACE(testing::Message()
                       << "level " << int(Level) << " max r " << Max << " len " << Len << " start " << Start);
          const TBytes Msg(Len, 0xFF);
          uint32_t H1[5], H2[5];
          for (int I = 0; I < 5; ++I) H1[I] = H2[I] = Start;
          ASSERT_EQ(Poly(H1, Table, Msg.data(), Len), Len);
          PortablePoly1305(H2, RKey, Msg.data(), Len);
          EXPECT_EQ(ReducedPoly(H1), ReducedPoly(H2));
        }
      }
    }
  }
  ResetBackendFeatures();
}

TEST(CryptoKernels, OnePassChaCha20Poly1305EveryLengthUpToFourGroups) {
  // Every message length from 0 to 2048 bytes (every partial block and group edge of up to four groups of
  // eight blocks), both directions, against the portable block function and Poly1305.
  const TChaCha20Poly1305Kernel Fused = ChaCha20Poly1305Kernel(SimdLevel());
  if (Fused == nullptr) GTEST_SKIP() << "no one-pass kernel on this processor";
  std::mt19937 Rng(58);
  uint32_t State[16];
  for (auto& W : State) W = static_cast<uint32_t>(Rng());
  State[12] = 0;
  const TBytes Message = RandomBytes(Rng, 2048), Aad = RandomBytes(Rng, 13);
  for (size_t Len = 0; Len <= 2048; ++Len) {
    for (const bool Encrypting : {true, false}) {
      const TBytes In(Message.begin(), Message.begin() + static_cast<long>(Len));
      TBytes Want;
      uint8_t WantTag[16];
      OnePassReference(State, In, Aad, Encrypting, Want, WantTag);
      // In place, and from the input into another buffer, which must leave the input as it was.
      for (const bool InPlace : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << Len << " bytes, encrypting " << Encrypting << ", in place " << InPlace);
        TBytes Buf = In, Out(Len, 0xA5);
        uint8_t* Dest = InPlace ? Buf.data() : Out.data();
        uint8_t Tag[16];
        ASSERT_TRUE(Fused(Dest, Buf.data(), Len, State, Aad.data(), Aad.size(), Tag, Encrypting));
        ASSERT_EQ(InPlace ? Buf : Out, Want);
        if (!InPlace) {
          ASSERT_EQ(Buf, In);
        }
        ASSERT_EQ(0, memcmp(Tag, WantTag, 16));
      }
    }
  }
}

TEST(CryptoKernels, OnePassChaCha20Poly1305CarriesMatchPortable) {
  // Opening all-ones ciphertexts (and AAD) carries through every word of the kernel's Poly1305 steps, at the
  // lengths where its pieces meet: partial blocks, one group, whole groups and one block past them.
  const TChaCha20Poly1305Kernel Fused = ChaCha20Poly1305Kernel(SimdLevel());
  if (Fused == nullptr) GTEST_SKIP() << "no one-pass kernel on this processor";
  std::mt19937 Rng(91);
  for (size_t Len : {0, 15, 16, 17, 511, 512, 513, 1023, 1024, 1040, 2048}) {
    for (size_t AadLen : {0, 13, 16, 64}) {
      SCOPED_TRACE(testing::Message() << Len << " bytes, AAD " << AadLen);
      uint32_t State[16];
      for (auto& W : State) W = static_cast<uint32_t>(Rng());
      const TBytes In(Len, 0xFF), Aad(AadLen, 0xFF);
      TBytes Want;
      uint8_t WantTag[16], Tag[16];
      OnePassReference(State, In, Aad, /*Encrypting=*/false, Want, WantTag);
      TBytes Buf = In;
      ASSERT_TRUE(
          Fused(Buf.data(), Buf.data(), Len, State, Aad.data(), Aad.size(), Tag, /*Encrypting=*/false));
      EXPECT_EQ(Buf, Want);
      EXPECT_EQ(0, memcmp(Tag, WantTag, 16));
    }
  }
}

TEST(CryptoKernels, AesCounterModesAgreeAcrossLevels) {
  // Long messages take the eight-block counter kernel and the four-block GHASH kernel; the portable code must
  // give the same bytes and tags, also when the counter wraps (inc32 in GCM, 128-bit carry in CTR).
  std::mt19937 Rng(77);
  auto Encrypt = [](bool Kernels, uint8_t Mode, const TBytes& Key, const TBytes& Iv, const TBytes& Aad,
                    const TBytes& Pt, TBytes& Tag, bool IvBeforeMode) {
    SetBackendFeatures(Kernels ? GetCpuFeatures() : TCpuFeatures{});
    TCipher_Rijndael C;
    C.SetKey(Key);
    if (IvBeforeMode) {
      C.SetIV(Iv);  // a full 16-byte counter block, then the mode switch keeps it as J0
      C.SetMode(Mode);
    } else {
      C.SetMode(Mode);
      C.SetIV(Iv);
    }
    C.SetAAD(Aad);
    TBytes Out = Crypt(C, true, Pt);
    if (Mode == cmodeAEAD) Tag = C.GetTag();
    ResetBackendFeatures();
    return Out;
  };
  for (int Round = 0; Round < 60; ++Round) {
    const size_t Len = Round < 50 ? Rng() % 700 : 4096 + Rng() % 100;
    const TBytes Key = RandomBytes(Rng, 16 + 8 * (Round % 3)), Pt = RandomBytes(Rng, Len),
                 Aad = RandomBytes(Rng, Rng() % 150);
    TBytes T1, T2;
    // GCM with a 12-byte nonce.
    const TBytes Nonce = RandomBytes(Rng, 12);
    ASSERT_EQ(Encrypt(true, cmodeAEAD, Key, Nonce, Aad, Pt, T1, false),
              Encrypt(false, cmodeAEAD, Key, Nonce, Aad, Pt, T2, false));
    ASSERT_EQ(T1, T2) << Len;
    // GCM from a counter block whose last word is about to wrap.
    TBytes Wrap = RandomBytes(Rng, 16);
    Wrap[12] = Wrap[13] = Wrap[14] = 0xFF;
    Wrap[15] = static_cast<uint8_t>(0xF0 + Rng() % 16);
    ASSERT_EQ(Encrypt(true, cmodeAEAD, Key, Wrap, Aad, Pt, T1, true),
              Encrypt(false, cmodeAEAD, Key, Wrap, Aad, Pt, T2, true));
    ASSERT_EQ(T1, T2);
    // CTR with a carry through the middle of the block.
    TBytes Ctr = RandomBytes(Rng, 16);
    for (int I = 8; I < 16; ++I) Ctr[I] = 0xFF;
    Ctr[15] = static_cast<uint8_t>(0xF0 + Rng() % 16);
    ASSERT_EQ(Encrypt(true, cmodeCTR, Key, Ctr, {}, Pt, T1, false),
              Encrypt(false, cmodeCTR, Key, Ctr, {}, Pt, T2, false))
        << Len;
  }
}

TEST(CryptoKernels, MultiBlockAesKernelsOnUnalignedData) {
  const TAesCtrKernel Ctr = AesCtrKernel();
  const TGhashBlocksKernel Gh = GhashBlocksKernel();
  if (Ctr == nullptr || Gh == nullptr) GTEST_SKIP() << "this processor has no AES-NI or carry-less multiply";
  std::mt19937 Rng(101);
  for (int Round = 0; Round < 100; ++Round) {
    const size_t Blocks = 8 * (1 + Rng() % 5) + (Round % 2 == 0 ? 0 : Rng() % 8);
    const size_t Align = Rng() % 16;
    const int Rounds = 10 + 2 * static_cast<int>(Rng() % 3);
    TBytes Keys = RandomBytes(Rng, 240);
    TBytes Buf = RandomBytes(Rng, Align + 16 * Blocks);
    TBytes Want(Buf.begin() + static_cast<long>(Align), Buf.end());
    TBytes Counter = RandomBytes(Rng, 16), Expect = Counter;
    const bool Inc32 = Round % 3 != 0;
    for (size_t B = 0; B < Blocks; ++B) {
      uint8_t Ks[16];
      memcpy(Ks, Expect.data(), 16);
      PortableAesEncrypt(Ks, Keys.data(), Rounds);
      XorIntoBuffer(Want.data() + 16 * B, 0, Ks, 16);
      if (Inc32) {
        PutUInt32BE(GetUInt32BE(Expect.data() + 12) + 1, Expect.data(), 12);
      } else {
        for (size_t I = 16; I-- > 0;)
          if (++Expect[I] != 0) break;
      }
    }
    ASSERT_TRUE(Ctr(Buf.data() + Align, Blocks, Counter.data(), Keys.data(), Rounds, Inc32));
    ASSERT_EQ(TBytes(Buf.begin() + static_cast<long>(Align), Buf.end()), Want);
    ASSERT_EQ(Counter, Expect);
    // GHASH over whole groups of eight blocks against the block-by-block portable multiplication.
    const size_t GhBlocks = 8 * (1 + Rng() % 3);
    const TBytes H = RandomBytes(Rng, 16);
    TBytes Powers(128);
    memcpy(Powers.data(), H.data(), 16);
    for (int K = 1; K < 8; ++K) {
      memcpy(Powers.data() + 16 * K, Powers.data() + 16 * (K - 1), 16);
      PortableGhashMultiply(Powers.data() + 16 * K, H.data());
    }
    TBytes Data = RandomBytes(Rng, Align + 16 * GhBlocks);
    TBytes X = RandomBytes(Rng, 16), Y = X;
    ASSERT_TRUE(Gh(X.data(), Powers.data(), Data.data() + Align, GhBlocks));
    for (size_t B = 0; B < GhBlocks; ++B) {
      XorIntoBuffer(Y.data(), 0, Data.data() + Align + 16 * B, 16);
      PortableGhashMultiply(Y.data(), H.data());
    }
    ASSERT_EQ(X, Y);
  }
}

TEST(CryptoKernels, StitchedGcmKernelMatchesCounterModeAndGhash) {
  // The one-pass kernel against the portable counter blocks and GHASH, both directions, every key size,
  // unaligned data and a counter that wraps its last word inside a group.
  const TAesGcmKernel Gcm = AesGcmKernel();
  if (Gcm == nullptr) GTEST_SKIP() << "this processor has no AES-NI or carry-less multiply";
  std::mt19937 Rng(202);
  for (int Round = 0; Round < 60; ++Round) {
    SCOPED_TRACE(Round);
    const size_t Blocks = 8 * (1 + Rng() % 4) + (Round % 2 == 0 ? 0 : Rng() % 8);
    const size_t Align = Rng() % 16;
    const int Rounds = 10 + 2 * static_cast<int>(Rng() % 3);
    const bool Encrypt = Round % 2 == 0;
    const TBytes Keys = RandomBytes(Rng, 240), H = RandomBytes(Rng, 16);
    TBytes Powers(128);
    memcpy(Powers.data(), H.data(), 16);
    for (int K = 1; K < 8; ++K) {
      memcpy(Powers.data() + 16 * K, Powers.data() + 16 * (K - 1), 16);
      PortableGhashMultiply(Powers.data() + 16 * K, H.data());
    }
    TBytes Buf = RandomBytes(Rng, Align + 16 * Blocks);
    const TBytes In(Buf.begin() + static_cast<long>(Align), Buf.end());
    TBytes Counter = RandomBytes(Rng, 16);
    if (Round % 3 == 0) Counter[12] = Counter[13] = Counter[14] = 0xFF, Counter[15] = 0xFC;
    TBytes X = RandomBytes(Rng, 16);
    // The reference: increment, keystream, XOR, and GHASH over the ciphertext, block by block.
    TBytes Want = In, WantCounter = Counter, WantX = X;
    const size_t Done = Blocks - Blocks % 8;
    for (size_t B = 0; B < Done; ++B) {
      PutUInt32BE(GetUInt32BE(WantCounter.data() + 12) + 1, WantCounter.data(), 12);
      uint8_t Ks[16];
      memcpy(Ks, WantCounter.data(), 16);
      PortableAesEncrypt(Ks, Keys.data(), Rounds);
      const uint8_t* Cipher = Encrypt ? Want.data() + 16 * B : In.data() + 16 * B;
      XorIntoBuffer(Want.data() + 16 * B, 0, Ks, 16);
      XorIntoBuffer(WantX.data(), 0, Cipher, 16);
      PortableGhashMultiply(WantX.data(), H.data());
    }
    ASSERT_EQ(Gcm(Buf.data() + Align, Blocks, Counter.data(), Keys.data(), Rounds, X.data(), Powers.data(),
                  Encrypt),
              Done);
    EXPECT_EQ(TBytes(Buf.begin() + static_cast<long>(Align), Buf.end()), Want);
    EXPECT_EQ(Counter, WantCounter);
    EXPECT_EQ(X, WantX);
  }
}
