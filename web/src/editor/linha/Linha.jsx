// The timeline: a tool bar, row headers and one canvas with the ruler,
// pieces, speeds, divisions, zooms, annotations, waveforms and cuts. It
// only reads the edit; every change goes out through the editor's actions.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  IconArrowsHorizontal,
  IconDeviceDesktop,
  IconHandStop,
  IconMagnet,
  IconMessage,
  IconMessagePlus,
  IconMicrophone,
  IconPlayerPlay,
  IconPointer,
  IconRestore,
  IconScissors,
  IconTrash,
  IconVolume,
  IconVolumeOff,
  IconZoomIn,
  IconZoomOut,
} from '@tabler/icons-react';
import { usarT } from '../../i18n/usarT.js';
import { MenuContexto, Tecla } from '../../tema/controles.jsx';
import {
  corteEm,
  formatarTempo,
  intervaloSelecionado,
  intervalosMantidos,
  moverAnotacao,
  moverBordaCorte,
  moverZoom,
  pedacos as pedacosDe,
} from '../modelo/edicao.js';
import {
  acertarBordaCorte,
  acertarItem,
  ALTURA_REGUA,
  escalaAjuste,
  escalaDoControle,
  imantar,
  limitarEscala,
  limitarRolagem,
  linhaEm,
  linhas,
  posicaoControle,
  rolagemSeguindo,
  tempoEm,
  xDe,
  zoomRoda,
} from './escala.js';
import { desenharLinha, lerCores } from './desenho.js';
import { NOMES_TIPO } from '../anotacoes/modelo.js';
import { pintor } from '../pintura.js';
import './linha.css';

const TIPO_ANOTACAO = 'application/x-nodi-anotacao';
const PASSO = 1.4;
const icone = (C, cor) => <C size={14} stroke={1.75} style={cor ? { color: `var(${cor})` } : undefined} />;

export function rotuloAnotacao(a, t) {
  if ((a.tipo === 'texto' || a.tipo === 'teclas') && a.texto) {
    const primeira = String(a.texto).split('\n')[0];
    if (primeira) return primeira;
  }
  return NOMES_TIPO[a.tipo] ? t(NOMES_TIPO[a.tipo]) : String(a.tipo ?? '');
}

export default function Linha(props) {
  const {
    duracao: d = 0,
    edicao,
    selecao,
    picos,
    cliques,
    ferramenta = 'selecao',
    ima,
    zoom,
    ajustarAoAbrir,
    reprodutor,
    rotuloTela,
    temSistema,
    temMicrofone,
    carregado,
    zoomsAuto = 0,
  } = props;
  const t = usarT();
  const area = useRef(null);
  const canvas = useRef(null);
  const cabeca = useRef(null);
  const [largura, setLargura] = useState(0);
  const [rolagem, setRolagemEstado] = useState(0);
  const [ponteiro, setPonteiro] = useState('');
  const [menu, setMenu] = useState(null);
  const gesto = useRef(null);
  const tOrigem = useRef(0);
  const geo = linhas(temSistema, temMicrofone);
  const ajuste = escalaAjuste(largura, d);
  const escala = limitarEscala(zoom || ajuste, ajuste);
  const prontos = carregado && edicao && largura > 0;

  // The latest values for handlers that outlive a render.
  const atual = useRef({});
  atual.current = { ...props, d, escala, ajuste, largura, rolagem };
  const rolagemRef = useRef(0);
  const setRolagem = useCallback((r) => {
    const { largura: l, escala: e, d: dd } = atual.current;
    const v = limitarRolagem(r, l, e, dd);
    rolagemRef.current = v;
    setRolagemEstado(v);
  }, []);

  // The area's width.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return undefined;
    const medir = () => setLargura(el.clientWidth);
    medir();
    const obs = new ResizeObserver(medir);
    obs.observe(el);
    return () => obs.disconnect();
  }, [prontos || carregado]);

  useEffect(() => {
    if (largura > 0 && carregado) props.onZoomMin?.(ajuste);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ajuste, carregado, largura > 0]);

  // Fit when the area first has a width and on every request.
  const ajustado = useRef(null);
  useEffect(() => {
    if (!(largura > 0) || !carregado) return;
    const chave = ajustarAoAbrir ?? 0;
    if (ajustado.current === chave) return;
    ajustado.current = chave;
    props.onZoom?.(ajuste);
    setRolagem(0);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [largura > 0, ajustarAoAbrir, carregado]);

  useEffect(() => {
    setRolagem(rolagemRef.current);
  }, [escala, largura, d, setRolagem]);

  // On whole device pixels, and only when that pixel changes: on a long
  // timeline the playhead moves a pixel every few frames, and each move
  // repaints the page.
  const moverCabeca = useCallback((s) => {
    const { rolagem: r, escala: e } = atual.current;
    const dpr = globalThis.devicePixelRatio || 1;
    const v = `translateX(${Math.round(xDe(s, r, e) * dpr) / dpr}px)`;
    if (cabeca.current && cabeca.current.style.transform !== v) cabeca.current.style.transform = v;
  }, []);

  // The playhead follows every tick without a redraw.
  useEffect(() => {
    if (!reprodutor) return undefined;
    return reprodutor.ouvir((_, s) => {
      tOrigem.current = s;
      const { rolagem: r, escala: e, largura: l, d: dd } = atual.current;
      if (reprodutor.tocando && l > 0) {
        const nova = rolagemSeguindo(s, r, e, l, dd);
        if (nova !== null && Math.abs(nova - r) > 1e-9) {
          atual.current.rolagem = nova;
          setRolagem(nova);
        }
      }
      pintor().pintar('cabeca', () => moverCabeca(s));
    });
  }, [reprodutor, moverCabeca, setRolagem]);

  // Redraw after every render and on a theme change.
  const redesenhar = useCallback(() => {
    const cv = canvas.current;
    const a = atual.current;
    if (!cv || !a.edicao || !(a.largura > 0)) return;
    const dpr = globalThis.devicePixelRatio || 1;
    const altura = geo.altura;
    const W = Math.round(a.largura * dpr);
    const H = Math.round(altura * dpr);
    if (cv.width !== W) cv.width = W;
    if (cv.height !== H) cv.height = H;
    cv.style.width = `${a.largura}px`;
    cv.style.height = `${altura}px`;
    const ctx = cv.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    desenharLinha(
      ctx,
      { rolagem: a.rolagem, escala: a.escala, largura: a.largura, altura, d: a.d },
      {
        geo,
        edicao: a.edicao,
        selecao: a.selecao,
        pedacos: pedacosDe(a.edicao, a.d),
        mantidos: intervalosMantidos(a.edicao, a.d),
        cliques: a.cliques,
        picos: a.picos,
        rotuloTela: a.rotuloTela,
        formatarTempo,
        rotuloAnotacao: (x) => rotuloAnotacao(x, t),
        intervalo: intervaloDaSelecao(a.selecao, a.edicao),
      },
      lerCores(),
    );
    moverCabeca(tOrigem.current);
  }, [geo.altura, t, moverCabeca]);
  useLayoutEffect(() => {
    redesenhar();
  });
  useEffect(() => {
    globalThis.addEventListener?.('nodi:tema', redesenhar);
    return () => globalThis.removeEventListener?.('nodi:tema', redesenhar);
  }, [redesenhar]);

  // Ctrl+wheel zooms about the pointer; the wheel alone scrolls.
  useEffect(() => {
    const el = area.current;
    if (!el) return undefined;
    const roda = (ev) => {
      ev.preventDefault();
      const a = atual.current;
      if (ev.ctrlKey || ev.metaKey) {
        const x = ev.clientX - el.getBoundingClientRect().left;
        const r = zoomRoda(a.escala, a.ajuste, ev.deltaY < 0, x, a.rolagem, a.largura, a.d);
        a.escala = r.escala;
        a.onZoom?.(r.escala);
        rolagemRef.current = r.rolagem;
        setRolagemEstado(r.rolagem);
      } else {
        const delta = Math.abs(ev.deltaX) > Math.abs(ev.deltaY) ? ev.deltaX : ev.deltaY;
        setRolagem(a.rolagem + delta / a.escala);
      }
    };
    el.addEventListener('wheel', roda, { passive: false });
    return () => el.removeEventListener('wheel', roda);
  }, [prontos, setRolagem]);

  const posicao = (ev) => {
    const r = area.current.getBoundingClientRect();
    return { x: ev.clientX - r.left, y: ev.clientY - r.top };
  };
  const tempoX = (x) => tempoEm(x, atual.current.rolagem, atual.current.escala, d);
  // During a drag the candidates come from the edit as the gesture found
  // it, without the cut edge being dragged (it would hold on to itself).
  const imantado = (tt, base = edicao, sem = null) =>
    imantar(tt, {
      ligado: ima,
      escala,
      playhead: tOrigem.current,
      cortes: (base?.cortes ?? []).map(([a, b], i) =>
        sem && i === sem.indice ? (sem.lado === 0 ? [b, b] : [a, a]) : [a, b],
      ),
      divisoes: base?.divisoes,
      cliques,
    });
  const naLinha = (y, nome) => {
    const l = geo.linhas[nome];
    return !!l && y >= l.y && y < l.y + l.altura;
  };
  const acertoZoom = (x, y) => (naLinha(y, 'zoom') ? acertarItem(edicao.zooms ?? [], x, rolagem, escala) : null);
  const acertoAnotacao = (x, y) =>
    naLinha(y, 'anotacoes') ? acertarItem(edicao.anotacoes ?? [], x, rolagem, escala, true) : null;

  const pressionar = (ev) => {
    if (!prontos || ev.button === 2) return;
    const { x, y } = posicao(ev);
    area.current.setPointerCapture?.(ev.pointerId);
    const base = { x0: x, y0: y, rolagem0: rolagem, edicao0: edicao };
    if (ev.button === 1 || ferramenta === 'mao') {
      ev.preventDefault();
      gesto.current = { ...base, tipo: 'pan' };
      return;
    }
    if (y < ALTURA_REGUA) {
      gesto.current = { ...base, tipo: 'buscar' };
      props.onBuscar?.(tempoX(x));
      return;
    }
    if (ferramenta === 'navalha') {
      props.onDividir?.(imantado(tempoX(x)));
      return;
    }
    const z = acertoZoom(x, y);
    if (z) {
      props.onSelecionar?.({ tipo: 'zoom', indice: z.indice });
      gesto.current = { ...base, tipo: 'zoom', ...z, item0: edicao.zooms[z.indice], moveu: false };
      return;
    }
    const an = acertoAnotacao(x, y);
    if (an) {
      props.onSelecionar?.({ tipo: 'anotacao', indice: an.indice });
      gesto.current = { ...base, tipo: 'anotacao', ...an, item0: edicao.anotacoes[an.indice], moveu: false };
      return;
    }
    if (naLinha(y, 'zoom') || naLinha(y, 'anotacoes')) {
      gesto.current = { ...base, tipo: 'buscar' };
      props.onBuscar?.(tempoX(x));
      return;
    }
    const b = acertarBordaCorte(edicao.cortes ?? [], x, rolagem, escala);
    if (b) {
      props.onSelecionar?.({ tipo: 'corte', indice: b.indice });
      gesto.current = { ...base, tipo: 'borda', ...b };
      return;
    }
    gesto.current = { ...base, tipo: 'faixa', t0: imantado(tempoX(x)), moveu: false };
  };

  const formaPonteiro = (x, y) => {
    if (ferramenta === 'mao') return 'grab';
    if (ferramenta === 'selecao') {
      const h = acertoZoom(x, y) ?? acertoAnotacao(x, y);
      if (h) return h.parte === 'corpo' ? 'grab' : 'ew-resize';
    }
    if (y < ALTURA_REGUA) return '';
    if (ferramenta === 'navalha') return 'col-resize';
    if (!naLinha(y, 'zoom') && !naLinha(y, 'anotacoes') && acertarBordaCorte(edicao.cortes ?? [], x, rolagem, escala))
      return 'ew-resize';
    return '';
  };

  const mover = (ev) => {
    if (!prontos) return;
    const { x, y } = posicao(ev);
    const g = gesto.current;
    if (!g) {
      const f = formaPonteiro(x, y);
      if (f !== ponteiro) setPonteiro(f);
      return;
    }
    const dx = x - g.x0;
    switch (g.tipo) {
      case 'zoom':
      case 'anotacao': {
        if (!g.moveu && Math.abs(dx) < 3 && Math.abs(y - g.y0) < 3) return;
        g.moveu = true;
        const delta = dx / escala;
        let a = g.item0.inicio;
        let b = g.item0.fim;
        if (g.parte === 'corpo') [a, b] = [a + delta, b + delta];
        else if (g.parte === 'inicio') a = imantado(a + delta, g.edicao0);
        else b = imantado(b + delta, g.edicao0);
        const f = g.tipo === 'zoom' ? moverZoom : moverAnotacao;
        props.onEditar?.(f(g.edicao0, g.indice, a, b, d));
        break;
      }
      case 'pan':
        setRolagem(g.rolagem0 - dx / escala);
        break;
      case 'buscar':
        props.onBuscar?.(tempoX(x));
        break;
      case 'borda':
        props.onEditar?.(moverBordaCorte(g.edicao0, g.indice, g.lado, imantado(tempoX(x), g.edicao0, g), d));
        break;
      case 'faixa': {
        if (!g.moveu && Math.abs(dx) <= 4) return;
        g.moveu = true;
        const t1 = imantado(tempoX(x), g.edicao0);
        props.onSelecionar?.({ tipo: 'faixa', intervalo: [Math.min(g.t0, t1), Math.max(g.t0, t1)] });
        break;
      }
      default:
    }
  };

  const soltar = (ev) => {
    const g = gesto.current;
    gesto.current = null;
    if (!g || g.tipo !== 'faixa' || g.moveu) return;
    const { x, y } = posicao(ev);
    const linha = linhaEm(y, geo);
    if (linha === 'sistema' || linha === 'microfone') {
      props.onSelecionar?.({ tipo: 'trilha', trilha: linha });
      return;
    }
    props.onSelecionar?.(selecaoEm(tempoX(x)));
  };

  const selecaoEm = (tt) => {
    const i = corteEm(tt, edicao);
    if (i >= 0) return { tipo: 'corte', indice: i };
    const p = pedacosDe(edicao, d).find(([a, b]) => tt >= a && tt <= b);
    return p ? { tipo: 'pedaco', intervalo: p } : null;
  };

  const menuContexto = (ev) => {
    ev.preventDefault();
    if (!prontos) return;
    const { x, y } = posicao(ev);
    if (y < ALTURA_REGUA) return;
    const tt = tempoX(x);
    const itens = [];
    const an = acertoAnotacao(x, y);
    const z = acertoZoom(x, y);
    const c = corteEm(tt, edicao);
    if (an) {
      props.onSelecionar?.({ tipo: 'anotacao', indice: an.indice });
      itens.push({
        label: t('painel.excluirAnotacao'),
        icon: icone(IconTrash),
        shortcut: 'Del',
        destructive: true,
        action: () => props.onExcluirAnotacao?.(an.indice),
      });
    } else if (naLinha(y, 'anotacoes')) {
      itens.push({
        label: t('timeline.adicionarTexto'),
        icon: icone(IconMessagePlus),
        shortcut: 'T',
        action: () => props.onAdicionarAnotacao?.('texto', tt),
      });
    } else if (z) {
      props.onSelecionar?.({ tipo: 'zoom', indice: z.indice });
      itens.push({
        label: t('painel.excluirZoom'),
        icon: icone(IconTrash),
        shortcut: 'Del',
        destructive: true,
        action: () => props.onExcluirZoom?.(z.indice),
      });
    } else if (naLinha(y, 'zoom')) {
      itens.push({
        label: t('timeline.adicionarZoom'),
        icon: icone(IconZoomIn),
        shortcut: 'Z',
        action: () => props.onAdicionarZoom?.(tt),
      });
    } else if (c >= 0) {
      props.onSelecionar?.({ tipo: 'corte', indice: c });
      itens.push({
        label: t('timeline.restaurar'),
        icon: icone(IconRestore),
        shortcut: 'Del',
        action: () => props.onRestaurar?.(c),
      });
    } else {
      const faixa = selecao?.tipo === 'faixa' ? selecao.intervalo : null;
      const r = faixa && tt >= faixa[0] && tt <= faixa[1] ? faixa : null;
      let peca = null;
      if (!r) {
        const s = selecaoEm(tt);
        if (s?.tipo === 'pedaco') {
          peca = s.intervalo;
          props.onSelecionar?.(s);
        }
      }
      const alvo = r ?? peca;
      const dividirEm = imantado(tt);
      itens.push(
        { label: t('timeline.dividir'), icon: icone(IconScissors), shortcut: 'S', action: () => props.onDividir?.(dividirEm) },
        { label: t('timeline.irPara'), icon: icone(IconPlayerPlay), action: () => props.onBuscar?.(tt) },
        { separador: true },
        {
          label: t(r ? 'timeline.cortarSelecao' : 'timeline.cortarTrecho'),
          icon: icone(IconTrash),
          shortcut: 'Del',
          destructive: true,
          disabled: !alvo,
          action: () => alvo && props.onCortar?.(alvo),
        },
      );
    }
    setMenu({ x: ev.clientX, y: ev.clientY, itens });
  };

  const duploClique = (ev) => {
    if (!prontos) return;
    const { x, y } = posicao(ev);
    if (y < ALTURA_REGUA) return;
    const tt = tempoX(x);
    if (naLinha(y, 'zoom')) {
      if (!acertoZoom(x, y)) props.onAdicionarZoom?.(tt);
    } else if (naLinha(y, 'anotacoes')) {
      if (!acertoAnotacao(x, y)) props.onAdicionarAnotacao?.('texto', tt);
    } else props.onBuscar?.(tt);
  };

  const arrastarSobre = (ev) => {
    if (ev.dataTransfer?.types?.includes?.(TIPO_ANOTACAO)) {
      ev.preventDefault();
      ev.dataTransfer.dropEffect = 'copy';
    }
  };
  const largar = (ev) => {
    const tipo = ev.dataTransfer?.getData(TIPO_ANOTACAO);
    if (!tipo || !prontos) return;
    ev.preventDefault();
    props.onAdicionarAnotacao?.(tipo, tempoX(posicao(ev).x));
  };

  const fecharMenu = useCallback(() => setMenu(null), []);
  const temCorte = selecao?.tipo === 'corte';
  const podeExcluir = !!selecao && selecao.tipo !== 'trilha';
  const mudarEscala = (e) => props.onZoom?.(limitarEscala(e, ajuste));
  const nCliques = cliques?.length ?? 0;

  return (
    <div className="ln">
      <div className="ln-barra">
        <div className="ln-ferramentas">
          {[
            ['selecao', IconPointer, 'editor.ferrSelecao'],
            ['navalha', IconScissors, 'editor.ferrNavalha'],
            ['mao', IconHandStop, 'editor.ferrMao'],
          ].map(([f, I, chave]) => (
            <button
              key={f}
              type="button"
              className={'ln-ferr' + (ferramenta === f ? ' on' : '')}
              title={t(chave)}
              aria-pressed={ferramenta === f}
              data-ferramenta={f}
              onClick={() => props.onFerramenta?.(f)}
            >
              {icone(I)}
            </button>
          ))}
        </div>
        <button type="button" className="ln-botao" onClick={() => props.onDividirAqui?.()} disabled={!carregado}>
          {icone(IconScissors)}
          <span>{t('editor.dividir')}</span>
          <Tecla>S</Tecla>
        </button>
        <button type="button" className="ln-botao" onClick={() => props.onExcluirSelecao?.()} disabled={!podeExcluir}>
          {icone(temCorte ? IconRestore : IconScissors)}
          <span>{t(temCorte ? 'editor.restaurar' : 'editor.cortar')}</span>
          <Tecla>Del</Tecla>
        </button>
        <button
          type="button"
          className="ln-botao"
          title={t('editor.zoomPlayhead')}
          onClick={() => props.onZoomAqui?.()}
          disabled={!carregado}
        >
          {icone(IconZoomIn)}
          <span>{t('painel.zoom')}</span>
          <Tecla>Z</Tecla>
        </button>
        <button
          type="button"
          className={'ln-ferr' + (ima ? ' on' : '')}
          title={t('editor.ima')}
          aria-pressed={!!ima}
          onClick={() => props.onIma?.(!ima)}
        >
          {icone(IconMagnet)}
        </button>
        <div className="ln-espaco" />
        {nCliques > 0 && <span className="ln-nota">{t('editor.cliquesInfo', { cliques: nCliques, zooms: zoomsAuto })}</span>}
        <button type="button" className="ln-ferr" title={t('editor.afastar')} onClick={() => mudarEscala(escala / PASSO)}>
          {icone(IconZoomOut)}
        </button>
        <input
          type="range"
          className="ln-controle"
          min={0}
          max={1000}
          step={1}
          aria-label={t('editor.zoomTimeline')}
          title={t('editor.zoomTimeline')}
          value={largura > 0 ? posicaoControle(escala, ajuste) : 0}
          onChange={(e) => mudarEscala(escalaDoControle(Number(e.target.value), ajuste))}
        />
        <button type="button" className="ln-ferr" title={t('editor.aproximar')} onClick={() => mudarEscala(escala * PASSO)}>
          {icone(IconZoomIn)}
        </button>
        <button type="button" className="ln-chip" title={t('editor.ajustarAtalho')} onClick={() => props.onAjustar?.()}>
          {icone(IconArrowsHorizontal)}
          <span>{t('editor.ajustar')}</span>
        </button>
      </div>
      {carregado && edicao && (
        <div className="ln-corpo">
          <div className="ln-cabecas">
            <div style={{ height: ALTURA_REGUA + 6 }} />
            {geo.ordem.map((nome) => (
              <Cabecalho
                key={nome}
                nome={nome}
                altura={geo.linhas[nome].altura}
                t={t}
                edicao={edicao}
                selecao={selecao}
                onSelecionar={props.onSelecionar}
                onMudo={props.onMudo}
              />
            ))}
          </div>
          <div
            className="ln-area"
            ref={area}
            data-linha-area=""
            data-escala={escala}
            data-rolagem={rolagem}
            style={{ height: geo.altura, cursor: ponteiro || undefined }}
            onPointerDown={pressionar}
            onPointerMove={mover}
            onPointerUp={soltar}
            onPointerCancel={() => (gesto.current = null)}
            onContextMenu={menuContexto}
            onDoubleClick={duploClique}
            onDragOver={arrastarSobre}
            onDrop={largar}
          >
            <canvas ref={canvas} className="ln-canvas" />
            <div className="ln-cabeca" ref={cabeca} style={{ height: geo.altura }} />
          </div>
        </div>
      )}
      {menu && <MenuContexto x={menu.x} y={menu.y} items={menu.itens} close={fecharMenu} />}
    </div>
  );
}

function intervaloDaSelecao(selecao, edicao) {
  if (!selecao) return null;
  const r = intervaloSelecionado(selecao);
  if (r) return r;
  if (selecao.tipo === 'corte') return edicao.cortes?.[selecao.indice] ?? null;
  const it =
    selecao.tipo === 'zoom'
      ? edicao.zooms?.[selecao.indice]
      : selecao.tipo === 'anotacao'
        ? edicao.anotacoes?.[selecao.indice]
        : null;
  return it ? [it.inicio, it.fim] : null;
}

const CABECALHOS = {
  tela: [IconDeviceDesktop, '--c-cam', 'timeline.tela'],
  zoom: [IconZoomIn, '--c-zoom', 'painel.zoom'],
  anotacoes: [IconMessage, '--c-ann', 'timeline.anotacoes'],
  sistema: [IconVolume, '--c-aud', 'timeline.sistema'],
  microfone: [IconMicrophone, '--c-mic', 'timeline.microfone'],
};

function Cabecalho({ nome, altura, t, edicao, selecao, onSelecionar, onMudo }) {
  const [I, cor, chave] = CABECALHOS[nome];
  const audio = nome === 'sistema' || nome === 'microfone';
  const mudo = audio && !!edicao[nome]?.mudo;
  const marcado = audio && selecao?.tipo === 'trilha' && selecao.trilha === nome;
  return (
    <div
      className={'ln-cab' + (audio ? ' clicavel' : '') + (marcado ? ' on' : '')}
      style={{ height: altura }}
      onClick={audio ? () => onSelecionar?.({ tipo: 'trilha', trilha: nome }) : undefined}
      data-linha={nome}
    >
      {icone(I, cor)}
      <span className="ln-cab-nome">{t(chave)}</span>
      {audio && (
        <button
          type="button"
          className={'ln-mudo' + (mudo ? ' on' : '')}
          title={t(mudo ? 'timeline.ativarSom' : 'timeline.silenciar')}
          onClick={(e) => {
            e.stopPropagation();
            onMudo?.(nome);
          }}
        >
          {icone(mudo ? IconVolumeOff : IconVolume)}
        </button>
      )}
    </div>
  );
}
