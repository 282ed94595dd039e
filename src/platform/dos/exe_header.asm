; INTRO.EXE: the image of INTRO.COM (nasm -DIMAGE="path") behind a plain MZ header. DOS
; loads an .EXE's image 100h bytes past its PSP, as it loads a .COM; CS and SS are given
; here as FFF0h, 16 paragraphs below the image, so the program starts as the .COM does:
; CS = DS = ES = SS = the PSP's segment, IP 100h, SP FFFEh. No relocations. The least
; memory asked is the rest of the 64 KiB segment, for the stack; the start-up checks for
; the rest itself, and says so when it is short.
bits 16

header:
    db "MZ"
    dw (file_end - header) % 512            ; bytes in the last 512-byte page
    dw (file_end - header + 511) / 512      ; pages
    dw 0                                    ; relocations
    dw (image - header) / 16                ; header paragraphs
    dw 1000h - (image_end - image + 100h + 15) / 16  ; least paragraphs past the image
    dw 0FFFFh                               ; most: all there is
    dw 0FFF0h                               ; SS
    dw 0FFFEh                               ; SP
    dw 0                                    ; checksum
    dw 0100h                                ; IP
    dw 0FFF0h                               ; CS
    dw 1Ch                                  ; relocation table offset
    dw 0                                    ; overlay
    align 16, db 0
image:
    incbin IMAGE
image_end:
file_end:
