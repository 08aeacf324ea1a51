# What `cmake --install` lands: the programs, its icon, the desktop entry, the
# man page and the udev rule for the cables.
include(GNUInstallDirs)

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
