// RSA signature verification with PKCS #1 v1.5 and PSS padding, and MGF1.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"

#include <string>

namespace {

// Byte arrays wiped when the scope ends, whichever way it ends.
struct TWipeList {
  // Pointers, not copies: the listed arrays must be declared before the TWipeList, so that they
  // are still alive when its destructor runs.
  std::initializer_list<TBytes*> Arrays;
  ~TWipeList() {
    for (TBytes* a : Arrays) WipeBytes(*a);
  }
};

}  // namespace

TBytes DigestInfoPrefix(TVantroCryptoHashAlgorithm HashAlgorithm) {
  // Each prefix already counts the digest in its DER lengths, so exactly one digest of the
  // matching size must follow it.
  switch (HashAlgorithm) {
    case haMd5:
      return HexToBytes("3020300C06082A864886F70D020505000410");
    case haSha1:
      return HexToBytes("3021300906052B0E03021A05000414");
    case haSha224:
      return HexToBytes("302D300D06096086480165030402040500041C");
    case haSha256:
      return HexToBytes("3031300D060960864801650304020105000420");
    case haSha384:
      return HexToBytes("3041300D060960864801650304020205000430");
    case haSha512:
      return HexToBytes("3051300D060960864801650304020305000440");
  }
  // Reached only when the value is none of the enumerators, for instance after a cast.
  RaiseInternal("Unsupported hash algorithm");
}

TBytes Mgf1(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Seed, int32_t MaskLength) {
  if (MaskLength < 0) RaiseInternal("Mask length must not be negative");
  TBytes mask, buffer(Seed);
  mask.reserve(size_t(MaskLength));
  buffer.resize(Seed.size() + 4);
  // Only the seed copy is wiped here; mask goes to the caller, which clears it if needed, as
  // PssVerify does.
  TWipeList wipe{{&buffer}};
  // Each round hashes the seed followed by the counter. For SHA-256 and 40 bytes, counter 0 gives
  // 32 bytes and counter 1 the last 8.
  for (uint32_t counter = 0; mask.size() < size_t(MaskLength); ++counter) {
    PutUInt32BE(counter, buffer.data(), Seed.size());
    TBytes digest = HashBytes(HashAlgorithm, buffer);
    const size_t take = std::min(digest.size(), size_t(MaskLength) - mask.size());
    mask.insert(mask.end(), digest.begin(), digest.begin() + std::ptrdiff_t(take));
    WipeBytes(digest);
  }
  return mask;
}

bool Pkcs1v15Verify(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Hash, const TBytes& Encoded) {
  if (Hash.size() != size_t(HashDigestSize(HashAlgorithm))) return false;
  TBytes t = DigestInfoPrefix(HashAlgorithm);
  t.insert(t.end(), Hash.begin(), Hash.end());
  TBytes expected;
  TWipeList wipe{{&t, &expected}};
  // Computed signed, so a block too short gives a negative number instead of wrapping. The 3
  // stands for the bytes 00, 01 and 00; 256 bytes with SHA-256 leave 256 - 51 - 3 = 202.
  const int64_t psLength = int64_t(Encoded.size()) - int64_t(t.size()) - 3;
  if (psLength < 8) return false;
  expected.reserve(Encoded.size());
  expected.push_back(0x00);
  expected.push_back(0x01);
  expected.insert(expected.end(), size_t(psLength), 0xFF);
  expected.push_back(0x00);
  expected.insert(expected.end(), t.begin(), t.end());
  // Comparing the whole block leaves no room for extra bytes after the hash or for short padding,
  // and nothing in Encoded has to be parsed.
  return ConstantTimeEquals(expected, Encoded);
}

bool PssVerify(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Hash, const TBytes& Encoded,
               int32_t ModulusBits, int32_t SaltLength) {
  const int32_t hLen = HashDigestSize(HashAlgorithm);
  if (Hash.size() != size_t(hLen)) return false;
  const int32_t sLen = SaltLength == -1 ? hLen : SaltLength;
  if (sLen < 0) return false;
  // For 2048 modulus bits emBits is 2047 and emLen 256. For 2049 bits emLen is still 256 while the
  // block has 257 bytes, so the extra leading byte must be zero.
  const int64_t emBits = int64_t(ModulusBits) - 1;
  const int64_t emLen = (emBits + 7) / 8;
  if (emLen < 1 || int64_t(Encoded.size()) < emLen) return false;
  const size_t extra = Encoded.size() - size_t(emLen);
  for (size_t i = 0; i < extra; ++i) {
    if (Encoded[i] != 0) return false;
  }
  TBytes em(Encoded.begin() + std::ptrdiff_t(extra), Encoded.end());
  TBytes maskedDb, h, db, dbMask, mPrime, hPrime;
  TWipeList wipe{{&em, &maskedDb, &h, &db, &dbMask, &mPrime, &hPrime}};
  if (em.back() != 0xBC) return false;
  const int64_t dbLen = emLen - hLen - 1;
  const int64_t psLen = dbLen - sLen - 1;
  // Once psLen is not negative, dbLen is at least 1, so maskedDb[0] and db[psLen] below exist.
  if (dbLen < 0 || psLen < 0) return false;
  maskedDb.assign(em.begin(), em.begin() + dbLen);
  h.assign(em.begin() + dbLen, em.begin() + dbLen + hLen);
  // The number of unused top bits, 0 to 7; for 2048 modulus bits it is 1 and topMask is 0x7F.
  const int z = int(8 * emLen - emBits);
  const uint8_t topMask = static_cast<uint8_t>(0xFF >> z);
  if (z > 0 && (maskedDb[0] & ~topMask) != 0) return false;
  dbMask = Mgf1(HashAlgorithm, h, int32_t(dbLen));
  db.resize(size_t(dbLen));
  for (size_t i = 0; i < db.size(); ++i) db[i] = maskedDb[i] ^ dbMask[i];
  // The mask also covers the unused top bits, so they are cleared before the zero padding is
  // checked.
  if (z > 0) db[0] &= topMask;
  for (int64_t i = 0; i < psLen; ++i) {
    if (db[size_t(i)] != 0) return false;
  }
  if (db[size_t(psLen)] != 0x01) return false;
  mPrime.assign(8, 0);
  mPrime.insert(mPrime.end(), Hash.begin(), Hash.end());
  // The salt is the last sLen bytes of db, right after the 01 separator.
  mPrime.insert(mPrime.end(), db.end() - sLen, db.end());
  hPrime = HashBytes(HashAlgorithm, mPrime);
  return ConstantTimeEquals(h, hPrime);
}

bool RsaVerify(TVantroCryptoHashAlgorithm HashAlgorithm, TVantroCryptoRsaPadding Padding, const TBytes& Hash,
               const TBytes& Signature, const TBytes& Modulus, const TBytes& Exponent, int32_t SaltLength) {
  // MagnitudeLess and BitLength need n without leading zeros, and the signature length is measured
  // against the stripped modulus.
  TBytes n = StripLeadingZeros(Modulus), e = StripLeadingZeros(Exponent), em;
  TWipeList wipe{{&n, &e, &em}};
  if (n.empty() || e.empty() || Signature.size() != n.size()) return false;
  if ((n.back() & 1) == 0 || (e.back() & 1) == 0 || (e.size() == 1 && e[0] == 1)) return false;
  // Both have the same length here, so leading zeros in the signature do not disturb the
  // comparison.
  if (!MagnitudeLess(Signature, n)) return false;
  em = ModPowPublic(Signature, e, n);
  switch (Padding) {
    case rpPkcs1v15:
      return Pkcs1v15Verify(HashAlgorithm, Hash, em);
    case rpPss:
      return PssVerify(HashAlgorithm, Hash, em, BitLength(n), SaltLength);
  }
  return false;
}
