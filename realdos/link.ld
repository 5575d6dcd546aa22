/* Small-model MZ executable: the code segment (CS) from offset 0, then the
   data segment (DS = ES = SS) from its own offset 0, its first 16 bytes
   left unused so that no object has the offset 0 of a null pointer. Both
   are laid out at offset 0 of their own segment, one after the other in
   the file; make_exe.py puts the MZ header in front. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = 0x1000;

SECTIONS
{
  .text 0 : AT(0) {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  /* The words start.S keeps in the code segment, a whole page (4 KiB) past
     the last instruction, so that no instruction shares a page with bytes
     the program writes, wherever DOS loads it: a CPU that translates code
     (the emulated machine's real-mode CPU) drops what it translated from a
     page each time that page is written. */
  .code_words : {
    . += 0x1000;
    KEEP(*(.code_words))
  }
  __code_end = .;
  ASSERT(__code_end <= 0x10000, "the code segment would pass 64 KiB")
  __code_paragraphs = (__code_end + 15) >> 4;

  .data 0x10 : AT(__code_paragraphs * 16 + 0x10) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
  }
  __data_end = .;

  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    *(.handler_stack)
    __bss_end = .;
  }
  __stack_bottom = ALIGN(__bss_end, 4);
  __stack_top = __stack_bottom + STACK_BYTES;
  /* SP must start inside the segment: its last word is the highest top. */
  ASSERT(__stack_top <= 0xFFFC, "the data segment would pass 64 KiB")

  /* What no DOS executable may hold: relocations left for a loader, tables
     for a dynamic linker, unwind tables, destructors run at exit, and the
     notes that say the code needs CET or a build id. The compiler flags
     keep them out; should one come, the link fails here rather than
     dropping it without a word. */
  .refused (INFO) : {
    *(.rel*) *(.got*) *(.plt*) *(.iplt) *(.igot*) *(.dynamic) *(.dyn*) *(.interp)
    *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) *(.dtors) *(.init) *(.fini)
    *(.note*) *(.tbss*) *(.tdata*)
  }
  ASSERT(SIZEOF(.refused) == 0, "a section a DOS executable cannot hold (see .refused in the map)")

  /* The compiler's version string: text about the build, not of it. */
  /DISCARD/ : { *(.comment) }
}
