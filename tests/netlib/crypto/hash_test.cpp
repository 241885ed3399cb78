// Tests of the message digests and HMAC against the published vectors, with and without the kernels.
#include "netlib/crypto/hash.h"

#include "netlib/crypto/backend.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/hmac.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/crypto/vector_files.h"

#include <gtest/gtest.h>

#include <random>

using cryptotest::RandomBytes;

namespace {

// Ties a hash class to its vector files. A path is put together as "hashes/" + Folder + "/" +
// Prefix + kind, for example hashes/SHA2/SHA224ShortMsg.rsp.
struct THashCase {
  const char* Name;
  // A factory: each call gives a new hash object that the caller owns. HMAC takes the same type,
  // so a case can be used for either.
  THashClass Class;
  const char* Folder;  // below hashes/
  const char* Prefix;  // of the .rsp files
};

const THashCase kShaCases[] = {
    {"SHA-1", &HashClassOf<THash_SHA1>, "SHA1", "SHA1"},
    {"SHA-224", &HashClassOf<THash_SHA2_224>, "SHA2", "SHA224"},
    {"SHA-256", &HashClassOf<THash_SHA2_256>, "SHA2", "SHA256"},
    {"SHA-384", &HashClassOf<THash_SHA2_384>, "SHA2", "SHA384"},
    {"SHA-512", &HashClassOf<THash_SHA2_512>, "SHA2", "SHA512"},
};

// MD5 has no folder or prefix because its vectors are in a text file with its own test. This list
// is therefore for tests that build no file names. It copies entries of kShaCases, which has to be
// defined before it.
const THashCase kAllCases[] = {{"MD5", &HashClassOf<THash_MD5>, "", ""},
                               kShaCases[0],
                               kShaCases[1],
                               kShaCases[2],
                               kShaCases[3],
                               kShaCases[4]};

// Runs Fn once with the detected kernels and once with the portable code only.
template <class F>
void WithAndWithoutKernels(F&& Fn) {
  {
    SCOPED_TRACE("kernels as detected");
    // Starts from detection, so an override left by earlier code cannot turn the first run into a
    // second portable one.
    ResetBackendFeatures();
    Fn();
  }
  {
    SCOPED_TRACE("portable");
    // A feature set with no flag set makes the hashes use the portable code. This is process-wide
    // state, so it is reset after the run. A failed ASSERT in Fn leaves just Fn, and the reset is
    // still reached.
    SetBackendFeatures(TCpuFeatures{});
    Fn();
    ResetBackendFeatures();
  }
}

TBytes Message(const TVectorRecord& R) {
  TBytes M = R.Bytes("MSG");
  // The length is in bits: 24 keeps 3 bytes, and 0 cuts the single placeholder byte away. Without
  // this the empty message would be hashed as one zero byte.
  M.resize(static_cast<size_t>(R.Int("LEN") / 8));  // "Len = 0" comes with "Msg = 00"
  return M;
}

}  // namespace

TEST(CryptoHash, NistShortAndLongMessages) {
  REQUIRE_CRYPTO_VECTORS();
  WithAndWithoutKernels([] {
    for (const THashCase& C : kShaCases) {
      SCOPED_TRACE(C.Name);
      // One object serves all messages of the class, so each ComputeHash also has to leave it
      // ready for the next.
      auto H = C.Class();
      size_t Count = 0;
      for (const char* Kind : {"ShortMsg", "LongMsg"}) {
        for (const TVectorRecord& R :
             ReadVectorFile(std::string("hashes/") + C.Folder + "/" + C.Prefix + Kind + ".rsp")) {
          if (!R.Has("MSG")) continue;
          ASSERT_EQ(H->ComputeHash(Message(R)), R.Bytes("MD")) << Kind << " Len=" << R.Get("LEN");
          ++Count;
        }
      }
      EXPECT_GT(Count, 100u);
    }
  });
}

TEST(CryptoHash, NistMonteCarlo) {
  REQUIRE_CRYPTO_VECTORS();
  for (const THashCase& C : kShaCases) {
    SCOPED_TRACE(C.Name);
    auto H = C.Class();
    const auto Records = ReadVectorFile(std::string("hashes/") + C.Folder + "/" + C.Prefix + "Monte.rsp");
    // Carries the chain from record to record: it is set by the SEED record and then replaced by
    // the digest of each checked step. A wrong step would spoil the ones after it, hence the fatal
    // check.
    TBytes Seed;
    size_t Checked = 0;
    for (const TVectorRecord& R : Records) {
      if (R.Has("SEED")) {
        Seed = R.Bytes("SEED");
        continue;
      }
      if (!R.Has("MD")) continue;
      // The last three digests, oldest first. The seed stands in for all three at the start of
      // each step.
      TBytes Md[3] = {Seed, Seed, Seed};
      // From 3 to 1002, which makes 1000 hashes for each record. Each message is the three digests
      // joined, 60 bytes for SHA-1 and 192 for SHA-512.
      for (int I = 3; I < 1003; ++I) {
        TBytes M = Md[0];
        M.insert(M.end(), Md[1].begin(), Md[1].end());
        M.insert(M.end(), Md[2].begin(), Md[2].end());
        // Moves the window on by one. The string moved from in one line is filled again in the
        // next, so the order of the three assignments matters.
        Md[0] = std::move(Md[1]);
        Md[1] = std::move(Md[2]);
        Md[2] = H->ComputeHash(M);
      }
      Seed = Md[2];
      ASSERT_EQ(Seed, R.Bytes("MD")) << "COUNT " << R.Get("COUNT");
      ++Checked;
    }
    EXPECT_EQ(Checked, 100u);
  }
}

TEST(CryptoHash, Md5Rfc1321) {
  REQUIRE_CRYPTO_VECTORS();
  THash_MD5 H;
  size_t Count = 0;
  for (const TVectorRecord& R : ReadVectorFile("hashes/MD5/rfc-1321.txt")) {
    EXPECT_EQ(H.ComputeHash(Message(R)), R.Bytes("MD"));
    ++Count;
  }
  // The RFC lists seven test strings, so a parser that dropped one would be noticed.
  EXPECT_EQ(Count, 7u);
}

TEST(CryptoHash, EmptyMessageAndPaddingBoundaries) {
  // Independent of the vector files: the empty-message digests and one- and two-block padding sizes.
  EXPECT_EQ(BytesToHex(THash_MD5().ComputeHash(TBytes()), ":"),
            BytesToHex(HexToBytes("d41d8cd98f00b204e9800998ecf8427e"), ":"));
  EXPECT_EQ(THash_SHA2_256().ComputeHash(TBytes()),
            HexToBytes("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(THash_SHA2_384().ComputeHash(TBytes()),
            HexToBytes("38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad"
                       "2f14898b95b"));
  // One-block and two-block padding agree between the kernels and the portable code.
  std::mt19937 Rng(7);
  for (const THashCase& C : kShaCases) {
    // Padding takes one byte and a length field. With 64-byte blocks 55 + 1 + 8 = 64 just fits and
    // 56 needs a second block. With 128-byte blocks 111 + 1 + 16 = 128 fits and 112 does not.
    for (size_t Len : {55u, 56u, 63u, 64u, 65u, 111u, 112u, 113u, 127u, 128u, 129u}) {
      const TBytes M = RandomBytes(Rng, Len);
      ResetBackendFeatures();
      // The object is created after the features are set, and again after they change, so no
      // choice made in a constructor can carry over.
      const TBytes A = C.Class()->ComputeHash(M);
      SetBackendFeatures(TCpuFeatures{});
      const TBytes B = C.Class()->ComputeHash(M);
      ResetBackendFeatures();
      EXPECT_EQ(A, B) << C.Name << " " << Len;
    }
  }
}

TEST(CryptoHash, StreamingSplitsGiveTheSameDigest) {
  std::mt19937 Rng(11);
  const TBytes Data = RandomBytes(Rng, 1500);
  for (const THashCase& C : kAllCases) {
    SCOPED_TRACE(C.Name);
    auto H = C.Class();
    const TBytes Want = H->ComputeHash(Data);
    // Sizes from 1 to 200 lie below, at and above both block sizes, 64 and 128, so data is
    // buffered, passed on whole, and both within one call. The last piece is often shorter, for
    // example 107 bytes for chunks of 199.
    for (size_t Chunk = 1; Chunk <= 200; ++Chunk) {
      size_t Pos = 0;
      while (Pos < Data.size()) {
        const size_t N = std::min(Chunk, Data.size() - Pos);
        H->TransformBlock(Data, Pos, N);
        // 1 while a message is under way and 0 again once it is finished.
        EXPECT_EQ(H->State(), 1);
        Pos += N;
      }
      // No data is left, so this call just adds the padding. A null pointer is allowed with length
      // 0.
      H->TransformFinalBlock(nullptr, 0);
      EXPECT_EQ(H->State(), 0);
      ASSERT_EQ(H->HashValue(), Want) << "chunks of " << Chunk;
      // The next chunk size starts a new message on the same object.
      H->Initialize();
    }
  }
}

TEST(CryptoHash, CopiedStateGoesOnAlike) {
  std::mt19937 Rng(5);
  const TBytes Data = RandomBytes(Rng, 700);
  for (const THashCase& C : kAllCases) {
    SCOPED_TRACE(C.Name);
    const TBytes Want = C.Class()->ComputeHash(Data);
    // Split points inside a block, on a block boundary and past several blocks.
    for (size_t Split : {0u, 1u, 64u, 100u, 128u, 300u, 700u}) {
      SCOPED_TRACE(Split);
      auto A = C.Class();
      auto B = C.Class();
      B->TransformBlock(Data.data(), 5);  // overwritten by the copy
      A->TransformBlock(Data.data(), Split);
      ASSERT_TRUE(B->CopyStateFrom(*A));
      // Both objects finish the message. The source is checked too, as the copy must neither
      // change it nor share a buffer with it.
      for (auto* H : {A.get(), B.get()}) {
        H->TransformFinalBlock(Data.data() + Split, Data.size() - Split);
        EXPECT_EQ(H->HashValue(), Want);
      }
    }
  }
  // Another class, even one with the same state layout, is refused and leaves the state alone.
  THash_SHA2_256 Sha256;
  THash_SHA2_224 Sha224;
  THash_SHA2_384 Sha384;
  // SHA-224 and SHA-256 have the same state words but other starting values and digest lengths, so
  // a copy between them would give a digest that belongs to neither.
  EXPECT_FALSE(Sha224.CopyStateFrom(Sha256));
  EXPECT_FALSE(Sha384.CopyStateFrom(THash_SHA2_512()));
  EXPECT_EQ(Sha224.ComputeHash(TBytes{'a', 'b', 'c'}), THash_SHA2_224().ComputeHash(TBytes{'a', 'b', 'c'}));
  EXPECT_EQ(Sha384.ComputeHash(TBytes{'a', 'b', 'c'}), THash_SHA2_384().ComputeHash(TBytes{'a', 'b', 'c'}));
}

TEST(CryptoHash, FinalWithoutInitializeContinuesTheOldState) {
  THash_SHA2_256 H;
  const TBytes A = {1, 2, 3};
  H.TransformFinalBlock(A, 0, 3);
  const TBytes First = H.HashValue();
  EXPECT_EQ(First, THash_SHA2_256().ComputeHash(A));
  H.Initialize();
  H.TransformFinalBlock(A, 0, 3);
  EXPECT_EQ(H.HashValue(), First);
  TBytes Out(5, 0);
  // The block is also copied to the output, here from index 2 on, and the number of bytes is
  // returned. The first two bytes stay as they were.
  EXPECT_EQ(H.TransformBlock(A, 0, 3, Out, 2), 3u);
  EXPECT_EQ(Out, TBytes({0, 0, 1, 2, 3}));
  // Offset 2 plus count 2 ends at 4, past the 3 bytes of the array.
  EXPECT_THROW(H.TransformBlock(A, 2, 2), EVantroCryptoError);
}

TEST(CryptoHash, KernelsMatchPortableOnRandomInput) {
  // A null pointer means that the processor has no kernel for that hash. The three are tested
  // apart, as a processor may have some and not others.
  const TSha32Kernel K1 = Sha1Kernel(), K256 = Sha256Kernel();
  const TSha512Kernel K512 = Sha512Kernel();
  if (K1 == nullptr && K256 == nullptr && K512 == nullptr)
    GTEST_SKIP() << "this processor has no hash kernels";
  std::mt19937 Rng(3);
  for (int Round = 0; Round < 200; ++Round) {
    // From 0 to 8 blocks. With 0 the kernel has to leave the state alone.
    const size_t Blocks = Rng() % 9;
    // Offsets of 0 to 15 bytes put the data at addresses that 16-byte vector loads do not favour.
    const size_t Align = Rng() % 16;
    // 128 bytes for each block serve SHA-512. The SHA-1 and SHA-256 kernels get the same block
    // count and read the first half.
    TBytes Buf = RandomBytes(Rng, Align + Blocks * 128);
    const uint8_t* Data = Buf.data() + Align;
    uint32_t S[8], T[8];
    uint64_t S64[8], T64[8];
    // Random starting states, the same for kernel and portable code, so that more than the
    // standard initial values is tried.
    for (int I = 0; I < 8; ++I) S[I] = T[I] = static_cast<uint32_t>(Rng());
    for (int I = 0; I < 8; ++I) S64[I] = T64[I] = (static_cast<uint64_t>(Rng()) << 32) | Rng();
    if (K1 != nullptr) {
      ASSERT_TRUE(K1(S, Data, Blocks));
      PortableSha1Blocks(T, Data, Blocks);
      // SHA-1 has five state words, so 20 bytes are compared. The arrays go on into the SHA-256
      // check with what this step left in them, which is why they have to agree.
      ASSERT_EQ(0, memcmp(S, T, 20)) << "SHA-1 " << Blocks << " blocks at +" << Align;
    }
    if (K256 != nullptr) {
      ASSERT_TRUE(K256(S, Data, Blocks));
      PortableSha256Blocks(T, Data, Blocks);
      ASSERT_EQ(0, memcmp(S, T, 32)) << "SHA-256 " << Blocks << " blocks at +" << Align;
    }
    if (K512 != nullptr) {
      ASSERT_TRUE(K512(S64, Data, Blocks));
      PortableSha512Blocks(T64, Data, Blocks);
      ASSERT_EQ(0, memcmp(S64, T64, 64)) << "SHA-512 " << Blocks << " blocks at +" << Align;
    }
  }
}

TEST(CryptoHmac, RfcVectors) {
  REQUIRE_CRYPTO_VECTORS();
  const struct {
    const char* File;
    THashClass Class;
  } Files[] = {
      {"HMAC/rfc-2202-md5.txt", &HashClassOf<THash_MD5>},
      {"HMAC/rfc-2202-sha1.txt", &HashClassOf<THash_SHA1>},
      {"HMAC/rfc-4231-sha224.txt", &HashClassOf<THash_SHA2_224>},
      {"HMAC/rfc-4231-sha256.txt", &HashClassOf<THash_SHA2_256>},
      {"HMAC/rfc-4231-sha384.txt", &HashClassOf<THash_SHA2_384>},
      {"HMAC/rfc-4231-sha512.txt", &HashClassOf<THash_SHA2_512>},
  };
  WithAndWithoutKernels([&] {
    for (const auto& F : Files) {
      size_t Count = 0;
      for (const TVectorRecord& R : ReadVectorFile(F.File)) {
        THMAC H(F.Class, R.Bytes("KEY"));
        const TBytes Md = R.Bytes("MD");
        TBytes Got = H.ComputeHash(R.Bytes("MSG"));
        Got.resize(Md.size());  // RFC 2202 case 5 gives a truncated value
        EXPECT_EQ(Got, Md) << F.File << " Len=" << R.Get("LEN");
        ++Count;
      }
      EXPECT_GE(Count, 6u) << F.File;
    }
  });
}

TEST(CryptoHmac, KeySizesAndBlockSizes) {
  // A 64-byte key is used directly by HMAC-SHA-256, a 65-byte one is first hashed: computing the definition
  // by hand with SHA-256 tells them apart.
  auto Manual = [](THashClass Class, TBytes Key, size_t Block, const TBytes& Msg) {
    auto H = Class();
    // Strictly longer: a key of exactly one block is used as it is. A hashed key is shorter than a
    // block, so the zero padding after it applies in both cases.
    if (Key.size() > Block) Key = H->ComputeHash(Key);
    Key.resize(Block, 0);
    TBytes Inner(Block), Outer(Block);
    for (size_t I = 0; I < Block; ++I) {
      Inner[I] = Key[I] ^ 0x36;
      Outer[I] = Key[I] ^ 0x5C;
    }
    Inner.insert(Inner.end(), Msg.begin(), Msg.end());
    const TBytes In = H->ComputeHash(Inner);
    Outer.insert(Outer.end(), In.begin(), In.end());
    return H->ComputeHash(Outer);
  };
  const TBytes Msg = {'a', 'b', 'c'};
  // 64 and 65 lie on either side of the SHA-256 block, 128 and 129 on either side of the SHA-384
  // and SHA-512 block. A 65-byte key is thus hashed for SHA-256 but just padded for the other two.
  for (size_t KeyLen : {0u, 20u, 64u, 65u, 128u, 129u}) {
    const TBytes Key(KeyLen, 0x42);
    EXPECT_EQ(THMAC(&HashClassOf<THash_SHA2_256>, Key).ComputeHash(Msg),
              Manual(&HashClassOf<THash_SHA2_256>, Key, 64, Msg));
    EXPECT_EQ(THMAC(&HashClassOf<THash_SHA2_384>, Key).ComputeHash(Msg),
              Manual(&HashClassOf<THash_SHA2_384>, Key, 128, Msg));
    EXPECT_EQ(THMAC(&HashClassOf<THash_SHA2_512>, Key).ComputeHash(TBytes()),
              Manual(&HashClassOf<THash_SHA2_512>, Key, 128, TBytes()));
  }
  // Without a hash factory there is nothing to compute with, and the constructor itself has to say
  // so.
  try {
    THMAC H(nullptr, TBytes());
    ADD_FAILURE();
  } catch (const EVantroCryptoError& E) {
    EXPECT_EQ(E.Code, seInvalidInputArgs);
  }
}

// SHA-256 without a state copy: HMAC absorbs its pads for every message instead.
class TSha256WithoutCopy : public THash_SHA2_256 {
 public:
  // The same answer that a foreign class gets, and like there the state is left alone. A caller
  // must read the result and not assume that the copy was made.
  bool CopyStateFrom(const THashAlgorithm&) override { return false; }
};

TEST(CryptoHmac, HashesWithoutStateCopyGiveTheSameMacs) {
  std::mt19937 Rng(9);
  for (size_t KeyLen : {0u, 32u, 64u, 65u}) {
    const TBytes Key = RandomBytes(Rng, KeyLen);
    THMAC Fast(&HashClassOf<THash_SHA2_256>, Key), Slow(&HashClassOf<TSha256WithoutCopy>, Key);
    // Several messages on the same objects: each starts again from the key's pads.
    for (size_t Length : {0u, 1u, 63u, 64u, 200u}) {
      SCOPED_TRACE(testing::Message() << "key " << KeyLen << ", message " << Length);
      const TBytes Msg = RandomBytes(Rng, Length);
      // The object without state copy gives the reference value, and the usual one has to match it
      // both in one call and streamed.
      const TBytes Want = Slow.ComputeHash(Msg);
      EXPECT_EQ(Fast.ComputeHash(Msg), Want);
      Fast.TransformBlock(Msg, 0, Msg.size());
      Fast.TransformFinalBlock(nullptr, 0);
      EXPECT_EQ(Fast.HashValue(), Want);
      // Streaming needs this call before the next message, while ComputeHash leaves the object
      // ready by itself.
      Fast.Initialize();
    }
  }
}

TEST(CryptoHmac, StreamingAndReuse) {
  THMAC H(&HashClassOf<THash_SHA1>, TBytes(10, 7));
  const TBytes Msg(300, 0x61);
  const TBytes Want = H.ComputeHash(Msg);
  EXPECT_EQ(H.ComputeHash(Msg), Want);  // ready again after ComputeHash
  for (size_t Chunk : {1u, 63u, 64u, 65u}) {
    // The sizes lie around the 64-byte block of SHA-1. The last piece is cut to what is left:
    // chunks of 65 end with 300 - 4 * 65 = 40 bytes.
    for (size_t Pos = 0; Pos < Msg.size(); Pos += Chunk)
      H.TransformBlock(Msg, Pos, std::min(Chunk, Msg.size() - Pos));
    H.TransformFinalBlock(nullptr, 0);
    EXPECT_EQ(H.HashValue(), Want);
    H.Initialize();
    EXPECT_EQ(H.State(), 0);
  }
}
