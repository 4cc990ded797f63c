// The libFuzzer entry of one target, chosen by QNB_FUZZ_TARGET_NAME.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qnb::fuzz::Target run = qnb::fuzz::FindTarget(QNB_FUZZ_TARGET_NAME);
  qnb::fuzz::Require(run != nullptr, "no such target");
  return run(data, size);
}
