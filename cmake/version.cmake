# Writes the running version into a source file, at every build: the
# project's version, or "dev" for a development build or a checkout with
# local changes to tracked files. The file is rewritten only when the
# version changed, so an unchanged build compiles nothing again.
#
# Inputs: SOURCE_DIR, VERSION, BUILD_TYPE, OUTPUT.
set(version "${VERSION}")
if(BUILD_TYPE STREQUAL "Debug")
  set(version "dev")
endif()
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND NOT changes STREQUAL "")
    set(version "dev")
  endif()
endif()
set(content "// Generated at build time by cmake/version.cmake.\nnamespace corvane::update {\nconst char* BuildVersionText() { return \"${version}\"; }\n}  // namespace corvane::update\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
