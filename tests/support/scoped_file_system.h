// Installs a file system as the program-wide one for the life of the object,
// then puts the previous one back. Files opened meanwhile keep the file
// system they were opened through.
#pragma once

#include "data/file_system.h"

namespace qnb::testing {

class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(data::FileSystem& fs) : previous_(&data::FileSystem::Process()) {
    data::FileSystem::SetProcess(&fs);
  }
  ~ScopedFileSystem() { data::FileSystem::SetProcess(previous_); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  data::FileSystem* previous_;
};

}  // namespace qnb::testing
