# Compiler settings shared by every target of ours.

# Release keeps assertions in the test trees; only the benchmark tree defines NDEBUG.
option(STOMPFORGE_NDEBUG "Compile out assertions (benchmark tree)" OFF)
if(NOT STOMPFORGE_NDEBUG)
  foreach(cfg RELEASE RELWITHDEBINFO MINSIZEREL)
    string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_${cfg} "${CMAKE_C_FLAGS_${cfg}}")
    string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_${cfg} "${CMAKE_CXX_FLAGS_${cfg}}")
  endforeach()
endif()

# Sanitizer trees: -O1 with line tables only. At -O2 -g they took several times longer to
# compile than the release tree, and a sanitizer report needs no more than file and line.
if(NOT STOMPFORGE_SANITIZE STREQUAL "" OR STOMPFORGE_FUZZ)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
endif()

# Linker: LLVM's lld links our test executables with about a quarter less CPU than the GNU
# linker; the compiler's default linker when lld is missing.
set(STOMPFORGE_LINKER "lld" CACHE STRING "Linker passed to -fuse-ld= (empty: the compiler's default)")
if(STOMPFORGE_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${STOMPFORGE_LINKER}" STOMPFORGE_HAVE_LINKER_${STOMPFORGE_LINKER})
  if(STOMPFORGE_HAVE_LINKER_${STOMPFORGE_LINKER})
    add_link_options("-fuse-ld=${STOMPFORGE_LINKER}")
  else()
    message(STATUS "Linker ${STOMPFORGE_LINKER} not found: the compiler's default links")
  endif()
endif()

# Each function in its own section and unused ones dropped at link time, then only the shared
# libraries still called are needed: a test of JSON parsing that shares a library's unity batch
# with the sign-in no longer loads the web engine at every start.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections -Wl,--as-needed)

if(STOMPFORGE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT STOMPFORGE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "STOMPFORGE_FUZZ needs clang and no other sanitizer tree")
  endif()
  # Libraries get the coverage hooks; only the fuzz targets link libFuzzer's main
  # (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(STOMPFORGE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(STOMPFORGE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT STOMPFORGE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "STOMPFORGE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Warnings for our own targets; third-party headers come in as SYSTEM includes.
function(stompforge_target_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  # Results that do not change with the instruction set: where the machine has fused
  # multiply-adds, the compiler would otherwise fuse a * b + c and round once instead of twice.
  # The model DSP keeps the fusion (neural_dsp_flags in neural/CMakeLists.txt).
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  if(STOMPFORGE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(STOMPFORGE_FUZZ)
    # Two clang-only warnings the gcc trees never see: typeid on a dereferenced pointer (the
    # neural layers ask a polymorphic activation its type on purpose) and private fields kept
    # for the layout's sake.
    target_compile_options(${target} PRIVATE -Wno-potentially-evaluated-expression
                           -Wno-unused-private-field)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Unity batches: a target's .cpp files compiled a few at a time in one translation unit, so the
# JSON, toolkit and test-framework headers are parsed and their templates instantiated once per
# batch instead of once per file. Each batch names its files relative to the source folder (on
# every target's include path), so the compiler cache still hits across clones and worktrees.
set(STOMPFORGE_UNITY_BATCH_SIZE 8 CACHE STRING "Files per unity batch (1: every file on its own)")
# stompforge_unity(<target> [EXCLUDE <regex>] [SIZE <n>]): files whose path matches EXCLUDE
# stay alone; SIZE, below the batch size set, makes that target's batches smaller.
function(stompforge_unity target)
  cmake_parse_arguments(U "" "EXCLUDE;SIZE" "" ${ARGN})
  set(size ${STOMPFORGE_UNITY_BATCH_SIZE})
  if(U_SIZE AND U_SIZE LESS size)
    set(size ${U_SIZE})
  endif()
  if(NOT size GREATER 1)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(kept "")
  set(batch "")
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
    if(U_EXCLUDE AND path MATCHES "${U_EXCLUDE}")
      list(APPEND kept ${src})
    elseif(path MATCHES "\\.cpp$" AND inside)
      list(APPEND batch ${path})
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  list(LENGTH batch count)
  if(count LESS 2)
    return()
  endif()
  set(index 0)
  while(batch)
    list(LENGTH batch left)
    if(left GREATER size)
      list(SUBLIST batch 0 ${size} files)
      list(SUBLIST batch ${size} -1 batch)
    else()
      set(files ${batch})
      set(batch "")
    endif()
    list(LENGTH files n)
    if(n EQUAL 1)
      list(APPEND kept ${files})
    else()
      set(content "")
      foreach(file IN LISTS files)
        cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        string(APPEND content "#include \"${file}\"\n")
      endforeach()
      set(unity ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${unity} CONTENT "${content}")
      list(APPEND kept ${unity})
      math(EXPR index "${index} + 1")
    endif()
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
