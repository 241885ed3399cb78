// The mail message, its MIME form and the header encodings.
#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/crypto/base64.h"
#include "netlib/smtp/protocol.h"
#include "tests/netlib/support/error_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

namespace {

// Splits at CR LF and drops whatever follows the last one, so "a\r\nb" gives just "a". A bare LF
// does not split and stays inside its line. Callers must pass text that ends in CR LF if the last
// line is to be checked.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t pos; (pos = Text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    out.push_back(Text.substr(start, pos - start));
  return out;
}

// Removes the folding (CR LF before a blank) of a header block.
std::string Unfold(std::string Text) {
  // Erases two of the three characters found, so the blank stays: "a\r\n b" becomes "a b". Folding
  // adds a CR LF before a blank that was already there, and this takes back just that.
  for (size_t pos; (pos = Text.find("\r\n ")) != std::string::npos;) Text.erase(pos, 2);
  return Text;
}

// A complete, valid message that the tests change in one or two places. The fixed MessageId and
// Date keep BuildData from generating its own, which makes the output comparable byte for byte.
TVantroMailMessage BasicMessage() {
  TVantroMailMessage m;
  m.From.Address = "monitor@example.org";
  m.From.DisplayName = "Pulsarin";
  m.To.Add("ops@example.org");
  m.Subject = "Host down";
  m.Body = "line 1\nline 2";
  m.MessageId = "<id-1@example.org>";
  m.Date = EncodeDateTime(2026, 3, 1, 7, 8, 9);
  return m;
}

TEST(TVantroMailAddressItem, ParseTextAndHeaderText) {
  struct TCase {
    std::string Text, Address, Name;
  } cases[] = {
      {"  a@b.c ", "a@b.c", ""},
      {"Ann Smith <ann@x.org>", "ann@x.org", "Ann Smith"},
      {"\"Smith, Ann\" < ann@x.org >", "ann@x.org", "Smith, Ann"},
      {"\"\\\"Q\\\"\" <q@x>", "q@x", "\\\"Q\\\""},  // inner escapes are kept as they stand
      {"broken <a@b", "broken <a@b", ""},           // "<" without ">": the whole text is the address
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TVantroMailAddressItem item;
    // Parsing trims the blanks around both parts and inside the brackets, and takes off the outer
    // quotes of the name. The comma in "Smith, Ann" is part of the name because one item holds one
    // address.
    item.ParseText(c.Text);
    EXPECT_EQ(item.Address, c.Address);
    EXPECT_EQ(item.DisplayName, c.Name);
  }
  // Writing picks one of three forms: a printable name is quoted, with a backslash before each
  // quote and backslash; a name with other characters becomes an encoded word without quotes;
  // without a name the address stands alone, with no brackets.
  TVantroMailAddressItem item{"a@b", "Say \"hi\" \\o/"};
  EXPECT_EQ(item.ToHeaderText(), "\"Say \\\"hi\\\" \\\\o/\" <a@b>");
  item.DisplayName = "Zoë";
  EXPECT_EQ(item.ToHeaderText(), "=?UTF-8?B?" + Base64EncodeText("Zoë") + "?= <a@b>");
  item.DisplayName = "";
  EXPECT_EQ(item.ToHeaderText(), "a@b");
  // A line break let through here would end the header line and turn the rest into a header of its
  // own, in this case a Bcc.
  EXPECT_EQ(ErrorOf([&] { item.ParseText("a@b\r\nBcc: x@y"); }), "mail address contains a line break");
}

TEST(TVantroMailAddressList, AssignTextSplitsOutsideQuotesAndBrackets) {
  TVantroMailAddressList l;
  // Both "," and ";" separate, but not inside quotes or brackets, so "Doe, John" and "odd,one@c"
  // stay whole. The empty pieces from ",," and from the trailing comma are dropped, which leaves
  // three items.
  l.AssignText("\"Doe, John\" <j@x>; a@b,, <odd,one@c>,  ");
  ASSERT_EQ(l.Count(), 3u);
  EXPECT_EQ(l.Items(0).DisplayName, "Doe, John");
  EXPECT_EQ(l.Items(0).Address, "j@x");
  EXPECT_EQ(l.Items(1).Address, "a@b");
  EXPECT_EQ(l.Items(2).Address, "odd,one@c");
  // The list is written with ", " whatever separated it on input. The last address loses its
  // brackets because it has no display name.
  EXPECT_EQ(l.ToHeaderText(), "\"Doe, John\" <j@x>, a@b, odd,one@c");
  l.AssignText("");
  // Assigning replaces the earlier items, so an empty text empties the list.
  EXPECT_EQ(l.Count(), 0u);
  EXPECT_EQ(ErrorOf([&] { l.AssignText("a@b\n"); }), "mail address list contains a line break");
}

TEST(MimeText, HeaderEncodingsKeepWordsShortAndCharactersWhole) {
  EXPECT_EQ(MimeEncodeHeaderText("Plain subject"), "Plain subject");
  EXPECT_EQ(MimeEncodeHeaderText(""), "");
  EXPECT_EQ(MimeEncodeHeaderText("Grüße"), "=?UTF-8?B?" + Base64EncodeText("Grüße") + "?=");
  // A long text of two-byte letters: every encoded word is at most 75 characters and decodes to whole
  // characters; together they give the text back.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "é";
  // The text is now 100 x 2 + 4 = 204 bytes. A word of 75 characters has 63 left after its 12
  // characters of framing, enough for 60 Base64 characters or 45 bytes, so at least five words are
  // needed. That is where the "more than 4" below comes from.
  text += " end";
  const std::string encoded = MimeEncodeHeaderText(text);
  std::string decoded;
  size_t words = 0;
  for (const std::string& word : SplitString(encoded, ' ')) {
    ++words;
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
    ASSERT_EQ(word.substr(word.size() - 2), "?=");
    TBytes bytes;
    // Takes off the 10 characters of "=?UTF-8?B?" in front and the 2 of "?=" at the end. Each word
    // must decode by itself, since a reader may decode the words one at a time.
    ASSERT_EQ(Base64Decode(word.substr(10, word.size() - 12), bytes), b64Ok);
    // UTF-8 continuation bytes have 10 as their top two bits. "é" is C3 A9: C3 masked gives C0 and
    // passes, while A9 masked gives 80 and would show a letter cut in two.
    EXPECT_NE(bytes.front() & 0xC0, 0x80) << "a word starts inside a character";
    decoded.append(bytes.begin(), bytes.end());
  }
  EXPECT_GT(words, 4u);
  EXPECT_EQ(decoded, text);
  // A printable word too long for one header line is encoded as well, so that it can be folded.
  EXPECT_EQ(MimeEncodeHeaderText(std::string(901, 'x')).rfind("=?UTF-8?B?", 0), 0u);
  // 900 characters is the longest printable word left as it stands; one more, above, switches to
  // encoding.
  EXPECT_EQ(MimeEncodeHeaderText(std::string(900, 'x')), std::string(900, 'x'));

  EXPECT_EQ(MimeEncodeDisplayName("A \"B\" \\C"), "\"A \\\"B\\\" \\\\C\"");
  // Unlike the display name above, the parameter comes back without surrounding quotes: the caller
  // has to add them.
  EXPECT_EQ(MimeQuoteParam("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(ErrorOf([] { MimeEncodeHeaderText("a\rb"); }), "mail header contains a line break");
  // The explicit length keeps the NUL in the string. A NUL is refused with the same message as CR
  // and LF.
  EXPECT_EQ(ErrorOf([] { MimeEncodeDisplayName(std::string("a\0b", 3)); }),
            "mail display name contains a line break");
  EXPECT_EQ(ErrorOf([] { MimeQuoteParam("a\n"); }), "MIME parameter contains a line break");
}

TEST(MimeText, AppendHeaderFoldsLongValues) {
  std::string t;
  MimeAppendHeader(t, "X-Short", "one two");
  EXPECT_EQ(t, "X-Short: one two\r\n");
  t.clear();
  std::string value;
  // Two blanks after each word, and three at the very end, give the folding runs of blanks to deal
  // with. A careless break inside the last run would leave a line that holds nothing but blanks.
  for (int i = 0; i < 60; ++i) value += "word" + std::to_string(i) + "  ";
  value += " ";
  MimeAppendHeader(t, "Subject", value);
  for (const std::string& line : Lines(t)) {
    EXPECT_LE(line.size(), 78u) << line;
    // Such a line could be taken for the empty line that ends the headers once its trailing blanks
    // are trimmed.
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "a line of blanks alone";
  }
  // Every blank must come back, doubled ones included, so folding may neither swallow nor add one.
  EXPECT_EQ(Unfold(t), "Subject: " + value + "\r\n");
  t.clear();
  // Without a blank there is nowhere to fold, and 1000 characters exceed the 998 that a mail line
  // may have. The call refuses the value rather than cut it.
  EXPECT_EQ(ErrorOf([&] { MimeAppendHeader(t, "X", std::string(1000, 'a')); }),
            "mail header line is too long");
  EXPECT_EQ(ErrorOf([&] { MimeAppendHeader(t, "", "v"); }), "invalid mail header name");
  EXPECT_EQ(ErrorOf([&] { MimeAppendHeader(t, "A:B", "v"); }), "invalid mail header name");
  EXPECT_EQ(ErrorOf([&] { MimeAppendHeader(t, "A\n", "v"); }), "mail header name contains a line break");
  EXPECT_EQ(ErrorOf([&] { MimeAppendHeader(t, "A", "v\r\nBcc: x"); }),
            "mail header value contains a line break");
}

TEST(MimeText, DatesTokensQuotedPrintableAndBase64Lines) {
  EXPECT_EQ(MimeFormatDate(EncodeDateTime(2000, 1, 2, 3, 4, 5)), "Sun, 02 Jan 2000 03:04:05 +0000");
  EXPECT_EQ(MimeFormatDate(EncodeDateTime(2026, 12, 14, 23, 59, 59)), "Mon, 14 Dec 2026 23:59:59 +0000");
  // The time parts may be left out and then count as midnight. The date also lies before 1970, so
  // the weekday cannot rest on a count of seconds that starts there.
  EXPECT_EQ(MimeFormatDate(EncodeDateTime(1899, 12, 30)), "Sat, 30 Dec 1899 00:00:00 +0000");

  const std::string a = MimeRandomToken("vantro-"), b = MimeRandomToken("vantro-");
  // The prefix is followed by exactly 32 lower-case hex digits; the tests for generated
  // identifiers rely on this form.
  EXPECT_TRUE(std::regex_match(a, std::regex("vantro-[0-9a-f]{32}"))) << a;
  EXPECT_NE(a, b);

  EXPECT_EQ(MimeQuotedPrintable("a=b"), "a=3Db\r\n");
  // A line end is added when the text lacks one, and not doubled when it has one: "\n" and "" both
  // give a single CR LF.
  EXPECT_EQ(MimeQuotedPrintable("\n"), "\r\n");
  EXPECT_EQ(MimeQuotedPrintable(""), "\r\n");
  // A lone CR, a CR LF pair and a lone LF each count as one line end and come out as CR LF.
  EXPECT_EQ(MimeQuotedPrintable("a\rb\r\nc\n"), "a\r\nb\r\nc\r\n");
  // Blanks and tabs are escaped even in the middle of a line, so no white space is left at a line
  // end for a mail server to strip.
  EXPECT_EQ(MimeQuotedPrintable("x y\t\xC3\xA9"), "x=20y=09=C3=A9\r\n");
  const std::string qp = MimeQuotedPrintable(std::string(100, 'a'));
  // An output line may have 76 characters including the "=" of a soft break, which leaves 75 for
  // text: 100 letters split into 75 and 25.
  EXPECT_EQ(qp, std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n");
  // An escape is never cut by a soft line break.
  const std::string qp2 = MimeQuotedPrintable(std::string(74, 'a') + "=");
  // The escape "=3D" after 74 letters would make 77 characters, so the whole escape moves to the
  // next line, although two more characters would have fitted before the break.
  EXPECT_EQ(qp2, std::string(74, 'a') + "=\r\n=3D\r\n");

  EXPECT_EQ(MimeBase64Lines({}), "\r\n");
  // 120 bytes make 160 Base64 characters, which split into lines of 76, 76 and 8.
  const std::string lines = MimeBase64Lines(TBytes(120, 7));
  const auto parts = Lines(lines);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].size(), 76u);
  EXPECT_EQ(parts[1].size(), 76u);
  EXPECT_EQ(parts[0] + parts[1] + parts[2], Base64Encode(TBytes(120, 7)));
}

TEST(TVantroMailMessage, PlainMessageBytes) {
  const TVantroMailMessage m = BasicMessage();
  // In "line=201" the blank is escaped as "=20" and the "1" is the body's own digit. The bare LF
  // of the body has become CR LF, and the text ends with one too.
  EXPECT_EQ(m.BuildData(),
            "Date: Sun, 01 Mar 2026 07:08:09 +0000\r\n"
            "From: \"Pulsarin\" <monitor@example.org>\r\n"
            "To: ops@example.org\r\n"
            "Subject: Host down\r\n"
            "Message-ID: <id-1@example.org>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "line=201\r\nline=202\r\n");
}

TEST(TVantroMailMessage, AllHeadersInOrderAndBccHidden) {
  TVantroMailMessage m = BasicMessage();
  // Without To addresses the header has to be left out altogether, not written empty. The Bcc
  // address still counts as a recipient, so the message can be built.
  m.To.Clear();
  m.Bcc.Add("hidden@example.org");
  m.Cc.Add("cc@example.org", "C C");
  m.ReplyTo.Add("reply@example.org");
  m.Sender.Address = "bounce@example.org";
  m.CustomHeaders.push_back("X-Tag: 1");
  const std::string data = m.BuildData();
  const std::string head = data.substr(0, data.find("\r\n\r\n"));
  EXPECT_EQ(head.find("\r\nTo:"), std::string::npos);
  // Searches the whole message and not just the headers: the hidden address belongs in the
  // envelope alone.
  EXPECT_EQ(data.find("hidden@"), std::string::npos);
  const std::vector<std::string> names = {"Date:",
                                          "From:",
                                          "Sender: bounce@example.org",
                                          "Cc: \"C C\" <cc@",
                                          "Reply-To:",
                                          "Subject:",
                                          "Message-ID:",
                                          "MIME-Version:",
                                          "X-Tag: 1\r\n",
                                          "Content-Type:"};
  size_t last = 0;
  for (const std::string& n : names) {
    const size_t pos = data.find(n);
    ASSERT_NE(pos, std::string::npos) << n;
    // The + 1 lets the first name match at position 0 while last is still 0. After that, each name
    // must be found no earlier than the one before it.
    EXPECT_GT(pos + 1, last) << n;
    last = pos;
  }
  // Sender goes before From as the envelope address when both are set.
  EXPECT_EQ(m.EnvelopeFrom(), "bounce@example.org");
  std::vector<std::string> rcpt;
  m.To.Add(" to@example.org ");
  m.CollectRecipients(rcpt);
  // The order is To, Cc, Bcc, with blanks around an address trimmed. Here the hidden address does
  // appear, because the server needs it for delivery.
  EXPECT_EQ(rcpt, (std::vector<std::string>{"to@example.org", "cc@example.org", "hidden@example.org"}));
}

TEST(TVantroMailMessage, GeneratedIdentifiersDifferAndAreNotStored) {
  TVantroMailMessage m = BasicMessage();
  m.MessageId.clear();
  m.Date = 0;
  // An attachment makes the message multipart, and a boundary is needed only then.
  m.Attachments.Add().SetContent({1, 2, 3});
  const std::string a = m.BuildData(), b = m.BuildData();
  const std::regex id("Message-ID: <vantro-([0-9a-f]{32})@localhost>");
  const std::regex boundary("boundary=\"----vantro-([0-9a-f]{32})\"");
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_search(a, ma, id));
  ASSERT_TRUE(std::regex_search(b, mb, id));
  EXPECT_NE(ma[1].str(), mb[1].str());
  ASSERT_TRUE(std::regex_search(a, ma, boundary));
  ASSERT_TRUE(std::regex_search(b, mb, boundary));
  EXPECT_NE(ma[1].str(), mb[1].str());
  // The generated values go into the text and not into the object. If they were stored, the second
  // BuildData would repeat the first one's id and boundary.
  EXPECT_TRUE(m.MessageId.empty());
  EXPECT_TRUE(m.Boundary.empty());
  EXPECT_EQ(m.Date, 0);
}

TEST(TVantroMailMessage, MultipartWithAttachments) {
  TVantroMailMessage m = BasicMessage();
  m.Boundary = "b1";
  TVantroMailAttachment& a = m.Attachments.Add();
  a.FileName = "re\"port.csv";
  a.ContentType = "text/csv";
  a.ContentId = "<c1>";
  a.SetContent({'a', ',', 'b'});
  // The defaults show up in the last part below: application/octet-stream as the type, no name
  // parameters, "attachment" as the disposition. The empty content still gives one CR LF, hence
  // the extra blank line before the closing boundary.
  m.Attachments.Add();  // no name, no type, no content
  const std::string data = m.BuildData();
  const std::string tail = data.substr(data.find("Content-Type: multipart/mixed"));
  // The quote in the file name is escaped in both places where the name appears. "YSxi" is the
  // Base64 form of the three bytes "a,b".
  EXPECT_EQ(tail,
            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
            "\r\n"
            "This is a multipart message in MIME format.\r\n"
            "\r\n"
            "--b1\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "line=201\r\nline=202\r\n"
            "--b1\r\n"
            "Content-Type: text/csv; name=\"re\\\"port.csv\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"re\\\"port.csv\"\r\n"
            "Content-ID: <c1>\r\n"
            "\r\n"
            "YSxi\r\n"
            "--b1\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment\r\n"
            "\r\n"
            "\r\n"
            "--b1--\r\n");
}

TEST(TVantroMailMessage, NonAsciiFileNamesUseParameterEncoding) {
  TVantroMailMessage m = BasicMessage();
  m.Attachments.Add().FileName = "Bericht für März 2026.csv";
  const std::string data = m.BuildData();
  // Each UTF-8 byte outside plain ASCII becomes a percent escape, so "ü" is %C3%BC and a blank is
  // %20. The parameter is then written with "*=" and the charset, without quotes, on a folded line
  // of its own.
  EXPECT_NE(data.find("Content-Type: application/octet-stream;\r\n "
                      "name*=UTF-8''Bericht%20f%C3%BCr%20M%C3%A4rz%202026.csv\r\n"),
            std::string::npos)
      << data;
  EXPECT_NE(data.find("Content-Disposition: attachment;\r\n "
                      "filename*=UTF-8''Bericht%20f%C3%BCr%20M%C3%A4rz%202026.csv\r\n"),
            std::string::npos)
      << data;
  // The cast matters: where char is signed, a byte such as 0xC3 is negative and would pass as less
  // than 128.
  for (char c : data) EXPECT_LT(static_cast<uint8_t>(c), 128) << "raw 8-bit byte in the message";
}

TEST(TVantroMailMessage, LongSubjectIsFoldedWithinTheLimits) {
  TVantroMailMessage m = BasicMessage();
  m.Subject.clear();
  // Each repetition is 13 bytes, since "Ü" takes two, so the subject has 3900 bytes before
  // encoding and must spread over many lines.
  for (int i = 0; i < 300; ++i) m.Subject += "Überwachung ";
  const std::string data = m.BuildData();
  // The + 2 keeps the CR LF of the last header line; without it Lines would drop that line
  // unchecked.
  const std::string head = data.substr(0, data.find("\r\n\r\n") + 2);
  for (const std::string& line : Lines(head)) EXPECT_LE(line.size(), 78u) << line;
  for (const std::string& line : Lines(data)) EXPECT_LE(line.size(), 998u);
}

TEST(TVantroMailMessage, RefusesBadPartsBeforeAnythingIsSent) {
  struct TCase {
    std::function<void(TVantroMailMessage&)> Change;
    std::string Error;
  } cases[] = {
      {[](TVantroMailMessage& m) { m.To.Clear(); }, "mail message has no recipients"},
      {[](TVantroMailMessage& m) { m.From.Address = ""; }, "SMTP address is empty"},
      {[](TVantroMailMessage& m) { m.Subject = "a\r\nBcc: x@y"; }, "mail header contains a line break"},
      {[](TVantroMailMessage& m) { m.CustomHeaders = {": x"}; }, "invalid custom mail header"},
      {[](TVantroMailMessage& m) { m.CustomHeaders = {"NoColon"}; }, "invalid custom mail header"},
      {[](TVantroMailMessage& m) { m.CustomHeaders = {"X: a\nb"}; },
       "custom mail header contains a line break"},
      {[](TVantroMailMessage& m) { m.MessageId = "<a\r>"; }, "mail message id contains a line break"},
      {[](TVantroMailMessage& m) { m.Charset = "utf-8\n"; }, "mail charset contains a line break"},
      {[](TVantroMailMessage& m) { m.Attachments.Add().FileName = "a\rb"; },
       "attachment filename contains a line break"},
      {[](TVantroMailMessage& m) { m.Attachments.Add().Disposition = "x\n"; },
       "attachment disposition contains a line break"},
      {[](TVantroMailMessage& m) { m.Attachments.Add().ContentType = "x\n"; },
       "attachment content type contains a line break"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    // A fresh valid message for each row, so the error can come from nothing but the one change
    // made to it.
    TVantroMailMessage m = BasicMessage();
    c.Change(m);
    EXPECT_EQ(ErrorOf([&] { m.BuildData(); }), c.Error);
  }
  TVantroMailMessage m = BasicMessage();
  // The list takes this address without complaint; the check comes when the recipients are
  // collected for the envelope, where angle brackets enclose the address.
  m.To.Add("x<y@z");
  std::vector<std::string> rcpt;
  EXPECT_EQ(ErrorOf([&] { m.CollectRecipients(rcpt); }), "SMTP address contains an angle bracket");
}

}  // namespace
