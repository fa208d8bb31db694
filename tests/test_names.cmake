# Fails when a name CTest shows cannot be typed after `ctest -R` or would change from build to
# build. A parameterised test without a name generator gets numbered cases, and CTest then
# writes each case's bytes into its name, pointers among them; nothing else would notice.
# cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P test_names.cmake
execute_process(COMMAND "${CTEST}" -N WORKING_DIRECTORY "${BUILD_DIR}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(bad "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  # The bytes gtest prints of a value it cannot show: "24-byte object <00-1C ...>", 0x55d2..., 55D2C0A8.
  if(NOT name MATCHES "^[A-Za-z0-9_/.-]+$" OR name MATCHES "[0-9]+-byte" OR name MATCHES "0x[0-9A-Fa-f]+"
     OR name MATCHES "([0-9A-Fa-f][0-9A-Fa-f]-)([0-9A-Fa-f][0-9A-Fa-f]-)" OR name MATCHES "[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]")
    string(APPEND bad "\n  ${name}")
  elseif(name MATCHES "/[0-9]+$")
    string(APPEND bad "\n  ${name} (a numbered case: name it by its row)")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N in ${BUILD_DIR} listed no tests")
endif()
if(bad)
  message(FATAL_ERROR "test names with raw bytes or characters `ctest -R` cannot take "
    "(give the parameterised suite a name generator):${bad}")
endif()
message(STATUS "${count} test names, each readable and the same in every build")
