# What `cmake --install` lands: the programs, its icon, the desktop entry, the
# man page, the udev rule for the cables, the bash completion of both programs
# and the copyright and changelog. The Debian package (cmake/package.cmake)
# is made from the same rules.
include(GNUInstallDirs)

# No install tree may be writable by its group or others, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The window reads its icon from the working directory: the desktop entry
# starts the program in the folder that holds it.
set(OBSCURON_DATADIR ${CMAKE_INSTALL_DATADIR}/obscuron)
set(OBSCURON_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rule is installed, relative to the prefix (or absolute, e.g. /etc/udev/rules.d)")

install(TARGETS obscuron obscuron-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/tavrel.png DESTINATION ${OBSCURON_DATADIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/obscuron.1 ${CMAKE_SOURCE_DIR}/docs/obscuron-service.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/udev/60-obscuron-ftdi.rules DESTINATION ${OBSCURON_UDEV_RULES_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_SOURCE_DIR}/data/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# bash-completion loads a command's completion from the file of its name in
# its folder. Taken relative to bash-completion's own prefix, so that it lands
# under the install prefix: bash-completion looks below /usr/local too.
pkg_get_variable(BASH_COMPLETION_DIR bash-completion completionsdir)
pkg_get_variable(BASH_COMPLETION_PREFIX bash-completion prefix)
set(completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(BASH_COMPLETION_PREFIX AND BASH_COMPLETION_DIR MATCHES "^${BASH_COMPLETION_PREFIX}/(.+)$")
  set(completions ${CMAKE_MATCH_1})
endif()
set(OBSCURON_BASH_COMPLETION_DIR ${completions} CACHE STRING
    "Where the bash completion is installed, relative to the prefix (or absolute)")
# One file for both programs: obscuron-service is a link to it.
set(completionLink ${CMAKE_BINARY_DIR}/completion/obscuron-service)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/completion)
file(CREATE_LINK obscuron ${completionLink} SYMBOLIC)
install(FILES ${CMAKE_SOURCE_DIR}/data/bash-completion/obscuron ${completionLink}
        DESTINATION ${OBSCURON_BASH_COMPLETION_DIR})

# The desktop entry names the installed program and folder, so it is written
# at install time, when the prefix (also one given with --prefix) is known.
install(CODE "
  set(OBSCURON_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/obscuron\")
  set(OBSCURON_DATA \"\${CMAKE_INSTALL_PREFIX}/${OBSCURON_DATADIR}\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/obscuron.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/obscuron.desktop.in\" \"\${entry}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
")
