# The page's tests and benchmark run in Node with the packages that tests/page's lock pins,
# installed by `npm ci --ignore-scripts` into a folder of the build tree (no browser is
# downloaded: the tests use Debian's chromium). Without the npm registry the build goes on,
# says why, and the page tests fail with the same words until a later build can install.
find_program(STOMPFORGE_NODE node)
find_program(STOMPFORGE_NPM npm)
if(NOT STOMPFORGE_NODE OR NOT STOMPFORGE_NPM)
  message(FATAL_ERROR "node and npm not found (run scripts/install-deps)")
endif()

# stompforge_node_modules(TARGET FOLDER): TARGET, built by default, installs the packages
# into FOLDER/node_modules.
function(stompforge_node_modules target folder)
  set(page ${PROJECT_SOURCE_DIR}/tests/page)
  set(stamp ${folder}/node_modules/.package-lock.json)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNPM=${STOMPFORGE_NPM} -DSOURCE=${page} -DFOLDER=${folder}
            -P ${PROJECT_SOURCE_DIR}/cmake/StompforgeNpmCi.cmake
    DEPENDS ${page}/package.json ${page}/package-lock.json ${PROJECT_SOURCE_DIR}/cmake/StompforgeNpmCi.cmake
    COMMENT "Installing the page tests' Node packages (npm ci)"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
