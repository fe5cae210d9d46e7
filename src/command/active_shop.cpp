#include "command/active_shop.h"

namespace quvix::command {

ActiveShop& TheActiveShop() {
  static ActiveShop shop;
  return shop;
}

}  // namespace quvix::command
