# The installed layout and the Debian package (cpack -G DEB).
#
#   bin/turvek                    (src/CMakeLists.txt)
#   share/man/man1/turvek.1
#   share/doc/turvek/README.md
#   share/doc/turvek/examples/

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/turvek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples)
  # Running the example in the source tree leaves its report there; the
  # package ships the inputs only.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR}
          PATTERN "*_report.txt" EXCLUDE PATTERN "example_reconstruction.txt" EXCLUDE
          PATTERN "example_evaluation.txt" EXCLUDE PATTERN "example_plot.svg" EXCLUDE)
endif()

set(CPACK_PACKAGE_NAME turvek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TURVEK developers")
set(CPACK_PACKAGE_CONTACT "TURVEK developers <turvek@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paleoclimate estimates by the modern analog technique")
set(CPACK_PACKAGE_DESCRIPTION
    "TURVEK compares every fossil sample of a sediment core or pollen profile\n"
    "with every sample of one or more modern reference sets, under one of twelve\n"
    "dissimilarity or similarity measures, and writes a tab-separated table of\n"
    "each fossil sample's closest modern analogs with their meta data (position,\n"
    "water depth, sea-surface temperatures), from which past climate is read off.\n"
    "It reads tab-delimited tables, SPECMAP card images and NAPD ASCII files.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack finds the dependencies with dpkg-shlibdeps (dpkg-dev), which it runs
# on the files that file(1) calls executables.
find_program(TURVEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TURVEK_FILE file)
if(TURVEK_DPKG_SHLIBDEPS AND TURVEK_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without those tools: the libraries a g++ build links against.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/")

include(CPack)
