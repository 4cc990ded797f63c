/*
 * Checks the request-signing and token helpers against fixed values and the example request
 * fixtures. It covers upper-case hex SHA-512 and SHA3-512 digests, and the request signature built
 * from request id, timestamp, key and an ordered list of signed operations. It also covers a
 * Base64 codec that refuses malformed input with kCorrupt, and decoding and re-encoding of the
 * exchange token with a key. The signature test reads each fixture's header fields and operations
 * and recomputes the signature the fixture carries, so a change in either the fixtures or the
 * signing rule fails here. Every refusal is also checked not to echo a key in its message.
 */
#include "nav/crypto.h"

#include <regex>

#include "nav_support.h"
#include "xml_flat.h"

namespace qnb::nav {
namespace {

// Returns the fixture's text; the signature loop asserts it is not empty before parsing it.
std::string Fixture(const std::string& name) { return qnb::testing::ReadNavFixture(name); }

using qnb::testing::ElementText;
using qnb::testing::ElementTexts;

// The keys the fixtures were signed and encrypted with; the signature loop and the token round
// trip only pass while these match them.
constexpr char kExampleSignatureKey[] = "ff-0000-1111222233334444TESTKEY1";
constexpr char kExampleExchangeKey[] = "FICTIVEXCHKEY016";

TEST(Crypto, DigestsAreUpperCaseHexOfTheKnownValues) {
  EXPECT_EQ(Sha512Hex("abc"),
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
            "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
  EXPECT_EQ(Sha3_512Hex(""),
            "A69F73CCA23A9AC5C8B567DC185A756E97C982164FE25859E0D1DCC1475C80A6"
            "15B2123AF1F5F94C11E3E9402C3AC558F500199D95B6D3E301758586281DCD26");
  // The examples' password hash.
  EXPECT_EQ(Sha512Hex("Jelszo123!"), ElementText(Fixture("api-TokenExchangeRequest.xml"),
                                            "common:passwordHash"));
  EXPECT_EQ(Sha512Hex("Jelszo123!").substr(0, 8), "A4284D97");
}

// Operations are (name, Base64 data) pairs in request order; the expected value is upper-case hex
// like the digests above.
TEST(Crypto, SignatureOfTheInterfaceDescriptionsExample) {
  EXPECT_EQ(RequestSignature("TSTKFT1222564", "2017-12-30T18:25:45.000Z",
                             "ce-8f5e-215119fa7dd621DLMRHRLH2S",
                             {{"CREATE", "QWJjZDEyMzQ="}, {"MODIFY", "RGNiYTQzMjE="}}),
            "60BC80609EE3B8F42FE904200A49A1921A1DADA08D55319ACD40C59F626514B7"
            "4EEA49011D372600A10DBCF8199D590DA9C2841D987308F2D83DAE17C2470C42");
}

// Each example request carries the signature computed from its own header,
// operations and the fictitious key of its comment.
TEST(Crypto, SignaturesOfTheExampleRequests) {
  for (std::string name : {"api-TokenExchangeRequest.xml", "api-ManageInvoiceRequest.xml",
                           "api-QueryTransactionStatusRequest.xml"}) {
    std::string xml = Fixture(name);
    ASSERT_FALSE(xml.empty()) << name;
    std::vector<SignedOperation> ops;
    // invoiceData elements come in document order, and the regex below yields operation names in
    // document order too, so the i-th name is paired with the i-th data.
    std::vector<std::string> datas = ElementTexts(xml, "invoiceData");
    // <invoiceOperation> both wraps an operation and names it: take the names.
    std::vector<std::string> names;
    // Only these three names match; a fixture with any other operation name leaves fewer names
    // than datas and fails the size assertion rather than being signed with a wrong pairing.
    std::regex named("<invoiceOperation>(CREATE|MODIFY|STORNO)</invoiceOperation>");
    for (auto m = std::sregex_iterator(xml.begin(), xml.end(), named); m != std::sregex_iterator(); ++m)
      names.push_back((*m)[1]);
    ASSERT_EQ(names.size(), datas.size()) << name;
    for (size_t i = 0; i < names.size(); ++i) ops.emplace_back(names[i], datas[i]);
    // The timestamp is passed exactly as the fixture writes it, with milliseconds and zone letter,
    // so RequestSignature has to reduce it itself.
    EXPECT_EQ(RequestSignature(ElementText(xml, "common:requestId"), ElementText(xml, "common:timestamp"),
                               kExampleSignatureKey, ops),
              ElementText(xml, "common:requestSignature"))
        << name;
  }
}

TEST(Crypto, TheOrderOfTheOperationsCounts) {
  // Same operation name, different data: the two lists differ only in order.
  std::vector<SignedOperation> ops = {{"CREATE", "QQ=="}, {"CREATE", "Qg=="}};
  std::vector<SignedOperation> swapped = {ops[1], ops[0]};
  EXPECT_NE(RequestSignature("R1", "2026-12-01T09:15:30.000Z", "k", ops),
            RequestSignature("R1", "2026-12-01T09:15:30.000Z", "k", swapped));
  // Only the seconds count: milliseconds and the zone letter do not.
  EXPECT_EQ(RequestSignature("R1", "2026-12-01T09:15:30.000Z", "k"),
            RequestSignature("R1", "2026-12-01T09:15:30.999Z", "k"));
  // Worked example with no operations: "R1" + "20261201091530" (the timestamp's digits down to the
  // seconds) + "k" gives "R120261201091530k", and its SHA3-512 hex is the signature.
  EXPECT_EQ(RequestSignature("R1", "2026-12-01T09:15:30Z", "k"),
            Sha3_512Hex("R120261201091530k"));
}

TEST(Crypto, Base64RoundTripsEveryLengthAndTheKnownTexts) {
  std::string bytes;
  // Lengths 0 to 69 cover every remainder modulo 3, so all three padding forms are round-tripped;
  // each pass checks the current bytes before one more is appended.
  for (int n = 0; n < 70; ++n) {
    data::Result<std::string> back = Base64Decode(Base64Encode(bytes));
    ASSERT_TRUE(back.ok()) << n;
    EXPECT_EQ(*back, bytes) << n;
    // The byte starts at 200 and steps by 37, so values above 127 and wrap-arounds past 255 are
    // included.
    bytes += static_cast<char>(n * 37 + 200);
  }
  EXPECT_EQ(Base64Encode("Abcd1234"), "QWJjZDEyMzQ=");
  EXPECT_EQ(Base64Encode("Dcba4321"), "RGNiYTQzMjE=");
  // CR, LF and a blank inside the text are skipped by the decoder, as this still yields the plain
  // text.
  EXPECT_EQ(*Base64Decode("QWJj\r\nZDEy MzQ="), "Abcd1234");
}

TEST(Crypto, BadBase64IsRefused) {
  // Lengths not a multiple of 4, three pad signs, a pad before data or in the middle, data after
  // padding, a character outside the alphabet and a byte above 127 must each be refused.
  for (std::string bad : {"QWJ", "QWJjZ", "Q===", "QW=j", "QWJj!A==", "QQ==QQ==", "=QQQ", "QWJjZA=\x80"}) {
    data::Result<std::string> r = Base64Decode(bad);
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, data::ErrorKind::kCorrupt) << bad;
      // The message must say base64 so a caller can tell which step failed.
      EXPECT_NE(r.error().message.find("base64"), std::string::npos) << r.error().message;
    }
  }
}

TEST(Crypto, TheExampleTokenDecodesAndEncodesBack) {
  std::string encoded = ElementText(Fixture("api-TokenExchangeResponse.xml"), "encodedExchangeToken");
  ASSERT_FALSE(encoded.empty());
  // The key here is the fixture's 16-character exchange key; decoding gives the plain token, and
  // encoding it again must give back the very same text, so encoding is deterministic for a given
  // key and token.
  data::Result<std::string> token = DecodeExchangeToken(encoded, kExampleExchangeKey);
  ASSERT_TRUE(token.ok()) << token.error().ToString();
  EXPECT_EQ(*token, "00000000-1111-2222-3333-444444444444TESTTOKEN001");
  data::Result<std::string> again = EncodeExchangeToken(*token, kExampleExchangeKey);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, encoded);
}

TEST(Crypto, ATokenThatCannotBeDecodedIsRefusedWithoutTheSecrets) {
  std::string encoded = ElementText(Fixture("api-TokenExchangeResponse.xml"), "encodedExchangeToken");
  std::string flipped = *Base64Decode(encoded);
  flipped.back() ^= 0x55;  // the padding block no longer decrypts to valid padding
  // Only the key of the wrong length is expected as kInvalidArgument; every spoiled input,
  // including a wrong key of the right length, is kCorrupt.
  struct Case {
    std::string what, encoded, key;
    data::ErrorKind kind;
  } cases[] = {
      {"wrong key", encoded, "WRONGEXCHKEY0016", data::ErrorKind::kCorrupt},
      {"short key", encoded, "SHORTKEY", data::ErrorKind::kInvalidArgument},
      {"not base64", "Qc/8HYXD6oY55qI5q!", kExampleExchangeKey, data::ErrorKind::kCorrupt},
      {"partial block", Base64Encode("0123456789"), kExampleExchangeKey, data::ErrorKind::kCorrupt},
      {"empty", "", kExampleExchangeKey, data::ErrorKind::kCorrupt},
      {"bad padding", Base64Encode(flipped), kExampleExchangeKey, data::ErrorKind::kCorrupt},
  };
  for (const Case& c : cases) {
    data::Result<std::string> r = DecodeExchangeToken(c.encoded, c.key);
    // Checked before the ok test, so a case that decoded to the real token is reported as such.
    ASSERT_FALSE(r.ok() && *r == "00000000-1111-2222-3333-444444444444TESTTOKEN001") << c.what;
    // A wrong key can decrypt to "valid" padding by chance; with this
    // fixed token and key it does not.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what << ": " << r.error().message;
    // Neither the key passed nor the real exchange key may appear in the error text.
    EXPECT_EQ(r.error().message.find(c.key), std::string::npos) << c.what;
    EXPECT_EQ(r.error().message.find(kExampleExchangeKey), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace qnb::nav
