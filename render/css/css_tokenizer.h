// The CSS tokenizer: CSS text as a flat list of tokens that keep their exact source text, and the token
// object that also carries component values (a function with its arguments, a simple block with its
// contents) for the whole CSS library.
//
// Tokens follow CSS Syntax Level 3, with these differences: parentheses, brackets, braces, comma, colon and
// semicolon are delimiter tokens whose type is their code point, like every other delimiter; whitespace is
// one token of type 32; numbers are read by the tokenizer's own routine (18 significant digits, magnitudes
// clamped to 1e30, below 1e-60 zero) into floats; malformed UTF-8 reads as U+FFFD. Nothing fails: every
// input gives a list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Token types. Positive values other than ctkWhitespace are delimiters: the character's code point.
enum : int32_t {
  ctkEof = -1,  // the end of input; never stored in a list
  ctkCdc = -8,  // -->
  ctkCdo = -9,  // <!--
  ctkDimension = -10,
  ctkPercentage = -11,
  ctkNumber = -12,
  ctkBadUrl = -13,
  ctkUrl = -14,
  ctkBadString = -15,
  ctkString = -16,
  ctkHash = -17,
  ctkAtKeyword = -18,
  ctkFunctionName = -19,  // a name directly followed by "(" (the parser makes a ctkFunction of it)
  ctkIdent = -20,
  ctkFunction = -100,      // a function with its arguments as children
  ctkParenBlock = -140,    // ( ... ): -(100 + '(')
  ctkBracketBlock = -191,  // [ ... ]
  ctkBraceBlock = -223,    // { ... }
  ctkWhitespace = 32,
};

struct TLumoraCssToken;
// A token list owns its tokens.
using TLumoraCssTokenList = std::vector<std::unique_ptr<TLumoraCssToken>>;
// A run of tokens that belong to a list elsewhere (a whole list, or a part of one).
using TLumoraCssTokenSpan = std::span<const std::unique_ptr<TLumoraCssToken>>;

struct TLumoraCssToken {
  int32_t TokenType = ctkEof;
  // Ident, function, at-keyword (no "@") and hash (no "#") names with escapes resolved; string and url
  // values; the unit of a dimension. Empty for the other types.
  std::string Text;
  float Number = 0;       // numbers, percentages and dimensions
  bool IsFloat = false;   // numbers and dimensions written with a fraction or an exponent
  bool IsIdHash = false;  // hashes whose name would start an identifier
  // The exact input text the token was read from (escapes and case as written); empty for functions and
  // blocks the parser built.
  std::string Source;
  TLumoraCssTokenList Children;  // functions and blocks only

  static std::unique_ptr<TLumoraCssToken> Create(int32_t TokenType);
  static std::unique_ptr<TLumoraCssToken> CreateNumber(int32_t TokenType, float Number, bool IsFloat,
                                                       std::string_view Text);
  static std::unique_ptr<TLumoraCssToken> CreateText(int32_t TokenType, std::string_view Text);

  // Functions and blocks (types at or below -100).
  bool HasChildren() const { return TokenType <= ctkFunction; }
  bool IsDelim(int32_t C) const { return TokenType == C; }
  // An ident's name with A-Z lowered ("--" names as written); empty for other types.
  std::string LowerIdent() const;
};

// One pass over a text: NextToken until ctkEof. The text is preprocessed first (NUL to U+FFFD, CR LF, CR
// and FF to LF); only a text that needs it is copied, so the text must outlive the tokenizer. Without
// KeepWhitespace, whitespace makes no tokens (it still ends the token before it).
class TLumoraCssTokenizer {
 public:
  explicit TLumoraCssTokenizer(std::string_view Text, bool KeepWhitespace = true);
  TLumoraCssTokenizer(const TLumoraCssTokenizer&) = delete;  // Text_ may point into Preprocessed_
  TLumoraCssTokenizer& operator=(const TLumoraCssTokenizer&) = delete;
  // The next token (a ctkEof token at the end).
  std::unique_ptr<TLumoraCssToken> NextToken();
  // The next token; null at the end.
  std::unique_ptr<TLumoraCssToken> ReadToken();

 private:
  uint32_t Consume();
  void Reconsume();
  // The code point N (1 to 3) places ahead, without moving; 0 past the end.
  uint32_t Peek(int N) const;
  // The byte at 1-based position P; NUL past the end.
  char ByteAt(size_t P) const { return P <= Size_ ? Text_[P - 1] : '\0'; }
  bool AtEnd() const { return Pos_ > Size_; }
  uint32_t ConsumeEscape();
  void ConsumeName(std::string& Name);
  std::unique_ptr<TLumoraCssToken> ConsumeString(uint32_t Ending);
  std::unique_ptr<TLumoraCssToken> ConsumeNumeric();
  std::unique_ptr<TLumoraCssToken> ConsumeIdentLike();
  // Token (the url's name token) becomes the url or bad url token.
  std::unique_ptr<TLumoraCssToken> ConsumeUrl(std::unique_ptr<TLumoraCssToken> Token);
  void ConsumeBadUrlRemnants();

  std::string Preprocessed_;  // the input preprocessed, when it needed changes
  std::string_view Text_;     // the preprocessed input: the text given or Preprocessed_
  size_t Size_ = 0;           // Text_'s length
  size_t Pos_ = 1;            // 1-based position of the next byte
  uint32_t Current_ = 0;      // the code point consumed last; 0 at the end
  size_t LastPos_ = 1;        // where the last code point began (for Reconsume)
  bool KeepWhitespace_ = true;
};

// The whole text as tokens, without the end token (and, without KeepWhitespace, without whitespace tokens).
TLumoraCssTokenList TokenizeCss(std::string_view Text, bool KeepWhitespace = true);
// The text of one token: its source; for a function its name, "(", its children, ")"; for a block its
// brackets around its children. Spaced: children joined by single spaces.
std::string CssTokenToText(const TLumoraCssToken& Token, bool Spaced);
// The text of Count tokens from Start (Count below 0: to the end), joined directly or, Spaced, with one
// space between tokens.
std::string CssTokensToText(TLumoraCssTokenSpan List, int32_t Start = 0, int32_t Count = -1,
                            bool Spaced = false);
// The value of a number as the tokenizer reads it (sign, digits, fraction, exponent; see the file comment).
float CssNumberValue(std::string_view Text);
