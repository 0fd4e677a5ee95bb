// The annotations over the preview's recording, inside the camera layer:
// one element per annotation at its box, shown and animated per player
// tick, with the selected one's handles for moving and resizing.
import { useLayoutEffect, useRef } from 'react';
import { animacaoAnotacao, atualizarAnotacao, caixaConteudo, REDIMENSIONAVEIS, TIPOS_LINHA } from './modelo.js';
import { camposDoGesto } from './gestos.js';
import './anotacoes.css';

const SEM_TRANSFORMACAO = new Set(['blur', 'destaque']);
const pct = (v) => `${v * 100}%`;

export default function CamadaAnotacoes({ edicao, selecao, W, H, escala, pasta, midia, tempo, desenharRef, onEditar, onSelecionar }) {
  const camada = useRef(null);
  const itens = useRef([]);
  const alcas = useRef(null);
  const gesto = useRef(null);
  const anotacoes = edicao?.anotacoes ?? [];
  const K = (Math.min(W, H) / 1080) * escala;
  const sel = selecao?.tipo === 'anotacao' && anotacoes[selecao.indice] ? selecao.indice : -1;

  const atual = useRef({});
  atual.current = { anotacoes, K, sel };

  const desenhar = (t) => {
    const { anotacoes: lista, K: k, sel: s } = atual.current;
    lista.forEach((a, i) => {
      const el = itens.current[i];
      if (!el) return;
      const v = animacaoAnotacao(a, t);
      if (!v) {
        el.style.visibility = 'hidden';
        el.style.pointerEvents = 'none';
      } else {
        el.style.visibility = 'visible';
        el.style.pointerEvents = 'auto';
        el.style.opacity = v.alfa;
        el.style.transform = SEM_TRANSFORMACAO.has(a.tipo) ? '' : `translateY(${v.dy * k}px) scale(${v.escala})`;
      }
      if (i === s && alcas.current) alcas.current.style.visibility = v ? 'visible' : 'hidden';
    });
  };
  if (desenharRef) desenharRef.current = desenhar;

  useLayoutEffect(() => {
    desenhar(tempo?.current ?? 0);
  });

  // Travel in fractions of the layer's on-screen size, from the annotation
  // as it was at the press, until the button is released anywhere.
  const iniciar = (ev, i, tipo) => {
    if (ev.button !== 0) return;
    ev.stopPropagation();
    ev.preventDefault();
    const r = camada.current.getBoundingClientRect();
    const g = { x0: ev.clientX, y0: ev.clientY, largura: Math.max(1, r.width), altura: Math.max(1, r.height), edicao, a: anotacoes[i] };
    const mover = (e) => {
      const dx = (e.clientX - g.x0) / g.largura;
      const dy = (e.clientY - g.y0) / g.altura;
      onEditar?.(atualizarAnotacao(g.edicao, i, camposDoGesto(tipo, g.a, dx, dy), W, H));
    };
    const soltar = () => {
      window.removeEventListener('pointermove', mover, true);
      window.removeEventListener('pointerup', soltar, true);
      window.removeEventListener('pointercancel', soltar, true);
      gesto.current = null;
    };
    gesto.current?.();
    gesto.current = soltar;
    window.addEventListener('pointermove', mover, true);
    window.addEventListener('pointerup', soltar, true);
    window.addEventListener('pointercancel', soltar, true);
    if (sel !== i) onSelecionar?.({ tipo: 'anotacao', indice: i });
  };
  useLayoutEffect(() => () => gesto.current?.(), []);

  // Blur and spotlight beneath the rest, the rest in stored order.
  const ordem = anotacoes.map((a, i) => i);
  const embaixo = (a) => (a.tipo === 'blur' || a.tipo === 'destaque' ? 0 : 1);
  ordem.sort((i, j) => embaixo(anotacoes[i]) - embaixo(anotacoes[j]) || i - j);

  const elemento = (i) => {
    const a = anotacoes[i];
    const c = a.caixa ?? caixaConteudo(a, W, H);
    const estilo = { left: pct(c[0] / W), top: pct(c[1] / H), width: pct(c[2] / W), height: pct(c[3] / H) };
    let conteudo = null;
    if (a.tipo === 'blur') estilo.backdropFilter = estilo.WebkitBackdropFilter = `blur(${Math.max(2, 18 * K)}px)`;
    else if (a.tipo === 'destaque') estilo.borderRadius = 10 * K;
    else if (a.tipo === 'imagem') {
      estilo.borderRadius = 10 * K;
      if (a.fundo) estilo.boxShadow = `0 ${8 * K}px ${28 * K}px rgba(0, 0, 0, 0.35)`;
      conteudo = midia && a.texto ? <img src={midia.arquivo(`${pasta}/${a.texto}`)} alt="" draggable={false} /> : null;
    }
    // Drawn types: the SVG composed in this page (never one read from a file).
    const svg = a.svg && a.tipo !== 'imagem' ? { __html: a.svg } : undefined;
    return (
      <div
        key={i}
        ref={(el) => (itens.current[i] = el)}
        className={`an-item an-${a.tipo}` + (i === sel ? ' an-sel' : '')}
        data-anotacao={i}
        style={estilo}
        dangerouslySetInnerHTML={svg}
        onPointerDown={(ev) => iniciar(ev, i, 'mover')}
        onClick={(ev) => ev.stopPropagation()}
      >
        {svg ? undefined : conteudo}
      </div>
    );
  };

  let selecionada = null;
  if (sel >= 0) {
    const a = anotacoes[sel];
    const alca = (chave, x, y, tipo, classe, reage) => (
      <div
        key={chave}
        className={classe}
        data-alca={chave}
        style={{ left: pct(x), top: pct(y), pointerEvents: reage ? 'auto' : 'none' }}
        onPointerDown={reage ? (ev) => iniciar(ev, sel, tipo) : undefined}
        onClick={(ev) => ev.stopPropagation()}
      />
    );
    if (TIPOS_LINHA.has(a.tipo)) {
      selecionada = [
        alca('inicio', a.x, a.y, 'inicio', 'an-alca an-ponta', true),
        alca('fim', a.x + a.w, a.y + a.h, 'fim', 'an-alca an-ponta', true),
      ];
    } else {
      const esq = Math.min(a.x, a.x + a.w), topo = Math.min(a.y, a.y + a.h);
      const dir = esq + Math.abs(a.w), base = topo + Math.abs(a.h);
      const reage = REDIMENSIONAVEIS.has(a.tipo);
      selecionada = [
        <div key="contorno" className="an-contorno" style={{ left: pct(esq), top: pct(topo), width: pct(dir - esq), height: pct(base - topo) }} />,
        ...[
          [esq, topo],
          [dir, topo],
          [dir, base],
          [esq, base],
        ].map(([x, y], n) => alca(String(n), x, y, n, `an-alca an-canto an-canto-${n}`, reage)),
      ];
    }
  }

  return (
    <div className="an-camada" ref={camada}>
      {ordem.map(elemento)}
      {selecionada && (
        <div className="an-alcas" ref={alcas}>
          {selecionada}
        </div>
      )}
    </div>
  );
}
