// SMTP replies, capabilities, mechanisms and framing.
#include "netlib/smtp/protocol.h"

#include "netlib/crypto/base64.h"
#include "netlib/crypto/crypto.h"
#include "tests/netlib/support/error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Feeds everything in one call and takes at most one reply. The result is null while the reply is
// incomplete, and replies after the first stay in P for later TryTakeReply calls.
std::unique_ptr<TVantroSmtpReply> FeedAll(TVantroSmtpReplyParser& P, const std::string& S) {
  P.Feed(S.data(), S.size());
  return P.TryTakeReply();
}

TVantroSmtpCapabilities Caps(std::vector<std::string> Lines) {
  TVantroSmtpReply reply(250, {});
  // The first line of an EHLO reply is a greeting and not a capability, so one goes in front for
  // LoadFromReply to skip. Without it the first entry under test would be lost.
  reply.Lines.push_back("mail.example greets you");
  for (auto& l : Lines) reply.Lines.push_back(l);
  TVantroSmtpCapabilities c;
  c.LoadFromReply(&reply);
  return c;
}

TEST(TVantroSmtpReplyParser, MultiLineReplyArrivingByteByByte) {
  TVantroSmtpReplyParser p;
  const std::string s = "250-a\r\n250-b\r\n250 c\r\n220 next";
  std::unique_ptr<TVantroSmtpReply> reply;
  size_t i = 0;
  for (; i < s.size() && !reply; ++i) {
    p.Feed(&s[i], 1);
    reply = p.TryTakeReply();
  }
  ASSERT_TRUE(reply);
  // Each of the three lines has 7 bytes, and i has already moved past the byte that completed the
  // reply, so it counts the bytes fed: 3 x 7 = 21.
  EXPECT_EQ(i, 21u);  // complete exactly with the LF of the last line
  EXPECT_EQ(reply->Code, 250);
  EXPECT_EQ(reply->Lines, (std::vector<std::string>{"a", "b", "c"}));
  // Text() puts a CR LF after every line, the last one included.
  EXPECT_EQ(reply->Text(), "a\r\nb\r\nc\r\n");
  p.Feed(s.data() + i, s.size() - i);  // the following reply stays buffered and completes later
  EXPECT_FALSE(p.TryTakeReply());
  // "220 next" was fed without a line end. A bare LF is enough to finish a line; the CR is
  // optional.
  p.Feed("\n", 1);
  reply = p.TryTakeReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Code, 220);
  EXPECT_EQ(reply->Lines, std::vector<std::string>{"next"});
}

TEST(TVantroSmtpReplyParser, BareCodeLinesAndForeignContinuationLines) {
  TVantroSmtpReplyParser p;
  auto r = FeedAll(p, "250\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Lines, std::vector<std::string>{""});
  r = FeedAll(p, "250-x\r\n250\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Lines, (std::vector<std::string>{"x", ""}));
  // A later line counts only when it carries the first line's code with a blank, a "-" or nothing after it;
  // any other line is text of the reply, stored whole without its leading white space, and the reply goes
  // on until a line with the first line's code ends it.
  const struct {
    const char* Input;
    int32_t Code;                    // 0: the reply is not complete
    std::vector<std::string> Lines;  // of a complete reply
  } kLater[] = {
      {"220-banner\r\nsome text\r\n220 ready\r\n", 220, {"banner", "some text", "ready"}},
      {"250-x\r\n251 y\r\n250 z\r\n", 250, {"x", "251 y", "z"}},
      {"250-x\r\n251 y\r\n", 0, {}},
      {"250-x\r\n220-y\r\n550 n\r\n250\r\n", 250, {"x", "220-y", "550 n", ""}},
      {"250-x\r\n  folded text\r\n250 end\r\n", 250, {"x", "folded text", "end"}},
      {"250-x\r\n250_y\r\n250 z\r\n", 250, {"x", "250_y", "z"}},
      {"250-x\r\n250_y\r\n", 0, {}},
      {"250-x\r\n2500 y\r\n25\r\n\r\n250-\r\n250 \r\n", 250, {"x", "2500 y", "25", "", "", ""}},
  };
  for (const auto& c : kLater) {
    SCOPED_TRACE(c.Input);
    // In the last row "2500 y" has a digit where the separator belongs and "25" is too short for a
    // code, so both are kept as text, as is the empty line. "250-" and "250 " then add two empty
    // texts, six lines in all. "250_y" also passes as text here, although it is refused as a first
    // line.
    TVantroSmtpReplyParser q;
    const auto reply = FeedAll(q, c.Input);
    ASSERT_EQ(reply != nullptr, c.Code != 0);
    if (!reply) continue;
    EXPECT_EQ(reply->Code, c.Code);
    EXPECT_EQ(reply->Lines, c.Lines);
    // Nothing may be left over: each complete input holds exactly one reply.
    EXPECT_FALSE(q.TryTakeReply());
  }
  // Several replies in one read come out one at a time.
  r = FeedAll(p, "250 one\r\n354 two\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Code, 250);
  r = p.TryTakeReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Code, 354);
  EXPECT_FALSE(p.TryTakeReply());
}

TEST(TVantroSmtpReplyParser, RefusesMalformedAndOversizedReplies) {
  struct TCase {
    std::string Input;
    std::string Error;
  } cases[] = {
      {"25x ok\r\n", "SMTP reply has an invalid code"},
      {"099 x\r\n", "SMTP reply has an invalid code"},
      {"600 x\r\n", "SMTP reply has an invalid code"},
      {"250_ok\r\n", "SMTP reply has an invalid separator"},
      {std::string(8193, 'a') + "\r\n", "SMTP reply line is too long"},
      {"250 " + std::string(8190, 'a'), "SMTP reply line is too long"},  // no LF yet, but already too long
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input.substr(0, 20));
    TVantroSmtpReplyParser p;
    // The last row fails before its line end has come: 4 + 8190 = 8194 bytes already exceed the
    // limit. Waiting for the LF would let a line grow without bound.
    EXPECT_EQ(ErrorOf([&] { FeedAll(p, c.Input); }), c.Error);
  }
  // 8192 bytes make a line that is still accepted.
  TVantroSmtpReplyParser p;
  // The code and the blank count towards the line, the CR LF does not: 4 + 8188 = 8192.
  auto r = FeedAll(p, "250 " + std::string(8188, 'a') + "\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Lines[0].size(), 8188u);

  // 256 lines are accepted, the 257th is refused.
  std::string lines;
  for (int i = 0; i < 255; ++i) lines += "250-l\r\n";
  TVantroSmtpReplyParser q;
  // 255 continuation lines and the closing one make 256. The parser s below gets one continuation
  // line more and fails, although its reply is properly ended.
  r = FeedAll(q, lines + "250 end\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Lines.size(), 256u);
  TVantroSmtpReplyParser s;
  EXPECT_EQ(ErrorOf([&] { FeedAll(s, lines + "250-l\r\n250 end\r\n"); }), "SMTP reply has too many lines");

  // Lines that do not end the reply count towards both limits: a reply that never ends is refused.
  const struct {
    std::string Line;
    int Count;
    const char* Error;
  } kEndless[] = {
      {"251 other code", 256, "SMTP reply has too many lines"},
      {"no code", 256, "SMTP reply has too many lines"},
      {"251-" + std::string(4000, 'y'), 17, "SMTP reply exceeds its size limit"},
      {std::string(4000, 'z'), 17, "SMTP reply exceeds its size limit"},
  };
  for (const auto& c : kEndless) {
    SCOPED_TRACE(c.Line.substr(0, 20));
    std::string fed = "250-first\r\n";
    // Starts at 1 because "250-first" is already one line, so Count lines are fed in all. For the
    // size rows that is 16 lines of some 4000 bytes, about 64000, and one more goes past the
    // limit.
    for (int i = 1; i < c.Count; ++i) fed += c.Line + "\r\n";
    TVantroSmtpReplyParser v;
    // Null means that the reply is still open. The same parser is used again below, so the next
    // line adds to the totals reached here.
    EXPECT_FALSE(FeedAll(v, fed));  // one line short of the limit
    EXPECT_EQ(ErrorOf([&] { FeedAll(v, c.Line + "\r\n"); }), c.Error);
  }

  // The buffer and the reply have limits of their own.
  TVantroSmtpReplyParser t;
  std::string big(40000, 'x');
  t.Feed(big.data(), big.size());
  // Feed itself throws, before any reply is asked for: 40000 unread bytes are accepted, 80000 are
  // not.
  EXPECT_EQ(ErrorOf([&] { t.Feed(big.data(), big.size()); }), "SMTP reply exceeds its size limit");
  std::string longReply;
  for (int i = 0; i < 20; ++i) longReply += "250-" + std::string(4000, 'y') + "\r\n";
  TVantroSmtpReplyParser u;
  EXPECT_EQ(ErrorOf([&] {
              for (int i = 0; i < 2; ++i) {
                // 20 lines of 4006 bytes go in as two halves of 40060 each. Taking after each half
                // empties the buffer, so it is the reply's own total that gets too large and not
                // the buffer's.
                u.Feed(longReply.data() + i * longReply.size() / 2, longReply.size() / 2);
                u.TryTakeReply();
              }
            }),
            "SMTP reply exceeds its size limit");
  // A null pointer with a length is a mistake of the caller and not of the server, so its
  // exception type differs from the reply errors.
  EXPECT_THROW(u.Feed(nullptr, 1), std::invalid_argument);
}

TEST(TVantroSmtpCapabilities, KeywordsAndAuthLines) {
  TVantroSmtpCapabilities c = Caps({"  PIPELINING ", "SIZE 1000", "", "AUTH=LOGIN PLAIN"});
  // Four entries go in and three remain, because the empty one is dropped.
  EXPECT_EQ(c.Lines.size(), 3u);
  EXPECT_TRUE(c.Has("pipelining"));
  EXPECT_TRUE(c.Has("SIZE"));
  EXPECT_FALSE(c.Has("STARTTLS"));
  // The form "AUTH=" is understood like "AUTH " and names the same mechanisms.
  EXPECT_TRUE(c.AdvertisesMechanism(amLogin));
  EXPECT_TRUE(c.AdvertisesMechanism(amPlain));
  EXPECT_FALSE(c.AdvertisesMechanism(amCramMd5));
  // amAuto is a request to choose, not something a server can list.
  EXPECT_FALSE(c.AdvertisesMechanism(amAuto));
  EXPECT_TRUE(Caps({"AUTH LOGIN PLAIN"}).AdvertisesMechanism(amLogin));
  EXPECT_TRUE(Caps({"auth plain"}).AdvertisesMechanism(amPlain));
  // The keyword has to match as a whole; a longer word that begins with AUTH does not count.
  EXPECT_FALSE(Caps({"AUTHX PLAIN"}).AdvertisesMechanism(amPlain));
  TVantroSmtpCapabilities empty;
  empty.LoadFromReply(nullptr);
  EXPECT_TRUE(empty.Lines.empty());
}

TEST(SmtpChooseMechanism, PreferenceAndRequests) {
  const TVantroSmtpCapabilities c = Caps({"AUTH PLAIN LOGIN CRAM-MD5 XOAUTH2"});
  // Automatic choice prefers CRAM-MD5 to LOGIN and, as the next line shows, LOGIN to PLAIN. The
  // order in which the server lists them plays no part.
  EXPECT_EQ(SmtpChooseMechanism(c, kAllSmtpAuthMechanisms, amAuto), amCramMd5);
  EXPECT_EQ(SmtpChooseMechanism(c, {amPlain, amLogin}, amAuto), amLogin);
  EXPECT_EQ(SmtpChooseMechanism(c, kAllSmtpAuthMechanisms, amXOAuth2), amXOAuth2);
  // A mechanism asked for by name must be both allowed by the caller's set and advertised by the
  // server. Here the first is missing, in the next check the second, and neither falls back to
  // another mechanism.
  EXPECT_EQ(SmtpChooseMechanism(c, {amPlain}, amXOAuth2), amNone);
  EXPECT_EQ(SmtpChooseMechanism(c, kAllSmtpAuthMechanisms, amCramSha1), amNone);
  // XOAUTH2 is not picked automatically even when it is the sole offer: it sends an access token,
  // and a password in its place would be useless.
  EXPECT_EQ(SmtpChooseMechanism(Caps({"AUTH XOAUTH2"}), kAllSmtpAuthMechanisms, amAuto), amNone);
}

TEST(SmtpResponses, EveryMechanism) {
  // The length is given because the text starts with a NUL, at which a C string would end: 1 + 4 +
  // 1 + 4 = 10 bytes.
  EXPECT_EQ(SmtpInitialResponse(amPlain, "user", "pass"), Base64EncodeText(std::string("\0user\0pass", 10)));
  EXPECT_EQ(SmtpChallengeResponse(amPlain, 0, "", "user", "pass"),
            SmtpInitialResponse(amPlain, "user", "pass"));
  // The literal is split after \x01 on purpose. A hex escape takes every hex digit that follows,
  // so the "a" of "auth" would become part of it.
  EXPECT_EQ(SmtpInitialResponse(amXOAuth2, "me@x", "tok"), Base64EncodeText("user=me@x\x01"
                                                                            "auth=Bearer tok\x01\x01"));
  // After the token has been sent, a challenge reports a failure. The empty answer lets the server
  // go on to its final error reply.
  EXPECT_EQ(SmtpChallengeResponse(amXOAuth2, 0, "eyJzdGF0dXMiOiI0MDEifQ==", "me@x", "tok"), "");
  // LOGIN has no initial response. The user name answers step 0 and the password step 1, each as
  // Base64.
  EXPECT_EQ(SmtpInitialResponse(amLogin, "u", "p"), "");
  EXPECT_EQ(SmtpChallengeResponse(amLogin, 0, "VXNlcm5hbWU6", "user", "pass"), "dXNlcg==");
  EXPECT_EQ(SmtpChallengeResponse(amLogin, 1, "UGFzc3dvcmQ6", "user", "pass"), "cGFzcw==");
  // RFC 2195's example exchange.
  EXPECT_EQ(SmtpChallengeResponse(amCramMd5, 0, "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                                  "tim", "tanstaaftanstaaf"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  const std::string challenge = "<1.2@host>";
  // The password is the key, and the MAC covers the decoded challenge and not its Base64 form. The
  // answer is the user name, a blank and the MAC in lower-case hex, all encoded as Base64.
  const TBytes mac = HmacBytes(haSha1, TBytes{'k', 'e', 'y'}, TBytes(challenge.begin(), challenge.end()));
  EXPECT_EQ(SmtpChallengeResponse(amCramSha1, 0, Base64EncodeText(challenge), "u", "key"),
            Base64EncodeText("u " + SmtpLowerHex(mac)));

  struct TCase {
    TVantroSmtpAuthMechanism M;
    int Step;
    std::string Error;
  } cases[] = {
      {amPlain, 1, "SMTP AUTH sent too many challenges"},
      {amXOAuth2, 1, "SMTP AUTH sent too many challenges"},
      {amLogin, 2, "SMTP LOGIN sent too many challenges"},
      {amCramMd5, 1, "SMTP CRAM sent too many challenges"},
      {amAuto, 0, "SMTP authentication mechanism is invalid"},
      {amCramMd5, 0, "invalid SMTP base64 challenge"},  // the challenge "abc" is not Base64
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    // Every row sends the challenge "abc". That CRAM at step 1 still reports too many challenges
    // shows that the step is checked before the challenge is decoded.
    EXPECT_EQ(ErrorOf([&] { SmtpChallengeResponse(c.M, c.Step, "abc", "u", "p"); }), c.Error);
  }
  EXPECT_EQ(ErrorOf([] { SmtpInitialResponse(amPlain, "u\r", "p"); }), "SMTP username contains a line break");
  // A NUL is refused like a line break. In PLAIN it separates the fields, so one inside a password
  // would shift them.
  EXPECT_EQ(ErrorOf([] { SmtpChallengeResponse(amLogin, 0, "", "u", std::string("p\0", 2)); }),
            "SMTP password contains a line break");
}

TEST(SmtpBase64Decode, StrictGroups) {
  // White space around the text is trimmed, but what remains must be whole groups of four
  // characters.
  EXPECT_EQ(SmtpBase64Decode(" YWJj\r\n"), (TBytes{'a', 'b', 'c'}));
  EXPECT_EQ(SmtpBase64Decode("YQ=="), TBytes{'a'});
  EXPECT_TRUE(SmtpBase64Decode("  ").empty());
  // The error tells two faults apart: "=" in a place where padding may stand but followed by more
  // data is bad padding, while a short group, a leading "=" or a foreign character makes the
  // challenge itself invalid.
  EXPECT_EQ(ErrorOf([] { SmtpBase64Decode("YQ=a"); }), "invalid SMTP base64 padding");
  EXPECT_EQ(ErrorOf([] { SmtpBase64Decode("YQ==YWJj"); }), "invalid SMTP base64 padding");
  EXPECT_EQ(ErrorOf([] { SmtpBase64Decode("YWJ"); }), "invalid SMTP base64 challenge");
  EXPECT_EQ(ErrorOf([] { SmtpBase64Decode("=WJj"); }), "invalid SMTP base64 challenge");
  EXPECT_EQ(ErrorOf([] { SmtpBase64Decode("YW*j"); }), "invalid SMTP base64 challenge");
}

TEST(SmtpFraming, DotStuffingCommandsAndAddresses) {
  // A dot is doubled at the start of a line, and a bare LF starts a line too. The CR LF is added
  // because the text does not end in one, and the lone dot that closes the message needs a line of
  // its own.
  EXPECT_EQ(SmtpDotStuff("a\n.\n"), "a\n..\n\r\n");
  EXPECT_EQ(SmtpDotStuff(""), "\r\n");
  // Only the leading dot gets a partner, so "..y" becomes "...y" and "z." stays as it is. The text
  // already ends in CR LF, so nothing is added.
  EXPECT_EQ(SmtpDotStuff(".x\r\n..y\r\nz.\r\n"), "..x\r\n...y\r\nz.\r\n");
  EXPECT_EQ(SmtpFormatCommand("NOOP"), "NOOP\r\n");
  EXPECT_EQ(SmtpFormatCommand(""), "\r\n");
  // The break would end the command early and send the rest as a second one, here DATA.
  EXPECT_EQ(ErrorOf([] { SmtpFormatCommand("RCPT TO:<a>\r\nDATA"); }), "SMTP command contains a line break");
  EXPECT_EQ(ErrorOf([] { SmtpCheckAddress("  "); }), "SMTP address is empty");
  EXPECT_EQ(ErrorOf([] { SmtpCheckAddress("a@b\n"); }), "SMTP address contains a line break");
  // The ">" would close the address early, and what follows would reach the server as a parameter
  // of the command.
  EXPECT_EQ(ErrorOf([] { SmtpCheckAddress("a@b> NOTIFY=NEVER"); }), "SMTP address contains an angle bracket");
  EXPECT_NO_THROW(SmtpCheckAddress("a@b"));
  EXPECT_EQ(SmtpLowerHex({0x00, 0xAB, 0x7f}), "00ab7f");
}

TEST(EVantroSmtpError, MessageAndCode) {
  // White space at the end, including the reply's CR LF, is removed from the message. The SMTP
  // code goes into Code() and the text, while ErrorCode() stays 0 because no system error is
  // involved.
  EVantroSmtpError e(535, "5.7.8 bad credentials\r\n \t");
  EXPECT_EQ(e.Code(), 535);
  EXPECT_EQ(e.ErrorCode(), 0);
  EXPECT_STREQ(e.what(), "SMTP 535: 5.7.8 bad credentials");
}

}  // namespace
