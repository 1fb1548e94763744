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
  message(FATAL_ERROR "The font file hzk16 is built from GNU Unifont, but "
    "${PAGERID_UNIFONT_HEX} does not exist. Install the Debian package unifont "
    "(sudo apt-get install unifont, or bash scripts/deps.sh run), or name another "
    "unifont .hex file with -DPAGERID_UNIFONT_HEX=FILE, or build without the font "
    "with -DPAGERID_INSTALL_FONT=OFF.")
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

# The man pages and the Debian changelog, compressed as Debian ships them
# (gzip -n: no name or time stamp, so the same source gives the same bytes).
find_program(PAGERID_GZIP gzip)
set(pagerid_gz_docs pagerid.1 mkhzk16.1 changelog.Debian)
set(pagerid_gz_outputs)
foreach(doc ${pagerid_gz_docs})
  if(PAGERID_GZIP)
    set(out "${PROJECT_BINARY_DIR}/data/${doc}.gz")
    add_custom_command(OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/data/${doc}"
        "${PROJECT_BINARY_DIR}/data/${doc}"
      COMMAND ${PAGERID_GZIP} -9 -n -f "${PROJECT_BINARY_DIR}/data/${doc}"
      DEPENDS "${PROJECT_SOURCE_DIR}/data/${doc}"
      COMMENT "Compressing ${doc}"
      VERBATIM)
    list(APPEND pagerid_gz_outputs "${out}")
  else()
    set(out "${PROJECT_SOURCE_DIR}/data/${doc}")
  endif()
  if(doc MATCHES "\\.1$")
    install(FILES "${out}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  else()
    install(FILES "${out}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  endif()
endforeach()
if(pagerid_gz_outputs)
  add_custom_target(pagerid_man ALL DEPENDS ${pagerid_gz_outputs})
endif()

# The licence of the package in Debian's machine-readable format: pagerid
# itself and the font file built from Unifont.
install(FILES data/copyright DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES data/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
  RENAME pagerid)

# The changelog's newest entry must be this version, or the package would
# say one version and its changelog another.
set(PAGERID_DEB_RELEASE 1)
set(pagerid_deb_version "${PROJECT_VERSION}-${PAGERID_DEB_RELEASE}")
file(STRINGS data/changelog.Debian pagerid_changelog_top LIMIT_COUNT 1)
string(REGEX REPLACE "^pagerid \\(([^)]*)\\).*" "\\1" pagerid_changelog_version
  "${pagerid_changelog_top}")
if(NOT pagerid_changelog_version STREQUAL pagerid_deb_version)
  message(FATAL_ERROR "data/changelog.Debian starts with \"${pagerid_changelog_top}\": "
    "add an entry for pagerid (${pagerid_deb_version}) at its top")
endif()

# The parallel-port drivers the writer needs, loaded at boot by
# systemd-modules-load, which reads lib/modules-load.d under /usr and /usr/local.
install(FILES data/modules-load.conf DESTINATION lib/modules-load.d RENAME pagerid.conf)

# Bash completion, where bash-completion loads it when pagerid is first
# completed; it reads the command words and options from pagerid --help.
install(FILES data/pagerid.bash-completion
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME pagerid)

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
  # A sanitizer or fuzzer build is for testing, never shipped: its package is
  # not held to the packaging checks.
  if(PAGERID_SANITIZE OR PAGERID_FUZZ)
    set(pagerid_shippable 0)
  else()
    set(pagerid_shippable 1)
  endif()
  target_compile_definitions(test_install PRIVATE
    PAGERID_SHIPPABLE=${pagerid_shippable}
    PAGERID_CMAKE="${CMAKE_COMMAND}" PAGERID_CPACK="${CMAKE_CPACK_COMMAND}"
    PAGERID_BUILD_DIR="${PROJECT_BINARY_DIR}" PAGERID_UNIFONT="${PAGERID_UNIFONT_HEX}"
    PAGERID_INSTALL_FONT=$<BOOL:${PAGERID_INSTALL_FONT}>
    PAGERID_INSTALL_WINDOW=$<BOOL:${PAGERID_WINDOW}>
    PAGERID_INSTALL_FTDI=$<BOOL:${PAGERID_FTDI}>)
endif()

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pagerid")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "pagerid")
set(PAGERID_MAINTAINER "pagerid maintainers <maintainers@pagerid.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PAGERID_MAINTAINER}")
# What the package holds: a build without the FTDI writer (PAGERID_FTDI=OFF)
# says so.
if(PAGERID_FTDI)
  set(pagerid_summary_writers "a parallel-port or USB writer")
  set(pagerid_desc_writers "small writer on the PC parallel port (the kernel's ppdev driver) or on an
FTDI FT232R or FT232H USB adapter (libftdi1), shows its settings on one")
  set(pagerid_desc_rule ", a udev rule that gives the desktop
user the USB adapters,")
else()
  set(pagerid_summary_writers "a parallel-port writer")
  set(pagerid_desc_writers "small writer on the PC parallel port (the kernel's ppdev driver), shows its
settings on one")
  set(pagerid_desc_rule "")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "program alphanumeric pagers through ${pagerid_summary_writers}")
# CPack puts the summary first and indents these lines (an empty one becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pagerid reads the 93C46 serial EEPROM of an alphanumeric pager through a
${pagerid_desc_writers}
640x480 16-colour form in a window (four addresses, baud rate, polarity,
modes, password, menu language, four slogan lines), writes and verifies
them, steps the addresses on for a batch of pagers and keeps a
configuration file.

The command words pagerid read, write, verify and probe do the same jobs
from a shell or a script, without a window: save a pager's image and put
it back, program a batch, compare a pager with a file, list the ports and
adapters and whether a writer answers there. Every read and write adds a
line to a CSV journal, with the image the pager held or was given.

A simulated writer lets it be tried without hardware. The package
includes mkhzk16, which builds the 16x16 GB2312 font file hzk16 from GNU
Unifont, a font file built that way${pagerid_desc_rule} and bash completion.")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PAGERID_DEB_RELEASE})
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
  if(PAGERID_FTDI)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libftdi1-2 (>= 1.5), libusb-1.0-0 (>= 2:1.0.16)")
  endif()
endif()
# Only mkhzk16 needs unifont; the package ships a ready hzk16.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "unifont")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/workbench/")

include(CPack)
