# Shared flags and helpers for every Windows target of the kit.

set(KIT_DEFS UNICODE _UNICODE _WIN32_WINNT=0x0501 WINVER=0x0501 _WIN32_IE=0x0600
             NTDDI_VERSION=0x05010300 WIN32_LEAN_AND_MEAN NOMINMAX STRICT)
set(KIT_LINK -static -static-libgcc -static-libstdc++)

# The doctest header lives in the host's /usr/include/doctest; the host's /usr/include
# must never reach the MinGW include path, so the build links that one folder in.
set(KIT_DOCTEST_DIR ${CMAKE_BINARY_DIR}/doctest-include)
if(NOT EXISTS ${KIT_DOCTEST_DIR}/doctest)
  file(MAKE_DIRECTORY ${KIT_DOCTEST_DIR})
  file(CREATE_LINK /usr/include/doctest ${KIT_DOCTEST_DIR}/doctest SYMBOLIC)
endif()
# The same for the header-only stb libraries (image decoders, font outlines).
set(KIT_STB_DIR ${CMAKE_BINARY_DIR}/stb-include)
if(NOT EXISTS ${KIT_STB_DIR}/stb)
  file(MAKE_DIRECTORY ${KIT_STB_DIR})
  file(CREATE_LINK /usr/include/stb ${KIT_STB_DIR}/stb SYMBOLIC)
endif()

function(kit_target_defaults tgt)
  target_compile_definitions(${tgt} PRIVATE ${KIT_DEFS})
  target_compile_options(${tgt} PRIVATE -Wall -Wextra -Wno-unused-parameter
    -Wno-missing-field-initializers -Wno-cast-function-type)
  target_include_directories(${tgt} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${tgt} PRIVATE ${KIT_LINK})
endfunction()

# A GUI program of the kit: kit_gui_exe(name SOURCES ... LIBS ...)
function(kit_gui_exe name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} WIN32 ${A_SOURCES})
  kit_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -mwindows -municode $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()

# A doctest program run by CTest in the test prefix:
# kit_test(name SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s] [DEPENDS targets] [HEADLESS])
function(kit_test name)
  cmake_parse_arguments(A "HEADLESS" "TIMEOUT" "SOURCES;LIBS;ENV;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kit_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE DOCTEST_CONFIG_NO_MULTITHREADING
    DOCTEST_CONFIG_NO_POSIX_SIGNALS)
  target_include_directories(${name} PRIVATE ${KIT_DOCTEST_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE kit_testsupport ${A_LIBS})
  target_link_options(${name} PRIVATE -mconsole)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "KIT_BUILD=${CMAKE_BINARY_DIR};KIT_SOURCE=${PROJECT_SOURCE_DIR};${A_ENV}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  # Tests share one screen, one pointer and one keyboard focus: one at a time, unless the
  # test opens no window. Deferred to the end of the folder, so that a later
  # set_tests_properties(RESOURCE_LOCK ...) of the folder cannot drop it.
  if(NOT A_HEADLESS)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL set_property TEST [[${name}]] APPEND PROPERTY RESOURCE_LOCK desktop)")
  endif()
endfunction()
