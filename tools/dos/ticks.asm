; TICKS.COM: writes the BIOS's tick count (0040:006Ch, 18.2 a second since midnight) in
; decimal and a line end to standard output. 8086 code.
bits 16
cpu 8086
org 100h

    push ds
    mov ax, 40h
    mov ds, ax
    cli
    mov ax, [6Ch]
    mov dx, [6Eh]
    sti
    pop ds
    ; DX:AX in decimal, from the last digit back.
    mov di, digits_end
    mov bx, 10
.digit:
    mov cx, ax                  ; DX:AX / 10 as two divisions of 16 bits
    mov ax, dx
    xor dx, dx
    div bx
    mov si, ax
    mov ax, cx
    div bx
    add dl, '0'
    dec di
    mov [di], dl
    mov dx, si
    mov cx, ax
    or cx, dx
    jnz .digit
    mov dx, di
    mov cx, line_end
    sub cx, di
    mov ah, 40h
    mov bx, 1
    int 21h
    mov ax, 4C00h
    int 21h

digits: times 10 db 0
digits_end:
    db 13, 10
line_end:
