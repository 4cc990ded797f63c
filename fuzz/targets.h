// Fuzz targets: each runs one part of the program that reads bytes from
// outside (a table, an index, a memory file, an expression, a key script,
// the settings text file, a CSV file) over one input. A target returns 0;
// it aborts, which the fuzzer keeps as a crash, when the code breaks a
// promise the target checks besides "no crash, no hang, no sanitizer
// report".
//
// The same targets run under libFuzzer (libfuzzer_main.cpp, built with
// QNB_FUZZ) and in the ordinary build through the replay program, which
// feeds them the inputs kept in fuzz/inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qnb::fuzz {

using Target = int (*)(const uint8_t* data, size_t size);

int Dbf(const uint8_t* data, size_t size);        // .dbf header and records, check
int Ntx(const uint8_t* data, size_t size);        // .ntx pages by walk, seek, check, insert
int Mem(const uint8_t* data, size_t size);        // .mem files read, checked, written back
int Expr(const uint8_t* data, size_t size);       // expression parser and evaluator
int KeyScript(const uint8_t* data, size_t size);  // the key-script parser
int Settings(const uint8_t* data, size_t size);   // the settings text file (TEXTMEM)
int Csv(const uint8_t* data, size_t size);        // CSV import into a table

struct NamedTarget {
  const char* name;
  Target run;
};

inline constexpr NamedTarget kTargets[] = {
    {"dbf", Dbf},   {"ntx", Ntx},           {"mem", Mem},      {"expr", Expr},
    {"key_script", KeyScript}, {"settings", Settings}, {"csv", Csv},
};

// The target named `name`, or nullptr.
Target FindTarget(std::string_view name);

// A directory of this process for the files the targets write (on tmpfs
// where there is one); removed when the process ends normally.
const std::string& ScratchDir();
// Writes `size` bytes to `path`, replacing it.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
// Ends the process with `what` on stderr when `ok` is false.
void Require(bool ok, const char* what);

}  // namespace qnb::fuzz
