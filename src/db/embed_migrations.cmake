# Writes OUTPUT: a C++ source holding every migrations/NNNN_name.sql of DIR, byte for byte,
# with its version and description (from the file's first line, "-- <version> <description>"),
# its SHA-384 and whether it runs with foreign-key enforcement off (its first statement is
# "PRAGMA foreign_keys = OFF;"). Run with cmake -P at build time.
file(GLOB files "${DIR}/*.sql")
list(SORT files)
set(arrays "")
set(entries "")
set(last_version 0)
set(count 0)
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  if(NOT name MATCHES "^([0-9][0-9][0-9][0-9])_[a-z0-9_]+\\.sql$")
    message(FATAL_ERROR "migration file name is not NNNN_name.sql: ${name}")
  endif()
  set(number "${CMAKE_MATCH_1}")
  file(STRINGS "${f}" first LIMIT_COUNT 1)
  if(NOT first MATCHES "^-- ([0-9]+) ([a-z0-9 ]+)$")
    message(FATAL_ERROR "${name}: the first line must be \"-- <version> <description>\"")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(description "${CMAKE_MATCH_2}")
  if(NOT version GREATER last_version)
    message(FATAL_ERROR "${name}: version ${version} does not follow ${last_version}")
  endif()
  set(last_version "${version}")
  file(READ "${f}" content)
  set(fk_off false)
  if(content MATCHES "^(--[^\n]*\n|[ \t\r\n])*PRAGMA foreign_keys = OFF;")
    set(fk_off true)
  endif()
  file(READ "${f}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(SHA384 "${f}" sum)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," sum_bytes "${sum}")
  string(APPEND arrays "const unsigned char sql_${number}[] = {${bytes}};\n")
  string(APPEND entries "    {${version}, \"${description}\", text(sql_${number}, sizeof sql_${number}), {${sum_bytes}}, ${fk_off}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no migrations in ${DIR}")
endif()

set(source "// Generated from migrations/*.sql by src/db/embed_migrations.cmake. Do not edit.
#include \"db/migrate.hpp\"

namespace pos::db {
namespace {
std::string_view text(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}
${arrays}
const Migration steps[] = {
${entries}};
}  // namespace

std::span<const Migration> embedded_migrations() { return steps; }

}  // namespace pos::db
")
file(WRITE "${OUTPUT}" "${source}")
