# Run by CPack before it packages: the changelog's newest entry must name
# the version being packaged (dpkg and lintian read the version there too),
# and a program that calls itself "dev" is worth a word.
file(STRINGS "${CPACK_CORVANE_SOURCE_DIR}/packaging/changelog" first LIMIT_COUNT 1)
string(REGEX MATCH "^corvane \\(([^)]+)\\)" entry "${first}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is for ${CMAKE_MATCH_1}, but the project's version is "
                      "${CPACK_PACKAGE_VERSION}: add an entry for ${CPACK_PACKAGE_VERSION} at its top.")
endif()
set(version_file "${CPACK_CORVANE_BINARY_DIR}/generated/version.cpp")
if(EXISTS "${version_file}")
  file(READ "${version_file}" version_text)
  if(version_text MATCHES "return \"dev\"")
    message(WARNING "This build calls itself \"dev\" (a Debug build, or a checkout with local changes): the "
                    "package is ${CPACK_PACKAGE_VERSION}, but `corvane --version` will say dev.")
  endif()
endif()
