// Task payloads: exact JSON with the keys in their fixed order, and tolerant decoding.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "models/payloads.h"

namespace quvix::models {
namespace {

// The payload sits behind a function, so cases with different payload types fit one table, and
// encoding runs inside the test body, where a failure is reported under its own case.
struct EncodeCase {
  const char* name;
  std::function<Result<std::string>()> encode;
  const char* json;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// EncodeCase; without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class TaskPayloadEncoding : public ::testing::TestWithParam<EncodeCase> {};

// The whole text is compared, so a moved key, an added space or a different escape fails the case
// even when the JSON means the same.
TEST_P(TaskPayloadEncoding, KeysInTheirFixedOrder) {
  auto encoded = GetParam().encode();
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  EXPECT_EQ(*encoded, GetParam().json);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, TaskPayloadEncoding,
    ::testing::Values(
        EncodeCase{
            "upload_image",
            [] {
              // The id is 2^53 + 1, which a double cannot hold: passing through one would give
              // 9007199254740992, so the case shows that ids stay integers all the way to the
              // text.
              return EncodePayload(UploadImgPayload{9007199254740993, 12, 34, "Q-77", "D:/图片/款1/", "款1/a.jpg",
                                                    "a.jpg", 2, "abcDEF0123456789", "20261215"});
            },
            R"({"id":9007199254740993,"shop_id":12,"group_id":34,"quote_id":"Q-77","parent_path":"D:/图片/款1/",)"
            R"("source_name":"款1/a.jpg","image_name":"a.jpg","group_index":2,"guid":"abcDEF0123456789",)"
            R"("batch_date":"20261215"})"},
        EncodeCase{"public_product",
                   [] {
                     // Empty strings are still written as "" and their keys are not dropped.
                     return EncodePayload(PublicProductPayload{5, 12, 34, "Q-77", "", ""});
                   },
                   R"({"id":5,"shop_id":12,"group_id":34,"quote_id":"Q-77","parent_path":"","image_name":""})"},
        EncodeCase{"public_product_draft",
                   [] {
                     // The expected JSON spells the step out, so changing the constant's text
                     // fails here. The empty goods_id and zero goods_bid are written too.
                     const std::string step(kStepPullOnePageList);
                     return EncodePayload(PublicProductBoxPayload{step, 12, "", 0, 6, 2, 3});
                   },
                   R"({"msgtype":"pullonepagelist","shop_id":12,"goods_id":"","goods_bid":0,"shop_type":6,)"
                   R"("pageno":2,"totalpage":3})"},
        EncodeCase{"create_title",
                   [] {
                     return EncodePayload(TxtTitlePayload{std::string(kTitleFromImage), 8});
                   },
                   R"({"msgtype":"image_title","id":8})"},
        EncodeCase{"create_image",
                   [] {
                     AiImagePayload p;  // msgtype defaults to image_create
                     p.id = 3;
                     return EncodePayload(p);
                   },
                   R"({"msgtype":"image_create","image_id":"","image_url":"","id":3})"},
        EncodeCase{"del_image",
                   [] {
                     DelImagePayload p;  // cmdtype defaults to check_image
                     p.image_id = "991";
                     // The C++ escapes put plain quotes in the value; the raw string below shows
                     // the backslashes that JSON adds.
                     p.image_url = "https://x/\"q\".jpg";
                     return EncodePayload(p);
                   },
                   R"({"image_id":"991","image_url":"https://x/\"q\".jpg","cmdtype":"check_image"})"}),
    [](const auto& p) { return std::string(p.param.name); });

// These plain tests belong to the suite TaskPayloadEncoding, while the table above runs as
// Records/TaskPayloadEncoding, so a test filter has to match both.
TEST(TaskPayloadEncoding, TextIsWrittenAsTheJsonLibraryWritesIt) {
  const std::string texts[] = {"plain/path_1.jpg",
                               "D:\\图片\\款1",
                               "say \"cheese\"",
                               "tab\there\nline",
                               std::string("nul\0and\x1f\x7f", 12),
                               "emoji 😀",
                               ""};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    DelImagePayload p;
    p.image_url = text;
    auto encoded = EncodePayload(p);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    // ordered_json keeps keys as inserted; plain json would sort them and put cmdtype first, and
    // the comparison would fail. The default cmdtype is read from the payload, so only the
    // escaping of the text is under test.
    EXPECT_EQ(*encoded, nlohmann::ordered_json({{"image_id", ""}, {"image_url", text}, {"cmdtype", p.cmdtype}}).dump());
  }
}

// The bytes 0xff and 0xfe occur in no valid UTF-8 text, so encoding has to return an error instead
// of writing them out or replacing them.
TEST(TaskPayloadEncoding, TextThatIsNotUtf8FailsToEncode) {
  UploadImgPayload p;
  p.parent_path = "D:/\xff\xfe/";
  EXPECT_FALSE(EncodePayload(p).ok());
}

// The error text is compared only when ok is false; accepted cases leave it empty.
struct DecodeCase {
  const char* name;
  const char* json;
  bool ok;
  std::string error;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class TaskPayloadDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TaskPayloadDecoding, MissingKeysAreEmptyMalformedFails) {
  const DecodeCase& c = GetParam();
  auto decoded = DecodeUploadImgPayload(c.json);
  // The error is read only when decoding failed, and the assertion ends the test on a mismatch, so
  // the lines below never read a record that is not there.
  ASSERT_EQ(decoded.ok(), c.ok) << (decoded.ok() ? "" : decoded.error());
  if (!c.ok) {
    EXPECT_EQ(decoded.error(), c.error);
    return;
  }
  // All accepted inputs share these expectations, so a new one must decode to id 7 with the other
  // checked fields zero or empty.
  EXPECT_EQ(decoded->id, 7);
  EXPECT_EQ(decoded->shop_id, 0);
  EXPECT_EQ(decoded->quote_id, "");
  EXPECT_EQ(decoded->group_index, 0);
  EXPECT_EQ(decoded->guid, "");
  EXPECT_EQ(decoded->batch_date, "") << "tasks queued before the date was carried";
}

// In the repeated-key case id is 1 and then 7, and 7 is kept. The fraction 7.5 is refused, not cut
// to 7. The index 4294967296 is 2^32, which would wrap to 0 if simply narrowed to 32 bits, so it
// has to be refused by range.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TaskPayloadDecoding,
    ::testing::Values(DecodeCase{"missing_keys", R"({"id":7})", true, ""},
                      DecodeCase{"null_and_unknown_keys", R"({"id":7,"guid":null,"extra":[1]})", true, ""},
                      DecodeCase{"repeated_key_last_wins", R"({"id":1,"quote_id":"","id":7})", true, ""},
                      DecodeCase{"not_json", R"({"id":7)", false, "payload is not valid JSON"},
                      DecodeCase{"trailing_text", R"({"id":7} x)", false, "payload is not valid JSON"},
                      DecodeCase{"not_an_object", R"([7])", false, "payload is not a JSON object"},
                      DecodeCase{"number_as_text", R"({"id":"7"})", false, "payload key id is not an integer"},
                      DecodeCase{"fraction", R"({"id":7.5})", false, "payload key id is not an integer"},
                      DecodeCase{"text_as_number", R"({"id":7,"guid":5})", false, "payload key guid is not a string"},
                      DecodeCase{"object_as_text", R"({"id":7,"guid":{"id":8}})", false,
                                 "payload key guid is not a string"},
                      DecodeCase{"index_too_large", R"({"id":7,"group_index":4294967296})", false,
                                 "payload key group_index is not a 32-bit integer"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TaskPayloadDecoding, EveryRecordRoundTrips) {
  // The numbers all differ, so a field filled from another's key shows up in the comparisons.
  const PublicProductBoxPayload box{"applymoban_draft", 12, "g-1", 99, 14, 1, 4};
  auto b = DecodePublicProductBoxPayload(*EncodePayload(box));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->msgtype, box.msgtype);
  EXPECT_EQ(b->goods_id, box.goods_id);
  EXPECT_EQ(b->goods_bid, box.goods_bid);
  EXPECT_EQ(b->shop_type, box.shop_type);
  EXPECT_EQ(b->totalpage, box.totalpage);
  auto p = DecodePublicProductPayload(*EncodePayload(PublicProductPayload{5, 12, 34, "Q", "", ""}));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->group_id, 34);
  auto t = DecodeTxtTitlePayload(*EncodePayload(TxtTitlePayload{"txt_title", 8}));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->msgtype, "txt_title");
  // This one decodes handwritten JSON because an encoded payload would carry msgtype, and the
  // absent key could not be tested.
  auto a = DecodeAiImagePayload(R"({"id":3})");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->msgtype, "") << "a missing key reads as empty, not as the default";
  auto d = DecodeDelImagePayload(*EncodePayload(DelImagePayload{"1", "u", "check_image"}));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->image_url, "u");
}

}  // namespace
}  // namespace quvix::models
