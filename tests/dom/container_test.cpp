// Tests of the host interface's own work: text splitting, the caret hit test and the neutral bodies.
#include "render/dom/container.h"

#include "render/graphics/encoding.h"
#include "tests/support/engine/fake_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The pieces of SplitText as "w:" (word) or "s:" (space) followed by the piece.
std::vector<std::string> Split(std::string_view Text) {
  TFakeHost host;
  std::vector<std::string> pieces;
  host.SplitText(Text, [&](std::string_view Piece, bool IsSpace) {
    EXPECT_FALSE(Piece.empty());
    pieces.push_back((IsSpace ? "s:" : "w:") + std::string(Piece));
  });
  return pieces;
}

using TPieces = std::vector<std::string>;

TEST(TLumoraContainer, SplitTextCases) {
  const struct {
    const char* Name;
    std::string Text;
    TPieces Expected;
  } cases[] = {
      {"two words, two spaces", "Hello  world", {"w:Hello", "s:  ", "w:world"}},
      {"CR and LF stay apart", "a\r\nb", {"w:a", "s:\r", "s:\n", "w:b"}},
      {"LF runs are single pieces", "a\n\nb", {"w:a", "s:\n", "s:\n", "w:b"}},
      {"form feeds", "\f\f", {"s:\f", "s:\f"}},
      {"spaces and tabs merge", " \t \tx", {"s: \t \t", "w:x"}},
      {"empty", "", {}},
      {"ideographs one by one",
       "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89",
       {"w:\xE4\xB8\x80", "w:\xE4\xBA\x8C", "w:\xE4\xB8\x89"}},
      {"Latin then ideographs", "ab\xE4\xB8\x80\xE4\xBA\x8C", {"w:ab", "w:\xE4\xB8\x80", "w:\xE4\xBA\x8C"}},
      {"ideograph then Latin", "\xE4\xB8\x80xy", {"w:\xE4\xB8\x80", "w:xy"}},
      {"kana", "\xE3\x82\xAB\xE3\x83\x8A", {"w:\xE3\x82\xAB", "w:\xE3\x83\x8A"}},
      {"fullwidth form", "\xEF\xBC\xA1\xEF\xBC\xA2", {"w:\xEF\xBC\xA1", "w:\xEF\xBC\xA2"}},
      // Two precomposed syllables (LVT, LVT) do not join: one piece each.
      {"Hangul syllables", "\xED\x95\x9C\xEA\xB5\xAD", {"w:\xED\x95\x9C", "w:\xEA\xB5\xAD"}},
      // Conjoining jamo L V T form one syllable; the next L starts another.
      {"Hangul jamo",
       "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE1\x84\x80\xE1\x85\xA1",
       {"w:\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "w:\xE1\x84\x80\xE1\x85\xA1"}},
      {"class changes inside a word",
       "abc\xED\x95\x9C\xEA\xB5\xAD"
       "def",
       {"w:abc", "w:\xED\x95\x9C", "w:\xEA\xB5\xAD", "w:def"}},
      {"white space keeps the class",
       "\xE4\xB8\x80 \xE4\xB8\x80",
       {"w:\xE4\xB8\x80", "s: ", "w:\xE4\xB8\x80"}},
      // Malformed UTF-8: one U+FFFD per maximal bad sequence, of class 0, so inside the Latin word.
      {"bad byte inside a word",
       "a\xFF"
       "b",
       {"w:a\xEF\xBF\xBD"
        "b"}},
      {"truncated sequence at the end", "x\xE4\xB8", {"w:x\xEF\xBF\xBD"}},
      {"lone continuation bytes", "\x80\x80", {"w:\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"NUL is a character", std::string("a\0b", 3), {std::string("w:a\0b", 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Split(c.Text), c.Expected);
  }
}

// CharIndexAtX as a plain scan over every prefix: the reference answer.
int32_t ScanCharIndexAtX(TLumoraContainer& Host, std::string_view Text, TLumoraFontHandle Font, float X) {
  float best = std::fabs(X);
  int32_t index = 0;
  for (size_t pos = 1; pos <= Text.size();) {
    Utf8NextCodePoint(Text, pos);
    const float d = std::fabs(X - Host.TextWidth(Text.substr(0, pos - 1), Font));
    if (d < best) {
      best = d;
      index = static_cast<int32_t>(pos - 1);
    }
  }
  return index;
}

TEST(TLumoraContainer, CharIndexAtXMatchesAPlainScan) {
  TFakeHost host;
  TLumoraFontDescription desc;
  TLumoraFontDescription::Init(desc);
  desc.Size = 16;  // 8 px per Latin letter, 16 per ideograph, 0 per combining mark
  TLumoraFontMetrics m;
  TLumoraFontHandle font = host.CreateFont(desc, nullptr, m);
  const char* texts[] = {
      "",
      "hello",
      "e\xCC\x81"
      "e\xCC\x81x",  // combining acute accents: zero-width stops
      "\xCC\x81\xCC\x81"
      "ab",  // combining marks first: several stops at 0
      "a\xE4\xB8\x80"
      "b\xE4\xBA\x8C",       // mixed advances
      "ab\xCC\x81\xCC\x81",  // zero-width marks at the end
  };
  for (const char* text : texts) {
    const float width = host.TextWidth(text, font);
    for (float x = -12; x <= width + 12; x += 0.5f) {
      SCOPED_TRACE(testing::Message() << "\"" << text << "\" at " << x);
      EXPECT_EQ(host.CharIndexAtX(text, font, x), ScanCharIndexAtX(host, text, font, x));
    }
  }
}

TEST(TLumoraContainer, CharIndexAtXEdges) {
  TFakeHost host;
  TLumoraFontDescription desc;
  desc.Size = 16;
  TLumoraFontMetrics m;
  TLumoraFontHandle font = host.CreateFont(desc, nullptr, m);
  EXPECT_EQ(host.CharIndexAtX("abc", font, -3), 0);    // left of the text
  EXPECT_EQ(host.CharIndexAtX("abc", font, 1000), 3);  // past the end: the byte length
  EXPECT_EQ(host.CharIndexAtX("abc", font, 12), 1);    // exactly between 8 and 16: the earlier
  EXPECT_EQ(host.CharIndexAtX("abc", font, 12.5f), 2);
  EXPECT_EQ(host.CharIndexAtX("\xC3\xA9t\xC3\xA9", font, 17), 3);  // byte offsets of code points
  EXPECT_EQ(host.CharIndexAtX("", font, 5), 0);
  EXPECT_EQ(host.CharIndexAtX("abc", font, NAN), 0);
}

// A caret test in a long word measures a logarithmic number of prefixes, not every one of them.
TEST(TLumoraContainer, CharIndexAtXInALongWordMeasuresFewPrefixes) {
  TFakeHost host;
  TLumoraFontDescription desc;
  desc.Size = 16;
  TLumoraFontMetrics m;
  TLumoraFontHandle font = host.CreateFont(desc, nullptr, m);
  const std::string word(100000, 'w');
  host.TextWidthCalls = host.TextWidthBytes = 0;
  EXPECT_EQ(host.CharIndexAtX(word, font, 8 * 54321 + 3), 54321);
  EXPECT_LE(host.TextWidthCalls, 40);
  EXPECT_LE(host.TextWidthBytes, 40 * 100000);  // a scan of every prefix would measure some 5e9 bytes
}

class TOnlySizeHost : public TFakeHost {
 public:
  void GetImageSize(std::string_view Src, std::string_view, TLumoraSize& Size) override {
    Size = Src == "a.png" ? TLumoraSize{40, 30} : TLumoraSize{};
  }
};

TEST(TLumoraContainer, GetImageInfoReportsTheSizeWithoutRatio) {
  TOnlySizeHost host;
  TLumoraSize size{1, 1};
  bool hasRatio = true;
  float ratio = 7;
  EXPECT_FALSE(host.GetImageInfo("a.png", "", size, hasRatio, ratio));
  EXPECT_EQ(size.Width, 40);
  EXPECT_EQ(size.Height, 30);
  EXPECT_FALSE(hasRatio);
  EXPECT_EQ(ratio, 0);
}

class TFlagTimeline : public TLumoraSvgAnimTimeline {
 public:
  explicit TFlagTimeline(bool& Freed) : Freed_(Freed) {}
  ~TFlagTimeline() override { Freed_ = true; }
  double NextEventTime(double) const override { return INFINITY; }

 private:
  bool& Freed_;
};

TEST(TLumoraContainer, NeutralAnimationBodies) {
  TFakeHost host;
  bool freed = false;
  EXPECT_EQ(host.StartTimelineAnimation(nullptr, std::make_unique<TFlagTimeline>(freed)), 0u);
  EXPECT_TRUE(freed);  // the base takes the timeline and frees it at once
  EXPECT_EQ(host.GetAnimatedImage("a.gif", ""), nullptr);
  EXPECT_EQ(host.StartRasterAnimation(nullptr, nullptr), 0u);
  EXPECT_EQ(host.GetSvgTimeline("a.svg", ""), nullptr);
  host.StopImageAnimation(0);
  EXPECT_FALSE(host.OnElementClick(nullptr));
}

TEST(TRecordingHost, RecordsDrawingCalls) {
  TRecordingHost host;
  host.FillRect(nullptr, TLumoraPosition::Create(1, 2, 3.5f, 4), TLumoraWebColor::Create(255, 0, 0));
  host.SetClip(TLumoraPosition::Create(0, 0, 10, 10), TLumoraBorderRadii{});
  host.DrawText(nullptr, "hi", nullptr, TLumoraWebColor::Black(), TLumoraPosition::Create(0, 0, 16, 20));
  host.DelClip();
  EXPECT_EQ(host.Calls, (std::vector<std::string>{"FillRect 1,2 3.5x4 #FF0000FF", "SetClip 0,0 10x10",
                                                  "DrawText \"hi\" 0,0 16x20 #000000FF", "DelClip"}));
}

}  // namespace
