// The TLS presentation language: a writer and a reader for big-endian integers and length-prefixed vectors,
// the framing of handshake messages and plaintext records, and byte-string helpers that treat secrets with
// care (zeroed before release, compared without early exit).
#pragma once

#include "base/bytes.h"
#include "netlib/tls/types.h"

#include <cstdint>
#include <string>

// Builds a message; errors are EVantroTlsError with alert 80. The storage is zeroed when released.
class TVantroTlsWriter {
 public:
  TVantroTlsWriter() = default;
  ~TVantroTlsWriter();
  TVantroTlsWriter(const TVantroTlsWriter&) = delete;
  TVantroTlsWriter& operator=(const TVantroTlsWriter&) = delete;

  int32_t Count() const { return Count_; }
  void EnsureRoom(int64_t N);
  void WriteUInt8(uint8_t V);
  void WriteUInt16(uint16_t V);
  void WriteUInt24(uint32_t V);
  void WriteBytes(const TBytes& Data);
  void WriteBytesRange(const TBytes& Data, int64_t Offset, int64_t Count);
  void WriteVector8(const TBytes& Data);
  void WriteVector16(const TBytes& Data);
  void WriteVector24(const TBytes& Data);
  // Hands the written bytes over and leaves the writer empty, ready for reuse.
  void TakeBytes(TBytes& Out);
  TBytes TakeBytes();

 private:
  TBytes Data_;
  int32_t Count_ = 0;
  void Put(const uint8_t* P, size_t N);
};

// Reads a message held by the caller; errors are EVantroTlsError with alert 50 (decode_error).
class TVantroTlsReader {
 public:
  explicit TVantroTlsReader(const TBytes& Data);
  TVantroTlsReader(const TBytes& Data, int64_t Offset, int64_t Count);
  // The reader keeps a reference to Data: a temporary would be gone before the first read.
  explicit TVantroTlsReader(TBytes&&) = delete;
  TVantroTlsReader(TBytes&&, int64_t, int64_t) = delete;

  int32_t Position() const { return Position_; }
  int32_t Remaining() const { return End_ - Position_; }
  void Need(int64_t N) const;
  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  uint32_t ReadUInt24();
  uint32_t ReadUInt32();
  void ReadBytes(TBytes& Out, int64_t Count);
  TBytes ReadBytes(int64_t Count);
  TBytes ReadVector8();
  TBytes ReadVector16();
  TBytes ReadVector24();
  void ExpectEnd() const;

 private:
  const TBytes& Data_;
  int32_t Position_ = 0;
  int32_t End_ = 0;
};

// Handshake message: type, 24-bit body length, body ("TLS handshake message is too large", alert 50).
void BuildHandshakeMessage(TBytes& Out, uint8_t Type, const TBytes& Body);
TBytes BuildHandshakeMessage(uint8_t Type, const TBytes& Body);
// Plaintext record: type, version, 16-bit length, fragment ("TLS plaintext record is too large", alert 22).
void BuildPlaintextRecord(TBytes& Out, uint8_t ContentType, uint16_t Version, const TBytes& Fragment);

// Same length and same bytes, compared over the whole length; two empty arrays are equal.
bool ConstantTimeEqual(const TBytes& A, const TBytes& B);
TBytes CopyBytes(const TBytes& A);
// Count bytes from Offset ("TLS byte range is out of bounds", alert 80).
TBytes SubBytes(const TBytes& A, int64_t Offset, int64_t Count);
// A followed by B ("TLS byte string size overflow", alert 80).
TBytes ConcatBytes(const TBytes& A, const TBytes& B);
// The 8-byte big-endian form of a record sequence number.
TBytes SequenceBytes(uint64_t SequenceNumber);

// Raises EVantroTlsError(Message, Alert).
[[noreturn]] void RaiseTls(const std::string& Message, uint8_t Alert);
