// The OpenAI-compatible image edit: the photo as a multipart file beside the prompt and size.
#include "platform/image.h"
#include "tools/image_clients/image_client.h"

namespace quvix::tools {

namespace {

// The setting names the service's origin; one written with its "/v1" already works the same.
std::string EditsUrl(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + (base.ends_with("/v1") ? "" : "/v1") + "/images/edits";
}

}  // namespace

Result<ImageAnswer> SubmitOpenAiImageEdit(const ProviderAccess& access, const ImageRequest& request) {
  const bool png = platform::PictureKindOf(request.photo) == platform::PictureKind::Png;
  platform::HttpRequest http;
  http.url = EditsUrl(access.base);
  http.headers = {{"Authorization", "Bearer " + access.key}};
  const auto text = [](std::string name, std::string value) {
    platform::MultipartField field;
    field.name = std::move(name);
    field.value = std::move(value);
    return field;
  };
  platform::MultipartField image = text("image", request.photo);
  image.filename = request.photo_name;
  image.content_type = png ? "image/png" : "image/jpeg";
  http.multipart = {text("model", request.model), std::move(image), text("prompt", request.prompt),
                    text("size", SizeText(request.width, request.height)), text("n", "1")};
  return PostForImage(access, std::move(http));
}

}  // namespace quvix::tools
