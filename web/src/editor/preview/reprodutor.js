// The preview player. Its clock is the audio element playing the mixed
// output audio (already cut and sped up by the back end), so its time is
// output time. Two muted copies of the screen video follow it through the
// output segments: one visible, the other parked at the next segment's
// start, so a jump over a cut or a change of speed needs no visible seek.
import { saidaParaOrigem, segmentoEm } from '../modelo/edicao.js';

const DERIVA_MAXIMA = 0.25;
const DERIVA_FORCADA = 0.01;
const PRONTO_TROCA = 0.12;
// Rate changes smaller than this share of the segment's rate are not made.
const FOLGA_TAXA = 0.02;
// WebKit's audio element, left paused for a while, has been seen to take
// about as long as it sat before its time moves after play(); reloaded, it
// starts within a second. Paused this long, it is reloaded before it plays.
const OCIOSO_MS = 1000;
// Until the audio's time moves the picture runs on the page's clock; once
// it moves, the audio is put where the picture is if it lags further behind
// than this, at most this many times, and then leads again.
const SINCRONIA_SOM = 0.06;
const TENTATIVAS_SOM = 3;

// Where to seek a video to show the frame the export draws at source time
// s: the export counts time in whole 100-ns ticks, truncated, and shows the
// last frame that starts within that tick; the video element shows the last
// frame starting at or before the time it is set to (to the nanosecond). So
// the end of s's tick: an s a few ns short of a frame's start (the page's
// clock, stepped a frame at a time, lands there) shows that frame, as in the
// export.
export function instanteDoQuadro(s) {
  if (!(s > 0)) return 0;
  return (Math.floor(s * 1e7) * 100 + 99) / 1e9;
}

const pedirQuadro = (f) => (globalThis.requestAnimationFrame ?? ((g) => setTimeout(() => g(Date.now()), 16)))(f);
const cancelarQuadro = (id) => (globalThis.cancelAnimationFrame ?? clearTimeout)(id);

// play() may answer a promise (refusal = rejection) or nothing.
function iniciar(elemento) {
  try {
    return Promise.resolve(elemento.play());
  } catch (e) {
    return Promise.reject(e);
  }
}

export class Reprodutor {
  constructor(audio, videos, { agora = () => performance.now() } = {}) {
    this.agora = agora;
    // The page's clock while the audio's stands: {t, w, audio} (output time
    // t at w ms; the audio's time then, null while it reloads).
    this.parede = null;
    this.pausadoEm = agora();
    this.audio = audio;
    this.videos = videos;
    this.m = [];
    this.ativo = 0;
    this.trecho = -1;
    this.rodando = false;
    this.raf = 0;
    this.velocidade = 1;
    this.ouvintes = new Set();
    this.aoMudar = null;
    audio.preload = 'auto';
    audio.preservesPitch = true;
    for (const v of videos) {
      v.muted = true;
      v.preload = 'auto';
      v.playsInline = true;
      v.setAttribute?.('playsinline', '');
    }
    this.aoFim = () => this.pausar();
    audio.addEventListener?.('ended', this.aoFim);
    // Only the visible copy may play. The engine has been seen to leave the
    // parked one playing beside it (twice the decoding, under load), so a
    // parked copy that starts is stopped again, here and on every tick.
    this.aoTocarVideo = () => this.pararOculto();
    for (const v of videos) {
      v.addEventListener?.('play', this.aoTocarVideo);
      v.addEventListener?.('playing', this.aoTocarVideo);
    }
    this.aoCarregado = () => {
      const p = this.parede;
      if (!p || p.audio !== null) return;
      this.colocarAudio(this.tempoParede());
    };
    audio.addEventListener?.('loadedmetadata', this.aoCarregado);
    this.laco = () => {
      if (!this.rodando) return;
      this.pararOculto();
      if (this.parede && this.tempo >= this.fim() - 0.001) {
        this.pausar();
        return;
      }
      this.sincronizar(false);
      this.raf = pedirQuadro(this.laco);
    };
    this.mostrar(0);
  }

  get tocando() {
    return this.rodando;
  }

  get tempo() {
    this.seguirAudio();
    if (this.parede) return this.tempoParede();
    const t = this.audio.currentTime;
    return Number.isFinite(t) ? t : 0;
  }

  tempoParede() {
    const p = this.parede;
    return Math.min(p.t + ((this.agora() - p.w) / 1000) * this.velocidade, Math.max(0, this.fim() - 0.001));
  }

  fim() {
    return this.m.reduce((s, [a, b, f]) => s + (b - a) / (f ?? 1), 0);
  }

  // The audio set to output time t, the page's clock running on from there.
  colocarAudio(t, tentativas = this.parede?.tentativas ?? 0) {
    try {
      this.audio.currentTime = t;
    } catch {
      // Not loaded: placed once its metadata comes.
    }
    const lido = this.audio.currentTime;
    this.parede = { t, w: this.agora(), audio: Number.isFinite(lido) ? lido : null, tentativas };
  }

  // Hands the clock back to the audio once its time moves, in step with
  // the picture.
  seguirAudio() {
    const p = this.parede;
    if (!p || p.audio === null) return;
    const a = this.audio.currentTime;
    if (!Number.isFinite(a) || a === p.audio) return;
    const t = this.tempoParede();
    if (t - a > SINCRONIA_SOM && p.tentativas < TENTATIVAS_SOM) this.colocarAudio(t, p.tentativas + 1);
    else this.parede = null;
  }

  ouvir(ouvinte) {
    this.ouvintes.add(ouvinte);
    const t = this.tempo;
    ouvinte(t, saidaParaOrigem(t, this.m));
    return () => this.ouvintes.delete(ouvinte);
  }

  aoEstado(callback) {
    this.aoMudar = callback;
  }

  avisarEstado() {
    this.aoMudar?.(this.rodando);
  }

  carregarVideo(endereco) {
    for (const v of this.videos) if (v.src !== endereco && v.getAttribute?.('src') !== endereco) v.src = endereco;
  }

  atualizar(segmentos, enderecoAudio, tempoSaida) {
    const tocava = this.rodando;
    if (tocava) this.pararLaco();
    this.m = segmentos;
    if (this.audio.src !== enderecoAudio && this.audio.getAttribute?.('src') !== enderecoAudio) {
      this.audio.src = enderecoAudio;
      this.audio.playbackRate = this.velocidade;
      this.audio.defaultPlaybackRate = this.velocidade;
    }
    this.trecho = -1;
    this.buscar(tempoSaida);
    if (tocava) this.tocar();
  }

  // The picture starts at once on the page's clock; the audio joins it
  // when its own time moves.
  tocar() {
    if (this.rodando || this.m.length === 0) return;
    const t = this.tempo;
    this.rodando = true;
    this.avisarEstado();
    if (this.agora() - this.pausadoEm >= OCIOSO_MS && this.audio.load && this.audio.getAttribute?.('src')) {
      this.audio.load();
      this.parede = { t, w: this.agora(), audio: null, tentativas: 0 };
      if (this.audio.readyState >= 1) this.aoCarregado();
    } else {
      const a = this.audio.currentTime;
      this.parede = { t, w: this.agora(), audio: Number.isFinite(a) ? a : null, tentativas: 0 };
    }
    this.sincronizar(true, t);
    iniciar(this.videos[this.ativo]).catch(() => {});
    iniciar(this.audio).catch(() => {
      if (this.rodando) this.pararLaco();
    });
    cancelarQuadro(this.raf);
    this.raf = pedirQuadro(this.laco);
  }

  pausar() {
    if (!this.rodando) return;
    const t = this.tempo;
    this.pararLaco();
    this.buscar(t);
  }

  alternar() {
    if (this.rodando) this.pausar();
    else this.tocar();
  }

  pararOculto() {
    const oculto = this.videos[1 - this.ativo];
    if (!oculto.paused) oculto.pause();
  }

  pararLaco() {
    if (this.rodando) this.pausadoEm = this.agora();
    this.rodando = false;
    this.parede = null;
    cancelarQuadro(this.raf);
    this.raf = 0;
    this.audio.pause();
    for (const v of this.videos) v.pause();
    this.avisarEstado();
  }

  buscar(t) {
    const alvo = Math.min(Math.max(0, t), Math.max(0, this.fim() - 0.001));
    if (this.rodando) {
      // A seek while playing may stall the audio again: the page's clock
      // carries the picture.
      this.colocarAudio(alvo, 0);
    } else {
      try {
        this.audio.currentTime = alvo;
      } catch {
        // No media yet: the time applies once the audio has loaded.
      }
    }
    this.trecho = -1;
    this.sincronizar(true, alvo);
  }

  definirVelocidade(v) {
    if (this.parede) this.parede = { ...this.parede, t: this.tempo, w: this.agora() };
    this.velocidade = v;
    this.audio.preservesPitch = true;
    this.audio.playbackRate = v;
    this.audio.defaultPlaybackRate = v;
    this.trecho = -1;
  }

  sincronizar(forcado, t = this.tempo) {
    if (this.m.length === 0) return;
    const k = segmentoEm(t, this.m);
    const s = saidaParaOrigem(t, this.m);
    const R = this.velocidade * (this.m[k]?.[2] ?? 1);
    const visivel = () => this.videos[this.ativo];
    if (k !== this.trecho) {
      const oculto = this.videos[1 - this.ativo];
      // Ready: where the clock is, or still parked at the segment's start
      // when a slow frame let the clock run a little past it (the rate
      // then takes up the rest).
      const inicio = this.m[k][0];
      const pronto =
        Math.abs(oculto.currentTime - s) <= PRONTO_TROCA ||
        (Math.abs(oculto.currentTime - inicio) <= PRONTO_TROCA && s - inicio <= DERIVA_MAXIMA);
      if (!forcado && pronto) {
        const antigo = visivel();
        this.ativo = 1 - this.ativo;
        oculto.playbackRate = R;
        this.mostrar(this.ativo);
        if (this.rodando) iniciar(oculto).catch(() => {});
        antigo.pause();
      } else {
        this.posicionar(visivel(), s, R);
      }
      this.trecho = k;
      const espera = this.videos[1 - this.ativo];
      espera.pause();
      if (k + 1 < this.m.length) this.posicionar(espera, this.m[k + 1][0], this.velocidade * (this.m[k + 1][2] ?? 1));
    } else {
      const v = visivel();
      const d = v.currentTime - s;
      if (Math.abs(d) > DERIVA_MAXIMA || (forcado && Math.abs(d) > DERIVA_FORCADA)) this.posicionar(v, s, R);
      else if (this.rodando) {
        // Each change of rate costs the engine a fresh start of decoding
        // (measured: twice the decoder's work when set on every tick, as
        // the frame-stepped video time jitters against the audio's), so
        // the rate moves only when the correction it asks for does.
        const alvo = R * Math.min(1.1, Math.max(0.9, 1 - 0.8 * d));
        if (Math.abs(v.playbackRate - alvo) > FOLGA_TAXA * R) v.playbackRate = alvo;
      }
    }
    for (const o of this.ouvintes) o(t, s);
  }

  posicionar(video, s, taxa) {
    try {
      video.currentTime = instanteDoQuadro(s);
    } catch {
      // Not loaded yet; the next synchronisation places it.
    }
    video.playbackRate = taxa;
  }

  mostrar(i) {
    this.videos.forEach((v, j) => {
      v.style.visibility = j === i ? 'visible' : 'hidden';
    });
  }

  destruir() {
    this.pararLaco();
    this.ouvintes.clear();
    this.aoMudar = null;
    this.audio.removeEventListener?.('ended', this.aoFim);
    this.audio.removeEventListener?.('loadedmetadata', this.aoCarregado);
    for (const v of this.videos) {
      v.removeEventListener?.('play', this.aoTocarVideo);
      v.removeEventListener?.('playing', this.aoTocarVideo);
    }
    for (const el of [this.audio, ...this.videos]) {
      el.removeAttribute?.('src');
      el.load?.();
    }
  }
}
