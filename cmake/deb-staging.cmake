# Run by CPack on the staged tree before it packs it: man pages and the
# changelog compressed as Debian wants them (gzip -9, without a name or time,
# so that the same sources make the same package).
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE plain LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(file IN LISTS plain)
  execute_process(COMMAND ${GZIP} -n -9 -f ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
