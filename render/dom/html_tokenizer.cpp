// The HTML tokenizer's state machine.
#include "render/dom/html_tokenizer.h"

#include "base/strings.h"
#include "render/dom/html_entities.h"
#include "render/graphics/encoding.h"

namespace {

// Negative, so the character tests below reject it by themselves and Append drops it. It stands in
// Current_ like any other character, which lets each state handle the end of the input in its
// ordinary branches.
constexpr int32_t kEof = -1;
// ConsumeCharacterReference compares this with a byte, which is never negative, so it matches
// nothing there. It also differs from kEof.
constexpr int32_t kNoAdditional = -2;  // no additional allowed character for a reference
constexpr int32_t kReplacement = 0xFFFD;
// More than 16 attributes on one tag: duplicates are found with a set of names instead of a scan.
constexpr size_t kLinearAttributeScan = 16;
// A named reference is read at most this many bytes past the 33rd.
constexpr size_t kMaxEntityNameBytes = 32;

// These tests cover ASCII only. They take an int32_t so that whole code points and kEof can be
// passed without a cast, and both simply come out false.
bool IsWhitespace(int32_t C) { return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' '; }
bool IsUpper(int32_t C) { return C >= 'A' && C <= 'Z'; }
bool IsAlpha(int32_t C) { return IsUpper(C) || (C >= 'a' && C <= 'z'); }
bool IsDigit(int32_t C) { return C >= '0' && C <= '9'; }
bool IsAlnum(int32_t C) { return IsAlpha(C) || IsDigit(C); }
int32_t ToLower(int32_t C) { return IsUpper(C) ? C + 32 : C; }

// Plain ASCII skips the UTF-8 encoder because it is its own encoding. A negative C appends
// nothing.
void Append(std::string& S, int32_t C) {
  if (C >= 0 && C < 0x80)
    S.push_back(static_cast<char>(C));
  else if (C >= 0)
    Utf8AppendCodePoint(S, static_cast<uint32_t>(C));
}

bool IsTextState(TLumoraTokenizerState State) {
  return State == tsData || State == tsRcdata || State == tsRawtext || State == tsScriptData ||
         State == tsPlaintext;
}

// Serves decimal references as well: the caller rejects a value that reaches its base, so "a"
// gives 10 here and is no digit in base 10.
int HexValue(uint8_t B) {
  if (B >= '0' && B <= '9') return B - '0';
  if (B >= 'a' && B <= 'f') return B - 'a' + 10;
  if (B >= 'A' && B <= 'F') return B - 'A' + 10;
  return -1;
}

}  // namespace

void TLumoraToken::Reset() {
  // Character and end-of-file tokens only ever fill Data and CodePoint; they come far more often than the
  // others.
  if (Kind == ttCharacter || Kind == ttEndOfFile) {
    // The short path holds only while a character or end-of-file token has empty names, attributes
    // and flags. Code that starts filling another field for those kinds must clear it here too, or
    // the value leaks into later tokens.
    Kind = ttEndOfFile;
    Data.clear();
    CodePoint = 0;
    return;
  }
  Kind = ttEndOfFile;
  Name.clear();
  PublicId.clear();
  SystemId.clear();
  ForceQuirks = false;
  SelfClosing = false;
  // clear() keeps the list's capacity, which EmitTag hands back to the tokenizer when it swaps the
  // two lists.
  Attributes.clear();
  Data.clear();
  CodePoint = 0;
}

TLumoraTokenizer::TLumoraTokenizer(std::string_view Text) : Text_(Text) {}

// ---- Input

void TLumoraTokenizer::Advance() {
  // Positions count from 1, so a text of 3 bytes has its last byte at Pos_ 3 and is used up at
  // Pos_ 4. Calling again at the end gives kEof again.
  if (Pos_ > Text_.size()) {
    Current_ = kEof;
    return;
  }
  const uint8_t b = ByteAt(Pos_);
  // Line ends are normalised here, so no state ever sees a carriage return from Advance: CR LF and
  // a lone CR each become one "\n". The size check covers a CR that is the last byte.
  if (b == '\r') {
    ++Pos_;
    if (Pos_ <= Text_.size() && ByteAt(Pos_) == '\n') ++Pos_;
    Current_ = '\n';
  } else if (b < 0x80) {
    ++Pos_;
    Current_ = b;
  } else {
    Current_ = static_cast<int32_t>(Utf8NextCodePoint(Text_, Pos_));
  }
}

// Gives what Advance would read next without moving: a CR is reported as "\n" whether or not an LF
// follows, and a multi-byte sequence is decoded through a copy of the position.
int32_t TLumoraTokenizer::PeekChar() const {
  if (Pos_ > Text_.size()) return kEof;
  const uint8_t b = ByteAt(Pos_);
  if (b == '\r') return '\n';
  if (b < 0x80) return b;
  size_t p = Pos_;
  return static_cast<int32_t>(Utf8NextCodePoint(Text_, p));
}

// Compares bytes from Pos_, which is already past the current character, so Word must not include
// that character. It moves nothing; the caller skips the word after a match. IgnoreCase folds
// ASCII letters only.
bool TLumoraTokenizer::LookAhead(std::string_view Word, bool IgnoreCase) const {
  // The 1 is added because positions count from 1: at Pos_ 4 of a 5-byte text, bytes 4 and 5
  // remain, and 5 - 4 + 1 is 2. A Word longer than the rest fails before a byte past the end is
  // read.
  const size_t remaining = Pos_ <= Text_.size() ? Text_.size() - Pos_ + 1 : 0;
  if (remaining < Word.size()) return false;
  for (size_t i = 0; i < Word.size(); ++i) {
    const int32_t b = ByteAt(Pos_ + i);
    const int32_t w = static_cast<uint8_t>(Word[i]);
    if (IgnoreCase ? ToLower(b) != ToLower(w) : b != w) return false;
  }
  return true;
}

// ---- Building and emitting

void TLumoraTokenizer::StartNewTag(bool IsStart) {
  TagName_.clear();
  TagIsStart_ = IsStart;
  TagSelfClosing_ = false;
  Attributes_.clear();
  AttributeNames_.clear();
  AttrName_.clear();
  AttrValue_.clear();
}

void TLumoraTokenizer::StartAttribute(std::string_view Name) {
  AttrName_.assign(Name);
  AttrValue_.clear();
}

// Called wherever an attribute can end, even when none is open. An empty name means there is
// nothing to store, so the extra calls on the way to ">" or "/" do no harm. The first attribute of
// a name wins; later ones are dropped together with their values.
void TLumoraTokenizer::CommitAttribute() {
  for (char& c : AttrName_)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (!AttrName_.empty()) {
    bool duplicate = false;
    if (Attributes_.size() <= kLinearAttributeScan) {
      for (const TLumoraHtmlAttribute& a : Attributes_)
        if (a.Name == AttrName_) {
          duplicate = true;
          break;
        }
    } else {
      // The set is filled from the list once, when the 18th attribute is committed with 17 already
      // held. From then on the insert below both tests a name and records it, so set and list stay
      // in step.
      if (AttributeNames_.empty())
        for (const TLumoraHtmlAttribute& a : Attributes_) AttributeNames_.insert(a.Name);
      duplicate = !AttributeNames_.insert(AttrName_).second;
    }
    if (!duplicate) Attributes_.push_back({AttrName_, AttrValue_});
  }
  AttrName_.clear();
  AttrValue_.clear();
}

// Inside text, only an end tag naming the last emitted start tag counts as a tag. With no start
// tag emitted yet, none does.
bool TLumoraTokenizer::IsAppropriateEndTag() const {
  return !LastStartTagName_.empty() && LastStartTagName_ == TagName_;
}

void TLumoraTokenizer::EmitTag(TLumoraToken& Token) {
  Token.Kind = TagIsStart_ ? ttStartTag : ttEndTag;
  // Remembered for IsAppropriateEndTag. End tags leave it alone, so it keeps naming the element
  // whose text is being read.
  if (TagIsStart_) LastStartTagName_ = TagName_;
  Token.Name = TagName_;
  Token.SelfClosing = TagSelfClosing_;
  // Swapped rather than moved: the token's emptied list comes back, so both keep their room from tag to tag.
  Token.Attributes.swap(Attributes_);
  Attributes_.clear();
  // The name set must be emptied along with the list: CommitAttribute takes a non-empty set as
  // matching the current tag.
  AttributeNames_.clear();
}

void TLumoraTokenizer::AfterEmitAtEnd() {
  // A comment or DOCTYPE cut short by the end of the input: the next call gives the end-of-file token.
  if (Current_ == kEof) Reconsume(tsData);
}

void TLumoraTokenizer::EmitComment(TLumoraToken& Token) {
  Token.Kind = ttComment;
  Token.Data = std::move(CommentData_);
  CommentData_.clear();
  AfterEmitAtEnd();
}

// Called on reaching the name, or at an end of input before it, so that no DOCTYPE carries over
// identifiers or the quirks flag from the one before.
void TLumoraTokenizer::NewDoctype() {
  DoctypeName_.clear();
  DoctypePublicId_.clear();
  DoctypeSystemId_.clear();
  DoctypeForceQuirks_ = false;
}

void TLumoraTokenizer::EmitDoctype(TLumoraToken& Token) {
  Token.Kind = ttDoctype;
  Token.Name = DoctypeName_;
  Token.PublicId = DoctypePublicId_;
  Token.SystemId = DoctypeSystemId_;
  Token.ForceQuirks = DoctypeForceQuirks_;
  AfterEmitAtEnd();
}

// A zero C gives a token with CodePoint 0 and empty Data, so a NUL can be told from real text by
// its CodePoint alone.
void TLumoraTokenizer::EmitCharacter(TLumoraToken& Token, int32_t C) {
  Token.Kind = ttCharacter;
  Token.CodePoint = C;
  Token.Data.clear();
  if (C != 0) Append(Token.Data, C);
}

// For runs held back while the tokenizer was deciding whether they were markup. CodePoint
// describes only the first character, so Data has to start with "<", as it does in the calls here.
void TLumoraTokenizer::EmitText(TLumoraToken& Token, std::string_view Data) {
  Token.Kind = ttCharacter;
  Token.CodePoint = '<';
  Token.Data.assign(Data);
}

// ---- Character references

void TLumoraTokenizer::ConsumeCharacterReference(int32_t Additional, bool InAttribute, int32_t& First,
                                                 int32_t& Second) {
  // On entry Pos_ is just past the "&". On failure First is -1 and Pos_ is back there, so the
  // caller emits "&" and the following characters are read again as ordinary input. On success
  // Pos_ is past the reference, and Second is -1 unless the name stands for two code points.
  First = -1;
  Second = -1;
  const size_t size = Text_.size();
  if (Pos_ > size) return;
  const int32_t next = ByteAt(Pos_);
  // Additional is the character that ends the surrounding value: with a double quote as the
  // delimiter, an "&" right before the closing quote stays literal and the quote still closes the
  // value.
  if (IsWhitespace(next) || next == '>' || next == '&' || next == Additional) return;

  if (next == '#') {
    const size_t start = Pos_;
    size_t p = Pos_ + 1;
    int base = 10;
    if (p <= size && (ByteAt(p) == 'x' || ByteAt(p) == 'X')) {
      base = 16;
      ++p;
    }
    // A digit of the chosen base, or -1 for any other byte and past the end, so both the test for
    // a first digit and the loop stop at the end of the text.
    auto digit = [&](size_t At) -> int {
      if (At > size) return -1;
      const int v = HexValue(ByteAt(At));
      return v >= base ? -1 : v;
    };
    if (digit(p) < 0) {
      Pos_ = start;  // "&#" or "&#x" without digits stays text
      return;
    }
    uint32_t value = 0;
    for (int d; (d = digit(p)) >= 0; ++p) {
      value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
      // Once past the Unicode range the value is pinned at 0x110000. One more hex digit makes at
      // most 0x110000F, which fits in 32 bits, and is pinned again. All digits are consumed
      // however many there are.
      if (value > 0x10FFFF) value = 0x110000;  // clamped, so it never overflows
    }
    // The ";" is optional after a number, so "&#65 " and "&#65;" both give code point 65; it is
    // consumed only when present.
    if (p <= size && ByteAt(p) == ';') ++p;
    Pos_ = p;
    First = static_cast<int32_t>(FixNumericReference(value));
    return;
  }

  if (!IsAlnum(next)) return;
  // Finds the longest name that counts. A name ending in ";" replaces any shorter match; without
  // it only the legacy names count. For "&notit;" the match "not" (3 bytes) is kept, as "notit" is
  // no name, and "it;" remains as text. For "&notin;" the full name wins with 6 bytes.
  const size_t start = Pos_;
  std::string name;
  size_t matched = 0;  // bytes of the best match, its ";" included
  bool matchedSemicolon = false;
  TLumoraEntityData data;
  for (size_t p = start; p <= size; ++p) {
    const int32_t c = ByteAt(p);
    if (!IsAlnum(c) && c != ';') break;
    // Tested before the byte is added, so name stops growing at 33 bytes and a long run of letters
    // after "&" is not looked up prefix by prefix to its end.
    if (name.size() > kMaxEntityNameBytes) break;
    if (c == ';') {
      if (LookupEntity(name, data)) {
        matched = name.size() + 1;
        matchedSemicolon = true;
        First = data.CodePoint1;
        Second = data.CodePoint2 != 0 ? data.CodePoint2 : -1;
      }
      break;
    }
    name.push_back(static_cast<char>(c));
    if (LookupEntity(name, data) && IsLegacyEntity(name)) {
      matched = name.size();
      First = data.CodePoint1;
      Second = data.CodePoint2 != 0 ? data.CodePoint2 : -1;
    }
  }
  if (matched == 0) {
    Pos_ = start;
    First = Second = -1;
    return;
  }
  if (InAttribute && !matchedSemicolon) {
    const size_t after = start + matched;
    if (after <= size && (ByteAt(after) == '=' || IsAlnum(ByteAt(after)))) {
      Pos_ = start;
      First = Second = -1;
      return;
    }
  }
  Pos_ = start + matched;
}

// The attribute-value counterpart of the "&" branch in StepText: it appends to the value being
// built instead of making a token. A failed reference adds just the "&", and its remaining
// characters come through the state loop.
void TLumoraTokenizer::AppendReference(std::string& Out, int32_t Additional, bool InAttribute) {
  int32_t first, second;
  ConsumeCharacterReference(Additional, InAttribute, first, second);
  if (first < 0) {
    Out.push_back('&');
    return;
  }
  Append(Out, first);
  if (second >= 0) Append(Out, second);
}

// ---- The step loop

bool TLumoraTokenizer::NextToken(TLumoraToken& Token) {
  Token.Reset();
  // Most tokens are one plain ASCII character of text: it makes its token here, without the state loop.
  // Everything a text state treats specially ("<", "&", CR, NUL, a multi-byte sequence) takes the loop.
  if (!Reconsume_ && IsTextState(State_) && Pos_ <= Text_.size()) {
    // Only taken with no character pending: a reconsumed one lies before Pos_ and would be lost.
    // Current_ is still updated, as Advance would have done.
    const uint8_t b = ByteAt(Pos_);
    if (b < 0x80 && b != '<' && b != '&' && b != '\r' && b != 0) {
      ++Pos_;
      Current_ = b;
      EmitCharacter(Token, b);
      return true;
    }
  }
  for (;;) {
    // A reconsumed character is still in Current_, so this pass skips Advance and the new state
    // sees the same character. The flag lasts for one pass.
    if (Reconsume_)
      Reconsume_ = false;
    else
      Advance();
    // Each step handles one current character. False means that it only changed state or buffers
    // and the loop goes on; true means Token is filled and State_ is already right for the next
    // call.
    bool emitted = false;
    switch (State_) {
      case tsData:
      case tsRcdata:
      case tsRawtext:
      case tsScriptData:
      case tsPlaintext:
        emitted = StepText(Token);
        break;
      case tsTagOpen:
      case tsEndTagOpen:
      case tsTagName:
        emitted = StepTag(Token);
        break;
      case tsRcdataLessThanSign:
      case tsRcdataEndTagOpen:
      case tsRcdataEndTagName:
      case tsRawtextLessThanSign:
      case tsRawtextEndTagOpen:
      case tsRawtextEndTagName:
      case tsScriptDataLessThanSign:
      case tsScriptDataEndTagOpen:
      case tsScriptDataEndTagName:
      case tsScriptDataEscapedEndTagOpen:
      case tsScriptDataEscapedEndTagName:
        emitted = StepEndTagInText(Token);
        break;
      case tsScriptDataEscapeStart:
      case tsScriptDataEscapeStartDash:
      case tsScriptDataEscaped:
      case tsScriptDataEscapedDash:
      case tsScriptDataEscapedDashDash:
      case tsScriptDataEscapedLessThanSign:
      case tsScriptDataDoubleEscapeStart:
      case tsScriptDataDoubleEscaped:
      case tsScriptDataDoubleEscapedDash:
      case tsScriptDataDoubleEscapedDashDash:
      case tsScriptDataDoubleEscapedLessThanSign:
      case tsScriptDataDoubleEscapeEnd:
        emitted = StepScriptEscapes(Token);
        break;
      case tsBeforeAttributeName:
      case tsAttributeName:
      case tsAfterAttributeName:
      case tsBeforeAttributeValue:
      case tsAttributeValueDoubleQuoted:
      case tsAttributeValueSingleQuoted:
      case tsAttributeValueUnquoted:
      case tsAfterAttributeValueQuoted:
      case tsSelfClosingStartTag:
        emitted = StepAttribute(Token);
        break;
      case tsBogusComment:
      case tsMarkupDeclarationOpen:
      case tsCommentStart:
      case tsCommentStartDash:
      case tsComment:
      case tsCommentEndDash:
      case tsCommentEnd:
      case tsCommentEndBang:
        emitted = StepComment(Token);
        break;
      case tsCdataSection:
        // A CDATA section left open ends with an end-of-file token and drops back to the data
        // state. References are not decoded here and a NUL is passed through unreplaced.
        if (Current_ == kEof) {
          State_ = tsData;
          EmitEndOfFile(Token);
          emitted = true;
        } else if (Current_ == ']' && LookAhead("]>", false)) {
          Skip(2);
          State_ = tsData;
        } else {
          EmitCharacter(Token, Current_);
          emitted = true;
        }
        break;
      default:
        // The DOCTYPE states are not listed above, so any state without a case of its own ends up
        // here. A new state needs a case, or StepDoctype treats it as a bogus DOCTYPE.
        emitted = StepDoctype(Token);
        break;
    }
    if (emitted) return true;
  }
}

bool TLumoraTokenizer::StepText(TLumoraToken& Token) {
  const int32_t c = Current_;
  if (c == kEof) {
    // The state is kept, so calling again after the end gives another end-of-file token.
    EmitEndOfFile(Token);
    return true;
  }
  switch (State_) {
    case tsData:
    case tsRcdata:
      // References are decoded in tsData and tsRcdata only; in raw text, script and plaintext an
      // "&" is an ordinary character.
      if (c == '&') {
        int32_t first, second;
        ConsumeCharacterReference(kNoAdditional, /*InAttribute=*/false, first, second);
        if (first < 0) {
          EmitCharacter(Token, '&');
        } else {
          EmitCharacter(Token, first);
          // The second code point joins the same token, so Data may hold two characters while
          // CodePoint shows only the first.
          if (second >= 0) Append(Token.Data, second);
        }
        return true;
      }
      if (c == '<') {
        State_ = State_ == tsData ? tsTagOpen : tsRcdataLessThanSign;
        return false;
      }
      // In tsData a NUL goes out as it is, with CodePoint 0; the other text states turn it into
      // U+FFFD.
      EmitCharacter(Token, c == 0 && State_ == tsRcdata ? kReplacement : c);
      return true;
    case tsRawtext:
    case tsScriptData:
      if (c == '<') {
        State_ = State_ == tsRawtext ? tsRawtextLessThanSign : tsScriptDataLessThanSign;
        return false;
      }
      EmitCharacter(Token, c == 0 ? kReplacement : c);
      return true;
    default:  // tsPlaintext
      // No character changes the state here, not even "<", so everything up to the end of the
      // input is text.
      EmitCharacter(Token, c == 0 ? kReplacement : c);
      return true;
  }
}

bool TLumoraTokenizer::StepTag(TLumoraToken& Token) {
  const int32_t c = Current_;
  switch (State_) {
    case tsTagOpen:
      if (c == '!') {
        // The "!" is kept as the current character so that LookAhead in tsMarkupDeclarationOpen
        // starts right behind it.
        Reconsume(tsMarkupDeclarationOpen);
      } else if (c == '/') {
        State_ = tsEndTagOpen;
      } else if (IsAlpha(c)) {
        StartNewTag(true);
        Reconsume(tsTagName);
      } else if (c == '?') {
        // The "?" is reconsumed and so becomes part of the comment: "<?xml?>" gives a comment with
        // the data "?xml?".
        CommentData_.clear();
        Reconsume(tsBogusComment);
      } else {
        // The "<" was no tag after all: it goes out as text now, and the character after it is
        // looked at afresh. For "a < b" the space comes as the next token.
        Reconsume(tsData);
        EmitCharacter(Token, '<');
        return true;
      }
      return false;
    case tsEndTagOpen:
      if (IsAlpha(c)) {
        StartNewTag(false);
        Reconsume(tsTagName);
      } else if (c == '>') {
        // "</>" disappears without giving a token.
        State_ = tsData;
      } else if (c == kEof) {
        // Two tokens are due at the end of the input. The text goes first, and the reconsumed kEof
        // gives the end-of-file token on the next call.
        EmitText(Token, "</");
        Reconsume(tsData);
        return true;
      } else {
        CommentData_.clear();
        Reconsume(tsBogusComment);
      }
      return false;
    default:  // tsTagName
      if (IsWhitespace(c)) {
        State_ = tsBeforeAttributeName;
      } else if (c == '/') {
        State_ = tsSelfClosingStartTag;
      } else if (c == '>') {
        State_ = tsData;
        EmitTag(Token);
        return true;
      } else if (c == kEof) {
        // The tag cut off in its name is dropped, not emitted.
        EmitEndOfFile(Token);
        return true;
      } else {
        Append(TagName_, c == 0 ? kReplacement : ToLower(c));
      }
      return false;
  }
}

bool TLumoraTokenizer::StepEndTagInText(TLumoraToken& Token) {
  struct TFamily {
    TLumoraTokenizerState Text, LessThan, Open, Name;
  };
  // Each row holds the states of one kind of text: where to return when no end tag is found, then
  // the three states on the way to one. The code below is the same for every row.
  static constexpr TFamily kFamilies[] = {
      {tsRcdata, tsRcdataLessThanSign, tsRcdataEndTagOpen, tsRcdataEndTagName},
      {tsRawtext, tsRawtextLessThanSign, tsRawtextEndTagOpen, tsRawtextEndTagName},
      {tsScriptData, tsScriptDataLessThanSign, tsScriptDataEndTagOpen, tsScriptDataEndTagName},
      {tsScriptDataEscaped, tsScriptDataEscapedLessThanSign, tsScriptDataEscapedEndTagOpen,
       tsScriptDataEscapedEndTagName},
  };
  // The search has no end check. It relies on NextToken sending only states found in this table,
  // so a new state needs a row here as well as a case there.
  const TFamily* f = kFamilies;
  while (State_ != f->LessThan && State_ != f->Open && State_ != f->Name) ++f;
  const int32_t c = Current_;
  if (State_ == f->LessThan) {  // never the escaped family's: StepScriptEscapes has that state
    if (c == '/') {
      TempBuffer_.clear();
      State_ = f->Open;
      return false;
    }
    if (State_ == tsScriptDataLessThanSign && c == '!') {
      State_ = tsScriptDataEscapeStart;
      // "<!" goes out as one token, and the dashes of "<!--" follow one by one from
      // StepScriptEscapes.
      EmitText(Token, "<!");
      return true;
    }
    Reconsume(f->Text);
    EmitCharacter(Token, '<');
    return true;
  }
  if (State_ == f->Open) {
    if (IsAlpha(c)) {
      StartNewTag(false);
      Reconsume(f->Name);
      return false;
    }
    Reconsume(f->Text);
    EmitText(Token, "</");
    return true;
  }
  // Inside a title, "</b>" fails this test at ">" and comes out as the text "</b" followed by ">".
  // A matching name is a real end tag, which may still carry attributes or a "/" that are read by
  // the usual states.
  if ((IsWhitespace(c) || c == '/' || c == '>') && IsAppropriateEndTag()) {
    if (c == '>') {
      State_ = tsData;
      EmitTag(Token);
      return true;
    }
    State_ = c == '/' ? tsSelfClosingStartTag : tsBeforeAttributeName;
    return false;
  }
  if (IsAlpha(c)) {
    // The name is kept twice: lowered for the comparison with the last start tag, and as written
    // in TempBuffer_ so that a false end tag returns to the text with its case unchanged.
    TagName_.push_back(static_cast<char>(ToLower(c)));
    TempBuffer_.push_back(static_cast<char>(c));
    return false;
  }
  Reconsume(f->Text);
  EmitText(Token, "</" + TempBuffer_);
  return true;
}

bool TLumoraTokenizer::StepScriptEscapes(TLumoraToken& Token) {
  const int32_t c = Current_;
  // Sets the next state and emits the character at once. Script text is never held back here
  // except for a "<" in the escaped state, whose meaning depends on the next character.
  auto emit = [&](TLumoraTokenizerState Next, int32_t C) {
    State_ = Next;
    EmitCharacter(Token, C);
    return true;
  };
  switch (State_) {
    case tsScriptDataEscapeStart:
      if (c == '-') return emit(tsScriptDataEscapeStartDash, '-');
      Reconsume(tsScriptData);
      return false;
    case tsScriptDataEscapeStartDash:
      // The two opening dashes also count as closing ones, so "<!-->" leaves the escaped states at
      // its ">".
      if (c == '-') return emit(tsScriptDataEscapedDashDash, '-');
      Reconsume(tsScriptData);
      return false;
    case tsScriptDataEscaped:
    case tsScriptDataEscapedDash:
    case tsScriptDataEscapedDashDash: {
      if (c == kEof) {
        EmitEndOfFile(Token);
        return true;
      }
      if (c == '-') {
        // Further dashes stay in the dash-dash state, so "--->" closes just as "-->" does.
        return emit(State_ == tsScriptDataEscaped ? tsScriptDataEscapedDash : tsScriptDataEscapedDashDash,
                    '-');
      }
      if (c == '<') {
        State_ = tsScriptDataEscapedLessThanSign;
        return false;
      }
      if (c == '>' && State_ == tsScriptDataEscapedDashDash) return emit(tsScriptData, '>');
      return emit(tsScriptDataEscaped, c == 0 ? kReplacement : c);
    }
    case tsScriptDataEscapedLessThanSign:
      if (c == '/') {
        TempBuffer_.clear();
        // Nothing is emitted yet: StepEndTagInText either makes the end tag or gives the whole
        // "</..." back as text. A "</script>" in the escaped state therefore still ends the
        // script.
        State_ = tsScriptDataEscapedEndTagOpen;
        return false;
      }
      // A letter after "<" may begin a nested "<script". The "<" goes out below, and the letter is
      // reconsumed so that TempBuffer_ gets the complete word.
      if (IsAlpha(c)) {
        TempBuffer_.clear();
        Reconsume(tsScriptDataDoubleEscapeStart);
      } else {
        Reconsume(tsScriptDataEscaped);
      }
      EmitCharacter(Token, '<');
      return true;
    case tsScriptDataDoubleEscapeStart:
    case tsScriptDataDoubleEscapeEnd: {
      const bool start = State_ == tsScriptDataDoubleEscapeStart;
      if (IsWhitespace(c) || c == '/' || c == '>') {
        const bool script = SameText(TempBuffer_, "script");
        // "script" in the buffer switches into (start) or out of (end) the double-escaped states.
        return emit(start == script ? tsScriptDataDoubleEscaped : tsScriptDataEscaped, c);
      }
      if (IsAlpha(c)) {
        // Collects the word for the test above while its letters are emitted as text, so no tag
        // token arises from it.
        TempBuffer_.push_back(static_cast<char>(c));
        return emit(State_, c);
      }
      Reconsume(start ? tsScriptDataEscaped : tsScriptDataDoubleEscaped);
      return false;
    }
    case tsScriptDataDoubleEscaped:
    case tsScriptDataDoubleEscapedDash:
    case tsScriptDataDoubleEscapedDashDash:
      if (c == kEof) {
        EmitEndOfFile(Token);
        return true;
      }
      if (c == '-') {
        return emit(State_ == tsScriptDataDoubleEscaped ? tsScriptDataDoubleEscapedDash
                                                        : tsScriptDataDoubleEscapedDashDash,
                    '-');
      }
      // Here "<" can go out at once since no tag can begin. In "<!--<script></script>" the first
      // end tag only leads back to the escaped state, and it takes another one to end the element.
      if (c == '<') return emit(tsScriptDataDoubleEscapedLessThanSign, '<');
      if (c == '>' && State_ == tsScriptDataDoubleEscapedDashDash) return emit(tsScriptData, '>');
      return emit(tsScriptDataDoubleEscaped, c == 0 ? kReplacement : c);
    default:  // tsScriptDataDoubleEscapedLessThanSign
      if (c == '/') {
        TempBuffer_.clear();
        return emit(tsScriptDataDoubleEscapeEnd, '/');
      }
      Reconsume(tsScriptDataDoubleEscaped);
      return false;
  }
}

bool TLumoraTokenizer::StepAttribute(TLumoraToken& Token) {
  const int32_t c = Current_;
  auto emitTag = [&] {
    State_ = tsData;
    EmitTag(Token);
    return true;
  };
  auto endOfFile = [&] {
    EmitEndOfFile(Token);  // the unfinished tag is dropped
    return true;
  };
  switch (State_) {
    case tsBeforeAttributeName:
      if (IsWhitespace(c)) return false;
      if (c == '/' || c == '>' || c == kEof) {
        Reconsume(tsAfterAttributeName);
      } else if (c == '=') {
        // A leading "=" is taken as the start of the name. Passing it on to tsAttributeName would
        // open a value for an attribute without a name.
        StartAttribute("=");
        State_ = tsAttributeName;
      } else {
        StartAttribute("");
        Reconsume(tsAttributeName);
      }
      return false;
    case tsAttributeName:
      if (IsWhitespace(c) || c == '/' || c == '>' || c == kEof)
        Reconsume(tsAfterAttributeName);
      else if (c == '=')
        State_ = tsBeforeAttributeValue;
      else
        Append(AttrName_, c == 0 ? kReplacement : ToLower(c));
      return false;
    case tsAfterAttributeName:
      if (IsWhitespace(c)) return false;
      // The attribute is still open after the white space, so "a = 1" is one attribute. Only
      // another character shows that it has no value, and it is then committed with an empty one.
      if (c == '=') {
        State_ = tsBeforeAttributeValue;
        return false;
      }
      CommitAttribute();
      if (c == '/') {
        State_ = tsSelfClosingStartTag;
        return false;
      }
      if (c == '>') return emitTag();
      if (c == kEof) return endOfFile();
      StartAttribute("");
      Reconsume(tsAttributeName);
      return false;
    case tsBeforeAttributeValue:
      if (IsWhitespace(c)) return false;
      if (c == '"') {
        State_ = tsAttributeValueDoubleQuoted;
      } else if (c == '\'') {
        State_ = tsAttributeValueSingleQuoted;
      } else if (c == '>') {
        // "a=>" stores a with an empty value and ends the tag.
        CommitAttribute();
        return emitTag();
      } else {
        Reconsume(tsAttributeValueUnquoted);
      }
      return false;
    case tsAttributeValueDoubleQuoted:
    case tsAttributeValueSingleQuoted: {
      const int32_t quote = State_ == tsAttributeValueDoubleQuoted ? '"' : '\'';
      if (c == quote) {
        CommitAttribute();
        State_ = tsAfterAttributeValueQuoted;
      } else if (c == '&') {
        AppendReference(AttrValue_, quote, /*InAttribute=*/true);
      } else if (c == kEof) {
        CommitAttribute();
        return endOfFile();
      } else {
        Append(AttrValue_, c == 0 ? kReplacement : c);
      }
      return false;
    }
    case tsAttributeValueUnquoted:
      // White space, ">" and the end of the input are the only things that end the value. A "/"
      // belongs to it: "<a href=x/>" has the value "x/" and is not self-closing.
      if (IsWhitespace(c)) {
        CommitAttribute();
        State_ = tsBeforeAttributeName;
      } else if (c == '&') {
        AppendReference(AttrValue_, '>', /*InAttribute=*/true);
      } else if (c == '>') {
        CommitAttribute();
        return emitTag();
      } else if (c == kEof) {
        CommitAttribute();
        return endOfFile();
      } else {
        Append(AttrValue_, c == 0 ? kReplacement : c);
      }
      return false;
    case tsAfterAttributeValueQuoted:
      // White space between attributes may be missing: in a="1"b="2" the b is reconsumed as the
      // start of the next name.
      if (IsWhitespace(c))
        State_ = tsBeforeAttributeName;
      else if (c == '/')
        State_ = tsSelfClosingStartTag;
      else if (c == '>')
        return emitTag();
      else if (c == kEof)
        return endOfFile();
      else
        Reconsume(tsBeforeAttributeName);
      return false;
    default:  // tsSelfClosingStartTag
      if (c == '>') {
        TagSelfClosing_ = true;
        return emitTag();
      }
      if (c == kEof) return endOfFile();
      // A "/" not directly followed by ">" is ignored and has the effect of a space between
      // attributes.
      Reconsume(tsBeforeAttributeName);
      return false;
  }
}

bool TLumoraTokenizer::StepComment(TLumoraToken& Token) {
  const int32_t c = Current_;
  auto emit = [&] {
    // At the end of the input the state is left to EmitComment, which reconsumes kEof in tsData so
    // that the comment comes before the end-of-file token.
    if (c != kEof) State_ = tsData;
    EmitComment(Token);
    return true;
  };
  switch (State_) {
    case tsBogusComment:
      if (c == '>' || c == kEof) return emit();
      Append(CommentData_, c == 0 ? kReplacement : c);
      return false;
    case tsMarkupDeclarationOpen:
      // The current character is the "!".
      if (LookAhead("--", false)) {
        Skip(2);
        CommentData_.clear();
        State_ = tsCommentStart;
      } else if (LookAhead("DOCTYPE", true)) {
        Skip(7);
        State_ = tsDoctype;
      } else if (AllowCdata_ && LookAhead("[CDATA[", false)) {
        // Where CDATA is not allowed, the same text falls to the branch below and becomes a
        // comment beginning with "[CDATA[".
        Skip(7);
        State_ = tsCdataSection;
      } else {
        CommentData_.clear();
        // Set without reconsuming, so the "!" is not part of the comment: "<!x>" gives the data
        // "x".
        State_ = tsBogusComment;
      }
      return false;
    case tsCommentStart:
      if (c == '-') {
        State_ = tsCommentStartDash;
        return false;
      }
      if (c == '>' || c == kEof) return emit();
      Reconsume(tsComment);
      return false;
    case tsCommentStartDash:
      if (c == '-') {
        State_ = tsCommentEnd;
        return false;
      }
      if (c == '>' || c == kEof) return emit();
      // A dash is held back until it is clear that it does not close the comment, then added
      // before the character that follows.
      CommentData_.push_back('-');
      Reconsume(tsComment);
      return false;
    case tsComment:
      if (c == '-')
        State_ = tsCommentEndDash;
      else if (c == kEof)
        return emit();
      else
        Append(CommentData_, c == 0 ? kReplacement : c);
      return false;
    case tsCommentEndDash:
      if (c == '-') {
        State_ = tsCommentEnd;
        return false;
      }
      if (c == kEof) return emit();
      CommentData_.push_back('-');
      Reconsume(tsComment);
      return false;
    case tsCommentEnd:
      if (c == '>' || c == kEof) return emit();
      if (c == '!') {
        State_ = tsCommentEndBang;
      } else if (c == '-') {
        // With three dashes in a row, the first turns out to be content and the last two may still
        // close: "<!--a--->" gives "a-".
        CommentData_.push_back('-');
      } else {
        // For "<!--a--b-->" the "b" shows that the two dashes were content; they are added first
        // and "b" is then handled again, giving "a--b".
        CommentData_ += "--";
        Reconsume(tsComment);
      }
      return false;
    default:  // tsCommentEndBang
      if (c == '-') {
        // The "--!" was content, but this dash may begin a new closing "-->", so it counts as the
        // first of two.
        CommentData_ += "--!";
        State_ = tsCommentEndDash;
        return false;
      }
      if (c == '>' || c == kEof) return emit();
      CommentData_ += "--!";
      Reconsume(tsComment);
      return false;
  }
}

bool TLumoraTokenizer::StepDoctype(TLumoraToken& Token) {
  const int32_t c = Current_;
  // Emits the DOCTYPE; the end of the input and a ">" where an identifier was due set force-quirks.
  auto emit = [&](bool ForceQuirks) {
    // The flag is only ever set here, never cleared, so emit(false) from the bogus state still
    // reports quirks that were forced earlier.
    if (ForceQuirks) DoctypeForceQuirks_ = true;
    if (c != kEof) State_ = tsData;
    EmitDoctype(Token);
    return true;
  };
  auto bogus = [&] {
    DoctypeForceQuirks_ = true;
    Reconsume(tsBogusDoctype);
    return false;
  };
  // Opens a quoted identifier after a keyword or between identifiers; false when c is no quote.
  auto openQuoted = [&](bool Public) {
    if (c != '"' && c != '\'') return false;
    (Public ? DoctypePublicId_ : DoctypeSystemId_).clear();
    if (Public)
      State_ = c == '"' ? tsDoctypePublicIdentifierDoubleQuoted : tsDoctypePublicIdentifierSingleQuoted;
    else
      State_ = c == '"' ? tsDoctypeSystemIdentifierDoubleQuoted : tsDoctypeSystemIdentifierSingleQuoted;
    return true;
  };
  switch (State_) {
    case tsDoctype:
      if (c == kEof) {
        // The end came before tsBeforeDoctypeName could clear the fields, so they are cleared here
        // before being emitted.
        NewDoctype();
        return emit(true);
      }
      if (IsWhitespace(c))
        State_ = tsBeforeDoctypeName;
      else
        Reconsume(tsBeforeDoctypeName);
      return false;
    case tsBeforeDoctypeName:
      if (IsWhitespace(c)) return false;
      NewDoctype();
      if (c == '>' || c == kEof) return emit(true);
      // The first character of the name is stored right here and not reconsumed; like the rest of
      // the name it is lowered.
      Append(DoctypeName_, c == 0 ? kReplacement : ToLower(c));
      State_ = tsDoctypeName;
      return false;
    case tsDoctypeName:
      if (IsWhitespace(c))
        State_ = tsAfterDoctypeName;
      else if (c == '>')
        return emit(false);
      else if (c == kEof)
        return emit(true);
      else
        Append(DoctypeName_, c == 0 ? kReplacement : ToLower(c));
      return false;
    case tsAfterDoctypeName:
      if (IsWhitespace(c)) return false;
      if (c == '>') return emit(false);
      if (c == kEof) return emit(true);
      // The current character is the keyword's first letter, so only the other five are compared
      // and skipped.
      if ((c == 'p' || c == 'P') && LookAhead("UBLIC", true)) {
        Skip(5);
        State_ = tsAfterDoctypePublicKeyword;
      } else if ((c == 's' || c == 'S') && LookAhead("YSTEM", true)) {
        Skip(5);
        State_ = tsAfterDoctypeSystemKeyword;
      } else {
        DoctypeForceQuirks_ = true;
        State_ = tsBogusDoctype;  // that state ignores this character
      }
      return false;
    case tsAfterDoctypePublicKeyword:
    case tsAfterDoctypeSystemKeyword:
    case tsBeforeDoctypePublicIdentifier:
    case tsBeforeDoctypeSystemIdentifier: {
      const bool isPublic =
          State_ == tsAfterDoctypePublicKeyword || State_ == tsBeforeDoctypePublicIdentifier;
      const bool afterKeyword =
          State_ == tsAfterDoctypePublicKeyword || State_ == tsAfterDoctypeSystemKeyword;
      // White space moves from the after-keyword state to the before-identifier state, but a quote
      // directly after the keyword is accepted too.
      if (IsWhitespace(c)) {
        if (afterKeyword)
          State_ = isPublic ? tsBeforeDoctypePublicIdentifier : tsBeforeDoctypeSystemIdentifier;
        return false;
      }
      if (openQuoted(isPublic)) return false;
      if (c == '>' || c == kEof) return emit(true);
      return bogus();
    }
    case tsDoctypePublicIdentifierDoubleQuoted:
    case tsDoctypePublicIdentifierSingleQuoted:
    case tsDoctypeSystemIdentifierDoubleQuoted:
    case tsDoctypeSystemIdentifierSingleQuoted: {
      const bool isPublic =
          State_ == tsDoctypePublicIdentifierDoubleQuoted || State_ == tsDoctypePublicIdentifierSingleQuoted;
      const int32_t quote =
          State_ == tsDoctypePublicIdentifierDoubleQuoted || State_ == tsDoctypeSystemIdentifierDoubleQuoted
              ? '"'
              : '\'';
      if (c == quote) {
        State_ = isPublic ? tsAfterDoctypePublicIdentifier : tsAfterDoctypeSystemIdentifier;
        return false;
      }
      // A ">" ends the DOCTYPE even inside the quotes. The part of the identifier read so far is
      // kept and force-quirks is set.
      if (c == '>' || c == kEof) return emit(true);
      Append(isPublic ? DoctypePublicId_ : DoctypeSystemId_, c == 0 ? kReplacement : c);
      return false;
    }
    case tsAfterDoctypePublicIdentifier:
    case tsBetweenDoctypePublicAndSystemIdentifiers:
      if (IsWhitespace(c)) {
        State_ = tsBetweenDoctypePublicAndSystemIdentifiers;
        return false;
      }
      // A public identifier without a system one is complete, so it does not force quirks here.
      if (c == '>') return emit(false);
      if (openQuoted(false)) return false;
      if (c == kEof) return emit(true);
      return bogus();
    case tsAfterDoctypeSystemIdentifier:
      if (IsWhitespace(c)) return false;
      if (c == '>') return emit(false);
      if (c == kEof) return emit(true);
      Reconsume(tsBogusDoctype);  // without force-quirks
      return false;
    default:  // tsBogusDoctype
      // Everything up to ">" is skipped; the name and identifiers read before the error are still
      // emitted.
      if (c == '>' || c == kEof) return emit(false);
      return false;
  }
}
