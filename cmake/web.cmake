# The intro in a web page: `cmake --build build --target web` makes build/web/intro.html,
# one file with the emulated PC compiled to WebAssembly inside it. emscripten builds the
# WebAssembly as a project of its own (src/host/web) from this build's generated tables,
# and node puts the page together with the program's icon: Debian's emscripten and nodejs
# are all the page needs. npm brings only the browser tests' driver and checker; the
# tests run the page in Debian's chromium and firefox-esr. The sanitizer build leaves the
# page out (INTRO_WEB=OFF, in cmake/options.cmake).

set(WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(WEB_SOURCE ${CMAKE_SOURCE_DIR}/src/host/web)
set(WEB_TESTS ${CMAKE_SOURCE_DIR}/tests/web)
set(WEB_TEST_NAMES web_trace web_moments web_drop web_hidden web_play web_viewer web_input web_layout web_canvas
    web_policy web_firefox web_crt web_crt_firefox)

if(NOT INTRO_WEB)
  foreach(name IN LISTS WEB_TEST_NAMES)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "the web page is not built here (INTRO_WEB=OFF)")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "INTRO_WEB=OFF" LABELS browser)
  endforeach()
  return()
endif()

find_program(EMXX em++)
find_program(NODE node)
set(EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "emscripten's CMake toolchain file")
set(web_tools EMXX NODE)
if(INTRO_TESTS)
  find_program(NPM npm)
  find_program(CHROMIUM chromium)
  find_program(FIREFOX firefox-esr)
  list(APPEND web_tools NPM CHROMIUM FIREFOX)
endif()
foreach(tool IN LISTS web_tools)
  if(NOT ${tool})
    message(FATAL_ERROR "The web page needs ${tool} (Debian packages emscripten and nodejs, and for its tests npm, "
                        "chromium, firefox-esr: tools/deps.sh installs them), or configure with -DINTRO_WEB=OFF")
  endif()
endforeach()
if(NOT EXISTS ${EMSCRIPTEN_TOOLCHAIN})
  message(FATAL_ERROR "No emscripten toolchain file at ${EMSCRIPTEN_TOOLCHAIN}")
endif()

# emcc's JavaScript tools need acorn, which Debian keeps in /usr/share/nodejs even when
# the machine's node comes from elsewhere. The native build's compiler flags (a Debian
# build's hardening, its file prefix maps) are not em++'s.
set(WEB_ENV ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS NODE_PATH=/usr/share/nodejs)
include(ExternalProject)
ExternalProject_Add(web_wasm
  SOURCE_DIR ${WEB_SOURCE}
  BINARY_DIR ${WEB_DIR}/wasm
  CMAKE_COMMAND ${WEB_ENV} ${CMAKE_COMMAND}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${EMSCRIPTEN_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release
    -DINTRO_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DINTRO_GENERATED=${CMAKE_BINARY_DIR}/generated
    -DINTRO_NODE_PATH=/usr/share/nodejs
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${WEB_DIR}/wasm/intro.js ${WEB_DIR}/wasm/intro.wasm
  DEPENDS render raster)  # they make the logo and font tables

# The page's script, by job: the boundary with the WebAssembly, the clock, the two
# renderers, the text layer, the layout, the run as shown, the controls, and the start.
# make_page.mjs joins them in this order and minifies them with the terser that comes
# with emscripten (which finds acorn as emcc does); the favicon is the 32x32 icon.
set(WEB_PAGE_PARTS bridge clock webgl canvas2d text_layer layout player controls start)
list(TRANSFORM WEB_PAGE_PARTS PREPEND ${WEB_SOURCE}/page/)
list(TRANSFORM WEB_PAGE_PARTS APPEND .js)
get_filename_component(EMSCRIPTEN_ROOT ${EMSCRIPTEN_TOOLCHAIN}/../../../.. ABSOLUTE)
set(WEB_ICON ${ICON_DIR}/32x32/apps/${INTRO_APP_ID}.png)
add_custom_command(
  OUTPUT ${WEB_DIR}/intro.html
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
          ${NODE} ${WEB_SOURCE}/make_page.mjs ${WEB_SOURCE}/page/page.html ${WEB_DIR}/intro.html
          ${WEB_DIR}/wasm/intro.js ${WEB_DIR}/wasm/intro.wasm ${WEB_ICON} ${EMSCRIPTEN_ROOT}/third_party/terser
          ${WEB_PAGE_PARTS}
  DEPENDS web_wasm ${WEB_DIR}/wasm/intro.js ${WEB_DIR}/wasm/intro.wasm ${WEB_ICON}
          ${WEB_SOURCE}/make_page.mjs ${WEB_SOURCE}/page/page.html ${WEB_PAGE_PARTS}
  COMMENT "Making web/intro.html"
  VERBATIM)
add_custom_target(web ALL DEPENDS ${WEB_DIR}/intro.html)

if(NOT INTRO_TESTS)
  return()
endif()

# The browser tests' npm packages, installed from the lock file into the build.
set(WEB_NODE_MODULES ${WEB_DIR}/npm/node_modules)
add_custom_command(
  OUTPUT ${WEB_NODE_MODULES}/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WEB_DIR}/npm
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_SOURCE}/package.json ${WEB_SOURCE}/package-lock.json ${WEB_DIR}/npm
  COMMAND ${CMAKE_COMMAND} -E env PUPPETEER_SKIP_DOWNLOAD=1
          ${NPM} ci --prefix ${WEB_DIR}/npm --no-audit --no-fund --loglevel=error
  DEPENDS ${WEB_SOURCE}/package.json ${WEB_SOURCE}/package-lock.json
  COMMENT "Installing the browser tests' npm packages"
  VERBATIM)
add_custom_target(web_test_packages ALL DEPENDS ${WEB_NODE_MODULES}/.package-lock.json)

# The link's check of asyncify_only.txt fails a link whose list names a missing function.
add_test(NAME web_asyncify_list
  COMMAND ${CMAKE_COMMAND} -DEMXX=${EMXX} -DCHECKED_LINK=${WEB_SOURCE}/checked_link.sh -DSCRATCH=${WEB_DIR}/asyncify_check
          -P ${WEB_TESTS}/asyncify_list_check.cmake)
set_tests_properties(web_asyncify_list PROPERTIES TIMEOUT 120 LABELS unit)

# The browser tests: node drives chromium through the DevTools protocol and firefox-esr
# through WebDriver BiDi; they compare with the native program's own output. Each
# browser has a profile of its own in the run's scratch folder; a browser takes a few
# processors (its processes, and SwiftShader drawing the page), web_play three browsers
# at once. A run ends itself 30 s before CTest would (INTRO_TEST_LIMIT).
set(WEB_TEST_TIMEOUT 420)
foreach(name IN LISTS WEB_TEST_NAMES)
  string(REPLACE "web_" "" what ${name})
  add_test(NAME ${name} COMMAND ${NODE} ${WEB_TESTS}/page_test.js ${what})
  set(labels browser)
  set(processors 2)
  if(name MATCHES "web_(play|hidden|firefox)")
    list(APPEND labels realtime)  # played at the clock's pace
  endif()
  if(name STREQUAL "web_play")
    set(processors 4)
  elseif(name STREQUAL "web_crt_firefox")
    set(processors 3)  # and Xvfb: firefox draws WebGL only in a window
  endif()
  math(EXPR limit "${WEB_TEST_TIMEOUT} - 30")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "NODE_PATH=${WEB_NODE_MODULES};INTRO_PAGE=${WEB_DIR}/intro.html;CHROMIUM=${CHROMIUM};FIREFOX=${FIREFOX};INTRO_SOURCE=${CMAKE_SOURCE_DIR};INTRO=$<TARGET_FILE:intro>;CRT_PICTURE=$<TARGET_FILE:crt_picture>;INTRO_TEST_LIMIT=${limit}"
    LABELS "${labels}" PROCESSORS ${processors} TIMEOUT ${WEB_TEST_TIMEOUT})
endforeach()
