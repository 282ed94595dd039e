; UNREAL.COM: the DOS program's start-up (src/platform/dos/startup.asm) with this in place
; of the show, run by bochs_boot.asm. It writes to standard output, a line each:
;   - that an access past 64 KiB works through DS, ES, FS, GS and SS as the start-up
;     leaves them, and the repairs of lost limits that took (none);
;   - the same after each register's limit is set back to 64 KiB, as a mode switch by
;     someone else would leave it: the access works again, after one repair;
;   - that IRQ4 (the serial port's), which comes in on the stack fault's vector, goes on
;     to the vector that was there before, with no repair;
;   - that int 0Dh raised with no interrupt in service is taken for a fault (one repair);
;   - that a routine's entry, raised from the program's stack and from another, runs the
;     routine (here: dos_run_routine below) on the program's own, with the registers of
;     the interrupted code, and returns with what the routine set;
; and ends with exit code 0.
bits 16
cpu 386

extern dos_exit, dos_unreal_repairs, dos_routine_thunks
global dos_main, dos_ctrl_c, dos_run_routine

PROBE_OFFSET equ 10020h         ; past 64 KiB, below the program's end (the far area)
SMALL_DATA   equ 08h            ; GDT selector: base 0, limit 64 KiB

section .text

; The start-up's calls: no Ctrl-C here.
dos_ctrl_c:
    o32 ret

; void dos_run_routine(InterruptFrame* frame): notes the stack it runs on and the
; interrupted AX, and returns AX 1234h with the carry set.
dos_run_routine:
    mov [seen_ss], ss
    mov edx, [esp + 4]
    mov ax, [edx + 28]
    mov [seen_ax], ax
    mov word [edx + 28], 1234h
    or word [edx + 46], 1
    o32 ret

; void dos_main(uint32_t psp, uint32_t memory_top)
dos_main:
    mov ax, ds
    mov fs, ax
    mov gs, ax
    movzx eax, ax
    shl eax, 4
    add eax, gdt
    mov [gdtr + 2], eax

    mov si, text_startup
    call probe_all
    mov si, text_lost
    mov byte [lose], 1
    call probe_all

    ; IRQ4: the serial port's transmitter, empty, asks for an interrupt as soon as it may.
    mov eax, [dos_unreal_repairs]
    mov [repairs], eax
    mov si, text_irq4
    call print
    cli
    in al, 21h
    mov [pic_mask], al
    and al, ~10h
    out 21h, al
    mov dx, 3FCh
    mov al, 08h                 ; OUT2: the port's interrupt line to the controller
    out dx, al
    mov dx, 3F9h
    mov al, 02h                 ; transmitter empty
    out dx, al
    sti
    mov ecx, 1000000            ; the interrupt is due at once: a bounded wait for it
.wait:
    mov ah, 0F0h
    int 21h
    test ax, ax
    jnz .taken
    a32 loop .wait
.taken:
    cli
    mov al, [pic_mask]
    out 21h, al
    sti
    mov si, text_not_taken
    test ax, ax
    jz .said
    mov si, text_taken
.said:
    call print
    call print_repairs

    mov eax, [dos_unreal_repairs]
    mov [repairs], eax
    mov si, text_int0d
    call print
    int 0Dh
    call print_repairs

    ; The first routine's entry on vector 60h, raised from this stack, then from one 64 KiB
    ; above it (another segment, as DOS's or the BIOS's would be).
    mov ax, 2560h
    mov dx, [dos_routine_thunks]
    int 21h
    mov si, text_own_stack
    call print
    call raise_routine
    call print_routine
    mov si, text_other_stack
    call print
    cli
    mov [saved_sp], sp
    mov ax, ds
    add ax, 1000h
    mov ss, ax
    mov sp, 0FFF0h
    sti
    call raise_routine
    cli
    mov ax, ds
    mov ss, ax
    mov sp, [saved_sp]
    sti
    call print_routine

    push dword 0
    call dword dos_exit

; int 60h with AX 5555h, BX 6666h and the carry clear; what came back in got_*.
raise_routine:
    mov word [seen_ax], 0
    mov word [seen_ss], 0
    mov ax, 5555h
    mov bx, 6666h
    clc
    int 60h
    mov [got_ax], ax
    mov [got_bx], bx
    setc [got_carry]
    ret

; " works" when the routine saw AX and ran on this segment's stack, and AX, BX and the
; carry came back as it left them; else " fails".
print_routine:
    mov si, text_fails_line
    cmp word [seen_ax], 5555h
    jne .said
    mov ax, ds
    cmp [seen_ss], ax
    jne .said
    cmp word [got_ax], 1234h
    jne .said
    cmp word [got_bx], 6666h
    jne .said
    cmp byte [got_carry], 1
    jne .said
    mov si, text_works_line
.said:
    call print
    ret

; Probes each segment register in turn, with the line's start at SI.
probe_all:
    mov [line], si
%macro probe 2                  ; segment register, its name
    mov si, [line]
    call print
    mov si, %2
    call print
    mov eax, [dos_unreal_repairs]
    mov [repairs], eax
    cmp byte [lose], 0
    je %%probe
    call lose_limits
%%probe:
    mov ebx, PROBE_OFFSET
    mov byte [%1:ebx], 5Ah
    mov al, [%1:ebx]
    mov byte [%1:ebx], 0A5h
    mov ah, [%1:ebx]
    mov si, text_works
    cmp ax, 0A55Ah
    je %%said
    mov si, text_fails
%%said:
    call print
    call print_repairs
%endmacro
    probe ds, name_ds
    probe es, name_es
    probe fs, name_fs
    probe gs, name_gs
    probe ss, name_ss
    ret

; Reloads DS, ES, FS, GS and SS in protected mode with a descriptor of 64 KiB, and back
; in real mode with their segments: their limits are 64 KiB again.
lose_limits:
    pushf
    cli
    push ds
    push es
    push fs
    push gs
    mov dx, ss
    o32 lgdt [gdtr]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp short .flush
.flush:
    mov bx, SMALL_DATA
    mov ds, bx
    mov es, bx
    mov fs, bx
    mov gs, bx
    mov ss, bx
    and al, 0FEh
    mov cr0, eax
    jmp short .back
.back:
    mov ss, dx
    pop gs
    pop fs
    pop es
    pop ds
    popf
    ret

; ", repairs N" and a line end: the repairs since [repairs].
print_repairs:
    mov si, text_repairs
    call print
    mov eax, [dos_unreal_repairs]
    sub eax, [repairs]
    add al, '0'
    mov [digit], al
    mov si, digit
    call print
    ret

; Writes the string at DS:SI, up to its 0, to standard output.
print:
    push si
    mov dx, si
    xor cx, cx
.length:
    lodsb
    test al, al
    jz .counted
    inc cx
    jmp .length
.counted:
    mov ah, 40h
    mov bx, 1
    int 21h
    pop si
    ret

section .data
align 8
gdt:
    dq 0
    dw 0FFFFh, 0
    db 0, 92h, 00h, 0           ; SMALL_DATA
gdt_end:
gdtr:
    dw gdt_end - gdt - 1
    dd 0
text_startup: db "start-up: ", 0
text_lost: db "limits lost: ", 0
name_ds: db "DS", 0
name_es: db "ES", 0
name_fs: db "FS", 0
name_gs: db "GS", 0
name_ss: db "SS", 0
text_works: db " past 64 KiB works", 0
text_fails: db " past 64 KiB fails", 0
text_repairs: db ", repairs ", 0
text_irq4: db "IRQ4: ", 0
text_taken: db "taken by the vector before", 0
text_not_taken: db "not raised", 0
text_int0d: db "int 0Dh with no interrupt in service: taken for a fault", 0
digit: db 0, 10, 0
text_own_stack: db "routine from the program's stack:", 0
text_other_stack: db "routine from another stack:", 0
text_works_line: db " works", 10, 0
text_fails_line: db " fails", 10, 0

section .bss
line: resw 1
lose: resb 1
pic_mask: resb 1
repairs: resd 1
saved_sp: resw 1
seen_ax: resw 1
seen_ss: resw 1
got_ax: resw 1
got_bx: resw 1
got_carry: resb 1
