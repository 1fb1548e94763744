# Installation and the Debian package.
#
#   cmake --install build [--prefix DIR]     (DESTDIR honoured)
#   cd build && cpack                        -> pagerid_<version>-1_<arch>.deb
#
# The font file hzk16 is made at build time from Debian's unifont by the
# just-built mkhzk16 and installed as a plain file, so that `cmake --install`
# and CPack (which installs into its own staging tree) ship the same bytes.
# The program looks for hzk16 in the current directory first, then in
# ${PAGERID_DATADIR}, which is compiled in from CMAKE_INSTALL_PREFIX: build the
# package with -DCMAKE_INSTALL_PREFIX=/usr so the two agree.

set(PAGERID_UNIFONT_HEX "/usr/share/unifont/unifont.hex" CACHE FILEPATH
  "Unifont .hex file from which the hzk16 font file is built (Debian package unifont)")
option(PAGERID_INSTALL_FONT "Build hzk16 from unifont and install it" ON)

set(pagerid_hzk16 "${PROJECT_BINARY_DIR}/data/hzk16")

if(PAGERID_INSTALL_FONT AND NOT EXISTS "${PAGERID_UNIFONT_HEX}")
  message(WARNING "${PAGERID_UNIFONT_HEX} not found (install the Debian package unifont, or "
    "set PAGERID_UNIFONT_HEX): hzk16 will not be built or installed")
  set(PAGERID_INSTALL_FONT OFF)
endif()

if(PAGERID_INSTALL_FONT)
  # mkhzk16 replaces its output atomically, so a failed run leaves no
  # half-written font that make would take as up to date.
  add_custom_command(OUTPUT "${pagerid_hzk16}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/data"
    COMMAND $<TARGET_FILE:mkhzk16> "${PAGERID_UNIFONT_HEX}" "${pagerid_hzk16}"
    DEPENDS mkhzk16 "${PAGERID_UNIFONT_HEX}"
    COMMENT "Building the font file hzk16 from unifont"
    VERBATIM)
  add_custom_target(pagerid_hzk16 ALL DEPENDS "${pagerid_hzk16}")
  install(FILES "${pagerid_hzk16}" DESTINATION "${CMAKE_INSTALL_DATADIR}/pagerid")
endif()

install(TARGETS pagerid mkhzk16 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The man page, compressed as Debian ships them.
set(pagerid_man_gz "${PROJECT_BINARY_DIR}/data/pagerid.1.gz")
find_program(PAGERID_GZIP gzip)
if(PAGERID_GZIP)
  add_custom_command(OUTPUT "${pagerid_man_gz}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/data/pagerid.1"
      "${PROJECT_BINARY_DIR}/data/pagerid.1"
    COMMAND ${PAGERID_GZIP} -9 -n -f "${PROJECT_BINARY_DIR}/data/pagerid.1"
    DEPENDS "${PROJECT_SOURCE_DIR}/data/pagerid.1"
    COMMENT "Compressing the man page pagerid.1"
    VERBATIM)
  add_custom_target(pagerid_man ALL DEPENDS "${pagerid_man_gz}")
  install(FILES "${pagerid_man_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
else()
  install(FILES data/pagerid.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

install(FILES data/pagerid.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES data/pagerid.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# The install test runs `cmake --install` on this build tree, so it needs the
# generated files first and the same cmake that configured the tree.
if(TARGET test_install)
  if(TARGET pagerid_hzk16)
    add_dependencies(test_install pagerid_hzk16)
  endif()
  if(TARGET pagerid_man)
    add_dependencies(test_install pagerid_man)
  endif()
  target_compile_definitions(test_install PRIVATE
    PAGERID_CMAKE="${CMAKE_COMMAND}" PAGERID_CPACK="${CMAKE_CPACK_COMMAND}"
    PAGERID_BUILD_DIR="${PROJECT_BINARY_DIR}" PAGERID_UNIFONT="${PAGERID_UNIFONT_HEX}"
    PAGERID_INSTALL_FONT=$<BOOL:${PAGERID_INSTALL_FONT}>
    PAGERID_INSTALL_WINDOW=$<BOOL:${PAGERID_WINDOW}>)
endif()

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pagerid")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "pagerid")
set(PAGERID_MAINTAINER "pagerid maintainers <maintainers@pagerid.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PAGERID_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program alphanumeric pagers through a parallel-port writer")
# CPack puts the summary first and indents these lines (an empty one becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pagerid reads the 93C46 serial EEPROM of an alphanumeric pager through a
small writer on the PC parallel port, shows its settings on one 640x480
16-colour form (four addresses, baud rate, polarity, modes, password,
menu language, four slogan lines), writes and verifies them, steps the
addresses on for a batch of pagers and keeps a configuration file.

It reaches the port through the kernel's ppdev driver and also carries a
simulated writer for trying it without hardware. The package includes
mkhzk16, which builds the 16x16 GB2312 font file hzk16 from GNU Unifont,
and a font file built that way.")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_STRIP_FILES ON)
# The binary looks for its font under the prefix it was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "pagerid: the .deb will install under ${CMAKE_INSTALL_PREFIX}; "
    "configure with -DCMAKE_INSTALL_PREFIX=/usr for a package that follows Debian policy")
endif()

find_program(PAGERID_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PAGERID_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libpng16-16 (>= 1.6.2)")
  if(PAGERID_WINDOW)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsdl2-2.0-0 (>= 2.0.12)")
  endif()
endif()
# Only mkhzk16 needs unifont; the package ships a ready hzk16.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unifont")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/workbench/")

include(CPack)
