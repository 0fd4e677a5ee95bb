// The drawing layer over the recorded area: strokes live only in this page,
// and the window is captured with the screen.
import { useEffect, useRef } from 'react';
import { invoke, listen } from '../ponte.js';
import { apagar, caixaPontos, desenharTraco, unirCaixas } from './desenho/tracos.js';
import { aoPintarVisivel } from './visivel.js';
import './gravacao.css';

const nada = () => {};

export default function Desenho() {
  const tela = useRef(null);
  // Plain mutable state: every change only asks for a repaint.
  const s = useRef({ ativo: false, ferramenta: { ferramenta: 'caneta', cor: '#f45249' }, tracos: [], atual: null, quadro: 0, sujo: undefined });

  useEffect(() => {
    const st = s.current;
    const canvas = tela.current;
    // Only what changed is repainted: a pen segment touches a small box, and
    // clearing and redrawing the whole monitor each frame cost more than a
    // frame at 1920 × 1080.
    const pintar = () => {
      st.quadro = 0;
      const caixa = st.sujo;
      st.sujo = undefined;
      const r = globalThis.devicePixelRatio || 1;
      const ctx = canvas.getContext('2d');
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      if (caixa) {
        const x0 = Math.max(0, Math.floor(caixa.x0 * r));
        const y0 = Math.max(0, Math.floor(caixa.y0 * r));
        const x1 = Math.min(canvas.width, Math.ceil(caixa.x1 * r));
        const y1 = Math.min(canvas.height, Math.ceil(caixa.y1 * r));
        if (x1 <= x0 || y1 <= y0) return ctx.restore();
        ctx.beginPath();
        ctx.rect(x0, y0, x1 - x0, y1 - y0);
        ctx.clip();
        ctx.clearRect(x0, y0, x1 - x0, y1 - y0);
      } else {
        ctx.clearRect(0, 0, canvas.width, canvas.height);
      }
      ctx.setTransform(r, 0, 0, r, 0, 0);
      for (const t of st.tracos) desenharTraco(ctx, t);
      if (st.atual) desenharTraco(ctx, st.atual);
      ctx.restore();
    };
    // `caixa`: the box the change touches (CSS pixels); none repaints all.
    const pedir = (caixa = null) => {
      st.sujo = unirCaixas(st.sujo, caixa);
      if (!st.quadro) st.quadro = requestAnimationFrame(pintar);
    };
    const medir = () => {
      const r = globalThis.devicePixelRatio || 1;
      canvas.width = Math.round(window.innerWidth * r);
      canvas.height = Math.round(window.innerHeight * r);
      pintar();
    };
    const cursor = () => {
      canvas.style.cursor = st.ativo ? (st.ferramenta.ferramenta === 'borracha' ? 'cell' : 'crosshair') : 'default';
    };
    const apagarEm = (p) => {
      const resto = apagar(st.tracos, p);
      if (resto !== st.tracos) {
        st.tracos = resto;
        pedir();
      }
    };
    const ponto = (e) => ({ x: e.clientX, y: e.clientY });
    const pressionar = (e) => {
      if (!st.ativo || e.button !== 0) return;
      canvas.setPointerCapture(e.pointerId);
      const { ferramenta: f, cor } = st.ferramenta;
      if (f === 'borracha') apagarEm(ponto(e));
      else {
        st.atual = { f, cor, pts: [ponto(e)] };
        pedir(caixaPontos(st.atual.pts));
      }
    };
    const mover = (e) => {
      if (!st.ativo || !(e.buttons & 1)) return;
      // Every position the pointer passed since the last event, not only the
      // last one: a quick stroke keeps its corners.
      const todos = e.getCoalescedEvents?.() ?? [];
      const pontos = (todos.length ? todos : [e]).map(ponto);
      if (st.ferramenta.ferramenta === 'borracha') return pontos.forEach(apagarEm);
      const a = st.atual;
      if (!a) return;
      if (a.f === 'caneta' || a.f === 'marca') {
        const anterior = a.pts[a.pts.length - 1];
        a.pts.push(...pontos);
        pedir(caixaPontos([anterior, ...pontos]));
      } else {
        a.pts = [a.pts[0], pontos[pontos.length - 1]];
        pedir();
      }
    };
    const soltar = () => {
      if (!st.atual) return;
      st.tracos = [...st.tracos, st.atual];
      st.atual = null;
      // Drawn the same as a finished stroke as it was while being drawn.
      pedir(st.tracos[st.tracos.length - 1].pts.length ? caixaPontos(st.tracos[st.tracos.length - 1].pts) : null);
    };
    const tecla = (e) => {
      const k = e.key.toLowerCase();
      if (e.key === 'Escape') invoke('modo_desenho', { ativo: false }).catch(nada);
      else if ((e.ctrlKey || e.metaKey) && k === 'd') {
        e.preventDefault();
        st.tracos = [];
        pedir();
      } else if ((e.ctrlKey || e.metaKey) && k === 'z') {
        e.preventDefault();
        st.tracos = st.tracos.slice(0, -1);
        pedir();
      }
    };
    const paradas = [
      listen('desenho-ativo', (a) => {
        st.ativo = !!a;
        cursor();
      }),
      listen('desenho-ferramenta', (f) => {
        if (f && f.ferramenta) st.ferramenta = { ferramenta: f.ferramenta, cor: f.cor ?? st.ferramenta.cor };
        cursor();
      }),
      listen('desenho-limpar', () => {
        st.tracos = [];
        pedir();
      }),
    ];
    medir();
    cursor();
    // The back end keeps the layer invisible until it has painted.
    paradas.push(aoPintarVisivel(() => invoke('janela_pronta').catch(nada)));
    window.addEventListener('resize', medir);
    window.addEventListener('keydown', tecla);
    canvas.addEventListener('pointerdown', pressionar);
    canvas.addEventListener('pointermove', mover);
    canvas.addEventListener('pointerup', soltar);
    canvas.addEventListener('pointercancel', soltar);
    return () => {
      paradas.forEach((p) => p());
      if (st.quadro) cancelAnimationFrame(st.quadro);
      window.removeEventListener('resize', medir);
      window.removeEventListener('keydown', tecla);
      canvas.removeEventListener('pointerdown', pressionar);
      canvas.removeEventListener('pointermove', mover);
      canvas.removeEventListener('pointerup', soltar);
      canvas.removeEventListener('pointercancel', soltar);
    };
  }, []);

  return <canvas ref={tela} className="desenho-tela" data-pagina="desenho" />;
}
