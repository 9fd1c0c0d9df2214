/*
 * Turns a signed message into a JSON object holding its address, backend and signature.
 */
#include "vey/vault/signed_message.h"

namespace vey::vault {

Json SignedMessage::to_json() const {
  return Json{{"address", address}, {"backend", backend}, {"signature", signature}};
}

}  // namespace vey::vault
