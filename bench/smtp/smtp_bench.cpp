// Throughput of the mail message builder (headers, quoted-printable text, Base64 attachments), the DATA
// framing and the SMTP reply parser.
#include "netlib/smtp/protocol.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds the same message on each call, with fixed id, boundary and date, so that runs compare. An
// AttachmentSize of 0 adds no attachment.
TVantroMailMessage Message(size_t BodySize, size_t AttachmentSize) {
  TVantroMailMessage m;
  m.From.Address = "monitor@pulsarin.test";
  m.From.DisplayName = "Pulsarin Monitor";
  m.To.AssignText("ops@pulsarin.test, \"Second Ops\" <second@pulsarin.test>");
  m.Subject = "Überwachung: 3 hosts down, 2 degraded";
  m.MessageId = "<bench@pulsarin.test>";
  m.Boundary = "bench-boundary";
  m.Date = 46000;
  std::string body;
  while (body.size() < BodySize) body += "Host router-1 (10.0.0.1) is down since 12:00:00. Loss 100 %, é.\n";
  // The loop appends whole 65-byte lines, so the text is cut to exactly BodySize: 4096 bytes are
  // 63 lines and one byte.
  m.Body = body.substr(0, BodySize);
  if (AttachmentSize > 0) {
    TVantroMailAttachment& a = m.Attachments.Add();
    a.FileName = "history.csv";
    a.ContentType = "text/csv";
    a.Content.resize(AttachmentSize);
    // The factor is odd, so all 256 byte values occur before the pattern repeats: 7, 38, 69 and so
    // on.
    for (size_t i = 0; i < AttachmentSize; ++i) a.Content[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  return m;
}

void BM_BuildData(benchmark::State& State) {
  const TVantroMailMessage m = Message(4096, static_cast<size_t>(State.range(0)));
  size_t bytes = 0;
  for (auto _ : State) {
    const std::string data = m.BuildData();
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  // The rate counts the built message, not the attachment's raw size.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * bytes));
}
// Sizes are both bounds and the powers of 16 between them: 1024, 4096, 65536, 1048576, 4194304.
BENCHMARK(BM_BuildData)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);

void BM_QuotedPrintable(benchmark::State& State) {
  const std::string text = Message(static_cast<size_t>(State.range(0)), 0).Body;
  for (auto _ : State) benchmark::DoNotOptimize(MimeQuotedPrintable(text).data());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * text.size()));
}
BENCHMARK(BM_QuotedPrintable)->RangeMultiplier(16)->Range(1 << 10, 1 << 20);

void BM_DotStuff(benchmark::State& State) {
  std::string data;
  // Half the lines need a dot added. Whole 44-byte pairs overshoot the target (1024 gives 1056),
  // so the rate uses data.size().
  while (data.size() < static_cast<size_t>(State.range(0)))
    data += ".a line that begins with a dot\r\nplain line\r\n";
  for (auto _ : State) benchmark::DoNotOptimize(SmtpDotStuff(data).data());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * data.size()));
}
BENCHMARK(BM_DotStuff)->RangeMultiplier(16)->Range(1 << 10, 1 << 22);

// An EHLO reply of Lines lines, fed in slices of Slice bytes as a socket would deliver it.
void BM_ReplyParser(benchmark::State& State) {
  std::string reply;
  const int lines = static_cast<int>(State.range(0));
  // "250-" marks a continued line; "250 " below ends the reply.
  for (int i = 0; i < lines - 1; ++i) reply += "250-CAPABILITY-" + std::to_string(i) + " with some text\r\n";
  reply += "250 HELP\r\n";
  const size_t slice = static_cast<size_t>(State.range(1));
  for (auto _ : State) {
    // A new parser per iteration, so no state carries over.
    TVantroSmtpReplyParser parser;
    std::unique_ptr<TVantroSmtpReply> r;
    // Stops once a reply is complete; the last slice may be shorter.
    for (size_t pos = 0; pos < reply.size() && !r; pos += slice) {
      parser.Feed(reply.data() + pos, std::min(slice, reply.size() - pos));
      r = parser.TryTakeReply();
    }
    benchmark::DoNotOptimize(r.get());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * reply.size()));
}
// Line count, then slice size: 307 bytes in one slice, 8825 bytes in six, and the same 8825 in
// one.
BENCHMARK(BM_ReplyParser)->Args({10, 1500})->Args({256, 1500})->Args({256, 16384});

}  // namespace

BENCHMARK_MAIN();
