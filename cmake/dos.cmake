# The intro as a DOS program: `cmake --build build --target dos` makes build/dos/INTRO.COM
# and INTRO.EXE from the show's own sources (render, console, intro) and the logo table
# of this build, with src/platform/dos for the machine. clang++ compiles it as 16-bit code
# with 32-bit operations (-m16 -march=i386: a 386 or later), nasm assembles the start-up,
# ld.lld links it at offset 100h of one segment (src/platform/dos/dos.ld) and objcopy
# makes the flat file. The tests run it in DOSBox and its start-up in Bochs
# (tests/dos_test.cpp). The sanitizer build leaves it out (INTRO_DOS=OFF, in
# cmake/options.cmake).

set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(DOS_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/dos)
set(DOS_TEST_SOURCE ${CMAKE_SOURCE_DIR}/tests/dos)

if(NOT INTRO_DOS)
  return()
endif()

find_program(DOS_CXX NAMES clang++-14 clang++)
find_program(DOS_NASM nasm)
find_program(DOS_LLD ld.lld)
find_program(DOS_OBJCOPY NAMES objcopy llvm-objcopy)
foreach(tool DOS_CXX DOS_NASM DOS_LLD DOS_OBJCOPY)
  if(NOT ${tool})
    message(FATAL_ERROR "The DOS program needs ${tool} (Debian packages clang, nasm, lld, binutils, "
                        "g++-multilib: tools/deps.sh installs them), or configure with -DINTRO_DOS=OFF")
  endif()
endforeach()

# 16-bit code that uses the 386's 32-bit registers and addresses, with no exceptions, no
# run-time type information and no unwind tables; each function and object in a section
# of its own, so that the linker keeps only what is called. No contraction of a multiply
# and an add: the x87 rounds each as the native build's SSE2 does (the start-up sets the
# x87 to 53-bit precision). A warning fails the build where the native one's does; a
# function whose frame would take more than 2 KiB of the 8 KiB stack is a warning.
set(DOS_CXX_FLAGS -m16 -march=i386 -std=c++20 -Os -fno-exceptions -fno-rtti -fno-pic -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics -ffunction-sections
    -fdata-sections -ffp-contract=off -Wall -Wextra -Wframe-larger-than=2048)
if(CMAKE_CXX_FLAGS MATCHES "-Werror")
  list(APPEND DOS_CXX_FLAGS -Werror)
endif()
set(DOS_INCLUDES ${INTRO_OWN_INCLUDES} ${INTRO_SRC}/host ${DOS_SOURCE})
list(TRANSFORM DOS_INCLUDES PREPEND -I)

# dos_object(VAR SOURCE DIR [WALL] [DEFINES d...]): compiles SOURCE into DIR, the object's
# path in VAR. WALL: the intro's own code, behind the wall of the native build.
function(dos_object var source dir)
  cmake_parse_arguments(O "WALL" "" "DEFINES" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  set(object ${dir}/${name}.o)
  set(extra)
  if(O_WALL)
    set(extra -include ${INTRO_WALL})
  endif()
  list(TRANSFORM O_DEFINES PREPEND -D)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${DOS_CXX} ${DOS_CXX_FLAGS} ${O_DEFINES} ${DOS_INCLUDES} ${extra} -MD -MF ${object}.d
            -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name}.cpp for DOS"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  set(${var} ${object} PARENT_SCOPE)
endfunction()

# dos_link(OUTPUT ELF OBJECTS...): the program's file from its objects, with a map of it
# beside the ELF. objcopy places each section at its load address (the linker's own
# flat output would place them at their run-time address).
function(dos_link output elf)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_DIR}/test
    COMMAND ${DOS_LLD} -T ${DOS_SOURCE}/dos.ld --gc-sections -Map=${elf}.map -o ${elf} ${ARGN}
    COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${output}
    DEPENDS ${ARGN} ${DOS_SOURCE}/dos.ld
    COMMENT "Linking ${output}"
    VERBATIM)
endfunction()

# nasm_output(SOURCE OUTPUT [ARGS...] [DEPENDS files...]): SOURCE assembled into OUTPUT
# with nasm's arguments ARGS.
function(nasm_output source output)
  cmake_parse_arguments(N "" "" "DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_DIR}/objects ${DOS_DIR}/test
    COMMAND ${DOS_NASM} ${N_UNPARSED_ARGUMENTS} -o ${output} ${source}
    DEPENDS ${source} ${N_DEPENDS}
    COMMENT "Assembling ${output}"
    VERBATIM)
endfunction()

# The show's code and the machine's, once; the start-up.
set(DOS_OBJECTS)
foreach(source IN LISTS INTRO_OWN_SOURCES LOGO_TABLE)
  dos_object(object ${source} ${DOS_DIR}/objects WALL)
  list(APPEND DOS_OBJECTS ${object})
endforeach()
dos_object(object ${INTRO_SRC}/host/crc32.cpp ${DOS_DIR}/objects)
list(APPEND DOS_OBJECTS ${object})
nasm_output(${DOS_SOURCE}/startup.asm ${DOS_DIR}/objects/startup.o -f elf32)
list(APPEND DOS_OBJECTS ${DOS_DIR}/objects/startup.o)

# The program, and a test build of it that acts as the BIOS does on a Ctrl-Break during
# the first frame and as DOS does on a Ctrl-C before the third line of the message goes
# to the console.
foreach(variant program ctrl_c)
  set(dir ${DOS_DIR}/objects/${variant})
  set(defines)
  set(output ${DOS_DIR}/INTRO.COM)
  if(variant STREQUAL "ctrl_c")
    set(defines DEFINES INTRO_DOS_TEST_KEYS=3)
    set(output ${DOS_DIR}/test/CTRLC.COM)
  endif()
  set(objects ${DOS_OBJECTS})
  foreach(source dos_main dos_pc)
    dos_object(object ${DOS_SOURCE}/${source}.cpp ${dir} ${defines})
    list(APPEND objects ${object})
  endforeach()
  dos_link(${output} ${dir}/intro.elf ${objects})
endforeach()
nasm_output(${DOS_SOURCE}/exe_header.asm ${DOS_DIR}/INTRO.EXE -f bin "-DIMAGE=\"${DOS_DIR}/INTRO.COM\""
  DEPENDS ${DOS_DIR}/INTRO.COM)

add_custom_target(dos ALL DEPENDS ${DOS_DIR}/INTRO.COM ${DOS_DIR}/INTRO.EXE)
install(FILES ${DOS_DIR}/INTRO.COM ${DOS_DIR}/INTRO.EXE DESTINATION ${CMAKE_INSTALL_DATADIR}/${INTRO_PROGRAM}/dos)

if(NOT INTRO_TESTS)
  return()
endif()
# The tests' programs: the start-up with a test of its own in place of the show, and
# STATE.COM, which saves what a program may leave changed on the machine.
nasm_output(${DOS_TEST_SOURCE}/unreal_test.asm ${DOS_DIR}/objects/unreal_test.o -f elf32)
dos_link(${DOS_DIR}/test/UNREAL.COM ${DOS_DIR}/objects/unreal.elf ${DOS_DIR}/objects/startup.o
         ${DOS_DIR}/objects/unreal_test.o)
nasm_output(${DOS_TEST_SOURCE}/state.asm ${DOS_DIR}/test/STATE.COM -f bin)
add_custom_target(dos_test_programs ALL
  DEPENDS ${DOS_DIR}/test/CTRLC.COM ${DOS_DIR}/test/UNREAL.COM ${DOS_DIR}/test/STATE.COM)

# The tests: DOSBox (headless, SDL's dummy drivers) and Bochs (its SDL2 display, as
# headless; its BIOS files from Debian's bochsbios and vgabios).
find_program(DOSBOX dosbox)
find_program(BOCHS bochs)
foreach(tool DOSBOX BOCHS)
  if(NOT ${tool})
    message(FATAL_ERROR "The DOS program's tests need ${tool} (Debian packages dosbox, bochs, bochs-sdl, "
                        "bochsbios, vgabios: tools/deps.sh installs them), or configure with -DINTRO_DOS=OFF")
  endif()
endforeach()
add_executable(dos_tests tests/dos_test.cpp)
target_include_directories(dos_tests PRIVATE tests)
target_link_libraries(dos_tests PRIVATE GTest::gtest GTest::gtest_main)
# Where the tests find the programs and tools, compiled in: a list in a test's
# ENVIRONMENT does not reach CTest through gtest_discover_tests.
target_compile_definitions(dos_tests PRIVATE INTRO_DOS_DIR="${DOS_DIR}" INTRO_DOS_TESTS="${DOS_TEST_SOURCE}"
  DOS_NASM="${DOS_NASM}" DOSBOX="${DOSBOX}" BOCHS="${BOCHS}")
add_dependencies(dos_tests dos dos_test_programs intro)
gtest_discover_tests(dos_tests WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} NO_PRETTY_VALUES
  PROPERTIES
    ENVIRONMENT "INTRO_BINARY=$<TARGET_FILE:intro>"
    LABELS e2e
    PROCESSORS 1
    TIMEOUT 600)
