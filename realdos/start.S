/* The start-up code of the DOS executables, and the few routines that
   must be written in assembly: the software interrupts the program calls
   (one entry per interrupt over a register record), and the entries of the
   Ctrl-Break (23h) and critical-error (24h) handlers, which DOS calls on
   stacks and segments of its own.

   DOS enters with CS:IP and SS:SP from the MZ header, DS = ES = PSP. The
   small model wants DS = ES = SS = the data segment; the header already
   gives SS that value. */

/* Every byte of both stacks holds this mark until it is first written, so
   that how deep each stack ever went can be read from memory afterwards
   (the emulated machine's tests do, for the deepest trees). */
    .set STACK_MARK, 0x5A

    .code16
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    movw %es, %bx                       /* the PSP segment */
    movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movl $__stack_top, %esp
    sti
    cld
    movw %ax, %cs:code_data_segment
    movw $__bss_start, %di              /* zero .bss */
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $realdos_handler_stack_bottom, %di   /* both stacks marked, up to SP */
    movw $__stack_top, %cx
    subw %di, %cx
    movb $STACK_MARK, %al
    rep stosb
    movw %ds, %ax
    movw %ax, realdos_data_segment
    movw %bx, realdos_psp_segment
    xorl %eax, %eax
    xorl %ebx, %ebx
    xorl %ecx, %ecx
    xorl %edx, %edx
    xorl %esi, %esi
    xorl %edi, %edi
    xorl %ebp, %ebp
    movl $__init_array_start, %esi      /* constructors of static objects */
1:  cmpl $__init_array_end, %esi
    jae 2f
    pushl %esi
    calll *(%esi)
    popl %esi
    addl $4, %esi
    jmp 1b
2:  calll realdos_main
    movw $0x4CFF, %ax                   /* realdos_main does not return */
    int $0x21

/* Our data segment, where an interrupt entry can find it, and the other
   words the entries keep in the code segment, apart from its instructions
   (link.ld). */
    .pushsection .code_words,"aw",@progbits
code_data_segment: .word 0
kept_esp: .long 0
kept_ss: .word 0
handler_esp: .long 0
handler_ss: .word 0
    .popsection

/* The registers a C caller keeps across a call (20 bytes on the stack),
   saved at an entry and given back on its way out. */
    .macro save_kept
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    .endm

    .macro restore_kept_and_return
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
    .endm

/* void realdos_intNN(Registers* r): loads the registers from *r, runs
   INT NN, stores them back with the flags. The record's layout is that of
   realdos::Registers: eax ebx ecx edx esi edi ebp (4 bytes each) at 0..24,
   ds 28, es 30, flags 32. The entry for EXEC (realdos_int21_exec) keeps
   SS:ESP in the code segment across the call (EXEC of DOS 2 loses it),
   chained so that nested calls (a BIOS call inside a critical-error
   handler inside a DOS call) keep theirs, and loads them again after it
   with interrupts off. No other call loses them, and the others leave
   that out: on the emulated machine's CPU each load of SS and each STI
   ends a block of translated code, three trips through the engine's loop
   at every call. */
    .macro interrupt number, entry, keep_stack
    .globl \entry
\entry:
    save_kept
    .if \keep_stack
    pushl %cs:kept_esp
    pushw %cs:kept_ss
    movl %esp, %cs:kept_esp
    movw %ss, %cs:kept_ss
    movl 30(%esp), %ebx                 /* r: 6 kept + 20 saved + 4 return */
    .else
    movl 24(%esp), %ebx                 /* r: 20 saved + 4 return */
    .endif
    movl 0(%ebx), %eax
    movl 8(%ebx), %ecx
    movl 12(%ebx), %edx
    movl 16(%ebx), %esi
    movl 20(%ebx), %edi
    movl 24(%ebx), %ebp
    movw 30(%ebx), %es
    pushw 28(%ebx)
    movl 4(%ebx), %ebx
    popw %ds
    int $0x\number
    .if \keep_stack
    cli
    movw %cs:kept_ss, %ss
    movl %cs:kept_esp, %esp
    sti
    .endif
    pushfw
    pushw %ds
    pushl %ebx
    movw %ss, %bx
    movw %bx, %ds
    .if \keep_stack
    movl 38(%esp), %ebx                 /* r: 8 pushed + 30 as above */
    .else
    movl 32(%esp), %ebx                 /* r: 8 pushed + 24 as above */
    .endif
    movl %eax, 0(%ebx)
    popl %eax
    movl %eax, 4(%ebx)
    movl %ecx, 8(%ebx)
    movl %edx, 12(%ebx)
    movl %esi, 16(%ebx)
    movl %edi, 20(%ebx)
    movl %ebp, 24(%ebx)
    popw %ax
    movw %ax, 28(%ebx)
    movw %es, 30(%ebx)
    popw %ax
    movw %ax, 32(%ebx)
    .if \keep_stack
    popw %cs:kept_ss
    popl %cs:kept_esp
    .endif
    restore_kept_and_return
    .endm

    interrupt 10, realdos_int10, 0
    interrupt 15, realdos_int15, 0
    interrupt 16, realdos_int16, 0
    interrupt 18, realdos_int18, 0
    interrupt 21, realdos_int21, 0
    interrupt 21, realdos_int21_exec, 1
    interrupt 28, realdos_int28, 0

/* Interrupt 24h, DOS's critical error: AH bit 7 clear for a disk error,
   AL the drive, DI the error code. The answer goes back in AL (1 retry,
   3 fail); every other register is kept. Interrupt 23h, Ctrl-Break: every
   register is kept, and IRET goes on with the interrupted operation.
   Both run a function of the program, f(AX, DI) -> the AL to return, on a
   stack of their own in our data segment, since DOS calls them on stacks
   and segments of its own. */
    .globl realdos_int24_entry
realdos_int24_entry:
    pushal
    movl $realdos_critical_error, %ecx
    jmp run_handler

    .globl realdos_int23_entry
realdos_int23_entry:
    pushal
    movl $realdos_break, %ecx
run_handler:
    pushw %ds
    pushw %es
    movzwl %di, %edx
    movzwl %ax, %eax
    movw %ss, %cs:handler_ss
    movl %esp, %cs:handler_esp
    movw %cs:code_data_segment, %bx
    movw %bx, %ds
    movw %bx, %es
    cli
    movw %bx, %ss
    movl $realdos_handler_stack_top, %esp
    sti
    pushl %edx
    pushl %eax
    calll *%ecx
    cli
    movw %cs:handler_ss, %ss
    movl %cs:handler_esp, %esp
    sti
    movb %al, 32(%esp)                  /* AL of the pushal frame, behind ES and DS */
    popw %es
    popw %ds
    popal
    iret

/* The handlers' stack, laid out by link.ld at the very end of .bss, right
   below the program's stack: until a handler runs, it is room for the
   program's stack to run into before it reaches any data. */
    .section .handler_stack,"aw",@nobits
    .balign 4
    .globl realdos_handler_stack_bottom
realdos_handler_stack_bottom:
    .space 1536
    .globl realdos_handler_stack_top
realdos_handler_stack_top:
