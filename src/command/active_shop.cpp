// The one shop the seller works on.
#include "command/active_shop.h"

namespace quvix::command {

ActiveShop& TheActiveShop() {
  static ActiveShop shop;
  return shop;
}

}  // namespace quvix::command
