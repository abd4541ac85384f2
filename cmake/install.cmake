# What `cmake --install` (and so the Debian package build) installs.
install(TARGETS quillon RUNTIME DESTINATION sbin)
if(TARGET tarnflash)
  install(TARGETS tarnflash RUNTIME DESTINATION sbin)
endif()
install(TARGETS mkboard RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/man/quillon.8 ${CMAKE_SOURCE_DIR}/man/tarnflash.8 DESTINATION share/man/man8)
install(FILES ${CMAKE_SOURCE_DIR}/man/mkboard.1 DESTINATION share/man/man1)
# bash-completion loads a command's completion from this folder on first use.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/bash-completion/quillon ${CMAKE_SOURCE_DIR}/contrib/bash-completion/tarnflash
  DESTINATION share/bash-completion/completions)
# The layout of the /JSON document.
install(FILES ${CMAKE_SOURCE_DIR}/docs/quillon-output.schema.json DESTINATION share/doc/quillon)
