import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ASSENTAR_MS, INTERVALO_TIQUE_MS, ReprodutorRemoto, ServoReprodutor } from './remoto.js';
import { lugarPrevia } from './lugar.js';

// Segments [source start, source end, factor]: 0..1 then 2..4 at 2x.
const M = [
  [0, 1, 1],
  [2, 4, 2],
];

// A real player's stand-in: records what it was told, reports like one.
function falso() {
  const r = {
    feitos: [],
    tempo: 0,
    tocando: false,
    ouvintes: new Set(),
    estado: null,
    ouvir(f) {
      this.ouvintes.add(f);
      f(this.tempo, this.tempo);
      return () => this.ouvintes.delete(f);
    },
    aoEstado(cb) {
      this.estado = cb;
    },
    tique() {
      for (const f of this.ouvintes) f(this.tempo, this.tempo);
    },
    carregarVideo: (v) => r.feitos.push(['carregar', v]),
    atualizar: (m, a, t) => {
      r.feitos.push(['atualizar', m.length, a, t]);
      r.tempo = t;
    },
    tocar: () => {
      r.feitos.push(['tocar']);
      r.tocando = true;
    },
    pausar: () => {
      r.feitos.push(['pausar']);
      r.tocando = false;
    },
    buscar: (t) => {
      r.feitos.push(['buscar', t]);
      r.tempo = t;
    },
    definirVelocidade: (v) => r.feitos.push(['velocidade', v]),
  };
  return r;
}

// The two sides joined as the bridge joins them, with the ticks held back
// until `entregar` (the bridge is a round trip away).
// One clock for both pages; the editor's frames run only when `quadro` is
// called.
function par() {
  const tiques = [];
  const relogio = { t: 0 };
  const quadros = [];
  const agora = () => relogio.t;
  const servo = new ServoReprodutor((t) => tiques.push(t), { agora });
  const remoto = new ReprodutorRemoto((c) => servo.aplicar(JSON.parse(JSON.stringify(c))), {
    agora,
    pedirQuadro: (f) => quadros.push(f),
  });
  const entregar = () => tiques.splice(0).forEach((t) => remoto.receber(t));
  // ms on, then the editor's page draws a frame.
  const quadro = (ms = 16) => {
    relogio.t += ms;
    quadros.splice(0).forEach((f) => f());
  };
  return { servo, remoto, tiques, entregar, relogio, quadro };
}

test('commands sent before the preview page has its player wait, then apply in order', () => {
  const { servo, remoto } = par();
  remoto.carregarVideo('tela');
  remoto.atualizar(M, 'mix?v=1', 0.5);
  remoto.definirVelocidade(1.5);
  const r = falso();
  servo.ligar(r);
  assert.deepEqual(r.feitos, [
    ['carregar', 'tela'],
    ['atualizar', 2, 'mix?v=1', 0.5],
    ['velocidade', 1.5],
  ]);
});

test('a seek moves the editor at once; a tick sent before the seek arrived does not move it back', () => {
  const { servo, remoto, tiques, entregar } = par();
  const r = falso();
  servo.ligar(r);
  remoto.atualizar(M, 'mix', 0);
  entregar();
  const vistos = [];
  remoto.ouvir((u, s) => vistos.push([u, s]));
  remoto.tocar();
  entregar();
  r.tempo = 0.4;
  r.tique();
  const velho = tiques.splice(0);
  remoto.buscar(1.5);
  // Output 1.5 is source 3 (2 + 0.5 x 2).
  assert.deepEqual(vistos.at(-1), [1.5, 3]);
  velho.forEach((t) => remoto.receber(t));
  assert.equal(remoto.tempo, 1.5);
  entregar();
  r.tempo = 1.6;
  r.tique();
  entregar();
  assert.equal(remoto.tempo, 1.6);
  assert.equal(remoto.tocando, true);
});

test('seeks are clamped to 1 ms before the output end, and nothing plays without segments', () => {
  const { remoto } = par();
  remoto.tocar();
  assert.equal(remoto.tocando, false);
  remoto.atualizar(M, 'mix', 0);
  remoto.buscar(99);
  assert.equal(remoto.tempo, 1.999);
  remoto.buscar(-3);
  assert.equal(remoto.tempo, 0);
});

test('the end of the audio or a refused start reaches the editor as not playing', () => {
  const { servo, remoto, entregar } = par();
  const r = falso();
  servo.ligar(r);
  const estados = [];
  remoto.aoEstado((e) => estados.push(e));
  remoto.atualizar(M, 'mix', 0);
  remoto.tocar();
  entregar();
  r.tocando = false;
  r.tempo = 1.999;
  r.estado(false);
  entregar();
  assert.deepEqual(estados, [true, false]);
  assert.equal(remoto.tocando, false);
  assert.equal(remoto.tempo, 1.999);
});

test('a reloaded preview page gets the whole player state again', () => {
  const { remoto } = par();
  remoto.carregarVideo('tela');
  remoto.atualizar(M, 'mix', 0.7);
  remoto.definirVelocidade(2);
  remoto.tocar();
  const r = falso();
  const servo = new ServoReprodutor(() => {});
  remoto.enviar = (c) => servo.aplicar(c);
  servo.ligar(r);
  remoto.reenviar();
  assert.deepEqual(r.feitos, [
    ['carregar', 'tela'],
    ['velocidade', 2],
    ['atualizar', 2, 'mix', 0.7],
    ['tocar'],
  ]);
});

test('the first frame is told once, also to a late listener', () => {
  const { servo, remoto, entregar } = par();
  servo.ligar(falso());
  let vezes = 0;
  remoto.aoPrimeiroQuadro(() => vezes++);
  servo.marcarQuadro();
  servo.marcarQuadro();
  entregar();
  remoto.aoPrimeiroQuadro(() => vezes++);
  assert.equal(vezes, 2);
});

test('a second editor session starts afresh: its seeks are not overtaken, its first frame is its own', () => {
  const tiques = [];
  const servo = new ServoReprodutor((t) => tiques.push(t));
  const primeiro = new ReprodutorRemoto((c) => servo.aplicar(c));
  servo.ligar(falso());
  primeiro.atualizar(M, 'mix', 0);
  for (let i = 0; i < 20; i++) primeiro.buscar(i / 20);
  servo.marcarQuadro();
  primeiro.destruir();
  servo.ligar(null);
  tiques.length = 0;
  const segundo = new ReprodutorRemoto((c) => servo.aplicar(c));
  let quadro = false;
  segundo.aoPrimeiroQuadro(() => (quadro = true));
  const r = falso();
  servo.ligar(r);
  segundo.atualizar(M, 'mix', 0);
  tiques.splice(0).forEach((t) => segundo.receber(t));
  r.tempo = 0.2;
  r.tique();
  const velho = tiques.splice(0);
  segundo.buscar(1.2);
  velho.forEach((t) => segundo.receber(t));
  assert.equal(segundo.tempo, 1.2);
  assert.equal(quadro, false);
});

test('unknown or malformed commands and ticks are ignored', () => {
  const { servo, remoto } = par();
  const r = falso();
  servo.ligar(r);
  for (const c of [null, 7, { op: 'apagar' }, { op: 'atualizar', m: 'x' }, { op: 'velocidade', v: -1 }]) servo.aplicar(c);
  assert.deepEqual(r.feitos, []);
  for (const t of [null, 'x', { u: 'a', n: 0 }]) remoto.receber(t);
  assert.equal(remoto.tempo, 0);
});

// A menu over a corner leaves the rest of the picture: only its part of the
// stage is a hole, in the view's own pixels, whole pixels outward.
test('the view goes over the stage in whole pixels, with a hole only where something covers it', () => {
  const palco = { left: 248.4, top: 38, right: 884.6, bottom: 504, width: 636.2, height: 466 };
  const caixa = (left, top, right, bottom) => ({ left, top, right, bottom, width: right - left, height: bottom - top });
  const lugar = (buracos) => ({ x: 248, y: 38, largura: 637, altura: 466, buracos });
  for (const [cobertas, esperado] of [
    [[], lugar([])],
    // A menu of the title bar reaching down onto the stage.
    [[caixa(60, 30, 260.5, 300.2)], lugar([0, 0, 13, 263])],
    // One beside the stage, and an empty one on it.
    [[caixa(0, 30, 200, 300), caixa(300, 100, 300, 100)], lugar([])],
    // A dialog's card in the middle and a notice over the bottom edge.
    [[caixa(400.5, 100, 600, 300), caixa(500, 480, 700, 540)], lugar([152, 62, 200, 200, 252, 442, 200, 24])],
    // A card larger than the stage.
    [[caixa(0, 0, 1184, 832)], lugar([0, 0, 637, 466])],
  ])
    assert.deepEqual(lugarPrevia(palco, cobertas), esperado, JSON.stringify(cobertas));
  assert.equal(lugarPrevia(null, []), null);
  assert.equal(lugarPrevia(caixa(10, 10, 10.4, 200), []), null);
});

test('steady playback is reported a few times a second, a command or a change of state at once', () => {
  const { servo, remoto, tiques, entregar, relogio } = par();
  const r = falso();
  servo.ligar(r);
  remoto.atualizar(M, 'mix', 0);
  remoto.tocar();
  entregar();
  // The player's own ticks, one per 16 ms frame, for 2 s.
  const enviados = [];
  for (let i = 1; i <= 125; i++) {
    relogio.t += 16;
    r.tempo = i * 0.016;
    r.tique();
    enviados.push(...tiques.splice(0).map((t) => [relogio.t, t]));
  }
  const assentando = enviados.filter(([t]) => t < ASSENTAR_MS);
  const firmes = enviados.filter(([t]) => t >= ASSENTAR_MS + INTERVALO_TIQUE_MS);
  assert.ok(assentando.length >= 29, `${assentando.length} reports while settling`);
  assert.ok(firmes.length >= 5 && firmes.length <= 7, `${firmes.length} reports in the last 1.25 s`);
  for (let i = 1; i < firmes.length; i++) assert.ok(firmes[i][0] - firmes[i - 1][0] <= INTERVALO_TIQUE_MS + 16);
  // A pause goes at once, whatever the last report's time.
  remoto.pausar();
  assert.equal(tiques.at(-1).tocando, false);
  assert.equal(tiques.at(-1).n, remoto.n);
});

test('between reports the editor moves its clock on at the playback speed, and stands still after a seek until the player reports', () => {
  const { servo, remoto, entregar, quadro } = par();
  const r = falso();
  servo.ligar(r);
  remoto.atualizar(M, 'mix', 0);
  remoto.definirVelocidade(2);
  const vistos = [];
  remoto.ouvir((u, s) => vistos.push([u, s]));
  remoto.tocar();
  r.tempo = 0.2;
  r.tique();
  entregar();
  quadro(100);
  // 0.2 + 0.1 s x 2.
  assert.ok(Math.abs(remoto.tempo - 0.4) < 1e-9, `${remoto.tempo}`);
  quadro(400);
  // Past the cut: output 1.2 is source 2.4 (2 + 0.2 x 2).
  assert.ok(Math.abs(vistos.at(-1)[0] - 1.2) < 1e-9 && Math.abs(vistos.at(-1)[1] - 2.4) < 1e-9, JSON.stringify(vistos.at(-1)));
  remoto.buscar(0.5);
  quadro(200);
  assert.equal(remoto.tempo, 0.5);
  r.tempo = 0.52;
  r.tique();
  entregar();
  quadro(50);
  assert.ok(Math.abs(remoto.tempo - 0.62) < 1e-9, `${remoto.tempo}`);
  // Never past the output's end; nothing moves once paused.
  quadro(5000);
  assert.equal(remoto.tempo, 1.999);
  remoto.pausar();
  remoto.buscar(1);
  quadro(500);
  assert.equal(remoto.tempo, 1);
});

test('a player that reports the same time twice (starting, or waiting for data) is not run on', () => {
  const { servo, remoto, entregar, quadro } = par();
  const r = falso();
  servo.ligar(r);
  remoto.atualizar(M, 'mix', 0.3);
  remoto.tocar();
  entregar();
  r.tempo = 0.3;
  r.tique();
  entregar();
  quadro(300);
  assert.equal(remoto.tempo, 0.3);
  r.tempo = 0.35;
  r.tique();
  entregar();
  quadro(100);
  assert.ok(Math.abs(remoto.tempo - 0.45) < 1e-9, `${remoto.tempo}`);
  r.tique();
  entregar();
  quadro(100);
  assert.equal(remoto.tempo, 0.35);
});
