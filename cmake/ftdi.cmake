# The FTDI USB writer: a udev rule that lets the desktop user and group
# plugdev open FT232R (0403:6001) and FT232H (0403:6014) adapters without
# root. udev reads rules from /usr/lib/udev/rules.d, so a build for a
# package uses -DCMAKE_INSTALL_PREFIX=/usr; under another prefix the rule is
# installed there too and must be copied to /etc/udev/rules.d by hand.
if(PAGERID_FTDI)
  install(FILES data/60-pagerid-ftdi.rules DESTINATION "lib/udev/rules.d")
endif()
