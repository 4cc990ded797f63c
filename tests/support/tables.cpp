/*
 * Test helpers that fill tables through the engine, build catalogue tables with their indexes, and
 * overwrite field bytes directly in a DBF file. All of them report through gtest assertions, so a
 * fatal failure returns from the helper at once.
 */
#include "support/tables.h"

#include <gtest/gtest.h>

#include "data/catalog.h"
#include "data/dbf.h"
#include "data/file_io.h"

namespace qnb::testing {

void AppendRows(data::Engine& db, const std::vector<Row>& rows, const std::string& what) {
  for (const Row& row : rows) {
    ASSERT_TRUE(db.AppendBlank().ok()) << what;
    for (const auto& [field, v] : row) ASSERT_TRUE(db.Replace(field, v).ok()) << what << field;
  }
}

void AppendRows(data::Engine& db, const std::vector<std::vector<data::Value>>& rows,
                const std::string& what) {
  for (const auto& row : rows) {
    ASSERT_TRUE(db.AppendBlank().ok()) << what;
    // Values are set by position, with value i going to field i. A row shorter than the table
    // leaves the trailing fields as AppendBlank left them.
    for (size_t i = 0; i < row.size(); ++i) ASSERT_TRUE(db.Replace(int(i), row[i]).ok()) << what;
  }
}

void AppendRecord(data::Engine& db, const std::string& alias, const FieldValues& values) {
  ASSERT_TRUE(db.Select(alias).ok()) << alias;
  ASSERT_TRUE(db.AppendBlank().ok());
  ASSERT_TRUE(db.ReplaceMany(values).ok());
  ASSERT_TRUE(db.Unlock().ok());
}

void MakeCatalogTable(data::DosPaths& paths, const std::string& dir, const std::string& layout,
                      const std::string& file, const std::vector<Row>& rows) {
  const data::TableLayout* l = data::FindLayout(layout);
  ASSERT_NE(l, nullptr) << layout;
  std::vector<data::FieldSpec> fields;
  // Copies the layout's field descriptions into the FieldSpec shape that DbfTable::Create takes.
  for (const auto& f : l->fields) fields.push_back({f.name, f.type, f.len, f.dec});
  const std::string table = dir + "\\" + file;
  // Resolved in create mode, because the table file does not exist yet.
  data::Result<std::string> host = paths.Resolve(table + ".dbf", data::ResolveMode::kCreate);
  ASSERT_TRUE(host.ok()) << table << ": " << host.error().ToString();
  ASSERT_TRUE(data::DbfTable::Create(*host, fields).ok()) << layout;
  data::Engine e;
  e.SetPaths(&paths);
  ASSERT_TRUE(e.Use(table, "", data::ShareMode::kExclusive).ok()) << table;
  AppendRows(e, rows, layout);
  // An ASSERT failure inside AppendRows returns only from AppendRows. This check stops here
  // instead of building indexes on a half-filled table.
  if (::testing::Test::HasFatalFailure()) return;
  for (const data::IndexDef& ix : l->indexes) {
    data::Status s = e.IndexOn(ix.key_expr, dir + "\\" + ix.file);
    ASSERT_TRUE(s.ok()) << layout << " " << ix.file << ": " << s.ToString();
  }
  EXPECT_TRUE(e.CloseAll().ok());
}

void GarbleField(const std::string& host, uint32_t recno, const std::string& field,
                 const std::string& bytes) {
  auto t = data::DbfTable::Open(host, data::ShareMode::kShared);
  ASSERT_TRUE(t.ok()) << host << ": " << t.error().ToString();
  const int i = (*t)->FieldIndex(field);
  ASSERT_GE(i, 0) << field;
  const data::DbfField& f = (*t)->fields()[size_t(i)];
  std::string b = bytes;
  b.resize(f.len, ' ');
  // For example, a header of 97 bytes, a record length of 51, recno 3 and a field offset of 11
  // give 97 + 2*51 + 11 = 210.
  const uint64_t at =
      (*t)->header_length() + uint64_t(recno - 1) * (*t)->record_length() + f.offset;
  auto file = data::File::Open(host, data::OpenFlags::kReadWrite);
  ASSERT_TRUE(file.ok()) << host;
  ASSERT_TRUE(file->WriteAt(at, b.data(), b.size()).ok()) << host;
}

}  // namespace qnb::testing
