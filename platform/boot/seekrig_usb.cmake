# SPDX-License-Identifier: MIT
# seekrig-usb.img, one image for a USB stick that boots on a legacy BIOS
# and on UEFI: the boot image's boot sector and program, and an EFI system
# partition (FAT16, made by mtools) with the UEFI program as
# \EFI\BOOT\BOOTX64.EFI (and, where it is built, the IA-32 one as
# \EFI\BOOT\BOOTIA32.EFI, where 32-bit firmware looks) and the command line
# sector's copy as \EFI\SEEKRIG\SEEKARGS. Included after the boot image and
# the UEFI program, whose targets it takes.
include(GNUInstallDirs)

find_program(SEEKRIG_MFORMAT mformat)
find_program(SEEKRIG_MMD mmd)
find_program(SEEKRIG_MCOPY mcopy)
set(SEEKRIG_MTOOLS_FOUND FALSE)
if(SEEKRIG_MFORMAT AND SEEKRIG_MMD AND SEEKRIG_MCOPY)
  set(SEEKRIG_MTOOLS_FOUND TRUE)
endif()

# Where the partition lies, from the header that make_image and
# seekrig-boot-config take it from.
file(STRINGS ${PROJECT_SOURCE_DIR}/boot-config/usb_layout.h seekrig_usb_layout REGEX "constexpr uint32_t esp_(first|sectors) = ")
string(REGEX MATCH "esp_first = ([0-9]+)" seekrig_match "${seekrig_usb_layout}")
set(SEEKRIG_ESP_FIRST ${CMAKE_MATCH_1})
string(REGEX MATCH "esp_sectors = ([0-9]+)" seekrig_match "${seekrig_usb_layout}")
set(SEEKRIG_ESP_SECTORS ${CMAKE_MATCH_1})

# The dates of the partition's files: the build's SOURCE_DATE_EPOCH, else
# a fixed one, so that the image comes out the same at every build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SEEKRIG_USB_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(SEEKRIG_USB_EPOCH 1797897600)  # 2026-12-22
endif()

# Makes OUTPUT, a USB image with EFI_FILE as its BOOTX64.EFI and, when
# given, IA32_EFI_FILE as its BOOTIA32.EFI; the other arguments are what
# makes them.
#   seekrig_usb_image(OUTPUT EFI_FILE [IA32 IA32_EFI_FILE] [DEPENDENCY...])
function(seekrig_usb_image output efi_file)
  cmake_parse_arguments(PARSE_ARGV 2 usb "" "IA32" "")
  get_filename_component(name ${output} NAME_WE)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.parts)
  set(esp ${work}/esp.img)
  set(command_sector ${work}/SEEKARGS)
  set(boot_dir ${CMAKE_BINARY_DIR}/real_mode/boot)
  # No long names: every name is 8.3 in capitals, as the firmware's
  # fallback path and seekrig-boot-config spell them. FAT keeps local
  # times: they are UTC's, so that the dates do not follow the time zone.
  set(mtools ${CMAKE_COMMAND} -E env TZ=UTC SOURCE_DATE_EPOCH=${SEEKRIG_USB_EPOCH} MTOOLS_NO_VFAT=1 MTOOLSRC=/dev/null)
  set(ia32_copy "")
  if(usb_IA32)
    set(ia32_copy COMMAND ${mtools} ${SEEKRIG_MCOPY} -i ${esp} ${usb_IA32} ::EFI/BOOT/BOOTIA32.EFI)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND $<TARGET_FILE:seekrig_make_image> --command-sector ${command_sector}
    # One-sector clusters make FAT16 of the partition's 7 MiB; the BPB
    # gives the partition's start (hidden sectors) and LBA geometry.
    COMMAND ${mtools} ${SEEKRIG_MFORMAT} -i ${esp} -C -T ${SEEKRIG_ESP_SECTORS} -h 255 -s 63 -H ${SEEKRIG_ESP_FIRST}
      -c 1 -N 5eec0001 -v SEEKRIG ::
    COMMAND ${mtools} ${SEEKRIG_MMD} -i ${esp} ::EFI ::EFI/BOOT ::EFI/SEEKRIG
    COMMAND ${mtools} ${SEEKRIG_MCOPY} -i ${esp} ${command_sector} ::EFI/SEEKRIG/SEEKARGS
    COMMAND ${mtools} ${SEEKRIG_MCOPY} -i ${esp} ${efi_file} ::EFI/BOOT/BOOTX64.EFI
    ${ia32_copy}
    COMMAND $<TARGET_FILE:seekrig_make_image> ${boot_dir}/boot_sector.bin ${boot_dir}/program.bin ${output} ${esp}
    DEPENDS seekrig_make_image seekrig_real_mode ${boot_dir}/boot_sector.bin ${boot_dir}/program.bin ${efi_file} ${usb_IA32}
      ${usb_UNPARSED_ARGUMENTS}
    COMMENT "${name}.img"
    VERBATIM)
endfunction()

if(NOT TARGET seekrig_boot)
  return()  # no boot image: its configure said why
endif()
if(NOT TARGET seekrig_efi OR NOT SEEKRIG_MTOOLS_FOUND)
  message(STATUS "The UEFI program (seekrig.efi) or mtools is not there: no seekrig-usb.img")
  return()
endif()
set(SEEKRIG_USB_IMAGE ${CMAKE_BINARY_DIR}/seekrig-usb.img)
if(TARGET seekrig_efi_ia32)
  seekrig_usb_image(${SEEKRIG_USB_IMAGE} ${SEEKRIG_EFI} IA32 ${SEEKRIG_EFI_IA32} seekrig_efi seekrig_efi_ia32)
else()
  seekrig_usb_image(${SEEKRIG_USB_IMAGE} ${SEEKRIG_EFI} seekrig_efi)
endif()
add_custom_target(seekrig_usb_image ALL DEPENDS ${SEEKRIG_USB_IMAGE})
install(FILES ${SEEKRIG_USB_IMAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)
