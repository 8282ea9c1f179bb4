# Builds the stand-in detection driver (a kernel-mode image) for the toolchain's width and
# sets KSVRA_STANDIN_DRIVER to its path. Built by hand: a driver links against the kernel
# alone, without the libraries CMake adds to every Windows program.
set(_drv ${CMAKE_CURRENT_LIST_DIR})
set(_out ${CMAKE_BINARY_DIR}/standin-driver)
set(KSVRA_STANDIN_DRIVER ${_out}/tkdetect.sys)
if(KSVRA_ARCH STREQUAL x86_64)
  set(_secure "IoCreateDeviceSecure")
  set(_entry DriverEntry)
else()
  set(_secure "IoCreateDeviceSecure@36")
  set(_entry _DriverEntry@8)
endif()
file(MAKE_DIRECTORY ${_out})
file(WRITE ${_out}/ntoskrnl-secure.def "LIBRARY ntoskrnl.exe\nEXPORTS\n    ${_secure}\n")
add_custom_command(OUTPUT ${KSVRA_STANDIN_DRIVER}
  COMMAND ${CMAKE_DLLTOOL} -k -d ${_out}/ntoskrnl-secure.def -l ${_out}/libntoskrnl-secure.a
  COMMAND ${CMAKE_C_COMPILER} -O2 -Wall -Wextra -Werror -ffreestanding -fno-stack-protector
          -I/usr/${KSVRA_TRIPLET}/include/ddk -c ${_drv}/StandInDetectionDriver.c
          -o ${_out}/StandInDetectionDriver.o
  COMMAND ${CMAKE_C_COMPILER} -nostdlib -nostartfiles -shared -Wl,--subsystem,native
          -Wl,--entry,${_entry} -o ${KSVRA_STANDIN_DRIVER} ${_out}/StandInDetectionDriver.o
          ${_out}/libntoskrnl-secure.a -lntoskrnl -lhal
  DEPENDS ${_drv}/StandInDetectionDriver.c
  VERBATIM)
add_custom_target(ksvra_standin_driver DEPENDS ${KSVRA_STANDIN_DRIVER})
