# Switches for parts of the build that need packages only the test set-up
# installs (`scripts/deps.sh test`).
#
#   pagerid_resolve_switch(VAR PACKAGE WHAT TARGET...)
#
# VAR holds AUTO, ON or OFF (any CMake boolean works for the last two).
# AUTO becomes ON when find_package(PACKAGE) provides every TARGET, else OFF;
# ON without them is an error that names WHAT and the set-up command. The
# result is set as a normal variable over the cached one, so the cache keeps
# AUTO and a later configure sees a package installed in between.
function(pagerid_resolve_switch var package what)
  set(value "${${var}}")
  string(TOUPPER "${value}" upper)
  if(upper STREQUAL "AUTO")
    set(required OFF)
  elseif(value)
    set(required ON)
  else()
    set(${var} OFF PARENT_SCOPE)
    return()
  endif()

  find_package(${package} QUIET)
  set(found ON)
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      set(found OFF)
    endif()
  endforeach()

  if(found)
    set(${var} ON PARENT_SCOPE)
  elseif(required)
    message(FATAL_ERROR "${var}=${value} needs ${what}, which is not installed: run "
      "`bash scripts/deps.sh test`, or configure with -D${var}=OFF")
  else()
    message(STATUS "pagerid: ${what} not found, so ${var} is OFF "
      "(`bash scripts/deps.sh test` installs it)")
    set(${var} OFF PARENT_SCOPE)
  endif()
endfunction()
