/*
 * Formats one captured key record as a line of diagnostic text, where a press goes unmarked and a
 * release gets a suffix.
 */
#include "keys/KeyData.h"

#include "base/UString.h"

std::string KeyData::toString() const {
  return Format("KeyData: VK=%d  Scan=%d%s%s%s", vk, scanCode, repeated ? "  Repeated" : "",
                extended ? "  Extended" : "", down == 0 ? "  Release" : "");
}
