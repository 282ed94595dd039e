; STATE.COM NAME: writes to file NAME (default STATE.BIN) what a program may leave changed
; on the machine: the interrupt vector table (1024 bytes), the BIOS video mode (1), DOS's
; Ctrl-Break checking flag (1), the BIOS break flag byte 0040:0071 (1), the DAC's 256
; entries (768) and the text screen at B800:0000 (4000). Ends with errorlevel 0, or 1
; when the file cannot be written.
bits 16
cpu 8086
org 100h

    cld
    ; The file name: the command line's first word, or STATE.BIN.
    mov si, 81h
.skip:
    lodsb
    cmp al, ' '
    je .skip
    cmp al, 13
    je .default
    lea dx, [si - 1]
.word:
    lodsb
    cmp al, ' '
    je .end_word
    cmp al, 13
    jne .word
.end_word:
    mov byte [si - 1], 0
    jmp .named
.default:
    mov dx, default_name
.named:
    mov [name], dx

    ; The vector table.
    push ds
    xor si, si
    mov ds, si
    mov di, state
    mov cx, 512
    rep movsw
    pop ds
    ; The video mode, DOS's break flag, the BIOS break flag.
    mov ah, 0Fh
    int 10h
    stosb
    mov ax, 3300h
    int 21h
    mov al, dl
    stosb
    push ds
    mov ax, 40h
    mov ds, ax
    mov al, [71h]
    pop ds
    stosb
    ; The DAC, from entry 0: red, green, blue of each.
    mov dx, 3C7h
    xor al, al
    out dx, al
    mov dx, 3C9h
    mov cx, 768
.dac:
    in al, dx
    stosb
    loop .dac
    ; The text screen.
    push ds
    mov ax, 0B800h
    mov ds, ax
    xor si, si
    mov cx, 2000
    rep movsw
    pop ds

    mov ah, 3Ch
    xor cx, cx
    mov dx, [name]
    int 21h
    jc .failed
    mov bx, ax
    mov ah, 40h
    mov cx, state_end - state
    mov dx, state
    int 21h
    jc .failed
    cmp ax, cx
    jne .failed
    mov ah, 3Eh
    int 21h
    mov ax, 4C00h
    int 21h
.failed:
    mov ax, 4C01h
    int 21h

default_name: db "STATE.BIN", 0
name: dw 0
state: times 1024 + 3 + 768 + 4000 db 0
state_end:
