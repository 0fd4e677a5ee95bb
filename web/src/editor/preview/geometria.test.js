import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  amostraCamera,
  amostraCursor,
  cantosMoldura,
  cliquesVisiveis,
  desenhoCursor,
  faixasBorda,
  geometriaWebcam,
  layoutMoldura,
  lerTrilha,
  opacidadeWebcam,
  proporcaoSaida,
  tamanhoQuadro,
  transformCamera,
} from './geometria.js';

const perto = (a, b, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${a} != ${b}`);

function trilhaCamera(pontos) {
  const b = new DataView(new ArrayBuffer(pontos.length * 12));
  pontos.forEach(([z, x, y], k) => {
    b.setFloat32(k * 12, z, true);
    b.setFloat32(k * 12 + 4, x, true);
    b.setFloat32(k * 12 + 8, y, true);
  });
  return lerTrilha(new Uint8Array(b.buffer));
}

function trilhaCursor(pontos) {
  const b = new DataView(new ArrayBuffer(pontos.length * 12));
  pontos.forEach(([x, y, forma, alfa], k) => {
    b.setFloat32(k * 12, x, true);
    b.setFloat32(k * 12 + 4, y, true);
    b.setInt16(k * 12 + 8, forma, true);
    b.setUint8(k * 12 + 10, alfa);
  });
  return lerTrilha(new Uint8Array(b.buffer));
}

test('frame layout: padding in 1080-pixel units, video fitted and centred', () => {
  // 960 x 540 preview frame: k = 0.5, padding 100 -> 50 px.
  const l = layoutMoldura({ padding: 100, raio: 40, sombra: 2, borda: true }, 960, 540, 1920, 1080);
  perto(l.y, 50);
  perto(l.altura, 440);
  perto(l.largura, 440 * (16 / 9));
  perto(l.x, (960 - l.largura) / 2);
  perto(l.raio, 20);
  perto(l.sombraY, 20);
  perto(l.sombraDesfoque, 50);
  perto(l.sombraAlfa, 0.75);
  perto(l.borda, 1);
  // A narrow output shows the background above and below.
  const v = layoutMoldura({ padding: 0 }, 540, 960, 1920, 1080);
  perto(v.largura, 540);
  perto(v.altura, 540 / (16 / 9));
  perto(v.y, (960 - v.altura) / 2);
  assert.equal(v.borda, 0);
  // Padding past half the shorter side is cut to half minus one.
  const p = layoutMoldura({ padding: 5000 }, 200, 100, 100, 100);
  perto(p.altura, 2);
});

// The frame is whole pixels a little off 16:9: with padding 0 the video
// reaches every edge (the background showed through as a coloured line).
test('without padding the video covers the frame to its edges, a pillarbox keeps its bands', () => {
  for (const [lw, lh] of [
    [612, 360],
    [1000, 400],
    [601, 338],
    [1184, 514],
    [577, 1000],
  ]) {
    const q = tamanhoQuadro(lw, lh, 16 / 9);
    const l = layoutMoldura({ padding: 0 }, q.largura, q.altura, 1920, 1080);
    assert.deepEqual([l.x, l.y, l.largura, l.altura], [0, 0, q.largura, q.altura], `${q.largura} x ${q.altura}`);
  }
  const c = layoutMoldura({ padding: 0 }, 960, 540, 1440, 1080);
  perto(c.x, (960 - 720) / 2);
  perto(c.largura, 720);
  assert.deepEqual([c.y, c.altura], [0, 540]);
});

test('output aspect and frame size', () => {
  assert.deepEqual(
    ['9:16', '1:1', '4:3', 'original', '16:9', 'x'].map((p) => proporcaoSaida(p, 1000, 500)),
    [9 / 16, 1, 4 / 3, 2, 16 / 9, 16 / 9],
  );
  assert.deepEqual(tamanhoQuadro(1000, 400, 16 / 9), { largura: 711, altura: 399 });
  assert.deepEqual(tamanhoQuadro(0, 0, 1), { largura: 1, altura: 1 });
});

test('webcam square by position', () => {
  const W = 1000;
  const H = 500;
  const casos = [
    ['sup-esq', 20, 20],
    ['sup-dir', 1000 - 20 - 110, 20],
    ['inf-esq', 20, 500 - 20 - 110],
    ['inf-dir', 870, 370],
    ['??', 870, 370],
  ];
  for (const [posicao, x, y] of casos) {
    const g = geometriaWebcam({ tamanho: 0.22, posicao }, W, H);
    perto(g.lado, 110);
    perto(g.x, x);
    perto(g.y, y);
  }
  const livre = geometriaWebcam({ tamanho: 0.9, posicao: 'livre', x: 0, y: 1 }, W, H);
  perto(livre.lado, 300);
  perto(livre.x, 0);
  perto(livre.y, 200);
});

test('webcam fades around hidden ranges', () => {
  const w = { ocultos: [[10, 12]] };
  perto(opacidadeWebcam(w, 9.9), 0.4);
  assert.equal(opacidadeWebcam(w, 9.7), 1);
  assert.equal(opacidadeWebcam(w, 11), 0);
  perto(opacidadeWebcam(w, 12.125), 0.5);
  assert.equal(opacidadeWebcam({ ocultos: [] }, 3), 1);
  assert.equal(opacidadeWebcam({ esconder: true, ocultos: [] }, 3), 0);
});

test('camera: interpolated samples and the transform', () => {
  const tr = trilhaCamera([
    [1, 0.5, 0.5],
    [3, 0.2, 0.8],
  ]);
  const a = amostraCamera(tr, 0.5 / 60);
  perto(a.z, 2);
  perto(a.cx, 0.35);
  perto(a.cy, 0.65);
  perto(amostraCamera(tr, 10).z, 3);
  assert.deepEqual(amostraCamera(lerTrilha(new Uint8Array(0)), 1), { z: 1, cx: 0.5, cy: 0.5 });
  assert.equal(transformCamera({ z: 1.00005, cx: 0.1, cy: 0.1 }), '');
  // 2x at the centre: the centre stays put, so the top left goes to -50 %.
  assert.equal(transformCamera({ z: 2, cx: 0.5, cy: 0.5 }), 'translate(-50%, -50%) scale(2)');
});

test('cursor: sample, hotspot, the dot style and hidden samples', () => {
  const tr = trilhaCursor([
    [100, 200, 1, 255],
    [110, 220, 0, 0],
  ]);
  const s = amostraCursor(tr, 0.5 / 60);
  perto(s.x, 105);
  perto(s.y, 210);
  assert.equal(s.forma, 1);
  perto(s.alfa, 0.5);
  const formas = [{ hotspot_x: 0, hotspot_y: 0 }, { hotspot_x: 4, hotspot_y: 6 }];
  const d = desenhoCursor(s, { estilo: 'padrao', tamanho: 2 }, formas, 0.5);
  perto(d.escala, 1);
  perto(d.x, 52.5 - 4);
  perto(d.y, 105 - 6);
  assert.equal(d.indice, 1);
  const p = desenhoCursor(s, { estilo: 'ponto', tamanho: 1 }, [], 0.5);
  assert.equal(p.ponto, true);
  perto(p.x, 52.5);
  assert.equal(desenhoCursor({ ...s, alfa: 0.0005 }, {}, formas, 1), null);
  assert.equal(desenhoCursor({ ...s, forma: 5 }, {}, formas, 1), null);
  assert.equal(desenhoCursor({ ...s, forma: -1 }, {}, formas, 1), null);
  assert.equal(amostraCursor(lerTrilha(null), 1), null);
});

test('clicks: half a second each, at most the last four', () => {
  const cliques = [0, 0.05, 0.1, 0.15, 0.2].map((t, i) => ({ t, x: i, y: 0 }));
  const v = cliquesVisiveis(cliques, 0.3, 'anel');
  assert.deepEqual(
    v.map((c) => c.x),
    [1, 2, 3, 4],
  );
  assert.equal(cliquesVisiveis([{ t: 1, x: 0, y: 0 }], 1.5, 'anel').length, 0);
  const [anel] = cliquesVisiveis([{ t: 1, x: 0, y: 0 }], 1, 'anel');
  assert.deepEqual([anel.raio, anel.anel, anel.alfa], [10, 3, 0.9]);
  const [pulso] = cliquesVisiveis([{ t: 0, x: 0, y: 0 }], 0.25, 'pulso');
  perto(pulso.raio, 6 + 30 * (1 - 0.125));
  perto(pulso.alfa, 0.175);
  const [ponto] = cliquesVisiveis([{ t: 0, x: 0, y: 0 }], 0.35, 'ponto');
  perto(ponto.alfa, 0.9 * (1 - 0.4 / 0.7));
});

test('corner pieces: each arc centre is the rounded frame\'s corner centre; none without a radius', () => {
  const m = { largura: 100, altura: 50, raio: 10 };
  // In the video's box, every piece's arc centre lies 10 px in from both
  // edges of its corner, as the export's rounded box has it.
  assert.deepEqual(
    cantosMoldura(m).map((c) => [c.x + c.arcoX, c.y + c.arcoY, c.lado]),
    [
      [10, 10, 10],
      [90, 10, 10],
      [10, 40, 10],
      [90, 40, 10],
    ],
  );
  assert.deepEqual(cantosMoldura({ ...m, raio: 0.4 }), []);
});

test('the border windows hold every pixel of the border once, whatever the radius', () => {
  // A pixel (its centre) lies in the border when it is inside the rounded
  // box and within the border's width (plus a pixel of edge) of its outline.
  const dentroArredondado = (px, py, w, h, r) => {
    const cx = Math.min(Math.max(px, r), w - r);
    const cy = Math.min(Math.max(py, r), h - r);
    return Math.hypot(px - cx, py - cy) <= r;
  };
  const naBorda = (px, py, w, h, r, b) =>
    dentroArredondado(px, py, w, h, r) && !dentroArredondado(px - (b + 1), py - (b + 1), w - 2 * (b + 1), h - 2 * (b + 1), Math.max(0, r - b - 1));
  for (const [w, h, r, b] of [
    [200, 112, 21.5, 1.2],
    [200, 112, 0, 1.2],
    [200, 112, 0.3, 2],
    [200, 112, 1.5, 4],
    [30, 20, 10, 2],
    [6, 6, 0, 2],
  ]) {
    const janelas = faixasBorda({ largura: w, altura: h, raio: r, borda: b });
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const [px, py] = [x + 0.5, y + 0.5];
        const em = janelas.filter((j) => px >= j.x && px < j.x + j.largura && py >= j.y && py < j.y + j.altura).length;
        assert.ok(em <= 1, `${w}x${h} r${r} b${b}: (${x}, ${y}) in ${em} windows`);
        if (naBorda(px, py, w, h, r, b)) assert.equal(em, 1, `${w}x${h} r${r} b${b}: (${x}, ${y}) of the border in no window`);
      }
    }
  }
  assert.deepEqual(faixasBorda({ largura: 200, altura: 112, raio: 20, borda: 0 }), []);
});
