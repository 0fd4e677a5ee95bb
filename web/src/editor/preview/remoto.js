// The preview's picture lives in a view of its own over the editor's page
// (one video frame then costs a composite of the stage alone, not of the
// whole window): that view's page holds the real player, with the audio
// and both screen videos. The editor's page drives it through this stand-in,
// which has the player's interface; the two talk through events of the
// bridge. Ticks carry the number of the last command the player had applied,
// so a tick sent before a seek arrived cannot move the playhead back.
// While it plays steadily the player reports a few times a second (each
// report is a trip through the UI process and a script run in the editor's
// page), and the editor's side moves its clock on from the last report
// frame by frame, as the audio that drives the player does.
import { saidaParaOrigem } from '../modelo/edicao.js';

export const EVENTO_COMANDO = 'previa-comando';
export const EVENTO_TIQUE = 'previa-tique';
export const EVENTO_PRONTA = 'previa-pronta';
export const EVENTO_ESTADO = 'previa-estado';
export const ROTULO_PREVIA = 'previa';

// Steady playback: one report this often; the first reports after a
// command or a change of state go at the player's own rate.
export const INTERVALO_TIQUE_MS = 250;
export const ASSENTAR_MS = 500;

const relogioPadrao = () => performance.now();
const quadroPadrao = (f) => (globalThis.requestAnimationFrame ?? ((g) => setTimeout(g, 16)))(f);

const duracaoDe = (m) => m.reduce((s, [a, b, f]) => s + (b - a) / (f ?? 1), 0);

export class ReprodutorRemoto {
  // enviar(comando): delivers {op, n, ...} to the preview's page.
  constructor(enviar, { pedirQuadro = quadroPadrao, agora = relogioPadrao } = {}) {
    this.enviar = enviar;
    this.pedirQuadro = pedirQuadro;
    this.agora = agora;
    // The last report of the player playing: {u, t} (t on this page's clock).
    this.base = null;
    this.uInformado = null;
    this.animando = false;
    this.m = [];
    this.u = 0;
    this.rodando = false;
    this.velocidade = 1;
    this.video = null;
    this.audio = null;
    this.n = 0;
    // The last command that moved the clock: older ticks are stale.
    this.nBusca = 0;
    this.ouvintes = new Set();
    this.aoMudar = null;
    this.aoQuadro = new Set();
    this.quadroPronto = false;
  }

  get tocando() {
    return this.rodando;
  }

  get tempo() {
    return this.u;
  }

  mandar(op, campos = {}) {
    this.n += 1;
    try {
      this.enviar({ op, n: this.n, ...campos });
    } catch {
      // The preview's page is not there yet: it asks for everything again.
    }
    return this.n;
  }

  avisar(u) {
    const s = saidaParaOrigem(u, this.m);
    for (const o of this.ouvintes) o(u, s);
  }

  definirTocando(sim) {
    if (this.rodando === sim) return;
    this.rodando = sim;
    if (!sim) this.base = null;
    this.aoMudar?.(sim);
  }

  // From the last report on, the clock runs at the playback speed.
  animar() {
    if (this.animando) return;
    this.animando = true;
    const passo = () => {
      if (!this.rodando || !this.base) {
        this.animando = false;
        return;
      }
      const u = this.limitar(this.base.u + ((this.agora() - this.base.t) / 1000) * this.velocidade);
      if (u !== this.u) {
        this.u = u;
        this.avisar(u);
      }
      this.pedirQuadro(passo);
    };
    this.pedirQuadro(passo);
  }

  ouvir(ouvinte) {
    this.ouvintes.add(ouvinte);
    ouvinte(this.u, saidaParaOrigem(this.u, this.m));
    return () => this.ouvintes.delete(ouvinte);
  }

  aoEstado(callback) {
    this.aoMudar = callback;
  }

  // callback() once the preview shows a current frame of the screen video.
  aoPrimeiroQuadro(callback) {
    if (this.quadroPronto) {
      callback();
      return () => {};
    }
    this.aoQuadro.add(callback);
    return () => this.aoQuadro.delete(callback);
  }

  carregarVideo(endereco) {
    if (this.video === endereco) return;
    this.video = endereco;
    this.mandar('carregar', { video: endereco });
  }

  atualizar(segmentos, enderecoAudio, tempoSaida) {
    this.m = segmentos;
    this.audio = enderecoAudio;
    this.u = this.limitar(tempoSaida);
    this.base = null;
    this.nBusca = this.mandar('atualizar', { m: segmentos, audio: enderecoAudio, t: this.u });
    this.avisar(this.u);
  }

  tocar() {
    if (this.rodando || this.m.length === 0) return;
    this.definirTocando(true);
    this.mandar('tocar');
  }

  pausar() {
    if (!this.rodando) return;
    this.definirTocando(false);
    this.nBusca = this.mandar('pausar');
  }

  alternar() {
    if (this.rodando) this.pausar();
    else this.tocar();
  }

  limitar(t) {
    return Math.min(Math.max(0, Number.isFinite(t) ? t : 0), Math.max(0, duracaoDe(this.m) - 0.001));
  }

  buscar(t) {
    this.u = this.limitar(t);
    // Still until the player reports from the new place.
    this.base = null;
    this.nBusca = this.mandar('buscar', { t: this.u });
    this.avisar(this.u);
  }

  definirVelocidade(v) {
    if (this.base) this.base = { u: this.u, t: this.agora() };
    this.velocidade = v;
    this.mandar('velocidade', { v });
  }

  // The preview's page (re)loaded: it gets the whole player state again.
  reenviar() {
    if (this.video !== null) this.mandar('carregar', { video: this.video });
    this.mandar('velocidade', { v: this.velocidade });
    if (this.audio !== null) this.nBusca = this.mandar('atualizar', { m: this.m, audio: this.audio, t: this.u });
    if (this.rodando) this.mandar('tocar');
  }

  // A tick of the real player: {u, s, tocando, n, quadro}.
  receber(tique) {
    if (!tique || typeof tique !== 'object') return;
    if (tique.quadro && !this.quadroPronto) {
      this.quadroPronto = true;
      for (const f of [...this.aoQuadro]) f();
      this.aoQuadro.clear();
    }
    if (!(Number(tique.n) >= this.nBusca)) return;
    // Stopped by itself (the end, a refused start) or confirmed.
    if (typeof tique.tocando === 'boolean' && Number(tique.n) >= this.n) this.definirTocando(tique.tocando);
    if (!Number.isFinite(tique.u)) return;
    this.u = tique.u;
    const s = Number.isFinite(tique.s) ? tique.s : saidaParaOrigem(tique.u, this.m);
    for (const o of this.ouvintes) o(tique.u, s);
    // A player whose clock has not moved since its last report (starting,
    // waiting for data) is not run on.
    const parado = this.uInformado === tique.u;
    this.uInformado = tique.u;
    if (this.rodando && tique.tocando === true && !parado) {
      this.base = { u: tique.u, t: this.agora() };
      this.animar();
    } else this.base = null;
  }

  destruir() {
    this.mandar('destruir');
    this.rodando = false;
    this.base = null;
    this.ouvintes.clear();
    this.aoQuadro.clear();
    this.aoMudar = null;
  }
}

// The preview page's side: applies the editor's commands to the real player
// and reports its ticks. Commands that come before the player exists wait.
export class ServoReprodutor {
  // relatar(tique): delivers a tick to the editor's page.
  constructor(relatar, { agora = relogioPadrao } = {}) {
    this.relatar = relatar;
    this.agora = agora;
    // What was last reported, and when the state it reports began.
    this.ultimo = null;
    this.enviadoEm = 0;
    this.mudouEm = 0;
    this.r = null;
    this.fila = [];
    this.n = 0;
    this.quadro = false;
    this.parar = null;
  }

  // A player per editor session: its commands are numbered afresh, and its
  // first frame is still to come.
  ligar(reprodutor) {
    this.parar?.();
    this.parar = null;
    this.r = reprodutor;
    this.n = 0;
    this.quadro = false;
    this.ultimo = null;
    if (!reprodutor) return;
    const soltar = reprodutor.ouvir((u, s) => this.tique(u, s));
    reprodutor.aoEstado?.(() => this.tique(reprodutor.tempo));
    this.parar = () => {
      soltar();
      reprodutor.aoEstado?.(null);
    };
    const fila = this.fila;
    this.fila = [];
    for (const c of fila) this.aplicar(c);
  }

  tique(u, s) {
    const r = this.r;
    if (!r) return;
    const t = this.agora();
    const e = { u, s, tocando: r.tocando, n: this.n, quadro: this.quadro };
    const a = this.ultimo;
    const igual = a && a.tocando === e.tocando && a.n === e.n && a.quadro === e.quadro;
    if (!igual) this.mudouEm = t;
    // Steady playback: the editor's side runs its clock between reports.
    if (igual && e.tocando && t - this.mudouEm >= ASSENTAR_MS && t - this.enviadoEm < INTERVALO_TIQUE_MS) return;
    this.ultimo = e;
    this.enviadoEm = t;
    this.relatar(e);
  }

  marcarQuadro() {
    if (this.quadro) return;
    this.quadro = true;
    this.tique(this.r?.tempo ?? 0);
  }

  aplicar(c) {
    if (!c || typeof c !== 'object') return;
    const r = this.r;
    if (!r) {
      this.fila.push(c);
      return;
    }
    if (Number(c.n) > this.n) this.n = Number(c.n);
    switch (c.op) {
      case 'carregar':
        if (typeof c.video === 'string') r.carregarVideo(c.video);
        break;
      case 'atualizar':
        if (Array.isArray(c.m) && typeof c.audio === 'string') r.atualizar(c.m, c.audio, Number(c.t) || 0);
        break;
      case 'tocar':
        r.tocar();
        break;
      case 'pausar':
        r.pausar();
        break;
      case 'buscar':
        r.buscar(Number(c.t) || 0);
        break;
      case 'velocidade':
        if (Number(c.v) > 0) r.definirVelocidade(Number(c.v));
        break;
      case 'destruir':
        r.pausar();
        break;
      default:
        return;
    }
    this.tique(r.tempo);
  }
}
