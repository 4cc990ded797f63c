// A fresh directory under the system temporary directory, removed with its
// contents when the object goes away.
#pragma once

#include <string>

namespace qnb::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes a whole file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace qnb::testing
