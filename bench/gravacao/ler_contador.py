#!/usr/bin/env python3
"""Reads the counter's numbers back from a recording (see contador.cpp).

usage: ler_contador.py VIDEO X Y [FPS [REPORT]]
Prints one line: frames, valid, torn, first, last, missing (and of them
within the first second), repeated, and with the counter's REPORT the
missing values that stayed on screen at least 20 ms (from the time the
server had the value to the time it had the next one drawn): those a
faultless recorder at the frame rate keeps.
`missing` counts the numbers between the first and the last read that no
frame shows; `repeated` the frames that show the same number as the one
before; `torn` the frames whose inverted half disagrees (or no counter).
"""
import subprocess
import sys

BITS, LADO = 16, 40


def main():
    video, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    fps = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    relatorio = sys.argv[5] if len(sys.argv) > 5 else None
    largura = 2 * BITS * LADO
    # Each block averaged to one grey byte; every coded frame once.
    cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-i", video, "-map", "0:v:0", "-fps_mode", "passthrough", "-enc_time_base", "-1",
           "-vf", f"crop={largura}:{LADO}:{x}:{y},scale={2 * BITS}:1:flags=area", "-pix_fmt", "gray",
           "-f", "rawvideo", "-"]
    dados = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    n = 2 * BITS
    valores, rasgados = [], 0
    for i in range(0, len(dados) - n + 1, n):
        bits = [b >= 128 for b in dados[i:i + n]]
        if any(bits[k] == bits[k + BITS] for k in range(BITS)):
            rasgados += 1
            continue
        v = 0
        for b in bits[:BITS]:
            v = (v << 1) | int(b)
        valores.append(v)
    repetidos = sum(1 for a, b in zip(valores, valores[1:]) if a == b)
    if valores:
        vistos = set(valores)
        primeiro, ultimo = valores[0], max(valores)
        ausentes = [v for v in range(primeiro, ultimo + 1) if v not in vistos]
        faltando, no_inicio = len(ausentes), sum(1 for v in ausentes if v < primeiro + fps)
    else:
        primeiro = ultimo = faltando = no_inicio = -1
        ausentes = []
    longos = -1
    if relatorio:
        # The counter's numbers wrap at 2^16, as the blocks do.
        chegadas = []
        with open(relatorio) as f:
            for linha in f:
                p = linha.split()
                if len(p) == 3 and p[0] == "valor":
                    chegadas.append((int(p[1]) % (1 << BITS), int(p[2])))
        duracao = {v: b[1] - a[1] for a, b in zip(chegadas, chegadas[1:]) for v in [a[0]]}
        longos = sum(1 for v in ausentes if duracao.get(v, 0) >= 20_000_000)
    print(f"frames {len(dados) // n} valid {len(valores)} torn {rasgados} first {primeiro} last {ultimo} "
          f"missing {faltando} missing_first_s {no_inicio} repeated {repetidos} missing_20ms {longos}")


if __name__ == "__main__":
    main()
