# The game's version: `git describe` when built from a checkout, the project's own number
# otherwise (a source archive). Run at configure time (RINGDROP_DESCRIBE_ONLY) for the
# package's version, and at every build to keep the binary's header current.
#   in:  SOURCE_DIR, FALLBACK, and OUTPUT (a header to write when it changed)
function(ringdrop_describe_version source_dir fallback out_var)
  set(version "${fallback}")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${source_dir}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --match "v[0-9]*" --dirty
                    WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE described
                    RESULT_VARIABLE tagged OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tagged EQUAL 0 AND described MATCHES "^v(.+)$")
      set(version "${CMAKE_MATCH_1}")
    else()
      # No release tag yet: the number of the project and the commit it was built from.
      execute_process(COMMAND "${GIT_EXECUTABLE}" describe --always --dirty --abbrev=10
                      WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE commit
                      RESULT_VARIABLE ok OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(ok EQUAL 0 AND NOT commit STREQUAL "")
        set(version "${fallback}+g${commit}")
      endif()
    endif()
  endif()
  set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUTPUT)
  ringdrop_describe_version("${SOURCE_DIR}" "${FALLBACK}" version)
  set(text "#pragma once\n#define RINGDROP_VERSION \"${version}\"\n")
  set(old "")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  # Unchanged text, untouched file: nothing rebuilds for a build without a new commit.
  if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
  endif()
endif()
