/* The DOS program's memory, as offsets from its PSP's paragraph (its one segment):

     0000h             the PSP
     0100h             the file: start-up, code, constants, initialised data, then the
                       constants that go above 64 KiB (the logo), moved there at start
                       over those: the zeroed data, the main stack
     10000h            above 64 KiB: the function-local static objects (the show's large
                       objects, the CRC tables), zeroed; the constants moved up
     far_end           the heap DosPc hands the show, heap_bytes long

   An instruction that names an object directly holds a 16-bit address, so every object
   reached that way lies below 64 KiB; the linker refuses one placed above (a relocation
   out of range). The file must fit the 64 KiB a .COM is loaded into. */

ENTRY(_start)

heap_bytes = 200000;   /* the heap the show is given */
main_stack_bytes = 8192;

SECTIONS {
  /* First, so that its objects are not taken by .bss below (the first rule that matches a
     section wins). */
  .far 0x10000 (NOLOAD) : {
    far_start = .;
    *(.bss._ZZ*)
    . = ALIGN(16);
    far_zero_end = .;
  }

  .text 0x100 : {
    *(.startup)
    *(.text .text.*)
  }
  .rodata : { *(EXCLUDE_FILE(*logo_bitmap*) .rodata EXCLUDE_FILE(*logo_bitmap*) .rodata.*) }
  .data : { *(.data .data.*) }
  .far_constants far_zero_end : AT(LOADADDR(.data) + SIZEOF(.data)) {
    *logo_bitmap*(.rodata .rodata.*)
    . = ALIGN(16);
  }
  far_constants_load = LOADADDR(.far_constants);
  far_end = ADDR(.far_constants) + SIZEOF(.far_constants);
  image_end = far_constants_load + SIZEOF(.far_constants);
  program_paragraphs = (far_end + heap_bytes + 15) / 16;

  /* Constructors and destructors of objects with static storage: the program has none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the DOS program cannot run constructors of static objects")

  .bss ALIGN(far_constants_load, 16) (NOLOAD) : {
    bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    bss_end = .;
  }
  .stack (NOLOAD) : ALIGN(16) {
    . += main_stack_bytes;
    stack_top = .;
  }
  ASSERT(stack_top <= 0x10000, "the program's first 64 KiB are full")
  ASSERT(image_end <= 0xFF00, "the program's file is too large for a .COM")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.llvm_addrsig) *(.linker-options) }
}
