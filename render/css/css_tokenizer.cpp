// The CSS tokenizer.
#include "render/css/css_tokenizer.h"

#include "base/strings.h"
#include "render/graphics/encoding.h"

#include <algorithm>
#include <cmath>

namespace {

// Cuts CSS text into tokens in one forward pass and turns tokens back into text. ReadToken skips
// comments, consumes one code point and, from it and the next few, picks a reader for strings,
// numbers, names or urls. The readers share the position state, so a code point that its reader
// must see again is first given back with Reconsume. Preprocessing has replaced NUL, so code point
// 0 stands for the end of the text. Positions are 1-based, hence the "start - 1" wherever a
// substring is cut. TokenizeCss repeats ReadToken until it returns null.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr size_t kBytesPerToken = 3;

// CR and FF are absent because Preprocess has already turned them into LF.
bool IsWhitespace(uint32_t C) { return C == '\t' || C == '\n' || C == ' '; }
bool IsDigit(uint32_t C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(uint32_t C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
// C must be a hex digit. Setting bit 0x20 lowers a letter, so 'F' becomes 'f' and gives 5 + 10 =
// 15.
uint32_t HexValue(uint32_t C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }
bool IsNameStart(uint32_t C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || C >= 0x80;
}
bool IsNameChar(uint32_t C) { return IsNameStart(C) || IsDigit(C) || C == '-'; }
bool IsAsciiNameByte(char B) {
  return (B >= 'a' && B <= 'z') || (B >= 'A' && B <= 'Z') || (B >= '0' && B <= '9') || B == '-' || B == '_';
}
// Only a newline spoils an escape. The end of input (C2 = 0) passes, and ConsumeEscape then
// supplies U+FFFD.
bool IsValidEscape(uint32_t C1, uint32_t C2) { return C1 == '\\' && C2 != '\n'; }

bool WouldStartIdentifier(uint32_t C1, uint32_t C2, uint32_t C3) {
  if (C1 == '-') return IsNameStart(C2) || C2 == '-' || IsValidEscape(C2, C3);
  return IsNameStart(C1) || IsValidEscape(C1, C2);
}

bool WouldStartNumber(uint32_t C1, uint32_t C2, uint32_t C3) {
  if (C1 == '+' || C1 == '-') return IsDigit(C2) || (C2 == '.' && IsDigit(C3));
  if (C1 == '.') return IsDigit(C2);
  return IsDigit(C1);
}

bool NeedsPreprocessing(std::string_view Text) {
  // The length 3 is given explicitly because the set starts with NUL, which would otherwise end
  // the literal at once.
  return Text.find_first_of(std::string_view("\0\f\r", 3)) != std::string_view::npos;
}

std::string Preprocess(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() + 8);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char b = Text[i];
    if (b == '\0') {
      // U+FFFD in UTF-8. With no NUL left in the text, Consume and Peek can use 0 for the end.
      out += "\xEF\xBF\xBD";
    } else if (b == '\f') {
      out += '\n';
    } else if (b == '\r') {
      out += '\n';
      // CR LF counts as one line break, so its LF is skipped here.
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      out += b;
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<TLumoraCssToken> TLumoraCssToken::Create(int32_t TokenType) {
  auto t = std::make_unique<TLumoraCssToken>();
  t->TokenType = TokenType;
  return t;
}

std::unique_ptr<TLumoraCssToken> TLumoraCssToken::CreateNumber(int32_t TokenType, float Number, bool IsFloat,
                                                               std::string_view Text) {
  auto t = Create(TokenType);
  t->Number = Number;
  t->IsFloat = IsFloat;
  t->Text = Text;
  return t;
}

std::unique_ptr<TLumoraCssToken> TLumoraCssToken::CreateText(int32_t TokenType, std::string_view Text) {
  auto t = Create(TokenType);
  t->Text = Text;
  return t;
}

std::string TLumoraCssToken::LowerIdent() const {
  if (TokenType != ctkIdent) return {};
  // Custom property names are case-sensitive, so they must not be lowered.
  if (Text.size() >= 2 && Text[0] == '-' && Text[1] == '-') return Text;
  return LowerCase(Text);
}

float CssNumberValue(std::string_view Text) {
  size_t i = 0;
  const size_t n = Text.size();
  bool negative = false;
  if (i < n && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  double mantissa = 0;
  int significant = 0;
  int exponent10 = 0;
  for (; i < n && IsDigit(static_cast<uint8_t>(Text[i])); ++i) {
    // Collects up to 18 significant digits as an integer and keeps the decimal point as a power of
    // ten. Leading zeros do not count as significant. Further integer digits only raise the power,
    // so the magnitude survives while the digits are lost.
    if (significant < 18) {
      mantissa = mantissa * 10 + (Text[i] - '0');
      if (mantissa != 0) ++significant;
    } else if (exponent10 < 1000) {
      ++exponent10;
    }
  }
  if (i < n && Text[i] == '.') {
    for (++i; i < n && IsDigit(static_cast<uint8_t>(Text[i])); ++i) {
      // Each fraction digit taken lowers the power by one: "0.05" ends with mantissa 5 and power
      // -2. Digits beyond the 18th are dropped without touching the power.
      if (significant < 18 && exponent10 >= -999) {
        mantissa = mantissa * 10 + (Text[i] - '0');
        --exponent10;
        if (mantissa != 0) ++significant;
      }
    }
  }
  int exponent = 0;
  bool negativeExponent = false;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    if (i < n && (Text[i] == '-' || Text[i] == '+')) negativeExponent = Text[i++] == '-';
    for (; i < n && IsDigit(static_cast<uint8_t>(Text[i])); ++i)
      if (exponent < 1000) exponent = exponent * 10 + (Text[i] - '0');
  }
  if (mantissa == 0) return 0;
  // For "1.5e3" the mantissa is 15 and the power -1, so total is -1 + 3 = 2 and the value 1500.
  // The range checks below keep pow() and the cast to float within finite values.
  const int total = exponent10 + (negativeExponent ? -exponent : exponent);
  double value;
  if (total > 30) {
    value = 1e30;
  } else if (total < -60) {
    return 0;
  } else {
    value = std::min(mantissa * std::pow(10.0, total), 1e30);
  }
  return static_cast<float>(negative ? -value : value);
}

TLumoraCssTokenizer::TLumoraCssTokenizer(std::string_view Text, bool KeepWhitespace)
    : Text_(Text), KeepWhitespace_(KeepWhitespace) {
  if (NeedsPreprocessing(Text)) {
    Preprocessed_ = Preprocess(Text);
    Text_ = Preprocessed_;
  }
  // Measured after the switch to Preprocessed_, whose length can differ: CR LF shrinks to one byte
  // and NUL grows to three.
  Size_ = Text_.size();
}

uint32_t TLumoraCssTokenizer::Consume() {
  LastPos_ = Pos_;
  if (AtEnd()) {
    Current_ = 0;
    return 0;
  }
  Current_ = Utf8NextCodePoint(Text_, Pos_);
  return Current_;
}

void TLumoraCssTokenizer::Reconsume() {
  // Steps back one code point only, as LastPos_ remembers a single position. At the end nothing
  // was consumed, so nothing is given back.
  if (Current_ != 0) Pos_ = LastPos_;
}

uint32_t TLumoraCssTokenizer::Peek(int N) const {
  size_t p = Pos_;
  uint32_t c = 0;
  for (int i = 0; i < N; ++i) {
    if (p > Size_) return 0;
    c = Utf8NextCodePoint(Text_, p);
  }
  return c;
}

uint32_t TLumoraCssTokenizer::ConsumeEscape() {
  const uint32_t c = Consume();
  if (c == 0) return kReplacement;
  if (!IsHexDigit(c)) return c;
  uint32_t value = HexValue(c);
  // Up to five more digits, six in all. Hex digits are ASCII, so reading bytes is enough.
  for (int i = 0; i < 5 && !AtEnd() && IsHexDigit(static_cast<uint8_t>(ByteAt(Pos_))); ++i)
    value = value * 16 + HexValue(static_cast<uint8_t>(ByteAt(Pos_++)));
  // One whitespace character after the digits belongs to the escape and lets a hex digit follow
  // it: "\41 B" reads as "AB".
  if (!AtEnd() && IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_)))) ++Pos_;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return kReplacement;
  return value;
}

// Appends to Name from the current position. Runs of ASCII name bytes are copied in one piece;
// only the code point that stops a run is decoded, and it is either part of the name, the start of
// an escape, or given back to end the name.
void TLumoraCssTokenizer::ConsumeName(std::string& Name) {
  for (;;) {
    const size_t start = Pos_;
    while (!AtEnd() && IsAsciiNameByte(ByteAt(Pos_))) ++Pos_;
    Name.append(Text_.substr(start - 1, Pos_ - start));
    const uint32_t c = Consume();
    if (c == 0) return;
    if (IsNameChar(c)) {
      Utf8AppendCodePoint(Name, c);
    } else if (IsValidEscape(c, Peek(1))) {
      Utf8AppendCodePoint(Name, ConsumeEscape());
    } else {
      Reconsume();
      return;
    }
  }
}

// The opening quote is already consumed. The closing quote and the end of input both finish a
// normal string, so an unclosed string at the end keeps its text.
std::unique_ptr<TLumoraCssToken> TLumoraCssTokenizer::ConsumeString(uint32_t Ending) {
  auto token = TLumoraCssToken::Create(ctkString);
  for (;;) {
    const uint32_t c = Consume();
    if (c == Ending || c == 0) return token;
    if (c == '\n') {
      // The newline is left in the input, so it becomes a whitespace token after the bad string.
      Reconsume();
      token->TokenType = ctkBadString;
      token->Text.clear();
      return token;
    }
    if (c == '\\') {
      if (AtEnd()) continue;  // a backslash at the end is dropped
      if (ByteAt(Pos_) == '\n') {
        ++Pos_;  // a continued line
        continue;
      }
      Utf8AppendCodePoint(token->Text, ConsumeEscape());
      continue;
    }
    Utf8AppendCodePoint(token->Text, c);
  }
}

// Starts at the sign, dot or first digit, so callers reconsume before the call. It scans by bytes
// to find where the number ends, then lets CssNumberValue compute the value from that slice.
std::unique_ptr<TLumoraCssToken> TLumoraCssTokenizer::ConsumeNumeric() {
  const size_t start = Pos_;
  bool isFloat = false;
  if (ByteAt(Pos_) == '+' || ByteAt(Pos_) == '-') ++Pos_;
  auto digit = [&](size_t P) { return P <= Size_ && IsDigit(static_cast<uint8_t>(ByteAt(P))); };
  while (digit(Pos_)) ++Pos_;
  // A dot counts only with a digit after it: "1." is the number 1, and the dot is read as the next
  // token.
  if (ByteAt(Pos_) == '.' && digit(Pos_ + 1)) {
    Pos_ += 2;
    while (digit(Pos_)) ++Pos_;
    isFloat = true;
  }
  if (ByteAt(Pos_) == 'e' || ByteAt(Pos_) == 'E') {
    size_t p = Pos_ + 1;
    if (ByteAt(p) == '+' || ByteAt(p) == '-') ++p;
    // The exponent is taken only when a digit follows, so in "1em" the "e" stays and begins the
    // unit, while "1e3" is a number.
    if (digit(p)) {
      Pos_ = p;
      while (digit(Pos_)) ++Pos_;
      isFloat = true;
    }
  }
  const float value = CssNumberValue(Text_.substr(start - 1, Pos_ - start));
  Current_ = 0;  // the number was read by bytes; nothing to reconsume
  if (WouldStartIdentifier(Peek(1), Peek(2), Peek(3))) {
    auto token = TLumoraCssToken::CreateNumber(ctkDimension, value, isFloat, "");
    ConsumeName(token->Text);
    return token;
  }
  if (!AtEnd() && ByteAt(Pos_) == '%') {
    ++Pos_;
    // Percentages report IsFloat as false even when written with a fraction.
    return TLumoraCssToken::CreateNumber(ctkPercentage, value, false, "");
  }
  return TLumoraCssToken::CreateNumber(ctkNumber, value, isFloat, "");
}

std::unique_ptr<TLumoraCssToken> TLumoraCssTokenizer::ConsumeIdentLike() {
  auto token = TLumoraCssToken::Create(ctkIdent);
  ConsumeName(token->Text);
  if (!AtEnd() && ByteAt(Pos_) == '(') {
    ++Pos_;
    const std::string& name = token->Text;
    const bool isUrl =
        name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'r' && (name[2] | 0x20) == 'l';
    // An unquoted url is read whole as one token, while a quoted one stays a function name
    // followed by a string token. The name is compared after escapes are resolved and in either
    // case.
    if (isUrl) {
      while (!AtEnd() && IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_)))) ++Pos_;
      if (AtEnd() || (ByteAt(Pos_) != '"' && ByteAt(Pos_) != '\'')) return ConsumeUrl(std::move(token));
      // Gives back one of the skipped whitespace characters, so that whitespace before the quoted
      // string still makes its token.
      if (IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_ - 1)))) --Pos_;
    }
    token->TokenType = ctkFunctionName;
  }
  return token;
}

std::unique_ptr<TLumoraCssToken> TLumoraCssTokenizer::ConsumeUrl(std::unique_ptr<TLumoraCssToken> Token) {
  auto token = std::move(Token);
  token->TokenType = ctkUrl;
  token->Text.clear();
  const auto bad = [&token] {
    token->TokenType = ctkBadUrl;
    token->Text.clear();
    return std::move(token);
  };
  for (;;) {
    const uint32_t c = Consume();
    if (c == ')' || c == 0) return token;
    // Whitespace may only stand before the closing parenthesis or the end; anything after it makes
    // the url bad.
    if (IsWhitespace(c)) {
      while (!AtEnd() && IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_)))) ++Pos_;
      if (AtEnd()) return token;
      if (ByteAt(Pos_) == ')') {
        ++Pos_;
        return token;
      }
      ConsumeBadUrlRemnants();
      return bad();
    }
    if (c == '"' || c == '\'' || c == '(' || c == 127 || (c >= 1 && c <= 8) || c == 11 ||
        (c >= 14 && c <= 31)) {
      ConsumeBadUrlRemnants();
      return bad();
    }
    if (c == '\\') {
      if (IsValidEscape(c, Peek(1))) {
        Utf8AppendCodePoint(token->Text, ConsumeEscape());
        continue;
      }
      ConsumeBadUrlRemnants();
      return bad();
    }
    Utf8AppendCodePoint(token->Text, c);
  }
}

void TLumoraCssTokenizer::ConsumeBadUrlRemnants() {
  for (;;) {
    const uint32_t c = Consume();
    if (c == ')' || c == 0) return;
    // Consuming the escape as a whole keeps an escaped ")" from ending the skip early.
    if (IsValidEscape(c, Peek(1))) ConsumeEscape();
  }
}

std::unique_ptr<TLumoraCssToken> TLumoraCssTokenizer::NextToken() {
  std::unique_ptr<TLumoraCssToken> token = ReadToken();
  return token ? std::move(token) : TLumoraCssToken::Create(ctkEof);
}

std::unique_ptr<TLumoraCssToken> TLumoraCssTokenizer::ReadToken() {
  for (;;) {
    // Comments.
    while (!AtEnd() && ByteAt(Pos_) == '/' && ByteAt(Pos_ + 1) == '*') {
      const size_t close = Text_.find("*/", Pos_ + 1);
      if (close == std::string_view::npos) {
        Pos_ = Size_ + 1;
        break;
      }
      Pos_ = close + 3;
    }
    // Without whitespace tokens the loop runs again after skipping a run, since another comment
    // may follow it.
    if (KeepWhitespace_ || AtEnd() || !IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_)))) break;
    while (!AtEnd() && IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_)))) ++Pos_;
  }
  // Taken after the comments are skipped, so Source leaves them out.
  const size_t start = Pos_;
  std::unique_ptr<TLumoraCssToken> token;
  const uint32_t c = Consume();
  if (c == 0) {
    return nullptr;
  } else if (IsWhitespace(c)) {
    while (!AtEnd() && IsWhitespace(static_cast<uint8_t>(ByteAt(Pos_)))) ++Pos_;
    token = TLumoraCssToken::Create(ctkWhitespace);
  } else if (c == '"' || c == '\'') {
    token = ConsumeString(c);
  } else if (c == '#') {
    if (IsNameChar(Peek(1)) ||
        IsValidEscape(static_cast<uint8_t>(ByteAt(Pos_)), static_cast<uint8_t>(ByteAt(Pos_ + 1)))) {
      token = TLumoraCssToken::Create(ctkHash);
      // Decided before ConsumeName moves on. "#a1" is an id hash, "#1a" is a hash but not an id.
      token->IsIdHash = WouldStartIdentifier(Peek(1), Peek(2), Peek(3));
      ConsumeName(token->Text);
    } else {
      token = TLumoraCssToken::Create('#');
    }
  } else if (c == '+' || c == '.') {
    if (WouldStartNumber(c, Peek(1), Peek(2))) {
      Reconsume();
      token = ConsumeNumeric();
    } else {
      token = TLumoraCssToken::Create(static_cast<int32_t>(c));
    }
  } else if (c == '-') {
    // The order of the tests matters: "-5" must be tried as a number first, and "-->" before
    // identifiers, because "--" alone would already start a name.
    if (WouldStartNumber(c, Peek(1), Peek(2))) {
      Reconsume();
      token = ConsumeNumeric();
    } else if (ByteAt(Pos_) == '-' && ByteAt(Pos_ + 1) == '>') {
      Pos_ += 2;
      token = TLumoraCssToken::Create(ctkCdc);
    } else if (WouldStartIdentifier(c, Peek(1), Peek(2))) {
      Reconsume();
      token = ConsumeIdentLike();
    } else {
      token = TLumoraCssToken::Create('-');
    }
  } else if (c == '<') {
    if (ByteAt(Pos_) == '!' && ByteAt(Pos_ + 1) == '-' && ByteAt(Pos_ + 2) == '-') {
      Pos_ += 3;
      token = TLumoraCssToken::Create(ctkCdo);
    } else {
      token = TLumoraCssToken::Create('<');
    }
  } else if (c == '@') {
    if (WouldStartIdentifier(Peek(1), Peek(2), Peek(3))) {
      token = TLumoraCssToken::Create(ctkAtKeyword);
      ConsumeName(token->Text);
    } else {
      token = TLumoraCssToken::Create('@');
    }
  } else if (c == '\\') {
    if (!AtEnd() && ByteAt(Pos_) == '\n') {
      token = TLumoraCssToken::Create('\\');
    } else {
      Reconsume();
      token = ConsumeIdentLike();
    }
  } else if (IsDigit(c)) {
    Reconsume();
    token = ConsumeNumeric();
  } else if (IsNameStart(c)) {
    Reconsume();
    token = ConsumeIdentLike();
  } else {
    token = TLumoraCssToken::Create(static_cast<int32_t>(c));
  }
  token->Source.assign(Text_.substr(start - 1, Pos_ - start));
  return token;
}

TLumoraCssTokenList TokenizeCss(std::string_view Text, bool KeepWhitespace) {
  TLumoraCssTokenizer tokenizer(Text, KeepWhitespace);
  TLumoraCssTokenList list;
  // Room for one token in kBytesPerToken bytes, about what style attributes and sheets hold, so that most
  // lists are allocated once.
  if (!Text.empty()) list.reserve(Text.size() / kBytesPerToken + 1);
  while (auto token = tokenizer.ReadToken()) list.push_back(std::move(token));
  return list;
}

std::string CssTokenToText(const TLumoraCssToken& Token, bool Spaced) {
  if (!Token.HasChildren()) return Token.Source;
  std::string text;
  char closer;
  if (Token.TokenType == ctkFunction) {
    text = Token.Text + "(";
    closer = ')';
  } else {
    // Block types encode their opening bracket: -140 gives 140 - 100 = 40, which is "(".
    const auto opening = static_cast<char>(-Token.TokenType - 100);
    text = opening;
    closer = opening == '(' ? ')' : opening == '[' ? ']' : '}';
  }
  text += CssTokensToText(Token.Children, 0, -1, Spaced);
  text += closer;
  return text;
}

std::string CssTokensToText(TLumoraCssTokenSpan List, int32_t Start, int32_t Count, bool Spaced) {
  std::string text;
  if (Start < 0) Start = 0;
  const auto size = static_cast<int64_t>(List.size());
  // Summed in 64 bits so that a large Start plus Count cannot overflow.
  const int64_t end = Count < 0 ? size : std::min<int64_t>(size, int64_t{Start} + Count);
  for (int64_t i = Start; i < end; ++i) {
    if (Spaced && i > Start) text += ' ';
    text += CssTokenToText(*List[static_cast<size_t>(i)], Spaced);
  }
  return text;
}
