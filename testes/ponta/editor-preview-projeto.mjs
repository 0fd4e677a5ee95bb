// A 4 s project for the preview: a screen video, a microphone, a webcam, a
// resting cursor with one click, a fixed 2x zoom and the cut [1, 2]; and the
// steps that open it in the editor and drive the preview.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { abrirEditor as abrirProjeto, aguardar, exec, projetoEm } from './nodi.mjs';

export const PROJETO = 'home/Videos/Nodi/Previa.nodi';
export const LARGURA = 320;
export const ALTURA = 180;
export const CLIQUE = 2.6;

const ffmpeg = (...args) => exec('ffmpeg', ['-v', 'error', '-y', ...args]);

// `filtro`: filters applied to the screen video's test pattern. The screen
// video is BT.709, tagged, as a recording's is: untagged, the web engine
// takes a picture of 720 lines or more for BT.709, the export for BT.601.
export async function gerarMidia({ duracao = 4, largura = LARGURA, altura = ALTURA, filtro = null } = {}) {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'nodi-previa-'));
  const f = (n) => path.join(pasta, n);
  const h264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p'];
  const tela = `testsrc2=s=${largura}x${altura}:r=30:d=${duracao}` + (filtro ? `,${filtro}` : '') + ',scale=out_color_matrix=bt709:out_range=tv';
  const bt709 = ['-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv'];
  await ffmpeg('-f', 'lavfi', '-i', tela, ...h264, ...bt709, f('tela.mp4'));
  await ffmpeg('-f', 'lavfi', '-i', `testsrc=s=160x120:r=30:d=${duracao}`, ...h264, f('webcam.mp4'));
  await ffmpeg('-f', 'lavfi', '-i', `sine=f=440:r=48000:d=${duracao}`, '-ac', '1', '-c:a', 'pcm_s16le', f('microfone.wav'));
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=red:s=16x16', '-frames:v', '1', f('0.png'));
  const midia = Object.fromEntries(['tela.mp4', 'webcam.mp4', 'microfone.wav', '0.png'].map((n) => [n, fs.readFileSync(f(n))]));
  fs.rmSync(pasta, { recursive: true, force: true });
  return midia;
}

// Records of cursor.bin: kind, time in 100 ns, x, y, value. The cursor
// rests at `pos`; with `circulo` it goes round the frame's centre instead.
function cursorBin(duracao, pos, circulo) {
  const registros = [
    [5, 0, 0, 0, 0],
    [4, 0, 0, 0, 0],
  ];
  for (let t = 0; t <= duracao; t += circulo ? 1 / 60 : 0.1) {
    const a = t * 2;
    const p = circulo ? [Math.round(pos[0] * (1 + 0.5 * Math.cos(a))), Math.round(pos[1] * (1 + 0.5 * Math.sin(a)))] : pos;
    registros.push([0, t, ...p, 0]);
  }
  const cliques = circulo ? Array.from({ length: Math.floor(duracao) }, (_, i) => i + 0.5) : [CLIQUE];
  for (const c of cliques) registros.push([1, c, ...pos, 0], [2, c + 0.05, ...pos, 0]);
  registros.sort((a, b) => a[1] - b[1]);
  const b = Buffer.alloc(8 + 21 * registros.length);
  b.write('NODICUR1', 0, 'ascii');
  registros.forEach(([tipo, t, x, y, valor], i) => {
    const o = 8 + 21 * i;
    b.writeUInt8(tipo, o);
    b.writeBigInt64LE(BigInt(Math.round(t * 1e7)), o + 1);
    b.writeInt32LE(x, o + 9);
    b.writeInt32LE(y, o + 13);
    b.writeInt32LE(valor, o + 17);
  });
  return b;
}

export const arquivosProjeto = (midia, { duracao = 4, largura = LARGURA, altura = ALTURA, circulo = false, edicao = {} } = {}) =>
  projetoEm(PROJETO, {
    gravacao: {
      duracao,
      largura,
      altura,
      cursor: { arquivo: 'midia/cursor.bin', formas: 'midia/cursores.json', cliques: 1, mostrar: true },
      webcam: { arquivo: 'midia/webcam.mp4', dispositivo: 'teste', largura: 160, altura: 120, fps: 30, quadros: 30 * duracao },
    },
    edicao: {
      cortes: [[1, 2]],
      zooms: [
        { inicio: 0.2, fim: duracao - 0.2, escala: 2, foco: circulo ? 'cursor' : 'fixo', x: 0.5, y: 0.5, suavidade: 0.65, transicao: 0.6, auto: false, cliques: 0 },
      ],
      cursor: { estilo: 'padrao', tamanho: 1, suavizacao: 0.7, clique: true, clique_estilo: 'anel', clique_cor: '#ffffff', esconder_parado: false, apos: 1.5, esconder: false },
      ...edicao,
    },
    arquivos: {
      'midia/tela.mp4': midia['tela.mp4'],
      'midia/webcam.mp4': midia['webcam.mp4'],
      'midia/microfone.wav': midia['microfone.wav'],
      'midia/cursores/0.png': midia['0.png'],
      'midia/cursores.json': JSON.stringify([{ arquivo: 'cursores/0.png', hotspot_x: 0, hotspot_y: 0, largura: 16, altura: 16 }]),
      'midia/cursor.bin': cursorBin(duracao, [largura / 2, altura / 2], circulo),
    },
  });

// The mean of each channel over a region [x, y, w, h] of RGB bytes of an
// image `largura` pixels wide.
export function medias(rgb, largura, [x0, y0, w, h]) {
  const s = [0, 0, 0];
  for (let y = y0; y < y0 + h; y++)
    for (let x = x0; x < x0 + w; x++) for (let c = 0; c < 3; c++) s[c] += rgb[(y * largura + x) * 3 + c];
  return s.map((v) => v / (w * h));
}

// The largest channel difference of two images' means over a region.
export function diferencaDeMedias(a, b, largura, regiao) {
  const [ma, mb] = [medias(a, largura, regiao), medias(b, largura, regiao)];
  return Math.max(...ma.map((v, c) => Math.abs(v - mb[c])));
}

// `cursor` false: the recording has no cursor log to wait for.
export async function abrirEditor(app, { cursor = true } = {}) {
  await abrirProjeto(app);
  if (!cursor) return;
  // The tracks arrive after their pauses; a drawn cursor shows they did.
  await aguardar(() => app.executarNaPrevia("return [...document.querySelectorAll('.pv-forma')].some((i) => +i.style.opacity > 0)"), {
    limiteMs: 20000,
    descricao: 'the cursor drawn',
  });
}

// A press and release at a point of the page (CSS pixels of the viewport).
export const clicarEm = (app, x, y) => arrastar(app, [x, y], [x, y], 0);

// Seeks by a click on the ruler at source time t.
export async function buscarNaRegua(app, t) {
  const { x, y } = await app.executar(
    `const a = document.querySelector('[data-linha-area]'); const r = a.getBoundingClientRect();
     return { x: r.left + (arguments[0] - +a.dataset.rolagem) * +a.dataset.escala, y: r.top + 10 };`,
    [t],
  );
  await clicarEm(app, x, y);
}

// A drag on the page from one point to another in a few moves.
export async function arrastar(app, [x0, y0], [x1, y1], passos = 6) {
  const movimentos = Array.from({ length: passos }, (_, i) => ({
    type: 'pointerMove',
    origin: 'viewport',
    x: Math.round(x0 + ((x1 - x0) * (i + 1)) / passos),
    y: Math.round(y0 + ((y1 - y0) * (i + 1)) / passos),
    duration: 30,
  }));
  await app.sessao.pedir('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'rato',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x: Math.round(x0), y: Math.round(y0), duration: 0 },
          { type: 'pointerDown', button: 0 },
          ...movimentos,
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await app.sessao.pedir('DELETE', '/actions');
}

// Where source time t lies on the timeline's area, at height y of it.
export function pontoNaLinha(app, t, y) {
  return app.executar(
    `const a = document.querySelector('[data-linha-area]'); const r = a.getBoundingClientRect();
     return [r.left + (arguments[0] - +a.dataset.rolagem) * +a.dataset.escala, r.top + arguments[1]];`,
    [t, y],
  );
}
