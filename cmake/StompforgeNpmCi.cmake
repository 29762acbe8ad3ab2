# cmake -DNPM=npm -DSOURCE=<folder with package.json and its lock> -DFOLDER=<target> -P this:
# installs the locked packages into FOLDER. A failure (most often no npm registry) is reported
# and leaves no stamp, so the next build tries again; the build itself goes on.
file(MAKE_DIRECTORY ${FOLDER})
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${FOLDER})
execute_process(
  COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund --no-update-notifier --prefer-offline
          --fetch-retries=1 --fetch-timeout=60000
  WORKING_DIRECTORY ${FOLDER}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE ${FOLDER}/node_modules)
  # npm's reason in a line or two (its error code and the failed fetch), not its stack.
  string(REGEX MATCHALL "npm (error|ERR!) (code [^\n]*|[^\n]*FetchError[^\n]*)" reason "${out}")
  list(JOIN reason "\n" reason)
  message(WARNING "npm ci could not install the page tests' packages into ${FOLDER} "
                  "(is the npm registry reachable?). The page tests fail until a build can "
                  "install them.\n${reason}")
endif()
