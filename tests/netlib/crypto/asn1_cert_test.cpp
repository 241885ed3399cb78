// The DER reader on real certificates and keys: made by openssl in the test and read back field by field,
// and the X.509 fixtures of Debian's python3-cryptography-vectors read in place.
#include "base/date_time.h"
#include "base/strings.h"
#include "netlib/crypto/asn1.h"
#include "netlib/crypto/asn1_document.h"
#include "netlib/crypto/pem.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/support/asn1_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The path is fixed, so HaveVectors tests it first and the fixture tests skip, instead of failing,
// on a machine without the package.
const char kVectorsX509[] = "/usr/lib/python3/dist-packages/cryptography_vectors/x509";

// Runs openssl with Args; the test fails (and the output is empty) when it does not succeed.
std::string OpenSsl(std::vector<std::string> Args) {
  // The program itself has to be element 0 of the list that RunProgram gets, so callers pass just
  // the subcommand and its options.
  Args.insert(Args.begin(), SystemTool("openssl"));
  std::string out;
  const int rc = RunProgram(Args, &out);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns a string. The caller therefore runs on after a failure.
  EXPECT_EQ(rc, 0) << out;
  // Partial output of a failed run is dropped, so FieldOf and AsnParseIntegers find nothing in it
  // and cannot pass off a fragment as openssl's reading.
  return rc == 0 ? out : std::string();
}

// The value after "Key=" on the line that starts with it in openssl's output.
std::string FieldOf(const std::string& Output, const std::string& Key) {
  // rfind with position 0 is a prefix test: for Key "serial" the line "serial=01" gives "01",
  // while a line with the key further along is passed over. The first match wins and no match
  // gives an empty string.
  for (const std::string& line : SplitString(Output, '\n'))
    if (line.rfind(Key + "=", 0) == 0) return std::string(Trim(line.substr(Key.size() + 1)));
  return std::string();
}

// openssl's "Mon DD HH:MM:SS YYYY GMT" as a date-time.
TDateTime OpenSslTime(const std::string& Text) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // openssl pads a one-digit day with a second space, as in "Jan  5 12:00:00 2030 GMT". Splitting
  // at each space then yields an empty piece, which has to go so that the day stays at index 1 and
  // the year at index 3.
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> p;
    for (const std::string& s : SplitString(Text, ' '))
      if (!s.empty()) p.push_back(s);
    return p;
  }();
  // An empty text, which is what FieldOf returns for a missing line, has no parts and ends here
  // with -1.
  if (parts.size() != 5) return -1;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (parts[0] == kMonths[m]) month = m + 1;
  const std::vector<std::string> hms = SplitString(parts[2], ':');
  if (hms.size() != 3) return -1;
  // The GMT fields are encoded as they stand, with no zone conversion. The reader under test turns
  // UTC into local time, so callers comparing the two have to run under TScopedTZ("UTC0").
  return EncodeDateTime(StrToIntDef(parts[3], 0), month, StrToIntDef(parts[1], 0), StrToIntDef(hms[0], 0),
                        StrToIntDef(hms[1], 0), StrToIntDef(hms[2], 0));
}

// The INTEGER values that "openssl asn1parse" lists, in order.
std::vector<std::string> AsnParseIntegers(const std::string& DerPath) {
  std::vector<std::string> values;
  const std::string out = OpenSsl({"asn1parse", "-inform", "DER", "-in", DerPath});
  for (const std::string& line : SplitString(out, '\n')) {
    // A line looks like "4:d=1  hl=2 l=   1 prim: INTEGER           :05". It has colons before the
    // type name, so the search for the value's colon starts at the word INTEGER.
    const size_t at = line.find("INTEGER");
    if (at == std::string::npos) continue;
    const size_t colon = line.find(':', at);
    if (colon != std::string::npos) values.emplace_back(Trim(line.substr(colon + 1)));
  }
  return values;
}

// The attribute values of a name, "OID=text" in encoded order.
std::vector<std::string> NameAttributes(TVantroCryptoLexemInfo& Name) {
  std::vector<std::string> out;
  // A name is an array of sets, and each set holds its own array of type and value pairs, hence
  // the two loops. A set with two pairs adds two entries, so the result can be longer than the
  // item count of the name.
  for (int i = 0; i < Name.GetItemCount(); ++i) {
    TVantroCryptoLexemInfo* attrs = Name.GetItem(i)->FindChild("Attrs");
    for (int k = 0; k < attrs->GetItemCount(); ++k) {
      TVantroCryptoLexemInfo* attr = attrs->GetItem(k);
      out.push_back(GetOid(*attr->FindChild("AttrType")) + "=" + GetText(*attr->FindChild("AttrValue")));
    }
  }
  return out;
}

// The octets of an element's whole encoding (identifier, length and content).
TBytes WholeElement(const TBytes& Der, const TVantroCryptoLexemInfo& Node) {
  // Data.Offset is the position of the identifier octet, not of the content, so the end is Offset
  // + HeaderLength + Length. An explicit A0 03 02 01 02 has HeaderLength 4 and Length 1, which
  // gives all five octets.
  const size_t from = static_cast<size_t>(Node.Data.Offset);
  return TBytes(Der.begin() + static_cast<std::ptrdiff_t>(from),
                Der.begin() + static_cast<std::ptrdiff_t>(from + static_cast<size_t>(Node.Data.HeaderLength) +
                                                          static_cast<size_t>(Node.Data.Length)));
}

// One row drives both sides of the suite: SetUpTestSuite builds the openssl command from it and
// ReadsEveryFieldBack takes its expectations from it.
struct TKeyCase {
  // Used as file stem and host name as well: "p256" leads to p256.key, p256.der and the common
  // name p256.test. It has to be unique among the rows.
  const char* Name;
  std::vector<std::string> NewKey;  // the -newkey and -pkeyopt arguments of openssl req
  const char* Digest;               // "" for none (Ed25519)
  // Also selects the branches of ReadsEveryFieldBack that check the key and the signature length.
  const char* KeyOid;
  const char* CurveOid;  // "" for no curve parameter
  // Expected twice in a certificate, inside the signed part and next to the signature. It has to
  // fit Digest: RSA with -sha256 ends in 11, with -sha512 in 13.
  const char* SignatureOid;
  // An uncompressed EC point is one marker octet and two coordinates: 1 + 2 * 32 = 65 for P-256
  // and 1 + 2 * 66 = 133 for P-521, whose 521 bits need 66 octets. For RSA the number is the
  // signature length too.
  int KeyBytes;  // modulus bytes of RSA keys, point bytes of EC keys, key bytes of Ed25519
};

// A new row is generated and checked without further code as long as its key is RSA, EC on a named
// curve or Ed25519; another kind needs its own branch in ReadsEveryFieldBack.
const TKeyCase kKeyCases[] = {
    {"rsa2048", {"-newkey", "rsa:2048"}, "-sha256", "1.2.840.113549.1.1.1", "", "1.2.840.113549.1.1.11", 256},
    {"rsa4096", {"-newkey", "rsa:4096"}, "-sha512", "1.2.840.113549.1.1.1", "", "1.2.840.113549.1.1.13", 512},
    {"p256",
     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"},
     "-sha256",
     "1.2.840.10045.2.1",
     "1.2.840.10045.3.1.7",
     "1.2.840.10045.4.3.2",
     65},
    {"p384",
     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"},
     "-sha384",
     "1.2.840.10045.2.1",
     "1.3.132.0.34",
     "1.2.840.10045.4.3.3",
     97},
    {"p521",
     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-521"},
     "-sha512",
     "1.2.840.10045.2.1",
     "1.3.132.0.35",
     "1.2.840.10045.4.3.4",
     133},
    {"rsapss",
     {"-newkey", "rsa-pss", "-pkeyopt", "rsa_keygen_bits:2048"},
     "-sha256",
     "1.2.840.113549.1.1.10",
     "",
     "1.2.840.113549.1.1.10",
     256},
    {"ed25519", {"-newkey", "ed25519"}, "", "1.3.101.112", "", "1.3.101.112", 32},
};

// Certificates and keys made once for the whole suite.
class TOpenSslCertificates : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning before Dir_ is set is the signal that SetUp reads as a missing openssl.
    if (SystemTool("openssl").empty()) return;
    Dir_ = new TTempDir("pulsarin-asn1");
    for (const TKeyCase& k : kKeyCases) {
      // The serial starts with F1, whose top bit is set, so its DER form has an extra 00 in front
      // that the reader must strip. Without -utf8 openssl would take C3 A9 as two Latin-1
      // characters instead of one. -nodes leaves the key unencrypted, so the later commands need
      // no passphrase.
      std::vector<std::string> args = {
          "req",
          "-x509",
          "-nodes",
          "-days",
          "30",
          "-set_serial",
          "0xF1E2D3C4B5A6978800",
          "-subj",
          std::string("/C=DE/O=Quorvane Test/OU=Unit \xC3\xA9/CN=") + k.Name + ".test",
          "-addext",
          "subjectAltName=DNS:" + std::string(k.Name) + ".test,IP:127.0.0.1",
          "-addext",
          "keyUsage=critical,digitalSignature",
          "-utf8"};
      args.insert(args.end(), k.NewKey.begin(), k.NewKey.end());
      // Ed25519 takes no separate digest, so its row has an empty string and no option is added.
      if (*k.Digest) args.push_back(k.Digest);
      // Only the certificate is written as DER. The key file is PEM, which the later pkey, rsa and
      // dgst calls read without a format option.
      args.insert(args.end(), {"-keyout", Dir_->File(std::string(k.Name) + ".key"), "-outform", "DER", "-out",
                               Dir_->File(std::string(k.Name) + ".der")});
      OpenSsl(args);
    }
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also holds when openssl was not found. The
    // reset keeps a repeated run of the suite from seeing a stale pointer.
    delete Dir_;
    Dir_ = nullptr;
  }
  // GTEST_SKIP in SetUp keeps the test body from running, so the tests can call File without
  // looking at Dir_ themselves.
  void SetUp() override {
    if (!Dir_) GTEST_SKIP() << "openssl is not installed";
  }
  static std::string File(const std::string& Name) { return Dir_->File(Name); }

 private:
  // Owned by the suite from SetUpTestSuite to TearDownTestSuite. The tests share the directory, so
  // files they add need names that do not clash with the generated .key and .der files.
  static TTempDir* Dir_;
};

TTempDir* TOpenSslCertificates::Dir_ = nullptr;

}  // namespace

TEST_F(TOpenSslCertificates, ReadsEveryFieldBack) {
  // The reader gives local time and OpenSslTime gives plain GMT fields; the two agree only when
  // the local zone is UTC.
  TScopedTZ tz("UTC0");
  for (const TKeyCase& k : kKeyCases) {
    SCOPED_TRACE(k.Name);
    const std::string certPath = File(std::string(k.Name) + ".der");
    const std::string keyPath = File(std::string(k.Name) + ".key");
    const TBytes der = ReadFileData(certPath);
    ASSERT_FALSE(der.empty());
    TVantroCryptoAsn1Document cert(afCertificate, der);

    // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
    EXPECT_EQ(cert.GetUnsignedInteger("Version"), Hex("02"));
    EXPECT_EQ(cert.GetUnsignedInteger("SerialNumber"), Hex("F1E2D3C4B5A6978800"));
    EXPECT_EQ(cert.GetOid("TbsSignatureAlgorithm"), k.SignatureOid);
    EXPECT_EQ(cert.GetOid("OuterSignatureAlgorithm"), k.SignatureOid);
    const std::vector<std::string> subject = NameAttributes(*cert.FindElement("Subject"));
    // One entry for each part of the -subj argument, in the same order. The attribute types are
    // country, organization, unit and common name.
    const std::vector<std::string> expected = {"2.5.4.6=DE", "2.5.4.10=Quorvane Test",
                                               "2.5.4.11=Unit \xC3\xA9",
                                               "2.5.4.3=" + std::string(k.Name) + ".test"};
    EXPECT_EQ(subject, expected);
    EXPECT_EQ(NameAttributes(*cert.FindElement("Issuer")), expected);  // self-signed

    // Validity against openssl's own reading.
    const std::string dates =
        OpenSsl({"x509", "-inform", "DER", "-in", certPath, "-noout", "-startdate", "-enddate"});
    EXPECT_EQ(GetDateTime(*cert.FindElement("NotBefore")), OpenSslTime(FieldOf(dates, "notBefore")));
    EXPECT_EQ(GetDateTime(*cert.FindElement("NotAfter")), OpenSslTime(FieldOf(dates, "notAfter")));

    // The key: the subjectPublicKey bit string ends the DER SubjectPublicKeyInfo that openssl writes.
    const std::string spkiPath = File(std::string(k.Name) + ".spki");
    // -pubout derives the public key from the private key file, so the expected octets do not come
    // from the certificate being tested.
    OpenSsl({"pkey", "-in", keyPath, "-pubout", "-outform", "DER", "-out", spkiPath});
    const TBytes spki = ReadFileData(spkiPath);
    const TBytes key = cert.GetBytes("SubjectPublicKey");
    // The next line steps key.size() octets back from the end of spki, so a longer key has to end
    // the test here.
    ASSERT_LE(key.size(), spki.size());
    EXPECT_TRUE(std::equal(key.begin(), key.end(), spki.end() - static_cast<std::ptrdiff_t>(key.size())));
    // DER allows just one encoding of a value, so the element cut out of the certificate must
    // equal openssl's separate output octet for octet, header included.
    EXPECT_EQ(WholeElement(der, *cert.FindElement("SubjectPublicKeyInfo")), spki);
    EXPECT_EQ(cert.GetOid("PublicKeyAlgorithm"), k.KeyOid);
    if (*k.CurveOid) {
      EXPECT_EQ(cert.GetOid("PublicKeyParameters"), k.CurveOid);
      EXPECT_EQ(static_cast<int>(key.size()), k.KeyBytes);
      // 04 marks an uncompressed point, the form for which KeyBytes is 1 plus two coordinates.
      EXPECT_EQ(key[0], 0x04);
    } else if (std::string(k.KeyOid) == "1.3.101.112") {
      // An absent optional element stays in the tree as an empty node. FindElement still returns
      // it, so the flag has to be checked and not the pointer.
      EXPECT_TRUE(cert.FindElement("PublicKeyParameters")->HasFlag(lfEmpty));
      EXPECT_EQ(static_cast<int>(key.size()), k.KeyBytes);
    } else {
      // The bit string of an RSA key is itself a DER sequence of modulus and exponent, so it is
      // opened as a second document. The rsapss row comes here too, as it has no curve and a
      // different key identifier from Ed25519.
      TVantroCryptoAsn1Document rsa(afRsaPublicKey, key);
      const std::string modulus = FieldOf(OpenSsl({"rsa", "-in", keyPath, "-noout", "-modulus"}), "Modulus");
      EXPECT_EQ(UpperHex(rsa.GetUnsignedInteger("PubMod")), modulus);
      // The top bit of a 2048-bit modulus is set, so its INTEGER has 257 content octets; the
      // unsigned reading drops the leading 00 and leaves 256.
      EXPECT_EQ(static_cast<int>(rsa.GetUnsignedInteger("PubMod").size()), k.KeyBytes);
      EXPECT_EQ(rsa.GetUnsignedInteger("PubExp"), Hex("010001"));
    }

    // Extensions: subjectAltName and a critical keyUsage among openssl's own.
    TVantroCryptoLexemInfo* extensions = cert.FindElement("Extensions");
    // Keyed by identifier because openssl adds extensions of its own and their order is not part
    // of the test. The pointers belong to the tree of cert and must not outlive it.
    std::map<std::string, TVantroCryptoLexemInfo*> byId;
    for (int i = 0; i < extensions->GetItemCount(); ++i)
      byId[GetOid(*extensions->GetItem(i)->FindChild("ExtnID"))] = extensions->GetItem(i);
    // These have to be ASSERTs: operator[] below would insert a null pointer for a missing key,
    // and the test would then dereference it.
    ASSERT_TRUE(byId.count("2.5.29.17"));
    ASSERT_TRUE(byId.count("2.5.29.15"));
    // FALSE is the default of this field and DER leaves defaults out, so a non-critical extension
    // shows an empty node and not a stored false.
    EXPECT_TRUE(byId["2.5.29.17"]->FindChild("Critical")->HasFlag(lfEmpty));
    EXPECT_TRUE(TVantroCryptoASN1Reader::AsBoolean(nullptr, byId["2.5.29.15"]->FindChild("Critical")->Data));
    // The value is an OCTET STRING around further DER. A DNS name is stored in it as plain ASCII,
    // so a search for its characters is enough.
    const TBytes san = GetBytes(*byId["2.5.29.17"]->FindChild("ExtnValue"));
    const std::string dns = std::string(k.Name) + ".test";
    EXPECT_NE(std::search(san.begin(), san.end(), dns.begin(), dns.end()), san.end());

    // The signature value closes the certificate.
    const TBytes signature = cert.GetBytes("SignatureValue");
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(),
                           der.end() - static_cast<std::ptrdiff_t>(signature.size())));
    // RSA signatures are as long as the modulus and Ed25519 signatures have 64 octets. ECDSA
    // signatures vary in length, since they are a DER sequence of two integers.
    if (std::string(k.KeyOid) != "1.2.840.10045.2.1") {
      EXPECT_EQ(static_cast<int>(signature.size()), k.Name == std::string("ed25519") ? 64 : k.KeyBytes);
    } else {
      TVantroCryptoAsn1Document sig(afEcSignature, signature);  // an ECDSA signature value
      // (KeyBytes - 1) / 2 is one coordinate: 32 for P-256, 66 for P-521. The test is "at most",
      // because leading zero octets of the number are not encoded.
      EXPECT_LE(sig.GetUnsignedInteger("R").size(), static_cast<size_t>((k.KeyBytes - 1) / 2));
    }
  }
}

TEST_F(TOpenSslCertificates, ReadsRsassaPssParameters) {
  const TBytes der = ReadFileData(File("rsapss.der"));
  TVantroCryptoAsn1Document cert(afCertificate, der);
  TVantroCryptoLexemInfo* params = cert.FindElement("OuterSignatureParameters");
  // The node takes on the type found in the encoding, so this shows that parameters are present
  // and are a sequence before they are opened on their own.
  ASSERT_EQ(params->Data.DataType, dtSequence);
  // The inner document needs the sequence header as well, so it gets the whole element and not
  // just its content.
  TVantroCryptoAsn1Document pss(afRsassaPssParams, WholeElement(der, *params));
  // The three identifiers are SHA-256, MGF1 and SHA-256 again, as openssl uses the signing digest
  // for the mask too.
  EXPECT_EQ(pss.GetOid("PssHashOid"), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(pss.GetOid("PssMaskGenOid"), "1.2.840.113549.1.1.8");
  EXPECT_EQ(pss.GetOid("PssMaskHashOid"), "2.16.840.1.101.3.4.2.1");
  const std::string text = OpenSsl({"x509", "-inform", "DER", "-in", File("rsapss.der"), "-noout", "-text"});
  const size_t at = text.find("Salt Length: 0x");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of the searched text "Salt Length: 0x"; what follows up to the line end is
  // the number in hex.
  const std::string salt(Trim(text.substr(at + 15, text.find('\n', at) - at - 15)));
  // UpperHex writes two digits per octet, so an odd number of digits from openssl gets a leading
  // 0: "8" becomes "08" and "20" stays.
  EXPECT_EQ(UpperHex(pss.GetUnsignedInteger("PssSaltLength")),
            UpperCase(salt.size() % 2 ? "0" + salt : salt));
  // The trailer field has its default value, which DER does not write.
  EXPECT_TRUE(pss.FindElement("PssTrailerField")->HasFlag(lfEmpty));
}

TEST_F(TOpenSslCertificates, ReadsRsaKeysAndEcdsaSignatures) {
  for (const char* name : {"rsa2048", "rsa4096"}) {
    SCOPED_TRACE(name);
    const std::string priv = File(std::string(name) + ".pkcs1");
    const std::string pub = File(std::string(name) + ".pub1");
    // -traditional gives the bare RSA private key sequence; without it newer openssl versions wrap
    // the key in PKCS#8, which this format does not describe.
    OpenSsl(
        {"rsa", "-in", File(std::string(name) + ".key"), "-traditional", "-outform", "DER", "-out", priv});
    OpenSsl({"rsa", "-in", File(std::string(name) + ".key"), "-RSAPublicKey_out", "-outform", "DER", "-out",
             pub});
    const std::vector<std::string> ints = AsnParseIntegers(priv);
    // The loop below indexes ints from 0 to 8, so any other count has to stop the test.
    ASSERT_EQ(ints.size(), 9u);
    TVantroCryptoAsn1Document key(afRsaPrivateKey, ReadFileData(priv));
    // In encoded order, so that fields[i] and ints[i] stand for the same integer.
    const char* fields[] = {"Version", "PubMod", "PubExp", "D", "P", "Q", "DP", "DQ", "U"};
    for (size_t i = 0; i < 9; ++i) {
      SCOPED_TRACE(fields[i]);
      const std::string expect = ints[i].size() % 2 ? "0" + ints[i] : ints[i];
      EXPECT_EQ(UpperHex(key.GetUnsignedInteger(fields[i])), expect);
    }
    TVantroCryptoAsn1Document pubKey(afRsaPublicKey, ReadFileData(pub));
    EXPECT_EQ(pubKey.GetUnsignedInteger("PubMod"), key.GetUnsignedInteger("PubMod"));
    // A public key is no private key, and the other way round.
    EXPECT_THROW(TVantroCryptoAsn1Document(afRsaPrivateKey, ReadFileData(pub)), EVantroCryptoError);
    // The private form has nine integers where the public form has two, so in this direction the
    // surplus breaks the match and in the other the missing ones do.
    EXPECT_THROW(TVantroCryptoAsn1Document(afRsaPublicKey, ReadFileData(priv)), EVantroCryptoError);
  }
  const std::string data = File("data.txt");
  WriteFileText(data, "The quick brown fox");
  for (const char* name : {"p256", "p384", "p521"}) {
    SCOPED_TRACE(name);
    const std::string sig = File(std::string(name) + ".sig");
    // ECDSA signatures differ from run to run, so there are no fixed expected values; openssl's
    // own listing of the same file serves instead.
    OpenSsl({"dgst", "-sha256", "-sign", File(std::string(name) + ".key"), "-out", sig, data});
    const std::vector<std::string> ints = AsnParseIntegers(sig);
    ASSERT_EQ(ints.size(), 2u);
    TVantroCryptoAsn1Document doc(afEcSignature, ReadFileData(sig));
    EXPECT_EQ(UpperHex(doc.GetUnsignedInteger("R")), ints[0].size() % 2 ? "0" + ints[0] : ints[0]);
    EXPECT_EQ(UpperHex(doc.GetUnsignedInteger("S")), ints[1].size() % 2 ? "0" + ints[1] : ints[1]);
  }
}

TEST_F(TOpenSslCertificates, EveryTruncationIsRefusedCleanly) {
  const TBytes der = ReadFileData(File("p256.der"));
  ASSERT_FALSE(der.empty());
  // n runs from the empty input to one octet short of the whole. The outer length covers the
  // entire certificate, so each of these cuts ends before it.
  for (size_t n = 0; n < der.size(); ++n) {
    const TBytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(TVantroCryptoAsn1Document(afCertificate, cut), EVantroCryptoError) << n;
  }
  // A flipped bit either still matches or is refused with a crypto error, never anything else.
  for (size_t i = 0; i < der.size(); ++i) {
    TBytes flipped = der;
    flipped[i] ^= 0x01;
    // Only EVantroCryptoError is caught. Another exception type leaves the test body and gtest
    // reports it as a failure.
    try {
      TVantroCryptoAsn1Document doc(afCertificate, flipped);
    } catch (const EVantroCryptoError&) {
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Published fixtures

namespace {

// The certificates of a fixture file: its PEM certificate blocks, or the file itself as DER.
std::vector<TBytes> CertificatesIn(const std::string& Path) {
  const TBytes raw = ReadFileData(Path);
  // The view points into raw, so raw has to live until PemDecode has run.
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  std::vector<TBytes> out;
  // The content decides and not the extension, so a .crt file may hold either form.
  if (!LooksLikePem(text)) {
    out.push_back(raw);
    return out;
  }
  // Keys and other blocks are passed over. A file without a certificate block gives an empty list,
  // so callers must not assume a first element.
  for (TPemBlock& b : PemDecode(text))
    if (b.Label == "CERTIFICATE" || b.Label == "X509 CERTIFICATE") out.push_back(std::move(b.Data));
  return out;
}

bool HaveVectors() { return std::filesystem::is_directory(kVectorsX509); }

}  // namespace

TEST(TVantroCryptoAsn1DocumentVectors, ReadsEveryPublishedCertificate) {
  if (!HaveVectors()) GTEST_SKIP() << "python3-cryptography-vectors is not installed";
  // The fixtures that are not valid DER certificates, and how the reader refuses them.
  const std::map<std::string, std::string> refused = {
      {"badasn1time.pem", "Value cannot be converted to the requested data type"},  // UTCTime without seconds
      {"invalid_utf8_common_name.pem", "The ASN.1 document is malformed"},
      {"cryptography-scts-tbs-precert.der", "The ASN.1 document is malformed"},  // a TBSCertificate alone
  };
  std::vector<std::string> files;
  // directory_iterator does not descend, so each folder is named; the empty string is the base
  // folder itself.
  for (const char* sub : {"", "/custom", "/ed25519", "/ed448", "/PKITS_data/certs"}) {
    for (const auto& e : std::filesystem::directory_iterator(std::string(kVectorsX509) + sub)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename();
      const std::string ext = e.path().extension();
      if (ext != ".pem" && ext != ".der" && ext != ".crt") continue;
      // Revocation lists and signing requests share the same extensions and can be told apart only
      // by their names here.
      if (name.rfind("crl", 0) == 0 || name.find("csr") != std::string::npos) continue;
      files.push_back(e.path());
    }
  }
  // Directory order is unspecified; sorting makes failures appear in the same order on each run.
  std::sort(files.begin(), files.end());
  // A floor on the count keeps the test from passing with hardly anything read, for example after
  // a change of the folder layout.
  ASSERT_GT(files.size(), 450u);
  size_t read = 0;
  for (const std::string& path : files) {
    const std::string name = std::filesystem::path(path).filename();
    for (const TBytes& der : CertificatesIn(path)) {
      SCOPED_TRACE(name);
      std::string outcome = "ok";
      try {
        TVantroCryptoAsn1Document doc(afCertificate, der);
        EXPECT_FALSE(doc.GetOid("PublicKeyAlgorithm").empty());
        EXPECT_FALSE(doc.GetBytes("SignatureValue").empty());
        ++read;
      } catch (const EVantroCryptoError& e) {
        outcome = e.what();
      }
      // Checked in both directions: an unlisted fixture must load, and a listed one must fail, so
      // an entry whose fixture starts to load is reported as well.
      const auto it = refused.find(name);
      EXPECT_EQ(outcome, it == refused.end() ? "ok" : it->second);
    }
  }
  // This counts certificates and not files, since one PEM file can hold several or none.
  EXPECT_GT(read, 450u);
}

TEST(TVantroCryptoAsn1DocumentVectors, AgreesWithOpenSslOnSelectedFixtures) {
  if (!HaveVectors()) GTEST_SKIP() << "python3-cryptography-vectors is not installed";
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TScopedTZ tz("UTC0");
  const std::string v = kVectorsX509;
  const std::string files[] = {
      v + "/cryptography.io.pem",             // a v3 server certificate with a PrintableString subject
      v + "/v1_cert.pem",                     // version 1: no [0] Version, no extensions
      v + "/unique_identifier.pem",           // issuer and subject unique identifiers
      v + "/custom/post2000utctime.pem",      //
      v + "/bigoid.pem",                      // an object identifier with a very long arc
      v + "/scottishpower-bitstring-dn.pem",  // a BIT STRING inside the subject
      v + "/ecdsa_root.pem",                  //
      v + "/custom/rsa_pss_cert.pem",         //
      v + "/ed25519/root-ed25519.pem",        //
      v + "/e-trust.ru.der",                  //
      v + "/PKITS_data/certs/GeneralizedTimeCRLnextUpdateCACert.crt",
      v + "/PKITS_data/certs/ValidGeneralizedTimenotAfterDateTest8EE.crt",  // a GeneralizedTime after 2049
  };
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    // The package is known to be installed at this point, so a missing file is a failure and not a
    // reason to skip; the other fixtures are still compared.
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "missing fixture";
      continue;
    }
    const std::vector<TBytes> certs = CertificatesIn(path);
    ASSERT_FALSE(certs.empty());
    // Only the first certificate is compared, because openssl x509 also reads just the first one
    // of a PEM file.
    TVantroCryptoAsn1Document doc(afCertificate, certs[0]);
    const std::string form = path.size() > 4 && path.substr(path.size() - 4) == ".pem" ? "PEM" : "DER";
    const std::string out =
        OpenSsl({"x509", "-inform", form, "-in", path, "-noout", "-serial", "-startdate", "-enddate"});
    // Both sides are brought to whole octets: an odd digit count gets a leading 0, and an empty
    // text becomes "00", the form in which the reader returns zero.
    EXPECT_EQ(UpperHex(doc.GetUnsignedInteger("SerialNumber")), [&] {
      std::string s = FieldOf(out, "serial");
      if (s.size() % 2) s = "0" + s;
      return s == "" ? std::string("00") : s;
    }());
    EXPECT_EQ(GetDateTime(*doc.FindElement("NotBefore")), OpenSslTime(FieldOf(out, "notBefore")));
    EXPECT_EQ(GetDateTime(*doc.FindElement("NotAfter")), OpenSslTime(FieldOf(out, "notAfter")));
  }
}
