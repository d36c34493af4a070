# SPDX-License-Identifier: MIT
# seekrig-boot.img, the boot image, built beside the host program into
# ${CMAKE_BINARY_DIR}/seekrig-boot.img by the project in this folder, with
# GCC; and seekrig-boot-config, which sets the image's command line.
include(ExternalProject)
include(GNUInstallDirs)

# Built where the DOS program is, since both need the same 16-bit GCC; the
# DOS program's configure says why when it is left out.
if(NOT TARGET seekrig_com)
  return()
endif()

# The image maker runs on the build machine, so the host's compiler makes it.
# The USB image's layout is shared with seekrig-boot-config.
add_library(seekrig_usb_layout STATIC ${CMAKE_CURRENT_LIST_DIR}/usb_layout.cc)
target_include_directories(seekrig_usb_layout PUBLIC ${CMAKE_CURRENT_LIST_DIR})
add_executable(seekrig_make_image ${CMAKE_CURRENT_LIST_DIR}/make_image.cc)
target_link_libraries(seekrig_make_image PRIVATE seekrig_usb_layout)

set(SEEKRIG_BOOT_IMAGE ${CMAKE_BINARY_DIR}/seekrig-boot.img)
ExternalProject_Add(seekrig_boot
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/boot
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/../pc/toolchain.cmake
    -DSEEKRIG_DOS_CXX=${SEEKRIG_DOS_CXX}
    -DSEEKRIG_MAKE_IMAGE=$<TARGET_FILE:seekrig_make_image>
    -DSEEKRIG_BOOT_IMAGE=${SEEKRIG_BOOT_IMAGE}
    -DSEEKRIG_VERSION=${PROJECT_VERSION}
  DEPENDS seekrig_make_image
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SEEKRIG_BOOT_IMAGE} ${CMAKE_BINARY_DIR}/boot/boot_sector.bin ${CMAKE_BINARY_DIR}/boot/program.bin)

install(FILES ${SEEKRIG_BOOT_IMAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)

add_executable(seekrig_boot_config ${CMAKE_CURRENT_LIST_DIR}/config/seekrig_boot_config.cc)
target_link_libraries(seekrig_boot_config PRIVATE seekrig_usb_layout)
set_target_properties(seekrig_boot_config PROPERTIES OUTPUT_NAME seekrig-boot-config)
install(TARGETS seekrig_boot_config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/doc/seekrig-boot-config.1 ${PROJECT_BINARY_DIR}/seekrig-boot-config.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/seekrig-boot-config.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
