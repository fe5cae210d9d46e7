// Title prompts, the provider wire formats, the gateway error cut, key masks and the 200 x 200
// photo copy the vision models get.
#include <gtest/gtest.h>

#include "platform/base64.h"

#include <filesystem>
#include <fstream>

#include <vips/vips8>

#include "support/data_url.h"
#include "support/pictures.h"
#include "tools/ai_channel.h"
#include "tools/ai_clients/chat_completions.h"
#include "tools/ai_clients/claude_messages.h"
#include "tools/ai_clients/photo_clients.h"
#include "tools/ai_clients/photo_prep.h"
#include "tools/ai_clients/text_client.h"
#include "tools/ai_clients/title_prompt.h"

namespace quvix::tools::ai {
namespace {

using nlohmann::json;

// The fields of a job are text, Chinese prefix, Chinese suffix, English prefix, English suffix,
// and one left empty here. The prompt lists them in another order, so the case that sets cp, cs,
// ep and es together catches swapped fields.
TEST(TitlePrompt, EachAffixIsALineOnlyWhenSet) {
  struct Case {
    models::AiPrompt job;
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {{"写标题", "", "", "", "", ""}, "旧标题", "写标题\n\n【待优化标题】：\n旧标题"},
      {{"写标题", "", "", "EN-", "", ""}, "旧", "写标题\n- 英文前缀: EN-\n\n【待优化标题】：\n旧"},
      {{"写标题", "中前", "", "", "", ""}, "旧", "写标题\n- 中文前缀: 中前\n\n【待优化标题】：\n旧"},
      {{"写标题", "", "中后", "", "", ""}, "旧", "写标题\n- 中文后缀: 中后\n\n【待优化标题】：\n旧"},
      {{"写标题", "", "", "", "-EN", ""}, "旧", "写标题\n- 英文后缀: -EN\n\n【待优化标题】：\n旧"},
      // All four: the English prefix first, then Chinese prefix, Chinese suffix, English suffix.
      {{"P", "cp", "cs", "ep", "es", ""},
       "",
       "P\n- 英文前缀: ep\n- 中文前缀: cp\n- 中文后缀: cs\n- 英文后缀: es\n\n【待优化标题】：\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildTitlePrompt(c.job, c.title), c.expected);
}

// The bases end in a slash and differ by provider name, so a doubled or lost slash, or a request
// sent to another provider's base, shows up in the compared URL.
command::Endpoints ProviderEndpoints() {
  command::Endpoints e;
  for (const char* name : {"deepseek", "claude", "doubao", "gemini", "openrouter"})
    e.providers[name] = std::string("https://p/") + name + "/";
  return e;
}

// Returns the first value whose name matches exactly, case included. The marker for a missing
// header differs from an empty string, so a header sent without a value is not mistaken for an
// absent one.
std::string Header(const platform::HttpRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

// Takes a provider name through lookup, request building and reply reading. An unlisted name, or
// Claude with a capital, ends up at the deepseek base with the chat completions format. The Gemini
// reply splits its text over two parts, which the reader must join.
TEST(TextClient, EachProviderSpeaksItsOwnWireFormat) {
  struct Case {
    std::string ptname;
    std::string url;
    std::string auth_header;
    std::string auth_value;
    std::string reply;  // a good answer carrying "标题"
  };
  const std::string chat = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"标题"}}]})";
  const Case cases[] = {
      {"deepseek", "https://p/deepseek/chat/completions", "Authorization", "Bearer k-1", chat},
      {"openrouter", "https://p/openrouter/chat/completions", "Authorization", "Bearer k-1", chat},
      {"doubao", "https://p/doubao/chat/completions", "Authorization", "Bearer k-1", chat},
      {"其他平台", "https://p/deepseek/chat/completions", "Authorization", "Bearer k-1", chat},
      {"Claude", "https://p/deepseek/chat/completions", "Authorization", "Bearer k-1", chat},  // names compare exactly
      {"claude", "https://p/claude/v1/messages", "x-api-key", "k-1", R"({"content":[{"type":"text","text":"标题"}]})"},
      {"gemini", "https://p/gemini/v1beta/models/m-1:generateContent", "x-goog-api-key", "k-1",
       R"({"candidates":[{"content":{"parts":[{"text":"标"},{"text":"题"}]}}]})"},
  };
  const TextRequest request{"k-1", "m-1", "写一个标题", 0.7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptname);
    const Provider provider = ProviderByName(c.ptname);
    const platform::HttpRequest http = BuildTextRequest(ProviderEndpoints(), provider, request);
    EXPECT_EQ(http.method, "POST");
    EXPECT_EQ(http.url, c.url);
    EXPECT_EQ(Header(http, c.auth_header), c.auth_value);
    const json body = json::parse(http.body);
    // Gemini carries the model in the URL, already compared above, and nests its limits under
    // generationConfig; the other formats put model, messages and max_tokens at the top level.
    if (provider == Provider::Gemini) {
      EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "写一个标题");
      EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 500);
      EXPECT_DOUBLE_EQ(body["generationConfig"]["temperature"].get<double>(), 0.7);
    } else {
      EXPECT_EQ(body["model"], "m-1");
      EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"写一个标题"}])"));
      EXPECT_EQ(body["max_tokens"], 500);
      EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.7);
    }
    if (provider == Provider::Claude) {
      EXPECT_EQ(Header(http, "anthropic-version"), kClaudeVersion);
    }
    auto read = ReadTextReply(provider, c.reply);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, "标题");
  }
}

// The replies cover an empty list, a missing key, a choice that is a number instead of an object,
// and HTML. They must come back as error values; an escaping JSON exception would fail the test.
TEST(TextClient, AnswersWithoutAChoiceOrNotJsonAreErrors) {
  const std::pair<Provider, std::string> replies[] = {
      {Provider::DeepSeek, R"({"choices":[]})"},  {Provider::DeepSeek, R"({"id":"x"})"},
      {Provider::Claude, R"({"content":[]})"},    {Provider::Gemini, R"({"candidates":[]})"},
      {Provider::DeepSeek, R"({"choices":[1]})"}, {Provider::OpenRouter, "<html>bad gateway</html>"},
  };
  for (const auto& [provider, body] : replies) {
    auto read = ReadTextReply(provider, body);
    EXPECT_FALSE(read.ok()) << body;
  }
  EXPECT_EQ(ReadTextReply(Provider::DeepSeek, R"({"choices":[]})").error(), "API返回数据格式异常");
}

// An answer with the tail appended is cut back to the answer. A body that is the tail from its
// first byte stays whole, so the gateway's message is not lost; it then fails in
// FirstChoiceContent for want of choices.
TEST(PhotoClients, GatewayErrorTailIsCutOnlyAfterTheFirstByte) {
  const std::string good = R"({"choices":[{"message":{"content":"标题"}}]})";
  const std::string tail = R"({"code":-1,"msg":"x"})";
  EXPECT_EQ(CutErrorTail(good + tail), good);
  EXPECT_EQ(CutErrorTail(tail), tail);
  EXPECT_EQ(CutErrorTail(good), good);
  EXPECT_EQ(*FirstChoiceContent(CutErrorTail(good + tail)), "标题");
  EXPECT_FALSE(FirstChoiceContent(CutErrorTail(tail)).ok());
}

TEST(PhotoClients, RequestsCarryThePhotoByItsTypeAndTheProxyOnlyWhenAsked) {
  command::AppSettings settings;
  // One base ends in a slash after its version path, the other has neither: the expected URLs add
  // chat/completions to the first and /v1/chat/completions to the second.
  settings.endpoints.ark = "https://ark.example/api/v3/";
  settings.endpoints.openai_compat = "https://compat.example";
  settings.agent_port = "7890";
  const PhotoRequest request{"k-2", "vision-1", "看图写标题", {"QUJD", "image/png"}};

  const platform::HttpRequest ark = BuildArkRequest(settings, request);
  EXPECT_EQ(ark.url, "https://ark.example/api/v3/chat/completions");
  EXPECT_EQ(Header(ark, "Authorization"), "Bearer k-2");
  // Compared as parsed JSON, so key order and spacing are free here; array order still counts,
  // with the image before the text.
  EXPECT_EQ(json::parse(ark.body), json::parse(R"({"model":"vision-1","messages":[{"role":"user","content":[
      {"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD"}},{"type":"text","text":"看图写标题"}]}]})"));
  EXPECT_EQ(ark.proxy, "");

  for (int use_proxy : {0, 1}) {
    settings.use_proxy = use_proxy;
    const platform::HttpRequest compat = BuildOpenAiCompatRequest(settings, request);
    EXPECT_EQ(compat.url, "https://compat.example/v1/chat/completions");
    EXPECT_EQ(compat.proxy, use_proxy ? "http://127.0.0.1:7890" : "");
    EXPECT_EQ(Header(compat, "Authorization"), "Bearer k-2");
    EXPECT_NE(Header(compat, "User-Agent"), "<none>");
    // Keys in this order, the text part's image key always present.
    EXPECT_EQ(
        compat.body,
        R"({"model":"vision-1","messages":[{"role":"user","content":[{"type":"text","text":"看图写标题","image_url":{"url":""}},)"
        R"({"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD"}}]}],"max_tokens":300})");
  }
}

// Shorter keys give away less: 3 characters show none, 8 show the last 2, 19 and 39 show the last
// 4. The number of stars stays at four for the non-empty cases, and an empty key stays empty.
TEST(KeyMask, ShowsAtMostTheLastFourCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abc", "****"},
      {"abcdefgh", "****gh"},
      {"sk-0123456789abcdef", "****cdef"},
      {"sk-0123456789abcdefghijklmnopqrstuvwxyz", "****wxyz"},
  };
  for (const auto& [key, mask] : cases) EXPECT_EQ(tools::MaskKey(key), mask) << key;
}

// Gives a test its own scratch folder and removes it with its contents afterwards. The process id
// in the name keeps test processes running at the same time out of each other's files.
class PhotoPrep : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quvix-photo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// The sizes cover wide, tall, smaller and larger pictures, so the copy must be enlarged as well as
// shrunk and cannot keep the source proportions. Extensions are accepted in upper and lower case.
TEST_F(PhotoPrep, AnyPhotoBecomesExactly200By200OfItsOwnType) {
  struct Case {
    std::string name;
    int width, height;
    std::string mime;
    std::string loader;
  };
  const Case cases[] = {
      {"wide.jpg", 640, 120, "image/jpeg", "jpegload_buffer"},
      {"tall.JPEG", 90, 700, "image/jpeg", "jpegload_buffer"},
      {"small.png", 30, 20, "image/png", "pngload_buffer"},
      {"upper.PNG", 400, 400, "image/png", "pngload_buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WritePhoto(dir_ / c.name, c.width, c.height);
    auto prepared = resizeImageTo200x200(dir_, c.name);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_EQ(prepared->mime, c.mime);
    EXPECT_EQ(prepared->base64.size() % 4, 0u);  // padded
    const std::string bytes = testing::DecodeBase64(prepared->base64);
    // new_from_buffer reads from bytes without copying, so that string has to outlive decoded.
    vips::VImage decoded = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    EXPECT_EQ(decoded.width(), 200);
    EXPECT_EQ(decoded.height(), 200);
    // The loader libvips picked from the data shows the real encoding, which the mime string alone
    // would not.
    EXPECT_EQ(std::string(decoded.get_string("vips-loader")), c.loader);
  }
}

TEST_F(PhotoPrep, OtherExtensionsAndBrokenFilesAreErrors) {
  testing::WritePhoto(dir_ / "photo.gif");
  std::ofstream(dir_ / "broken.jpg") << "not a picture";
  auto gif = resizeImageTo200x200(dir_, "photo.gif");
  ASSERT_FALSE(gif.ok());
  EXPECT_EQ(gif.error(), "不支持的图片格式: .gif");
  EXPECT_FALSE(resizeImageTo200x200(dir_, "broken.jpg").ok());
  EXPECT_FALSE(resizeImageTo200x200(dir_, "missing.png").ok());
}

// One, two and three input bytes give two, one and no padding signs. The bytes fb ff split into
// the six-bit values 62, 63 and 60, which reach the alphabet's two signs and then 8.
TEST(Base64Text, StandardAlphabetWithPadding) {
  EXPECT_EQ(platform::Base64Encode(""), "");
  EXPECT_EQ(platform::Base64Encode("f"), "Zg==");
  EXPECT_EQ(platform::Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(platform::Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(platform::Base64Encode("\xfb\xff"), "+/8=");
}

}  // namespace
}  // namespace quvix::tools::ai
