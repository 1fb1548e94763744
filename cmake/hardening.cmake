# Debian's hardening flags for every target: _FORTIFY_SOURCE, the stack
# protector, format-string checks, RELRO with immediate binding, and PIE.
# They come from dpkg-buildflags (with hardening=+all) when it is installed,
# so a build follows Debian's current choice; without it the same set is used
# as dpkg-buildflags gives it on Debian 12. Either way every build, and so
# every package made from one, is hardened.
#
# The optimisation, debug and path-mapping flags dpkg-buildflags also gives
# are left out: CMAKE_BUILD_TYPE chooses those. _FORTIFY_SOURCE needs an
# optimised build and is left out of sanitizer and fuzzer builds, where its
# checked copies would hide accesses from AddressSanitizer.
#
# Sets PAGERID_HARDENING_FLAGS (what was applied, for messages and tests).
# Must be included before the first target is created.

set(pagerid_cppflags -Wdate-time -D_FORTIFY_SOURCE=2)
set(pagerid_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(pagerid_ldflags -Wl,-z,relro -Wl,-z,now)

find_program(PAGERID_DPKG_BUILDFLAGS dpkg-buildflags)
if(PAGERID_DPKG_BUILDFLAGS)
  set(pagerid_maint "hardening=+all")
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    # The caller's own choices still apply after ours.
    string(APPEND pagerid_maint " $ENV{DEB_BUILD_MAINT_OPTIONS}")
  endif()
  foreach(kind cppflags cxxflags ldflags)
    string(TOUPPER "${kind}" upper)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${pagerid_maint}"
        "${PAGERID_DPKG_BUILDFLAGS}" --get ${upper}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${upper} failed (${rc})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(pagerid_${kind} ${flags})
  endforeach()
endif()

if(PAGERID_SANITIZE OR PAGERID_FUZZ)
  list(FILTER pagerid_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
set(PAGERID_HARDENING_FLAGS ${pagerid_cppflags} ${pagerid_cxxflags} ${pagerid_ldflags})

foreach(flag ${pagerid_cppflags})
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    # glibc refuses _FORTIFY_SOURCE without optimisation (-O0 of Debug).
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
  else()
    add_compile_options("${flag}")
  endif()
endforeach()
add_compile_options(${pagerid_cxxflags})
add_link_options(${pagerid_ldflags})

# PIE: position-independent code and -pie at link, where the toolchain can.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE pagerid_pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  list(APPEND PAGERID_HARDENING_FLAGS -fPIE -pie)
else()
  message(WARNING "pagerid: the toolchain cannot link PIE executables: ${pagerid_pie_output}")
endif()
message(STATUS "pagerid: hardening flags: ${PAGERID_HARDENING_FLAGS}")
