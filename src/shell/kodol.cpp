#include "shell/kodol.h"

#include <fstream>
#include <iterator>

namespace qnb::shell {
namespace {

struct KodolState {
  bool loaded = false;
  std::string mask;
};

}  // namespace

data::Result<std::string> ReadKodolMask(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in)
    return data::MakeError(data::ErrorKind::kNotFound, "mask file cannot be opened", host_path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return data::MakeError(data::ErrorKind::kIo, "mask file cannot be read", host_path);
  if (bytes.size() != kKodolMaskSize)
    return data::MakeError(data::ErrorKind::kCorrupt,
                           "mask file must be 256 bytes, it has " + std::to_string(bytes.size()),
                           host_path, int64_t(std::min(bytes.size(), kKodolMaskSize)));
  for (size_t i = 0; i < 128; ++i)
    if (!(static_cast<unsigned char>(bytes[i]) & 0x80))
      return data::MakeError(data::ErrorKind::kCorrupt,
                             "mask byte without its high bit (the first 128 need it)", host_path,
                             int64_t(i));
  return bytes;
}

std::string KodolWith(std::string_view mask, std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(out[i] ^ mask[i & 0xFF]);
  size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

data::Status LoadKodol(Runtime& rt) {
  KodolState& st = rt.State<KodolState>();
  if (st.loaded) return data::Status::Ok();
  std::optional<std::string> path = rt.nat().Env("QNB_KODOL");
  if (!path || path->empty())
    return data::MakeError(data::ErrorKind::kNotFound,
                           "QNB_KODOL is not set (it names the 256-byte KODOL mask file)");
  data::Result<std::string> mask = ReadKodolMask(*path);
  if (!mask.ok()) {
    data::Error e = mask.error();
    e.message = "QNB_KODOL: " + e.message;
    return e;
  }
  st.mask = *mask;
  st.loaded = true;
  return data::Status::Ok();
}

std::string Kodol(Runtime& rt, std::string_view text) {
  const KodolState& st = rt.State<KodolState>();
  if (!st.loaded) return std::string(text);
  return KodolWith(st.mask, text);
}

}  // namespace qnb::shell
