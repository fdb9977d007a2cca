# Installing mcsq like any Debian command-line tool: the version header and
# the manual page carry the project's version, install rules lay out the
# binaries, the manual page and the bundled example under GNU directories,
# and CPack builds the Debian package from the same rules.
include(GNUInstallDirs)

set(MCSQ_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(app/version.h.in ${MCSQ_GENERATED_DIR}/app/version.h @ONLY)
configure_file(doc/mcsq.1.in ${PROJECT_BINARY_DIR}/mcsq.1 @ONLY)
foreach(target mcsq_app mcsq_app-fallback)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${MCSQ_GENERATED_DIR})
  endif()
endforeach()

install(TARGETS ${MCSQ_BINARIES} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/mcsq.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(MCSQ_HAVE_CUDD)
  # `man mcsq-fallback` shows the same page, which describes both engines.
  file(WRITE ${PROJECT_BINARY_DIR}/mcsq-fallback.1 ".so man1/mcsq.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/mcsq-fallback.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES examples/two_ies.json examples/two_ies.uncertainty.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package, `make deb`: mcsq_<version>_<arch>.deb under /usr. The
# shared libraries it needs (BuDDy, simdjson, the C++ runtime) are found by
# dpkg-shlibdeps; CUDD, when built in, is a static library and needs nothing.
set(MCSQ_PACKAGE_CONTACT "mcsq maintainers <mcsq@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mcsq)
set(CPACK_PACKAGE_CONTACT "${MCSQ_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "quantification of the minimal cut sets of a risk model by BDD and MCUB")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "mcsq is the quantification step of a probabilistic risk assessment. It reads\n"
    "one JSON cut-set file (initiating events with frequencies, basic events with\n"
    "probabilities, minimal cut sets) and computes per initiating event the\n"
    "frequency of the top event: the first cut sets of the file exactly through a\n"
    "binary decision diagram, the rest by the min cut upper bound. It writes a\n"
    "results file and a CSV summary.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Debian installs manual pages compressed; `make install` leaves them plain.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_manual_pages.cmake)
include(CPack)

if(MCSQ_TESTS)
  add_subdirectory(tests/install)
endif()
