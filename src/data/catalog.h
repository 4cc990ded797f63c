// The catalogue of table layouts: every shared table of the installation,
// the index directory table, and the per-station work and result tables the
// program builds, each with its fields (name, type, width, decimals) and its
// index files (base name and key expression), as data.
//
// The demo installer creates tables and indexes from it, the admin tool
// shows and checks against it, and tests build fixtures from it. Nothing
// here touches a file.
//
// Widths that the installation's existing tables decide are fixed here once
// for our own installations; docs/tables.md lists each such choice and why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"

namespace qnb::data {

struct FieldDef {
  std::string name;  // upper case, at most 10 characters, as stored
  char type;         // 'C', 'N', 'D' or 'L'
  int len;           // C 1..65535, N 1..19, D 8, L 1
  int dec;           // N: decimals (0, or at most len - 2); 0 for C, D, L
};

struct IndexDef {
  std::string file;      // base name of the .ntx, no directory or extension
  std::string key_expr;  // key expression, exactly as the system writes it
  bool unique = false;
};

struct TableLayout {
  std::string name;               // shared tables: the file base name (upper case, except
                                  // the index directory "OpEn_iNd"); work tables: the
                                  // variable or suffix that names them ("W_TETF", "KESZ")
  std::string purpose;            // one line for people
  std::vector<FieldDef> fields;   // in record order
  std::vector<IndexDef> indexes;  // the first one is the controlling index
  bool shared;                    // false for per-station work and result tables
  // Work tables named by TMPSTATION: the suffix ("_t_", "varv"); empty for
  // shared tables and for tables named otherwise.
  std::string work_suffix;
  // True when the first index's key is the record's code, held by one live
  // record only (articles by ARUKOD, partners by PARTKOD, dictionary rows by
  // SZOTARKOD+KOD, ...). Such a key joins character fields with "+" and
  // nothing else (see CodeFields).
  bool keyed_by_code = false;
};

// Every layout, shared tables first. The vector and its elements live for the
// whole program and never move.
const std::vector<TableLayout>& Catalog();

// The layout of that name, compared without regard to case; nullptr when the
// catalogue has none.
const TableLayout* FindLayout(std::string_view name);

// The field of that name in `layout`, case-insensitive; nullptr when absent.
const FieldDef* FindField(const TableLayout& layout, std::string_view name);

// The fields whose bytes, joined in this order, make a code-keyed layout's
// code (upper-case names of its first index's key); empty for a layout not
// keyed by code.
std::vector<std::string> CodeFields(const TableLayout& layout);

// Base name of the index directory table when PATH_PAR is not set.
inline constexpr std::string_view kIndexDirectoryName = "OpEn_iNd";
// Name the catalogue gives the registered-price watch table (the table whose
// name the site variable PR_NYARFIG holds).
inline constexpr std::string_view kPriceWatchDefaultName = "NYARFIG";

// dBASE III record length: 1 (deletion flag) + the sum of the field widths.
// REQUIRES: CheckLayout(layout).ok() (otherwise the sum may not fit).
uint16_t RecordLength(const TableLayout& layout);

// Every rule a layout breaks, one text per problem, each naming the table and,
// where one is involved, the field or index ("KESZLET.SAKT_ME: ..."). Empty
// when the layout is sound:
//  - at least one and at most 128 fields; record length at most 65535;
//  - field names unique, 1..10 characters, upper-case letters, digits and
//    "_", beginning with a letter;
//  - type C 1..65535 wide with 0 decimals; N 1..19 wide, decimals 0 or at
//    most width - 2; D 8 wide; L 1 wide; no other types;
//  - shared tables: name of at most 8 characters;
//  - index files of 1..8 characters, unique within the table; every name in
//    a key expression is a field of the table or one of the functions SUBSTR,
//    STR, DTOS, UPPER, LEFT, RIGHT, TRIM, RTRIM, LTRIM, ALLTRIM (followed by
//    "("); quoted texts and numbers are skipped;
//  - keyed by code: an index whose key joins character fields with "+".
std::vector<std::string> LayoutProblems(const TableLayout& layout);

// The first problem of LayoutProblems as a kInvalidArgument error, or ok.
Status CheckLayout(const TableLayout& layout);

// LayoutProblems of every layout, plus what spans layouts: table names unique
// (without regard to case) and no index file used by two tables.
std::vector<std::string> CatalogProblems();

// One row of the index directory table: FILE_NAME is the table's name in
// upper case padded with blanks to 8, IND_FILE_N the index base name (no
// extension; the open routine appends ".ntx").
struct IndexDirectoryRow {
  std::string file_name;   // 8 characters
  std::string ind_file_n;  // trimmed
};

// The rows that make the open routine's "*" list give every shared table of
// the catalogue its indexes, grouped by table in catalogue order and, within
// a table, in index order (the first is the controlling index). The index
// directory table itself is not listed: it is opened with its own index.
std::vector<IndexDirectoryRow> IndexDirectoryRows();

}  // namespace qnb::data
