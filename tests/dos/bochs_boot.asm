; A boot floppy for Bochs that runs one DOS program without DOS: the program's start-up,
; on a processor that checks real-mode segment limits. nasm -f bin with
;   -DPROGRAM="file.com"  the program, loaded at PSP_SEGMENT:0100h behind a PSP
;   -DV86=1               run it in virtual-8086 mode under a small monitor (else real mode)
;   -DTOP=seg             the first paragraph past the program's memory (PSP offset 2)
; Everything goes to Bochs's port E9h console between a line "=== start" and "=== end":
; first whether plain real mode faults an access past 64 KiB (through DS and through SS),
; then what the program writes to handles 1 and 2 and to port E9h itself, then
; "exit N" with its exit code. Then Bochs is shut down (port 8900h).
;
; The DOS of the stand-in: int 21h functions 25h, 35h (vectors), 40h on handles 1 and 2,
; 4400h (both a character device), 4Ch, and F0h (private: AX the IRQ4 interrupts taken by
; the vector that was 0Ch when the program started). In virtual-8086 mode only 40h and
; 4Ch; any fault or other call there is written out ("v86 monitor: ...") and ends the run.
bits 16
cpu 386
org 7C00h

%ifndef V86
%define V86 0
%endif
%ifndef TOP
%define TOP 9F00h
%endif

PSP_SEGMENT equ 1000h
E9          equ 0E9h

; ---- The boot sector: loads the stand-in after itself and the program at its PSP. ------
boot:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 7C00h
    sti
    cld
    mov [drive], dl
    mov ax, 1
    mov cx, (standin_end - standin) / 512
    mov bx, 07E0h
    call read_sectors
    mov ax, (program - boot) / 512
    mov cx, (program_end - program) / 512
    mov bx, PSP_SEGMENT + 10h
    call read_sectors
    jmp 0:standin

; Reads CX sectors from sector AX on to BX:0000 on, a sector at a time.
read_sectors:
    push ax
    push cx
    push bx
    mov es, bx
    xor bx, bx
    xor dx, dx
    mov cx, 18
    div cx                      ; AX track, DX sector - 1
    mov cl, dl
    inc cl
    xor dx, dx
    mov bx, 2
    div bx                      ; AX cylinder, DX head
    mov ch, al
    mov dh, dl
    mov dl, [drive]
    xor bx, bx
    mov di, 3
.try:
    mov ax, 0201h
    int 13h
    jnc .read
    xor ax, ax
    int 13h
    dec di
    jnz .try
    jmp $
.read:
    pop bx
    pop cx
    pop ax
    add bx, 20h
    inc ax
    loop read_sectors
    ret

drive: db 0
    times 510 - ($ - $$) db 0
    dw 0AA55h

; ---- The stand-in ------------------------------------------------------------------------
standin:
    mov si, text_start
    call print
    mov eax, [0Dh * 4]
    mov [saved_0d], eax

    ; Plain real mode: an access past 64 KiB faults, through DS (#GP) and SS (#SS).
    mov word [0Dh * 4], plain_gp
    mov word [0Dh * 4 + 2], 0
    mov word [0Ch * 4], plain_ss
    mov word [0Ch * 4 + 2], 0
    mov esi, 10000h
    a32 mov al, [esi]           ; 3 bytes, skipped by plain_gp
    mov ebp, 10000h
    a32 mov al, [ebp + 0]       ; 4 bytes, skipped by plain_ss
    mov si, text_plain_ds
    call print
    mov si, text_faults
    cmp byte [gp_faults], 1
    je .ds_said
    mov si, text_works
.ds_said:
    call print
    mov si, text_plain_ss
    call print
    mov si, text_faults
    cmp byte [ss_faults], 1
    je .ss_said
    mov si, text_works
.ss_said:
    call print

    ; The vectors the program finds: ours for int 21h and IRQ4, the BIOS's for 0Dh.
    mov eax, [saved_0d]
    mov [0Dh * 4], eax
    mov word [0Ch * 4], irq4
    mov word [0Ch * 4 + 2], 0
    mov word [21h * 4], int21
    mov word [21h * 4 + 2], 0

    ; The PSP: int 20h at 0, the memory's end at 2, an empty command line at 80h.
    mov ax, PSP_SEGMENT
    mov es, ax
    mov word [es:0], 20CDh
    mov word [es:2], TOP
    mov word [es:80h], 0D00h

%if V86
    jmp enter_v86
%else
    cli
    mov ax, PSP_SEGMENT
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0FFFEh
    sti
    jmp PSP_SEGMENT:100h
%endif

plain_gp:
    push bp
    mov bp, sp
    add word [bp + 2], 3
    pop bp
    inc byte [cs:gp_faults]
    iret

plain_ss:
    push bp
    mov bp, sp
    add word [bp + 2], 4
    pop bp
    inc byte [cs:ss_faults]
    iret

; IRQ4 (the serial port's transmitter empty): counted, the port's interrupt turned off.
irq4:
    push ax
    push dx
    mov dx, 3F9h
    xor al, al
    out dx, al
    mov dx, 3FAh
    in al, dx
    mov al, 20h
    out 20h, al
    inc word [cs:irq4_count]
    pop dx
    pop ax
    iret

; int 21h in real mode.
int21:
    cmp ah, 40h
    je .write
    cmp ah, 44h
    je .ioctl
    cmp ah, 25h
    je .set_vector
    cmp ah, 35h
    je .get_vector
    cmp ah, 4Ch
    je .exit
    cmp ah, 0F0h
    je .irq4s
    mov ax, 1
.fail:
    stc
    retf 2
.ok:
    clc
    retf 2
.write:
    cmp bx, 1
    je .to_console
    cmp bx, 2
    je .to_console
    mov ax, 6
    jmp .fail
.to_console:
    push si
    push cx
    mov si, dx
    jcxz .written
.byte:
    lodsb
    out E9, al
    loop .byte
.written:
    pop cx
    pop si
    mov ax, cx
    jmp .ok
.ioctl:
    cmp bx, 2
    ja .bad_handle
    mov dx, 80D3h
    jmp .ok
.bad_handle:
    mov ax, 6
    jmp .fail
.set_vector:
    push bx
    push es
    xor bx, bx
    mov es, bx
    mov bl, al
    shl bx, 2
    mov [es:bx], dx
    mov [es:bx + 2], ds
    pop es
    pop bx
    jmp .ok
.get_vector:
    push ds
    xor bx, bx
    mov ds, bx
    mov bl, al
    shl bx, 2
    les bx, [bx]
    pop ds
    jmp .ok
.irq4s:
    mov ax, [cs:irq4_count]
    jmp .ok
.exit:
    xor bx, bx
    mov ds, bx
    xor ah, ah
    push ax
    mov si, text_exit
    call print
    pop ax
    call print_number
    mov si, text_end
    call print
    jmp shutdown

; Writes the string at DS:SI, up to its 0, to port E9h.
print:
    lodsb
    test al, al
    jz .done
    out E9, al
    jmp print
.done:
    ret

; Writes AX in decimal and a line end.
print_number:
    mov bx, 10
    xor cx, cx
.divide:
    xor dx, dx
    div bx
    push dx
    inc cx
    test ax, ax
    jnz .divide
.digit:
    pop ax
    add al, '0'
    out E9, al
    loop .digit
    mov al, 10
    out E9, al
    ret

shutdown:
    mov dx, 8900h
    mov si, text_shutdown
.byte:
    cs lodsb
    test al, al
    jz .halt
    out dx, al
    jmp .byte
.halt:
    cli
    hlt
    jmp .halt

; ---- Virtual-8086 mode ---------------------------------------------------------------------
%if V86
enter_v86:
    cli
    mov al, 0FFh                ; no hardware interrupts: the monitor reflects none
    out 21h, al
    out 0A1h, al
    ; The gates of the IDT: the stubs, 16 bytes apart; int 21h callable from ring 3.
    mov di, idt
    mov ebx, int_stubs
    mov cx, 256
.gate:
    mov [di], bx
    mov word [di + 2], CODE32
    mov word [di + 4], 8E00h
    mov eax, ebx
    shr eax, 16
    mov [di + 6], ax
    add ebx, 16
    add di, 8
    loop .gate
    mov byte [idt + 21h * 8 + 5], 0EEh
    mov eax, tss
    mov [tss_descriptor + 2], ax
    shr eax, 16
    mov [tss_descriptor + 4], al
    lgdt [gdtr]
    lidt [idtr]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp CODE32:.protected
bits 32
.protected:
    mov ax, DATA32
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov esp, monitor_stack_top
    mov ax, TSS
    ltr ax
    push dword PSP_SEGMENT      ; GS, FS, DS, ES, SS
    push dword PSP_SEGMENT
    push dword PSP_SEGMENT
    push dword PSP_SEGMENT
    push dword PSP_SEGMENT
    push dword 0FFFEh           ; ESP
    push dword 00023002h        ; EFLAGS: VM, IOPL 3, interrupts off
    push dword PSP_SEGMENT      ; CS
    push dword 100h             ; EIP
    iretd

; Vector n enters at int_stubs + 16n with n pushed.
align 16
int_stubs:
%assign n 0
%rep 256
    push dword n
    jmp near monitor_entry
    align 16, nop
%assign n n + 1
%endrep

; From virtual-8086 mode the processor enters with DS, ES, FS and GS null.
monitor_entry:
    push eax
    mov ax, DATA32
    mov ds, ax
    mov es, ax
    pop eax
    cmp dword [esp], 21h
    jne monitor_fault
    add esp, 4
    ; The v86 frame: EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
    cmp ah, 40h
    je .write
    cmp ah, 4Ch
    je .exit
    mov esi, text_v86_call
    call print32
    movzx eax, ah
    call hex32
    jmp shutdown32
.write:
    push ebx
    push ecx
    push edx
    push esi
    movzx esi, word [esp + 16 + 24]
    shl esi, 4
    movzx edx, dx
    add esi, edx
    movzx ecx, cx
    jecxz .written
.byte:
    mov al, [esi]
    out E9, al
    inc esi
    loop .byte
.written:
    pop esi
    pop edx
    pop ecx
    pop ebx
    mov ax, cx
    and dword [esp + 8], ~1     ; carry clear
    iretd
.exit:
    movzx ebx, al
    mov esi, text_exit
    call print32
    mov eax, ebx
    call decimal32
    mov esi, text_end
    call print32
    jmp shutdown32

monitor_fault:
    mov esi, text_v86_fault
    call print32
    pop eax
    call hex32
    jmp shutdown32

print32:
    mov al, [esi]
    inc esi
    test al, al
    jz .done
    out E9, al
    jmp print32
.done:
    ret

; EAX (a byte) in hex, and a line end.
hex32:
    mov ecx, 2
    mov ebx, eax
.digit:
    rol bl, 4
    mov al, bl
    and al, 0Fh
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 'A' - '0' - 10
.out:
    out E9, al
    loop .digit
    mov al, 10
    out E9, al
    ret

; EAX in decimal (below 1000), and a line end.
decimal32:
    mov ebx, 10
    xor ecx, ecx
.divide:
    xor edx, edx
    div ebx
    push edx
    inc ecx
    test eax, eax
    jnz .divide
.digit:
    pop eax
    add al, '0'
    out E9, al
    loop .digit
    mov al, 10
    out E9, al
    ret

shutdown32:
    mov dx, 8900h
    mov esi, text_shutdown
.byte:
    mov al, [esi]
    inc esi
    test al, al
    jz .halt
    out dx, al
    jmp .byte
.halt:
    cli
    hlt
    jmp .halt
bits 16

CODE32 equ 08h
DATA32 equ 10h
TSS    equ 18h
align 8
gdt:
    dq 0
    dw 0FFFFh, 0
    db 0, 9Ah, 0CFh, 0          ; CODE32: flat, 32-bit
    dw 0FFFFh, 0
    db 0, 92h, 0CFh, 0          ; DATA32: flat
tss_descriptor:
    dw 103, 0
    db 0, 89h, 0, 0             ; TSS: 104 bytes, no I/O bitmap (I/O from v86 faults)
gdt_end:
gdtr:
    dw gdt_end - gdt - 1
    dd gdt
idtr:
    dw 256 * 8 - 1
    dd idt
align 4
tss:
    dd 0
    dd monitor_stack_top        ; ESP0
    dd DATA32                   ; SS0
    times 22 dd 0
    dw 0
    dw 104                      ; the I/O map base: past the limit
text_v86_call: db "v86 monitor: int 21h function ", 0
text_v86_fault: db "v86 monitor: fault ", 0
%endif

text_start: db 10, "=== start", 10, 0
text_plain_ds: db "plain real mode: DS past 64 KiB ", 0
text_plain_ss: db "plain real mode: SS past 64 KiB ", 0
text_faults: db "faults", 10, 0
text_works: db "works", 10, 0
text_exit: db "exit ", 0
text_end: db "=== end", 10, 0
text_shutdown: db "Shutdown", 0
gp_faults: db 0
ss_faults: db 0
irq4_count: dw 0
saved_0d: dd 0
    align 512, db 0
standin_end:

; The tables of virtual-8086 mode, past what is loaded.
idt equ standin_end
monitor_stack_top equ standin_end + 256 * 8 + 1024

; ---- The program, then the rest of the floppy. -------------------------------------------
program:
    incbin PROGRAM
    align 512, db 0
program_end:
    times 1474560 - ($ - $$) db 0
