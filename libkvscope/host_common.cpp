#include <cstring>

#include "libkvscope/host.h"

namespace kvlayer {

std::string SystemReason(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace kvlayer
