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
if(NOT STOMPFORGE_SANITIZE STREQUAL "")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
endif()

if(STOMPFORGE_SANITIZE STREQUAL "address")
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
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(STOMPFORGE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
