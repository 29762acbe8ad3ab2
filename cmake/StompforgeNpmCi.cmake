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
  string(STRIP "${out}" out)
  message(WARNING "npm ci could not install the page tests' packages into ${FOLDER} "
                  "(is the npm registry reachable?). The page tests fail until a build can "
                  "install them.\n${out}")
endif()
