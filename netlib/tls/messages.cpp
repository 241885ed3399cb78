// The TLS message writer and reader, framing and byte-string helpers.
#include "netlib/tls/messages.h"

#include "netlib/crypto/bytes.h"
#include "netlib/tls/protocol_numbers.h"

#include <cstring>

namespace {
// Converts between TLS messages and byte arrays. The writer's fields all pass through one private
// append, which grows the buffer and moves Count_ on; TakeBytes then hands over the first Count_
// bytes and empties the writer. The reader moves Position_ towards End_ over an array it does not
// own, and checks the remaining length before it touches a byte. The framing functions fill a
// local writer and take its bytes as the result. Sizes are held to 2147483647 because the writer
// counts in int32_t.
constexpr int64_t kMaxSize = 2147483647;
}  // namespace

void RaiseTls(const std::string& Message, uint8_t Alert) { throw EVantroTlsError(Message, Alert); }

// ---------------------------------------------------------------------------------------------------------
// Writer

TVantroTlsWriter::~TVantroTlsWriter() { WipeBytes(Data_); }

// Works in 64 bits, so a total just past the int32_t limit is seen and refused instead of wrapping
// negative. Data_ may be longer than the message: only its first Count_ bytes are content.
void TVantroTlsWriter::EnsureRoom(int64_t N) {
  if (N < 0) RaiseTls("Negative TLS message growth", adInternalError);
  const int64_t needed = Count_ + N;
  if (needed > kMaxSize) RaiseTls("TLS message size overflow", adInternalError);
  GrowSecretStorage(Data_, Count_, needed, /*Minimum=*/64, /*DoublingLimit=*/1073741823);
}

void TVantroTlsWriter::Put(const uint8_t* P, size_t N) {
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (N == 0) return;
  EnsureRoom(static_cast<int64_t>(N));
  std::memcpy(Data_.data() + Count_, P, N);
  Count_ += static_cast<int32_t>(N);
}

void TVantroTlsWriter::WriteUInt8(uint8_t V) { Put(&V, 1); }

void TVantroTlsWriter::WriteUInt16(uint16_t V) {
  // High byte first, whatever the machine's own order: 0x1301 goes out as 13 01.
  const uint8_t b[2] = {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
  Put(b, 2);
}

void TVantroTlsWriter::WriteUInt24(uint32_t V) {
  if (V > 16777215) RaiseTls("TLS uint24 value is out of range", adInternalError);
  const uint8_t b[3] = {static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
  Put(b, 3);
}

void TVantroTlsWriter::WriteBytes(const TBytes& Data) { Put(Data.data(), Data.size()); }

void TVantroTlsWriter::WriteBytesRange(const TBytes& Data, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Data.size());
  // Comparing Count with len - Offset avoids a sum that could overflow, and the earlier Offset >
  // len test keeps that difference from being negative. With 10 bytes, Offset 8 and Count 3 fail
  // because 3 > 2, while Offset 10 with Count 0 passes.
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS message input range is out of bounds", adInternalError);
  Put(Data.data() + Offset, static_cast<size_t>(Count));
}

void TVantroTlsWriter::WriteVector8(const TBytes& Data) {
  // Tested before the cast below, which would turn a length of 256 into a prefix of 0. Empty data
  // is valid and writes just the prefix.
  if (Data.size() > 255) RaiseTls("TLS vector8 is too long", adInternalError);
  WriteUInt8(static_cast<uint8_t>(Data.size()));
  WriteBytes(Data);
}

void TVantroTlsWriter::WriteVector16(const TBytes& Data) {
  if (Data.size() > 65535) RaiseTls("TLS vector16 is too long", adInternalError);
  WriteUInt16(static_cast<uint16_t>(Data.size()));
  WriteBytes(Data);
}

void TVantroTlsWriter::WriteVector24(const TBytes& Data) {
  // A size over the limit becomes 16777216, the first value WriteUInt24 refuses. A plain cast
  // could instead cut a size above 32 bits down to a small one that looks valid.
  WriteUInt24(static_cast<uint32_t>(Data.size() > 16777215 ? 16777216 : Data.size()));
  WriteBytes(Data);
}

void TVantroTlsWriter::TakeBytes(TBytes& Out) {
  // Out's old bytes are wiped first, since assign may overwrite only part of them or free their
  // storage.
  WipeBytes(Out);
  Out.assign(Data_.begin(), Data_.begin() + Count_);
  WipeBytes(Data_);
  Count_ = 0;
}

TBytes TVantroTlsWriter::TakeBytes() {
  TBytes out;
  TakeBytes(out);
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Reader

TVantroTlsReader::TVantroTlsReader(const TBytes& Data)
    : Data_(Data), Position_(0), End_(static_cast<int32_t>(Data.size())) {}

TVantroTlsReader::TVantroTlsReader(const TBytes& Data, int64_t Offset, int64_t Count) : Data_(Data) {
  const int64_t len = static_cast<int64_t>(Data.size());
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS message range is out of bounds", adDecodeError);
  // Position() counts from the start of Data, not of the range: Offset 4 with Count 10 starts at 4
  // and ends at 14.
  Position_ = static_cast<int32_t>(Offset);
  End_ = static_cast<int32_t>(Offset + Count);
}

// Runs before a read changes anything, so a field that fails here leaves Position_ where it was.
// The negative test matters for ReadBytes, whose Count comes from the caller.
void TVantroTlsReader::Need(int64_t N) const {
  if (N < 0 || Remaining() < N) RaiseTls("Truncated TLS message", adDecodeError);
}

uint8_t TVantroTlsReader::ReadUInt8() {
  Need(1);
  return Data_[static_cast<size_t>(Position_++)];
}

uint16_t TVantroTlsReader::ReadUInt16() {
  Need(2);
  const uint16_t v = static_cast<uint16_t>((Data_[static_cast<size_t>(Position_)] << 8) |
                                           Data_[static_cast<size_t>(Position_ + 1)]);
  Position_ += 2;
  return v;
}

uint32_t TVantroTlsReader::ReadUInt24() {
  Need(3);
  const size_t p = static_cast<size_t>(Position_);
  const uint32_t v =
      (static_cast<uint32_t>(Data_[p]) << 16) | (static_cast<uint32_t>(Data_[p + 1]) << 8) | Data_[p + 2];
  Position_ += 3;
  return v;
}

uint32_t TVantroTlsReader::ReadUInt32() {
  Need(4);
  const size_t p = static_cast<size_t>(Position_);
  // The casts come before the shifts because a uint8_t promotes to signed int, where 0x80 << 24
  // does not fit.
  const uint32_t v = (static_cast<uint32_t>(Data_[p]) << 24) | (static_cast<uint32_t>(Data_[p + 1]) << 16) |
                     (static_cast<uint32_t>(Data_[p + 2]) << 8) | Data_[p + 3];
  Position_ += 4;
  return v;
}

// The length is checked before Out is resized, so a false length in a message raises without
// allocating for it. Out must not be the array being read, since assign would overwrite its own
// source.
void TVantroTlsReader::ReadBytes(TBytes& Out, int64_t Count) {
  Need(Count);
  const auto from = Data_.begin() + Position_;
  Out.assign(from, from + static_cast<std::ptrdiff_t>(Count));
  Position_ += static_cast<int32_t>(Count);
}

TBytes TVantroTlsReader::ReadBytes(int64_t Count) {
  TBytes out;
  ReadBytes(out, Count);
  return out;
}

// Consumes the prefix, then that many bytes: 02 AA BB yields AA BB. If the body is too short the
// error comes after the prefix was consumed, so the position is not restored.
TBytes TVantroTlsReader::ReadVector8() { return ReadBytes(ReadUInt8()); }
TBytes TVantroTlsReader::ReadVector16() { return ReadBytes(ReadUInt16()); }
TBytes TVantroTlsReader::ReadVector24() { return ReadBytes(ReadUInt24()); }

void TVantroTlsReader::ExpectEnd() const {
  // Measured against End_, so a reader over a sub-range does not object to bytes behind that
  // range.
  if (Remaining() != 0) RaiseTls("Trailing data in TLS message", adDecodeError);
}

// ---------------------------------------------------------------------------------------------------------
// Framing and byte strings

void BuildHandshakeMessage(TBytes& Out, uint8_t Type, const TBytes& Body) {
  // Raised here so that an oversized body gives decode_error; WriteUInt24 would refuse it too, but
  // with internal_error.
  if (Body.size() > kTlsMaxHandshakeBody) RaiseTls("TLS handshake message is too large", adDecodeError);
  TVantroTlsWriter w;
  w.WriteUInt8(Type);
  w.WriteUInt24(static_cast<uint32_t>(Body.size()));
  w.WriteBytes(Body);
  // Out is first touched here, after Body was copied into w, so both may be the same array. Type
  // 20 with a 12-byte body gives 14 00 00 0C and then the body.
  w.TakeBytes(Out);
}

TBytes BuildHandshakeMessage(uint8_t Type, const TBytes& Body) {
  TBytes out;
  BuildHandshakeMessage(out, Type, Body);
  return out;
}

void BuildPlaintextRecord(TBytes& Out, uint8_t ContentType, uint16_t Version, const TBytes& Fragment) {
  // Larger data is refused, not split, so the caller must cut it into fragments. The limit of
  // 16384 also keeps the length below within its 16 bits.
  if (Fragment.size() > kTlsMaxPlaintext) RaiseTls("TLS plaintext record is too large", adRecordOverflow);
  TVantroTlsWriter w;
  w.WriteUInt8(ContentType);
  w.WriteUInt16(Version);
  w.WriteUInt16(static_cast<uint16_t>(Fragment.size()));
  w.WriteBytes(Fragment);
  w.TakeBytes(Out);
}

bool ConstantTimeEqual(const TBytes& A, const TBytes& B) {
  // Unequal lengths return at once, so timing can show a length difference; only the contents go
  // through ConstantTimeDiff.
  if (A.size() != B.size()) return false;
  if (A.empty()) return true;
  return ConstantTimeDiff(A.data(), B.data(), A.size()) == 0;
}

TBytes CopyBytes(const TBytes& A) { return A; }

TBytes SubBytes(const TBytes& A, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(A.size());
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS byte range is out of bounds", adInternalError);
  return TBytes(A.begin() + Offset, A.begin() + Offset + Count);
}

TBytes ConcatBytes(const TBytes& A, const TBytes& B) {
  if (static_cast<int64_t>(A.size()) + static_cast<int64_t>(B.size()) > kMaxSize)
    RaiseTls("TLS byte string size overflow", adInternalError);
  TBytes out;
  // Reserving the full size means the inserts do not reallocate, which would leave a copy of A in
  // freed memory.
  out.reserve(A.size() + B.size());
  out.insert(out.end(), A.begin(), A.end());
  out.insert(out.end(), B.begin(), B.end());
  return out;
}

TBytes SequenceBytes(uint64_t SequenceNumber) {
  TBytes out(8);
  // Fills from the last byte backwards, taking the low byte each time: 258 ends in 01 02 with six
  // zero bytes before it.
  for (int i = 7; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(SequenceNumber);
    SequenceNumber >>= 8;
  }
  return out;
}
