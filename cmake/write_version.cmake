# Writes the version header of the programs: the project version and, when the
# sources are a git checkout, the commit (with "-dirty" for local changes).
# Run at every build; the header is only rewritten when its text changes.
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=10
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(text "// Generated at build time: the version of the programs.\n#pragma once\n#define FAULTHEAT_VERSION \"${VERSION}\"\n#define FAULTHEAT_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
