import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { instanteDoQuadro, Reprodutor } from './reprodutor.js';

// Media elements as far as the player uses them: a settable time counts
// the seeks; play() answers as told.
class Midia {
  constructor(nome, recusar = false) {
    this.nome = nome;
    this.t = 0;
    this.buscas = 0;
    this.paused = true;
    this.playbackRate = 1;
    this.recusar = recusar;
    this.style = {};
    this.src = '';
    this.ouvintes = {};
  }
  get currentTime() {
    return this.t;
  }
  set currentTime(v) {
    this.t = v;
    this.buscas++;
  }
  play() {
    if (this.recusar) return Promise.reject(new Error('NotAllowedError'));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  addEventListener(n, f) {
    this.ouvintes[n] = f;
  }
  removeEventListener(n) {
    delete this.ouvintes[n];
  }
  removeAttribute(n) {
    if (n === 'src') this.src = '';
  }
  load() {}
}

// Every player made here stops when its test ends, even a failing one.
const feitos = [];
afterEach(() => feitos.splice(0).forEach((r) => r.pararLaco()));

function montar({ recusar = false } = {}) {
  const audio = new Midia('audio', recusar);
  const videos = [new Midia('v0'), new Midia('v1')];
  const r = new Reprodutor(audio, videos);
  feitos.push(r);
  return { r, audio, videos };
}

// A 4 s recording with [1, 2] cut: output [0,1] then [2,4].
const CORTE = [
  [0, 1, 1],
  [2, 4, 1],
];

test('the videos are muted, video 0 shows, the first tick reports at once', () => {
  const { r, videos } = montar();
  assert.ok(videos.every((v) => v.muted && v.preload === 'auto' && v.playsInline));
  assert.deepEqual(
    videos.map((v) => v.style.visibility),
    ['visible', 'hidden'],
  );
  const vistos = [];
  r.atualizar(CORTE, 'http://x/mix.wav?v=1', 1.5);
  const parar = r.ouvir((u, s) => vistos.push([u, s]));
  assert.deepEqual(vistos, [[1.5, 2.5]]);
  parar();
});

test('a seek parks the hidden video at the next segment; crossing the cut swaps without a seek', async () => {
  const { r, audio, videos } = montar();
  r.atualizar(CORTE, 'http://x/mix.wav?v=1', 0.5);
  assert.equal(videos[0].t, instanteDoQuadro(0.5));
  assert.equal(videos[1].t, instanteDoQuadro(2));
  r.tocar();
  await Promise.resolve();
  await Promise.resolve();
  assert.equal(r.tocando, true);
  // The clock moves on past the cut; the parked video is where it must be.
  audio.t = 1.05;
  videos[0].t = 1;
  videos[1].t = 2.02;
  const buscas = videos[1].buscas;
  r.sincronizar(false);
  assert.equal(r.ativo, 1);
  assert.equal(videos[1].buscas, buscas);
  assert.equal(videos[1].style.visibility, 'visible');
  assert.equal(videos[0].paused, true);
  r.pararLaco();
});

test('a slow frame past a boundary still swaps to the parked video', async () => {
  const { r, audio, videos } = montar();
  r.atualizar(CORTE, 'a', 0.5);
  r.tocar();
  await Promise.resolve();
  audio.t = 1.2;
  const buscas = videos[1].buscas;
  r.sincronizar(false);
  assert.equal(r.ativo, 1);
  assert.equal(videos[1].buscas, buscas);
  r.sincronizar(false);
  assert.equal(videos[1].playbackRate, 1.1);
  r.pararLaco();
});

test('the rate is not rewritten for the jitter of a video stepping a frame at a time, only for real drift', async () => {
  const { r, audio, videos } = montar();
  r.atualizar([[0, 10, 1]], 'a', 0);
  r.tocar();
  await Promise.resolve();
  let mudancas = 0;
  let taxa = 1;
  Object.defineProperty(videos[0], 'playbackRate', {
    get: () => taxa,
    set: (v) => {
      mudancas++;
      taxa = v;
    },
  });
  // 60 fps video against a continuous audio clock: up to a frame behind.
  for (let i = 0; i < 120; i++) {
    audio.t = 1 + i / 240;
    videos[0].t = 1 + Math.floor((i / 240) * 60) / 60;
    r.sincronizar(false);
  }
  assert.equal(mudancas, 0);
  // 50 ms behind: sped up by 4 %.
  audio.t = 2;
  videos[0].t = 1.95;
  r.sincronizar(false);
  assert.equal(mudancas, 1);
  assert.ok(Math.abs(taxa - 1.04) < 1e-9, `${taxa}`);
  r.pararLaco();
});

test('small drift bends the rate by at most 10 %, large drift seeks', async () => {
  const { r, audio, videos } = montar();
  r.atualizar([[0, 4, 2]], 'a', 0);
  r.tocar();
  await Promise.resolve();
  audio.t = 1; // source 2
  videos[0].t = 2.1;
  r.sincronizar(false);
  assert.ok(Math.abs(videos[0].playbackRate - 2 * 0.92) < 1e-9);
  videos[0].t = 2.05 - 0.3;
  audio.t = 1.025;
  const antes = videos[0].buscas;
  r.sincronizar(false);
  assert.equal(videos[0].buscas, antes + 1);
  assert.equal(videos[0].t, instanteDoQuadro(2.05));
  assert.equal(videos[0].playbackRate, 2);
  r.pararLaco();
});

test('preview speed multiplies the segment rate; the audio keeps its pitch', () => {
  const { r, audio, videos } = montar();
  r.atualizar([[0, 4, 2]], 'a', 0);
  r.definirVelocidade(1.5);
  r.buscar(0.5);
  assert.equal(audio.playbackRate, 1.5);
  assert.equal(audio.preservesPitch, true);
  assert.equal(videos[0].playbackRate, 3);
});

test('seeking clamps to 1 ms before the end; pausing lands on the exact frame', async () => {
  const { r, audio, videos } = montar();
  r.atualizar(CORTE, 'a', 0);
  r.buscar(99);
  assert.ok(Math.abs(audio.t - 2.999) < 1e-9);
  assert.ok(Math.abs(videos[r.ativo].t - 3.999) < 1e-6);
  r.buscar(-1);
  assert.equal(audio.t, 0);
  r.tocar();
  await Promise.resolve();
  audio.t = 0.7;
  videos[0].t = 0.69;
  r.pausar();
  assert.equal(r.tocando, false);
  assert.equal(videos[0].t, instanteDoQuadro(0.7));
  assert.ok(videos.every((v) => v.paused) && audio.paused);
});

test('a refused start ends playback and reports it', async () => {
  const { r } = montar({ recusar: true });
  const estados = [];
  r.aoEstado((s) => estados.push(s));
  r.atualizar(CORTE, 'a', 0);
  r.tocar();
  await Promise.resolve();
  await Promise.resolve();
  assert.equal(r.tocando, false);
  assert.deepEqual(estados, [true, false]);
});

test('nothing plays without segments; the audio end pauses; a new address only once', () => {
  const { r, audio } = montar();
  r.tocar();
  assert.equal(r.tocando, false);
  r.atualizar(CORTE, 'a?v=1', 0);
  audio.playbackRate = 7;
  r.atualizar(CORTE, 'a?v=1', 0);
  assert.equal(audio.playbackRate, 7);
  r.atualizar(CORTE, 'a?v=2', 0);
  assert.equal(audio.playbackRate, 1);
  r.rodando = true;
  audio.ouvintes.ended();
  assert.equal(r.tocando, false);
  r.destruir();
  assert.equal(audio.src, '');
});

// The audio element has been seen to stand for seconds after play(),
// longer the longer it sat paused: the picture does not wait for it.
test('the picture starts on the page clock; the audio, reloaded after idling, is brought to it and then leads', async () => {
  for (const ocioso of [0, 3000, 12000]) {
    let agora = 1000;
    const audio = new Midia('audio');
    const videos = [new Midia('v0'), new Midia('v1')];
    let recargas = 0;
    audio.load = () => recargas++;
    audio.getAttribute = (n) => (n === 'src' ? audio.src : null);
    const r = new Reprodutor(audio, videos, { agora: () => agora });
    feitos.push(r);
    r.atualizar([[0, 10, 1]], 'a', 0.5);
    agora += ocioso;
    r.tocar();
    assert.equal(recargas, ocioso > 0 ? 1 : 0, `${ocioso} ms`);
    assert.equal(videos[0].paused, false, 'the picture starts at once');
    if (ocioso > 0) {
      // Reloaded: the audio's time reads 0 until its metadata comes.
      audio.t = 0;
      agora += 200;
      audio.ouvintes.loadedmetadata();
      assert.ok(Math.abs(audio.t - 0.7) < 1e-9, `${audio.t}`);
    }
    // The audio's time stands; the clock runs on.
    agora += 300;
    r.laco();
    const esperado = ocioso > 0 ? 1.0 : 0.8;
    assert.ok(Math.abs(r.tempo - esperado) < 1e-9, `${ocioso} ms: ${r.tempo}`);
    // It moves at last, far behind: it is sent to the picture.
    audio.t += 0.02;
    agora += 100;
    r.laco();
    assert.ok(Math.abs(audio.t - (esperado + 0.1)) < 1e-9, `${audio.t}`);
    assert.ok(r.parede);
    // It moves from there in step: the audio leads again.
    audio.t += 0.03;
    agora += 30;
    r.laco();
    assert.equal(r.parede, null);
    assert.ok(Math.abs(r.tempo - audio.t) < 1e-9);
    r.pararLaco();
  }
});

test('a parked copy that starts playing is stopped at once and on every tick', async () => {
  const { r, audio, videos } = montar();
  r.atualizar(CORTE, 'a', 0.5);
  r.tocar();
  await Promise.resolve();
  audio.t = 0.52;
  r.laco();
  assert.equal(videos[0].paused, false);
  // The engine starts the parked copy behind the player's back.
  videos[1].paused = false;
  videos[1].ouvintes.playing();
  assert.equal(videos[1].paused, true);
  videos[1].paused = false;
  r.laco();
  assert.equal(videos[1].paused, true);
  // The visible copy's own start is left alone, after a swap too.
  videos[0].ouvintes.play();
  assert.equal(videos[0].paused, false);
  audio.t = 1.05;
  videos[1].t = 2.02;
  r.sincronizar(false);
  assert.equal(r.ativo, 1);
  videos[1].ouvintes.play();
  r.laco();
  assert.deepEqual(
    videos.map((v) => v.paused),
    [true, false],
  );
});

// 30 fps frames start at n / 30 s; the export shows the last one starting
// within the 100-ns tick of s, the video element the last one at or before
// the time it is given.
test('videos are placed on the frame the export draws', () => {
  const ultimo = (t) => Math.floor(t * 30 + 1e-12);
  for (const [s, quadro] of [
    [0, 0],
    [2, 60],
    [2.61328125, 78],
    // The page's clock stepped four frames from 0, short of 4 / 30 by a
    // few ns: the same tick as frame 4's start.
    [0.133333332, 4],
    [0.1333332, 3],
  ]) {
    const alvo = instanteDoQuadro(s);
    assert.equal(ultimo(alvo), quadro, `${s} s`);
    assert.ok(alvo >= s && alvo - s < 1e-7, `${s} s`);
  }
  assert.equal(instanteDoQuadro(-1), 0);
  assert.equal(instanteDoQuadro(NaN), 0);
});
