// The HTML tokenizer: a UTF-8 byte string as a stream of tokens (tags, comments, DOCTYPEs, characters and
// the end of the file), one token per call, pulled by the tree builder (html_parser.h).
//
// The states and their rules are those of the HTML standard's tokenizer, with these differences: the
// input is UTF-8 only (malformed sequences read as U+FFFD, CR and CR LF as LF); comment text keeps a "<"
// as plain data (the standard's comment less-than-sign states only report errors); the CDATA section's
// closing brackets are found by look-ahead; character references are read by one routine
// (ConsumeCharacterReference); a run that the standard emits as a less-than sign, a solidus and the
// temporary buffer comes as one character token; a DOCTYPE does not tell a missing identifier from an
// empty one. Nothing is reported and nothing fails: every input gives tokens ending in end-of-file tokens.
//
// States: the tokenizer starts in tsData. The tree builder moves it to tsRcdata, tsRawtext, tsScriptData or
// tsPlaintext (SetState) right after inserting an element whose content is text, and tells it after every
// token whether CDATA sections are allowed (SetAllowCdata: the current node is SVG or MathML); every other
// transition is the tokenizer's own, inside NextToken.
#pragma once

#include "render/dom/html_attribute.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

enum TLumoraTokenKind : uint8_t { ttDoctype, ttStartTag, ttEndTag, ttComment, ttCharacter, ttEndOfFile };

struct TLumoraToken {
  TLumoraTokenKind Kind = ttEndOfFile;
  // The tag name of a start or end tag, or the DOCTYPE name (both ASCII lower-case).
  std::string Name;
  // The DOCTYPE identifiers; empty when missing.
  std::string PublicId;
  std::string SystemId;
  bool ForceQuirks = false;
  bool SelfClosing = false;
  // The attributes written on a start or end tag, in source order, the first of each name only; empty for
  // other kinds.
  std::vector<TLumoraHtmlAttribute> Attributes;
  // The text of a comment; the UTF-8 text of a character token (empty for U+0000).
  std::string Data;
  // The first code point of a character token. A token normally holds one character; "</" runs that fall
  // back to text hold several (CodePoint is then "<"), and a reference that stands for two code points
  // holds both.
  int32_t CodePoint = 0;

  // Every field back to its empty value (kind end-of-file).
  void Reset();
};

enum TLumoraTokenizerState : uint8_t {
  tsData,
  tsRcdata,
  tsRawtext,
  tsScriptData,
  tsPlaintext,
  tsTagOpen,
  tsEndTagOpen,
  tsTagName,
  tsRcdataLessThanSign,
  tsRcdataEndTagOpen,
  tsRcdataEndTagName,
  tsRawtextLessThanSign,
  tsRawtextEndTagOpen,
  tsRawtextEndTagName,
  tsScriptDataLessThanSign,
  tsScriptDataEndTagOpen,
  tsScriptDataEndTagName,
  tsScriptDataEscapeStart,
  tsScriptDataEscapeStartDash,
  tsScriptDataEscaped,
  tsScriptDataEscapedDash,
  tsScriptDataEscapedDashDash,
  tsScriptDataEscapedLessThanSign,
  tsScriptDataEscapedEndTagOpen,
  tsScriptDataEscapedEndTagName,
  tsScriptDataDoubleEscapeStart,
  tsScriptDataDoubleEscaped,
  tsScriptDataDoubleEscapedDash,
  tsScriptDataDoubleEscapedDashDash,
  tsScriptDataDoubleEscapedLessThanSign,
  tsScriptDataDoubleEscapeEnd,
  tsBeforeAttributeName,
  tsAttributeName,
  tsAfterAttributeName,
  tsBeforeAttributeValue,
  tsAttributeValueDoubleQuoted,
  tsAttributeValueSingleQuoted,
  tsAttributeValueUnquoted,
  tsAfterAttributeValueQuoted,
  tsSelfClosingStartTag,
  tsBogusComment,
  tsMarkupDeclarationOpen,
  tsCommentStart,
  tsCommentStartDash,
  tsComment,
  tsCommentEndDash,
  tsCommentEnd,
  tsCommentEndBang,
  tsDoctype,
  tsBeforeDoctypeName,
  tsDoctypeName,
  tsAfterDoctypeName,
  tsAfterDoctypePublicKeyword,
  tsBeforeDoctypePublicIdentifier,
  tsDoctypePublicIdentifierDoubleQuoted,
  tsDoctypePublicIdentifierSingleQuoted,
  tsAfterDoctypePublicIdentifier,
  tsBetweenDoctypePublicAndSystemIdentifiers,
  tsAfterDoctypeSystemKeyword,
  tsBeforeDoctypeSystemIdentifier,
  tsDoctypeSystemIdentifierDoubleQuoted,
  tsDoctypeSystemIdentifierSingleQuoted,
  tsAfterDoctypeSystemIdentifier,
  tsBogusDoctype,
  tsCdataSection,
};

class TLumoraTokenizer {
 public:
  // Text must outlive the tokenizer (it is read in place).
  explicit TLumoraTokenizer(std::string_view Text);
  TLumoraTokenizer(const TLumoraTokenizer&) = delete;
  TLumoraTokenizer& operator=(const TLumoraTokenizer&) = delete;

  // Resets Token and fills it with the next token; always true. After the end of the input every call
  // gives another end-of-file token.
  bool NextToken(TLumoraToken& Token);
  void SetState(TLumoraTokenizerState State) { State_ = State; }
  // Whether "<![CDATA[" opens a CDATA section (else it opens a bogus comment).
  void SetAllowCdata(bool Value) { AllowCdata_ = Value; }

  // For tests that start inside an element's text: the name of "the last start tag" that end tags in
  // RCDATA, RAWTEXT and script data must match.
  void SetLastStartTagNameForTest(std::string_view Name) { LastStartTagName_ = Name; }

 private:
  // Input.
  void Advance();
  int32_t PeekChar() const;
  bool LookAhead(std::string_view Word, bool IgnoreCase) const;
  void Skip(size_t N) { Pos_ += N; }
  uint8_t ByteAt(size_t Pos) const { return static_cast<uint8_t>(Text_[Pos - 1]); }

  // Building and emitting tokens.
  void StartNewTag(bool IsStart);
  void StartAttribute(std::string_view Name);
  void CommitAttribute();
  bool IsAppropriateEndTag() const;
  void EmitTag(TLumoraToken& Token);
  void EmitComment(TLumoraToken& Token);
  void EmitDoctype(TLumoraToken& Token);
  void NewDoctype();
  void AfterEmitAtEnd();
  static void EmitCharacter(TLumoraToken& Token, int32_t C);
  static void EmitText(TLumoraToken& Token, std::string_view Data);
  static void EmitEndOfFile(TLumoraToken& Token) { Token.Kind = ttEndOfFile; }
  void Reconsume(TLumoraTokenizerState State) {
    State_ = State;
    Reconsume_ = true;
  }

  // Reads a reference after "&" (Current_ is "&", Pos_ on the next byte). First is -1 when there is none
  // (Pos_ unchanged); else First and, for the two-code-point references, Second (else -1).
  void ConsumeCharacterReference(int32_t Additional, bool InAttribute, int32_t& First, int32_t& Second);
  // The text of "&..." at the current place: the reference's code points, or "&" when there is none.
  void AppendReference(std::string& Out, int32_t Additional, bool InAttribute);

  // State rules, grouped; each returns true when it emitted a token.
  bool StepText(TLumoraToken& Token);
  bool StepTag(TLumoraToken& Token);
  bool StepEndTagInText(TLumoraToken& Token);
  bool StepScriptEscapes(TLumoraToken& Token);
  bool StepAttribute(TLumoraToken& Token);
  bool StepComment(TLumoraToken& Token);
  bool StepDoctype(TLumoraToken& Token);

  std::string_view Text_;
  size_t Pos_ = 1;  // 1-based position of the next byte to read
  TLumoraTokenizerState State_ = tsData;
  bool Reconsume_ = false;
  int32_t Current_ = 0;  // the current character; -1 at the end of the input

  std::string TagName_;
  bool TagIsStart_ = false;
  bool TagSelfClosing_ = false;
  std::vector<TLumoraHtmlAttribute> Attributes_;
  // Names of the tag's attributes once it has more than 16 (duplicates are found by a scan below that).
  std::unordered_set<std::string> AttributeNames_;
  std::string AttrName_;
  std::string AttrValue_;
  std::string CommentData_;
  std::string DoctypeName_;
  std::string DoctypePublicId_;
  std::string DoctypeSystemId_;
  bool DoctypeForceQuirks_ = false;
  std::string TempBuffer_;
  std::string LastStartTagName_;
  bool AllowCdata_ = false;
};
