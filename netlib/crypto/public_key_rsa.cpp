// RSA signature verification with PKCS #1 v1.5 and PSS padding, and MGF1.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"

#include <string>

namespace {

[[noreturn]] void Fail(const std::string& Message) { throw EVantroCryptoError(seInternalError, Message); }

// Byte arrays wiped when the scope ends, whichever way it ends.
struct TWipeList {
  std::initializer_list<TBytes*> Arrays;
  ~TWipeList() {
    for (TBytes* A : Arrays) WipeBytes(*A);
  }
};

}  // namespace

TBytes DigestInfoPrefix(TVantroCryptoHashAlgorithm HashAlgorithm) {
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
  Fail("Unsupported hash algorithm");
}

TBytes Mgf1(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Seed, int32_t MaskLength) {
  if (MaskLength < 0) Fail("Mask length must not be negative");
  TBytes Mask, Buffer(Seed);
  Mask.reserve(size_t(MaskLength));
  Buffer.resize(Seed.size() + 4);
  TWipeList Wipe{{&Buffer}};
  for (uint32_t Counter = 0; Mask.size() < size_t(MaskLength); ++Counter) {
    PutUInt32BE(Counter, Buffer.data(), Seed.size());
    TBytes Digest = HashBytes(HashAlgorithm, Buffer);
    const size_t Take = std::min(Digest.size(), size_t(MaskLength) - Mask.size());
    Mask.insert(Mask.end(), Digest.begin(), Digest.begin() + std::ptrdiff_t(Take));
    WipeBytes(Digest);
  }
  return Mask;
}

bool Pkcs1v15Verify(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Hash, const TBytes& Encoded) {
  if (Hash.size() != size_t(HashDigestSize(HashAlgorithm))) return false;
  TBytes T = DigestInfoPrefix(HashAlgorithm);
  T.insert(T.end(), Hash.begin(), Hash.end());
  TBytes Expected;
  TWipeList Wipe{{&T, &Expected}};
  const int64_t PsLength = int64_t(Encoded.size()) - int64_t(T.size()) - 3;
  if (PsLength < 8) return false;
  Expected.reserve(Encoded.size());
  Expected.push_back(0x00);
  Expected.push_back(0x01);
  Expected.insert(Expected.end(), size_t(PsLength), 0xFF);
  Expected.push_back(0x00);
  Expected.insert(Expected.end(), T.begin(), T.end());
  return ConstantTimeEquals(Expected, Encoded);
}

bool PssVerify(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Hash, const TBytes& Encoded,
               int32_t ModulusBits, int32_t SaltLength) {
  const int32_t HLen = HashDigestSize(HashAlgorithm);
  if (Hash.size() != size_t(HLen)) return false;
  const int32_t SLen = SaltLength == -1 ? HLen : SaltLength;
  if (SLen < 0) return false;
  const int64_t EmBits = int64_t(ModulusBits) - 1;
  const int64_t EmLen = (EmBits + 7) / 8;
  if (EmLen < 1 || int64_t(Encoded.size()) < EmLen) return false;
  const size_t Extra = Encoded.size() - size_t(EmLen);
  for (size_t I = 0; I < Extra; ++I) {
    if (Encoded[I] != 0) return false;
  }
  TBytes EM(Encoded.begin() + std::ptrdiff_t(Extra), Encoded.end());
  TBytes MaskedDB, H, DB, DbMask, MPrime, HPrime;
  TWipeList Wipe{{&EM, &MaskedDB, &H, &DB, &DbMask, &MPrime, &HPrime}};
  if (EM.back() != 0xBC) return false;
  const int64_t DbLen = EmLen - HLen - 1;
  const int64_t PsLen = DbLen - SLen - 1;
  if (DbLen < 0 || PsLen < 0) return false;
  MaskedDB.assign(EM.begin(), EM.begin() + DbLen);
  H.assign(EM.begin() + DbLen, EM.begin() + DbLen + HLen);
  const int Z = int(8 * EmLen - EmBits);
  const uint8_t TopMask = static_cast<uint8_t>(0xFF >> Z);
  if (Z > 0 && (MaskedDB[0] & ~TopMask) != 0) return false;
  DbMask = Mgf1(HashAlgorithm, H, int32_t(DbLen));
  DB.resize(size_t(DbLen));
  for (size_t I = 0; I < DB.size(); ++I) DB[I] = MaskedDB[I] ^ DbMask[I];
  if (Z > 0) DB[0] &= TopMask;
  for (int64_t I = 0; I < PsLen; ++I) {
    if (DB[size_t(I)] != 0) return false;
  }
  if (DB[size_t(PsLen)] != 0x01) return false;
  MPrime.assign(8, 0);
  MPrime.insert(MPrime.end(), Hash.begin(), Hash.end());
  MPrime.insert(MPrime.end(), DB.end() - SLen, DB.end());
  HPrime = HashBytes(HashAlgorithm, MPrime);
  return ConstantTimeEquals(H, HPrime);
}

bool RsaVerify(TVantroCryptoHashAlgorithm HashAlgorithm, TVantroCryptoRsaPadding Padding, const TBytes& Hash,
               const TBytes& Signature, const TBytes& Modulus, const TBytes& Exponent, int32_t SaltLength) {
  TBytes N = StripLeadingZeros(Modulus), E = StripLeadingZeros(Exponent), EM;
  TWipeList Wipe{{&N, &E, &EM}};
  if (N.empty() || E.empty() || Signature.size() != N.size()) return false;
  if ((N.back() & 1) == 0 || (E.back() & 1) == 0 || (E.size() == 1 && E[0] == 1)) return false;
  if (!MagnitudeLess(Signature, N)) return false;
  EM = ModPowPublic(Signature, E, N);
  switch (Padding) {
    case rpPkcs1v15:
      return Pkcs1v15Verify(HashAlgorithm, Hash, EM);
    case rpPss:
      return PssVerify(HashAlgorithm, Hash, EM, BitLength(N), SaltLength);
  }
  return false;
}
