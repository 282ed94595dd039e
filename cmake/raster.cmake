# The VGA rasterizer shared by the window and the recordings, with the 8x16 code page 437
# font made at build time from Debian's console fonts (console-setup-linux, psf-unifont),
# in this order of preference.
set(RASTER_FONT_DIR /usr/share/consolefonts CACHE PATH "Where the PSF console fonts are")
set(RASTER_FONTS
  ${RASTER_FONT_DIR}/FullGreek-VGA16.psf.gz
  ${RASTER_FONT_DIR}/Uni2-VGA16.psf.gz
  ${RASTER_FONT_DIR}/Unifont-APL8x16.psf.gz)
# A font that is missing is left out of the dependencies so that font_table itself
# names it and fails the build.
set(RASTER_FONT_DEPENDS)
foreach(font IN LISTS RASTER_FONTS)
  if(EXISTS ${font})
    list(APPEND RASTER_FONT_DEPENDS ${font})
  endif()
endforeach()

add_executable(font_table tools/font_table.cpp)
target_link_libraries(font_table PRIVATE platform ZLIB::ZLIB)
set(FONT_TABLE ${CMAKE_BINARY_DIR}/generated/vga_font.cpp)
add_custom_command(
  OUTPUT ${FONT_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND font_table ${FONT_TABLE} ${RASTER_FONTS}
  DEPENDS font_table ${RASTER_FONT_DEPENDS}
  COMMENT "Making the VGA font table"
  VERBATIM)

add_library(raster STATIC ${INTRO_RASTER_SOURCES} ${FONT_TABLE})
target_include_directories(raster PUBLIC src/host/raster)
target_link_libraries(raster PUBLIC platform)
target_compile_options(raster PRIVATE -O3)

if(INTRO_TESTS)
  intro_test(raster_tests SOURCES tests/raster_test.cpp LIBS raster LABELS unit)
endif()
