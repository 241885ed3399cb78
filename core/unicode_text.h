// Strict UTF-8/UTF-16 conversion, a growing UTF-16 buffer and writing bytes to a stream.
//
// The JSON library works on UTF-16 text while files and the rest of the program use UTF-8. The converters
// accept only well-formed input (no overlong forms, no encoded or unpaired surrogates, nothing above
// U+10FFFF) and report where the first invalid sequence is; nothing is ever replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

// Invalid UTF-8 or UTF-16 input.
class EXmlJsonUnicodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream operation without a stream.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A UTF-16 text built by appending. The capacity starts at 64 code units and doubles as needed; past
// 1073741823 code units it grows to exactly the length needed.
struct TUnicodeBuilder {
  std::u16string Buffer;  // storage; its size is the capacity
  int32_t Length = 0;     // code units written

  void Clear();
  void Append(std::u16string_view Text);
  void AppendChar(char16_t Ch);
  std::u16string ToString() const { return Buffer.substr(0, static_cast<size_t>(Length)); }
  int32_t Capacity() const { return static_cast<int32_t>(Buffer.size()); }

 private:
  void Reserve(int64_t Needed);
};

// Decodes UTF-8; with SkipBom a leading EF BB BF is dropped (when more follows). Raises EXmlJsonUnicodeError
// "Invalid UTF-8 at byte N" with the 0-based offset of the first byte of the offending sequence.
void DecodeUtf8(std::u16string& Dest, std::string_view Src, bool SkipBom);
// Encodes UTF-16 as UTF-8. Raises EXmlJsonUnicodeError "Invalid UTF-16 at character N" for an unpaired
// surrogate, N being its 1-based position plus 1.
void EncodeUtf8(std::string& Dest, std::u16string_view Src);
// Decodes UTF-8 without refusing anything: a byte that does not begin a well-formed sequence stands for
// itself, as U+FFFD, or with MarkInvalidBytes as kInvalidUtf8Byte plus its value (above every character, so
// that it equals only the same byte).
constexpr char32_t kInvalidUtf8Byte = 0x110000;
std::u32string DecodeUtf8Lenient(std::string_view Src, bool MarkInvalidBytes = false);
// Whether Text holds Needle with letters compared without regard to case (every character taken in upper
// case by the Unicode tables, whatever the user's locale); bytes that are not UTF-8 match only themselves.
// Every text holds the empty needle.
bool ContainsTextIgnoringCase(std::string_view Text, std::string_view Needle);
// The same as expressions.
std::u16string Utf8ToUtf16(std::string_view Src);
std::string Utf16ToUtf8(std::u16string_view Src);
// The number of characters (code points) of UTF-8 text: the bytes that do not continue a sequence.
size_t Utf8CharCount(std::string_view Text);
// Whether Text is well-formed UTF-8 by the rules of DecodeUtf8.
bool IsValidUtf8(std::string_view Text);
// Latin-1 (ISO 8859-1) text as UTF-8: every byte stands for the code point of its value.
std::string Latin1ToUtf8(std::string_view Text);
// Text from outside (an imported name) as one clean line: well-formed UTF-8 as it is, anything else read as
// Latin-1; then the control characters (U+0000 to U+001F, U+007F to U+009F) left out.
std::string CleanTextLine(std::string_view Text);
// Writes all bytes (nothing for none). Raises EStreamError "Stream is not assigned" without a stream, and
// EStreamError when the stream fails.
void WriteBytesToStream(std::ostream* Stream, std::string_view Bytes);
