# `cmake --install`: the program in <prefix>/bin and what it loads in <prefix>/share/stompforge,
# where it looks when no "resources" folder sits beside it (framework/PlatformFolders_linux.cpp:
# the executable's folder, then ../share/stompforge), with a desktop entry and an icon for the
# desktop's application menu.
if(NOT TARGET stompforge)
  return()
endif()
install(TARGETS stompforge RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION share/stompforge)
# The desktop entry names the installed program by its whole path (cmake/InstallDesktopEntry.cmake).
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/app/desktop/stompforge.svg
        DESTINATION share/icons/hicolor/scalable/apps)
