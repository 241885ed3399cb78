// How application data is cut into records: 16384-byte pieces, and the 1/n-1 split of TLS 1.0 CBC records
// (whose IV the previous record gave away), against openssl s_server.
#include "netlib/tls/tls.h"
#include "tests/netlib/support/tls_kit.h"
#include "tests/netlib/support/tls_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fragment lengths of the records in Bytes.
std::vector<size_t> RecordLengths(const TBytes& Bytes) {
  std::vector<size_t> lengths;
  for (size_t at = 0; at + 5 <= Bytes.size();) {
    const size_t n = (static_cast<size_t>(Bytes[at + 3]) << 8) | Bytes[at + 4];
    lengths.push_back(n);
    at += 5 + n;
  }
  return lengths;
}

TEST(TlsRecordSplit, LargeWritesUnderTls12AndTls10Cbc) {
  if (TTlsKit::Get() == nullptr) GTEST_SKIP() << TTlsKit::Why();
  // ECDHE-RSA-AES128-SHA: 16-byte blocks, 20-byte MAC, at least one padding byte. TLS 1.2 sends an
  // explicit IV of one block; TLS 1.0 sends none and splits off the first byte of every write.
  auto cbc = [](size_t Plain, bool ExplicitIv) {
    return (ExplicitIv ? 16 : 0) + (Plain + 20) / 16 * 16 + 16;
  };
  const struct {
    const char* Flag;
    TVantroTlsVersion Version;
    std::vector<size_t> Plain;
    bool ExplicitIv;
  } kCases[] = {
      {"-tls1_2", tvTls12, {16384, 16384, 7232}, true},
      {"-tls1", tvTls10, {1, 16384, 16384, 7231}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Flag);
    TSServer server = StartSServer("rsa", {"-www", c.Flag, "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"});
    ASSERT_TRUE(server.Ok()) << server.Error;
    TVantroTlsClient client("localhost");
    TTlsTestConnection conn(client, "127.0.0.1", server.Port);
    ASSERT_TRUE(conn.Handshake()) << client.LastError();
    ASSERT_EQ(client.Version(), c.Version);
    ASSERT_EQ(client.CipherSuite(), 0xC013);
    const TBytes data(40000, 'a');
    EXPECT_EQ(client.WritePlaintext(data, 0, 40000), 40000);
    std::vector<size_t> expected;
    for (size_t n : c.Plain) expected.push_back(cbc(n, c.ExplicitIv));
    EXPECT_EQ(RecordLengths(client.TakeAllOutput()), expected);
  }
}

}  // namespace
