; The DOS program's start-up and its few pieces of machine code: the processor and memory
; checks, the 4 GiB segment limits ("unreal mode") and their repair, the program's own
; Ctrl-C and critical-error handlers, the real `int nn` behind DosPc::Int, the entry of the
; program's interrupt routines, and memcpy/memset for the compiler.
;
; The program is one segment: CS = DS = ES = SS = the PSP's, the image from offset 100h
; (a .COM, or the .EXE whose header starts it the same way). Its C++ code is 16-bit code
; with 32-bit offsets (clang -m16): a pointer is an offset from the PSP's paragraph, and
; the large objects lie above 64 KiB, which a 386 reaches through DS, ES and SS only once
; their limits are 4 GiB. Functions called from C++ take their arguments on the stack as
; 32-bit words, return with a 32-bit near return (o32 ret) and keep EBX, ESI, EDI, EBP.

bits 16
cpu 386

extern dos_main                 ; C++: void dos_main(uint32_t psp, uint32_t memory_top)
extern dos_ctrl_c               ; C++: the program's end after a Ctrl-C, exit code 255
extern dos_run_routine          ; C++: void dos_run_routine(InterruptFrame* frame)
extern bss_start, bss_end       ; the linker's: below 64 KiB, zeroed here
extern far_start, far_zero_end  ; the linker's: above 64 KiB, zeroed here
extern far_constants_load, far_end ; the linker's: constants moved from the file's end to far_zero_end
extern program_paragraphs       ; the linker's: what the program needs from its PSP on
extern stack_top                ; the linker's: top of the main stack, below 64 KiB

global dos_int, dos_rename, dos_exit, dos_ending, dos_routine_thunks, dos_unreal_repairs
global memcpy, memset

GP_VECTOR       equ 0Dh         ; general protection; IRQ5 on the master interrupt controller
SS_VECTOR       equ 0Ch         ; stack fault; IRQ4
CTRL_C_VECTOR   equ 23h
CRITICAL_VECTOR equ 24h
PIC_COMMAND     equ 20h
READ_ISR        equ 0Bh         ; OCW3: the next read of the command port gives the in-service register
READ_IRR        equ 0Ah         ; OCW3: back to the request register, as the BIOS leaves it
FLAT_DATA       equ 08h         ; GDT selectors
PROGRAM_CODE    equ 10h
ROUTINES        equ 4           ; interrupt routines the program can place
ROUTINE_STACK   equ 1024        ; the stack of each routine entered from another stack

; A one-line refusal: its text, and its length in <name>_length.
%macro message 2+
%1: db %2, 13, 10
%1_length equ $ - %1
%endmacro

section .startup progbits alloc exec

global _start
_start:
    cpu 8086
    cld
    ; An 8086, 8088 or 80186 keeps bits 12..15 of FLAGS set. (8086 code up to here.)
    pushf
    pop cx
    mov ax, cx
    and ah, 0Fh
    push ax
    popf
    pushf
    pop ax
    push cx
    popf
    and ah, 0F0h
    cmp ah, 0F0h
    je .no_386
    ; Protection enabled, seen from a real-mode program: virtual-8086 mode under a
    ; control program (EMM386, QEMM, Windows), which would trap the mode switch below.
    ; SMSW is the 286's, and allowed there.
    cpu 286
    smsw ax
    test al, 1
    jnz .v86
    ; A 286 in real mode keeps bits 12..14 of FLAGS clear.
    mov ax, cx
    or ah, 70h
    push ax
    popf
    pushf
    pop ax
    push cx
    popf
    test ah, 70h
    jz .no_386
    cpu 386

    ; With CR0.EM set (a 486SX, or no coprocessor) its instructions would fault, over
    ; and over. A coprocessor answers FNINIT with a clear status word and control word
    ; 037Fh.
    mov eax, cr0
    test al, 4
    jnz .no_fpu
    fninit
    mov word [fpu_probe], 5A5Ah
    fnstsw [fpu_probe]
    cmp byte [fpu_probe], 0
    jne .no_fpu
    fnstcw [fpu_probe]
    mov ax, [fpu_probe]
    and ax, 103Fh
    cmp ax, 003Fh
    jne .no_fpu
    ; A 287 compares minus infinity equal to plus infinity; the build needs a 387's
    ; instructions (FUCOM).
    fld qword [plus_infinity]
    fld st0
    fchs
    fcompp
    fnstsw ax
    sahf
    je .no_387
    fninit
    fldcw [fpu_control]

    ; Memory: the program's 64 KiB, its objects above them and the heap, counted from the
    ; PSP up to the first paragraph DOS did not give it (PSP offset 2).
    mov ax, [2]
    mov bx, cs
    sub ax, bx
    cmp ax, program_paragraphs
    jb .no_memory

    ; The GDT for the switch to 4 GiB limits: its own linear address, and the code
    ; descriptor's base at this segment. (On DOS's stack still: at the top of the
    ; segment, above the file.)
    movzx eax, bx
    shl eax, 4
    mov [code_descriptor + 2], ax
    shr eax, 16
    mov [code_descriptor + 4], al
    movzx eax, bx
    shl eax, 4
    add eax, gdt
    mov [gdtr + 2], eax
    mov [unreal_mode.segment], bx
    call unreal_mode

    ; The constants that belong above 64 KiB go up there from the end of the file; what
    ; the file does not hold is zeroed, above and then below 64 KiB, where the main stack
    ; and the zeroed data take the place the moved constants left.
    mov esi, far_constants_load
    mov edi, far_zero_end
    mov ecx, far_end
    sub ecx, edi
    a32 rep movsb
    xor eax, eax
    mov edi, far_start
    mov ecx, far_zero_end
    sub ecx, edi
    a32 rep stosb
    cli
    mov ss, bx
    mov sp, stack_top
    movzx esp, sp
    sti
    mov edi, bss_start
    mov ecx, bss_end
    sub ecx, edi
    a32 rep stosb
    mov [program_segment], bx
    mov [int_call_sp], sp
    mov dword [routine_next], routine_stack_top

    ; A limit that something resets (a mode switch for an extended-memory copy) faults the
    ; next access past 64 KiB: those faults set the limits again.
    mov al, GP_VECTOR
    mov di, old_gp
    mov dx, gp_fault
    call take_vector
    mov al, SS_VECTOR
    mov di, old_ss
    mov dx, ss_fault
    call take_vector
    ; The program ends by its own way after a Ctrl-C, and fails a DOS call that meets a
    ; disk error instead of being ended by DOS.
    mov al, CTRL_C_VECTOR
    mov di, old_ctrl_c
    mov dx, ctrl_c
    call take_vector
    mov al, CRITICAL_VECTOR
    mov di, old_critical
    mov dx, critical_error
    call take_vector

    movzx eax, word [2]
    push eax
    mov ax, cs
    movzx eax, ax
    push eax
    call dword dos_main
    ; dos_main does not return: it ends through dos_exit.

.no_386:
    cpu 8086
    mov dx, no_386
    mov cx, no_386_length
    jmp refuse
    cpu 386
.v86:
    mov dx, v86
    mov cx, v86_length
    jmp refuse
.no_fpu:
    mov dx, no_fpu
    mov cx, no_fpu_length
    jmp refuse
.no_387:
    fninit
    mov dx, no_387
    mov cx, no_387_length
    jmp refuse
.no_memory:
    ; "INTRO needs NNN KB of free conventional memory.": the paragraphs in KB, rounded up.
    mov ax, program_paragraphs + 63
    shr ax, 6
    mov di, memory_digits + 3   ; always three digits: more than 100 KB and less than 1000
    mov bx, 10
.digit:
    xor dx, dx
    div bx
    add dl, '0'
    dec di
    mov [di], dl
    test ax, ax
    jnz .digit
    mov dx, no_memory
    mov cx, no_memory_length
    ; fall through
    cpu 8086

; Writes the message at DS:DX, CX bytes, to standard error (the console, even when
; standard output goes to a file) and ends with errorlevel 1. 8086 code.
refuse:
    mov ah, 40h
    mov bx, 2
    int 21h
    mov ax, 4C01h
    int 21h

    cpu 386

; Saves vector AL at DI and points it at CS:DX.
take_vector:
    push ax
    mov ah, 35h
    int 21h
    mov [di], bx
    mov [di + 2], es
    pop ax
    mov ah, 25h
    int 21h
    push ds
    pop es
    ret

; Gives DS, ES, FS, GS and SS 4 GiB limits: a moment in protected mode loads each with the
; flat data descriptor, and back in real mode each takes its old segment again, which sets
; its base and keeps that limit. Keeps every register and the interrupt flag.
unreal_mode:
    pushf
    cli
    push eax
    push bx
    push dx
    push ds
    push es
    push fs
    push gs
    mov dx, ss
    o32 lgdt [cs:gdtr]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp PROGRAM_CODE:.protected
.protected:
    mov bx, FLAT_DATA
    mov ds, bx
    mov es, bx
    mov fs, bx
    mov gs, bx
    mov ss, bx
    and al, 0FEh
    mov cr0, eax
    db 0EAh                     ; jmp far .segment:.real
    dw .real
.segment: dw 0
.real:
    mov ss, dx
    pop gs
    pop fs
    pop es
    pop ds
    pop dx
    pop bx
    pop eax
    popf
    ret

; Vector 0Dh is both the general-protection fault and IRQ5, vector 0Ch both the stack
; fault and IRQ4: a hardware interrupt is in service at the interrupt controller, a fault
; is not. A fault is taken for a lost limit: the limits are set again and the instruction
; runs again. Interrupts go on to the vector that was there before.
%macro fault_or_irq 3               ; label, IRQ bit, old vector
%1:
    push ax
    mov al, READ_ISR
    out PIC_COMMAND, al
    in al, PIC_COMMAND
    mov ah, al
    mov al, READ_IRR
    out PIC_COMMAND, al
    test ah, %2
    pop ax
    jnz .irq
    inc dword [cs:dos_unreal_repairs]
    call unreal_mode
    iret
.irq:
    jmp far [cs:%3]
%endmacro
fault_or_irq gp_fault, 20h, old_gp
fault_or_irq ss_fault, 10h, old_ss

; int 23h, raised by DOS for a Ctrl-C during one of its calls: the program ends with exit
; code 255, on its own stack below the frame of the call DOS was in. Once the program is
; ending, a Ctrl-C is let go (iret: DOS goes on).
ctrl_c:
    cmp byte [cs:dos_ending], 0
    jne .let_go
    cli
    mov ax, cs
    mov ds, ax
    mov es, ax
    mov ss, ax
    movzx esp, word [int_call_sp]
    sub esp, 64
    and esp, 0FFF0h
    sti
    cld
    call dword dos_ctrl_c
.let_go:
    iret

; int 24h: a disk error fails the call that met it (AL 3) and the program says so.
critical_error:
    mov al, 3
    iret

; void dos_int(uint32_t number, platform::Registers* regs): `int number` with AX, BX, CX,
; DX, DS and ES from regs, and regs then holding what the service left in them and its
; carry. The Registers layout: ax, bx, cx, dx, ds, es (words), carry (a byte).
dos_int:
    push ebp
    push ebx
    push esi
    push edi
    push ds
    push es
    ; es, ds (+0, +2), edi, esi, ebx, ebp (+4..+16), return (+20), number (+24), regs (+28)
    movzx ebp, sp
    mov [int_call_sp], sp
    mov al, [ebp + 24]
    mov [.instruction + 1], al
    mov esi, [ebp + 28]
    push word [esi + 8]
    mov es, [esi + 10]
    mov ax, [esi]
    mov bx, [esi + 2]
    mov cx, [esi + 4]
    mov dx, [esi + 6]
    pop ds
    jmp short .instruction      ; the processor fetches the changed instruction
.instruction:
    int 0
    movzx esp, sp               ; a service may leave the high word of ESP changed
    cld
    push ds
    push ax
    pushf
    mov ax, cs
    mov ds, ax
    movzx ebp, sp               ; flags (+0), ax (+2), ds (+4), then the frame above at +6
    mov esi, [ebp + 6 + 28]
    mov [esi + 2], bx
    mov [esi + 4], cx
    mov [esi + 6], dx
    mov [esi + 10], es
    pop ax
    and al, 1
    mov [esi + 12], al
    pop ax
    mov [esi], ax
    pop ax
    mov [esi + 8], ax
    pop es
    pop ds
    pop edi
    pop esi
    pop ebx
    pop ebp
    o32 ret

; uint32_t dos_rename(const char* from, const char* to): int 21h function 56h on two
; names of the program's first 64 KiB (DS:DX to ES:DI); 0, or DOS's error code.
dos_rename:
    push edi
    mov dx, [esp + 8]
    mov di, [esp + 12]
    mov ah, 56h
    int 21h
    movzx esp, sp
    jc .failed
    xor ax, ax
.failed:
    movzx eax, ax
    pop edi
    o32 ret

; void dos_exit(uint32_t exit_code): puts back the vectors the start-up took and ends the
; program (int 21h function 4Ch).
dos_exit:
    mov al, [esp + 4]
    mov [exit_code], al
    mov byte [dos_ending], 1
    mov al, CRITICAL_VECTOR
    mov si, old_critical
    call give_back_vector
    mov al, CTRL_C_VECTOR
    mov si, old_ctrl_c
    call give_back_vector
    mov al, SS_VECTOR
    mov si, old_ss
    call give_back_vector
    mov al, GP_VECTOR
    mov si, old_gp
    call give_back_vector
    mov ah, 4Ch
    mov al, [cs:exit_code]
    int 21h

; Points vector AL back at the far address at CS:SI.
give_back_vector:
    push ds
    mov ah, 25h
    mov dx, [cs:si]
    mov ds, [cs:si + 2]
    int 21h
    pop ds
    ret

; The entries of the program's interrupt routines: each pushes its number and goes on to
; routine_entry, which keeps every register (and the coprocessor's state), calls
; dos_run_routine with the frame on the interrupted stack, and returns with what the
; routine left in AX, BX, CX, DX, DS, ES and the carry flag.
%assign n 0
%rep ROUTINES
routine_ %+ n:
    push word n
    jmp routine_entry
%assign n n + 1
%endrep

routine_entry:
    push ds
    push es
    push fs
    push gs
    pushad
    cld
    mov ax, cs
    mov ds, ax
    mov es, ax
    ; The frame as a pointer of the program: its linear address less the program's.
    mov dx, ss
    movzx edx, dx
    shl edx, 4
    movzx ebx, sp
    add edx, ebx
    movzx ebx, ax
    shl ebx, 4
    sub edx, ebx
    ; On the program's own stack already (an interrupt of its code) the routine runs
    ; there; from anywhere else (DOS, the BIOS), on a stack of its own.
    mov cx, ss
    mov bx, sp
    cmp cx, ax
    je .same_stack
    mov ss, ax
    mov esp, [routine_next]
    sub dword [routine_next], ROUTINE_STACK
    jmp .on_stack
.same_stack:
    movzx esp, sp
    and esp, 0FFF0h
.on_stack:
    push ecx                    ; the interrupted SS and SP
    push ebx
    sub esp, 108                ; the coprocessor's state
    fnsave [esp]
    fldcw [fpu_control]
    sub esp, 4
    push edx
    call dword dos_run_routine
    add esp, 8
    frstor [esp]
    add esp, 108
    pop ebx
    pop ecx
    cmp cx, [cs:program_segment]
    je .back
    add dword [routine_next], ROUTINE_STACK
.back:
    mov ss, cx
    mov sp, bx
    popad
    pop gs
    pop fs
    pop es
    pop ds
    add sp, 2
    iret

; void* memcpy(void* dest, const void* src, size_t n), and the others the compiler calls.
memcpy:
    push esi
    push edi
    mov edi, [esp + 12]
    mov esi, [esp + 16]
    mov ecx, [esp + 20]
    mov edx, ecx
    shr ecx, 2
    a32 rep movsd
    mov ecx, edx
    and ecx, 3
    a32 rep movsb
    mov eax, [esp + 12]
    pop edi
    pop esi
    o32 ret

memset:
    push edi
    mov edi, [esp + 8]
    movzx eax, byte [esp + 12]
    mov ecx, [esp + 16]
    imul eax, eax, 01010101h
    mov edx, ecx
    shr ecx, 2
    a32 rep stosd
    mov ecx, edx
    and ecx, 3
    a32 rep stosb
    mov eax, [esp + 8]
    pop edi
    o32 ret

section .rodata
align 2
dos_routine_thunks:
%assign n 0
%rep ROUTINES
    dw routine_ %+ n
%assign n n + 1
%endrep
align 8
plus_infinity: dq 7FF0000000000000h
fpu_control: dw 027Fh           ; 53-bit precision, round to nearest, exceptions masked

message no_386, "INTRO needs a 386 or later processor."
message v86, "INTRO cannot run in virtual 8086 mode: start it without EMM386, QEMM or Windows."
message no_fpu, "INTRO needs a maths coprocessor (a 387, or a 486DX or later)."
message no_387, "INTRO needs a 387 maths coprocessor or later; a 287 will not do."

section .data
align 8
gdt:
    dq 0
    dw 0FFFFh, 0                ; FLAT_DATA: base 0, limit 4 GiB (pages), writable data,
    db 0, 92h, 8Fh, 0           ; 16-bit (B clear), so the stack stays SS:SP
code_descriptor:
    dw 0FFFFh, 0                ; PROGRAM_CODE: base the program's segment, 64 KiB, 16-bit
    db 0, 9Ah, 00h, 0
gdt_end:
gdtr:
    dw gdt_end - gdt - 1
    dd 0
; The memory refusal, its number written in at the digits.
no_memory: db "INTRO needs "
memory_digits: db "000 KB of free conventional memory.", 13, 10
no_memory_length equ $ - no_memory
fpu_probe: dw 0

section .bss
alignb 4
dos_unreal_repairs: resd 1      ; the faults taken for lost limits
old_gp: resd 1
old_ss: resd 1
old_ctrl_c: resd 1
old_critical: resd 1
program_segment: resw 1
int_call_sp: resw 1             ; SP inside the last dos_int, for the Ctrl-C handler
dos_ending: resb 1
exit_code: resb 1
routine_next: resd 1            ; the top of the next routine's stack
alignb 16
routine_stacks: resb 4 * ROUTINE_STACK  ; nesting four deep
routine_stack_top:
