# The icon in each hicolor size, and the window's own icon (src/host/window/window_icon.h,
# which says its size), drawn from the show by tools/make_icons.cpp: the desktop's, the
# window's and the web page's favicon are one picture. The window's module and the page
# depend on the `icons` target for them.
set(INTRO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ICON_DIR ${INTRO_GENERATED}/icons/hicolor)
set(WINDOW_ICON_TABLE ${INTRO_GENERATED}/window_icon.cpp)
add_executable(make_icons tools/make_icons.cpp)
target_include_directories(make_icons PRIVATE src/host/window)
target_link_libraries(make_icons PRIVATE host raster PNG::PNG)
set(ICONS)
foreach(size IN LISTS INTRO_ICON_SIZES)
  list(APPEND ICONS ${ICON_DIR}/${size}x${size}/apps/${INTRO_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${ICONS} ${WINDOW_ICON_TABLE}
  COMMAND make_icons ${ICON_DIR} ${INTRO_APP_ID} ${WINDOW_ICON_TABLE} ${INTRO_ICON_SIZES}
  DEPENDS make_icons
  COMMENT "Making the icons from the show"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${ICONS} ${WINDOW_ICON_TABLE})
