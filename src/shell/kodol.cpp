/*
 * Loads a KODOL mask once per Runtime, from the file named by QNB_KODOL, and keeps it in the
 * runtime's KodolState. Kodol then applies native::KODOL with that mask, or returns the text
 * unchanged while no mask is loaded.
 */
#include "shell/kodol.h"

#include <optional>

#include "native/kodol.h"

namespace qnb::shell {
namespace {

struct KodolState {
  std::optional<native::KodolMask> mask;
};

}  // namespace

data::Status LoadKodol(Runtime& rt) {
  KodolState& st = rt.State<KodolState>();
  // A call after a successful load returns Ok without rereading the file.
  if (st.mask) return data::Status::Ok();
  std::optional<std::string> path = rt.nat().Env("QNB_KODOL");
  if (!path || path->empty())
    return data::MakeError(data::ErrorKind::kNotFound,
                           "QNB_KODOL is not set (it names the 256-byte KODOL mask file)");
  auto mask = native::KodolMask::Load(*path);
  if (!mask.ok()) {
    data::Error e = mask.error();
    e.message = "QNB_KODOL: " + e.message;
    return e;
  }
  st.mask = *mask;
  return data::Status::Ok();
}

std::string Kodol(Runtime& rt, std::string_view text) {
  const KodolState& st = rt.State<KodolState>();
  // Without a loaded mask, for example after LoadKodol failed or was never called, the text comes
  // back as given.
  if (!st.mask) return std::string(text);
  return native::KODOL(*st.mask, text);
}

}  // namespace qnb::shell
