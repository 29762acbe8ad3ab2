# Run by `cmake --install`: writes the desktop entry with the installed program's whole path,
# known only now (the prefix may be given to the install), so that a desktop whose PATH lacks
# <prefix>/bin still starts it. The path is quoted as the entry format wants: inside the quotes
# a backslash, quote, backquote or dollar sign is escaped, and then every backslash once more.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/stompforge")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" exec "${exec}")
endforeach()
string(REPLACE "\\" "\\\\" exec "${exec}")
set(STOMPFORGE_EXEC "\"${exec}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/stompforge.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/../app/desktop/stompforge.desktop.in" "${entry}" @ONLY)
