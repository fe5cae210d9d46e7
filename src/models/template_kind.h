#pragma once
// Names for the `mblx` numbers that tell template rows apart (fa_template_replace and the fixed
// images of fa_image_system_mb); the screens use the same numbers.
#include <cstdint>

namespace quvix::models {

enum class TemplateKind : int64_t {
  Quote = 1,         // a quote reference id
  PictureOrder = 2,  // a carousel or size-picture order (imagelx 1 or 2)
  Sku = 3,
  Variant = 4,
  Skc = 5,
  FixedImage = 20,   // fa_image_system_mb
  ColourBlock = 21,  // fa_image_system_mb
};

constexpr int64_t Mblx(TemplateKind kind) { return static_cast<int64_t>(kind); }

}  // namespace quvix::models
