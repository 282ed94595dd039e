# Run by cpack on the files it is about to package: the man page and the changelog
# compressed as Debian keeps them (gzip -9n: no name, no time, the same bytes every time).
file(GLOB_RECURSE pages ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.1)
file(GLOB_RECURSE changelogs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog)
foreach(file IN LISTS pages changelogs)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
