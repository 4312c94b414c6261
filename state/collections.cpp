#include "state/collections.h"

namespace velmo {

std::string CollectionAlias(int n) {
  return "SAMPLES" + std::to_string(n);
}

}  // namespace velmo
