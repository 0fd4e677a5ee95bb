// The preview stage: the output frame with its background, the recording
// in its frame, the camera zoom, the cursor and clicks, and the webcam
// bubble, all drawn at the player's source time. Per tick the layers are
// written straight into element styles; React renders only on edits.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { IconZoomIn } from '@tabler/icons-react';
import { emit, invoke, listen } from '../../ponte.js';
import { usarT } from '../../i18n/usarT.js';
import { textoVezes } from '../../formatos.js';
import { formatarTempo } from '../modelo/edicao.js';
import { instanteDoQuadro, Reprodutor } from './reprodutor.js';
import {
  amostraCamera,
  amostraCursor,
  cantosMoldura,
  cliquesVisiveis,
  desenhoCursor,
  faixasBorda,
  fundoCss,
  geometriaWebcam,
  layoutMoldura,
  lerTrilha,
  opacidadeWebcam,
  proporcaoSaida,
  tamanhoQuadro,
  transformCamera,
} from './geometria.js';
import { usarTrilhas } from './trilhas.js';
import { EVENTO_COMANDO, EVENTO_ESTADO, EVENTO_PRONTA, EVENTO_TIQUE, ReprodutorRemoto, ROTULO_PREVIA } from './remoto.js';
import { usarLugarPrevia } from './lugar.js';
import CamadaAnotacoes from '../anotacoes/Camada.jsx';
import './previa.css';

const MARGEM_PALCO = 18;
const TIPO_ANOTACAO = 'application/x-nodi-anotacao';
const CIRCULOS = 4;
const VAZIA = lerTrilha(null);

// The video's rounded box with a shadow, drawn inside a piece that lies at
// (x, y) of the video's box, so the piece shows its own part of it.
function CopiaVideo({ className, moldura, x, y, sombra }) {
  return (
    <div
      className={className}
      style={{
        left: -x,
        top: -y,
        width: moldura.largura,
        height: moldura.altura,
        borderRadius: moldura.raio,
        boxShadow: sombra,
      }}
    />
  );
}

// modo: "gestos" in the editor's page, where the stage keeps every gesture
// but draws nothing (the preview's own view lies over it and draws it);
// "imagem" in that view's page, which draws it with the real player; none
// for both at once in one page.
export default function Previa({
  modo,
  abertura,
  edicao,
  selecao,
  duracao,
  gravacao,
  cursorInfo,
  midia,
  onReprodutor,
  onEditar,
  onSelecionar,
  onAdicionarAnotacao,
  onPrimeiroQuadro,
  quadroFixo,
  children,
}) {
  const gestos = modo === 'gestos';
  const t = usarT();
  const palco = useRef(null);
  const audio = useRef(null);
  const v0 = useRef(null);
  const v1 = useRef(null);
  const camera = useRef(null);
  const cursorImgs = useRef([]);
  const ponto = useRef(null);
  const circulos = useRef([]);
  const bolha = useRef(null);
  const webcamVideo = useRef(null);
  const reprodutor = useRef(null);
  const tOrigem = useRef(0);
  const [interno, setInterno] = useState({ largura: 0, altura: 0 });
  const arrasto = useRef(null);
  const quadroEl = useRef(null);
  const desenharAnotacoes = useRef(null);

  const tela = gravacao?.tela ?? { largura: 1920, altura: 1080 };
  const w = tela.largura || 1920;
  const h = tela.altura || 1080;
  const A = proporcaoSaida(edicao?.visual?.proporcao, w, h);
  // The preview's own view is the frame's size: the frame fills it.
  const quadro = quadroFixo ?? tamanhoQuadro(interno.largura, interno.altura, A);
  const moldura = layoutMoldura(edicao?.visual, quadro.largura, quadro.altura, w, h);
  const escala = moldura.largura / Math.max(1, w);
  const fundo = fundoCss(edicao?.visual?.fundo);
  const sombra =
    moldura.sombraAlfa > 0
      ? `0 ${moldura.sombraY}px ${moldura.sombraDesfoque}px rgba(0, 0, 0, ${moldura.sombraAlfa})`
      : 'none';
  const formas = cursorInfo?.formas ?? [];
  const temCursor = formas.length > 0;
  const temWebcam = !!gravacao?.webcam?.arquivo;
  const webcam = edicao?.webcam;
  const cam = temWebcam ? geometriaWebcam(webcam, quadro.largura, quadro.altura) : null;

  const trilhas = usarTrilhas({ edicao, carregado: !!abertura, temCursor, cursorInfo });

  // Everything the per-tick drawing reads, current at every render.
  const atual = useRef({});
  atual.current = { edicao, escala, formas, cursorInfo, trilhas, temCursor, temWebcam, gestos };

  const desenhar = useCallback((tOrigem) => {
    const { edicao: e, escala: k, formas: fs, cursorInfo: info, trilhas: tr, temWebcam: comWebcam, gestos: apenasGestos } = atual.current;
    if (!e) return;
    desenharAnotacoes.current?.(tOrigem);
    // On the editor page's unpainted stage the zoom only places what can be
    // grabbed: without annotations it would move nothing but repaint.
    const semAlvos = apenasGestos && !(e.anotacoes?.length > 0);
    if (camera.current && !semAlvos) camera.current.style.transform = transformCamera(amostraCamera(tr.camera ?? VAZIA, tOrigem));
    const ajuste = e.cursor;
    const amostra = amostraCursor(tr.cursor ?? VAZIA, tOrigem);
    const c = desenhoCursor(amostra, ajuste, fs, k);
    cursorImgs.current.forEach((img, i) => {
      if (!img) return;
      if (c && !c.ponto && c.indice === i) {
        img.style.opacity = c.alfa;
        img.style.transform = `translate(${c.x}px, ${c.y}px) scale(${c.escala})`;
      } else img.style.opacity = 0;
    });
    if (ponto.current) {
      if (c?.ponto) {
        ponto.current.style.opacity = c.alfa;
        ponto.current.style.transform = `translate(${c.x}px, ${c.y}px) translate(-50%, -50%) scale(${c.escala})`;
      } else ponto.current.style.opacity = 0;
    }
    // Clicks need a cursor track, as in the export.
    const vivos =
      ajuste?.clique && !ajuste?.esconder && (tr.cursor?.n ?? 0) > 0
        ? cliquesVisiveis(info?.cliques, tOrigem, ajuste.clique_estilo)
        : [];
    const a = k * Math.max(ajuste?.tamanho ?? 1, 0.1);
    circulos.current.forEach((el, i) => {
      if (!el) return;
      const v = vivos[i];
      if (!v) {
        el.style.opacity = 0;
        return;
      }
      const r = v.raio * a;
      el.style.opacity = v.alfa;
      el.style.width = el.style.height = `${2 * r}px`;
      el.style.transform = `translate(${v.x * k - r}px, ${v.y * k - r}px)`;
      const cor = ajuste.clique_cor ?? '#ffffff';
      if (v.anel > 0) {
        el.style.background = 'transparent';
        el.style.border = `${v.anel * a}px solid ${cor}`;
      } else {
        el.style.background = cor;
        el.style.border = '0';
      }
    });
    if (comWebcam && bolha.current) {
      const op = opacidadeWebcam(e.webcam, tOrigem);
      bolha.current.style.opacity = op;
      bolha.current.style.visibility = op > 0 ? 'visible' : 'hidden';
      const wv = webcamVideo.current;
      const r = reprodutor.current;
      if (wv && r) {
        const tocando = r.tocando;
        if (tocando && wv.paused) wv.play()?.catch?.(() => {});
        if (!tocando && !wv.paused) wv.pause();
        // Paused, on the frame the export draws, as the screen videos.
        const alvo = instanteDoQuadro(tOrigem);
        const desvio = Math.abs((wv.currentTime || 0) - alvo);
        if (desvio > (tocando ? 0.25 : 1e-6)) {
          try {
            wv.currentTime = alvo;
          } catch {
            // Not loaded yet.
          }
        }
      }
    }
  }, []);

  // What the preview's view needs to draw the stage as this page has it.
  const enviado = useRef(null);
  const estadoPrevia = gestos
    ? JSON.stringify({
        abertura: abertura ? { caminho: abertura.caminho } : null,
        gravacao,
        edicao,
        selecao,
        duracao,
        cursorInfo,
        quadro,
      })
    : null;
  const estadoAtual = useRef(null);
  estadoAtual.current = estadoPrevia;
  const enviarEstado = () => {
    enviado.current = estadoAtual.current;
    if (enviado.current) emit(EVENTO_ESTADO, JSON.parse(enviado.current), ROTULO_PREVIA).catch(() => {});
  };
  useEffect(() => {
    if (gestos && estadoPrevia !== enviado.current) enviarEstado();
  });

  // The player lives as long as the stage.
  useEffect(() => {
    const r = gestos
      ? new ReprodutorRemoto((c) => emit(EVENTO_COMANDO, c, ROTULO_PREVIA).catch(() => {}))
      : new Reprodutor(audio.current, [v0.current, v1.current]);
    reprodutor.current = r;
    const parar = r.ouvir((_, s) => {
      tOrigem.current = s;
      desenhar(s);
    });
    const soltar = gestos
      ? [
          listen(EVENTO_TIQUE, (t) => r.receber(t)),
          // The view's page (re)loaded: it gets everything again.
          listen(EVENTO_PRONTA, () => {
            enviarEstado();
            r.reenviar();
          }),
        ]
      : [];
    onReprodutor?.(r);
    return () => {
      parar();
      soltar.forEach((f) => f());
      onReprodutor?.(null);
      reprodutor.current = null;
      r.destruir();
      if (gestos) emit(EVENTO_ESTADO, null, ROTULO_PREVIA).catch(() => {});
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  // The view's page: a current frame of the screen video, not seeking, two
  // animation frames on.
  useEffect(() => {
    if (modo !== 'imagem' || !onPrimeiroQuadro) return;
    const v = v0.current;
    let vivo = true;
    const olhar = () => {
      if (!vivo || !v || v.readyState < 2 || v.seeking) return;
      requestAnimationFrame(() => requestAnimationFrame(() => vivo && onPrimeiroQuadro()));
    };
    const falhou = () => vivo && onPrimeiroQuadro();
    const eventos = ['loadeddata', 'seeked', 'canplay'];
    eventos.forEach((n) => v?.addEventListener(n, olhar));
    v?.addEventListener('error', falhou);
    olhar();
    return () => {
      vivo = false;
      eventos.forEach((n) => v?.removeEventListener(n, olhar));
      v?.removeEventListener('error', falhou);
    };
  }, [modo, onPrimeiroQuadro]);

  // The view lies over this stage, or hides while something of this page
  // (a menu, a dialog) covers it.
  usarLugarPrevia(gestos ? quadroEl : null, palco);

  // Edits show while paused.
  useLayoutEffect(() => {
    desenhar(tOrigem.current);
  });

  useLayoutEffect(() => {
    const el = palco.current;
    const medir = () =>
      setInterno({
        largura: Math.max(0, el.clientWidth - 2 * MARGEM_PALCO),
        altura: Math.max(0, el.clientHeight - 2 * MARGEM_PALCO),
      });
    medir();
    const obs = new ResizeObserver(medir);
    obs.observe(el);
    return () => obs.disconnect();
  }, []);

  const zoomSelecionado = selecao?.tipo === 'zoom' ? edicao?.zooms?.[selecao.indice] : null;

  const cliqueQuadro = (ev) => {
    ev.stopPropagation();
    if (selecao?.tipo === 'anotacao' || selecao?.tipo === 'zoom') onSelecionar?.(null);
    else reprodutor.current?.alternar();
  };

  const soltar = (ev) => {
    const tipo = ev.dataTransfer?.getData(TIPO_ANOTACAO);
    if (!tipo) return;
    ev.preventDefault();
    ev.stopPropagation();
    const r = ev.currentTarget.getBoundingClientRect();
    const posicao = { x: (ev.clientX - r.left) / Math.max(1, r.width), y: (ev.clientY - r.top) / Math.max(1, r.height) };
    onAdicionarAnotacao?.(tipo, tOrigem.current, posicao);
  };
  const sobre = (ev) => {
    if (ev.dataTransfer?.types?.includes?.(TIPO_ANOTACAO)) {
      ev.preventDefault();
      ev.dataTransfer.dropEffect = 'copy';
    }
  };

  // The bubble follows the pointer as a free position, fractions of the frame.
  const pressionarBolha = (ev) => {
    if (ev.button !== 0 || !cam) return;
    ev.stopPropagation();
    ev.currentTarget.setPointerCapture?.(ev.pointerId);
    const caixa = ev.currentTarget.parentElement.getBoundingClientRect();
    arrasto.current = {
      x0: ev.clientX,
      y0: ev.clientY,
      cx: (cam.x + cam.lado / 2) / quadro.largura,
      cy: (cam.y + cam.lado / 2) / quadro.altura,
      largura: Math.max(1, caixa.width),
      altura: Math.max(1, caixa.height),
      edicao,
      moveu: false,
    };
  };
  const moverBolha = (ev) => {
    const g = arrasto.current;
    if (!g) return;
    g.moveu = true;
    const x = g.cx + (ev.clientX - g.x0) / g.largura;
    const y = g.cy + (ev.clientY - g.y0) / g.altura;
    onEditar?.({ ...g.edicao, webcam: { ...g.edicao.webcam, posicao: 'livre', x, y } });
  };
  const largarBolha = (ev) => {
    if (arrasto.current) ev.stopPropagation();
    arrasto.current = null;
  };

  const enderecoWebcam = temWebcam && midia ? midia.arquivo(`${abertura.caminho}/${gravacao.webcam.arquivo}`) : undefined;
  const bordaWebcam = webcam?.forma === 'quadrado' ? 0.14 : 0.5;

  return (
    <div
      className={'pv-palco' + (gestos ? ' pv-gestos' : modo === 'imagem' ? ' pv-imagem' : '')}
      ref={palco}
      onClick={() => selecao && onSelecionar?.(null)}
      data-previa=""
    >
      <div
        className="pv-quadro"
        ref={quadroEl}
        style={{ width: quadro.largura, height: quadro.altura, background: fundo }}
        onClick={cliqueQuadro}
      >
        <div
          className="pv-video"
          style={{
            left: moldura.x,
            top: moldura.y,
            width: moldura.largura,
            height: moldura.altura,
            borderRadius: moldura.raio,
            boxShadow: sombra,
          }}
        >
          <div className="pv-recorte">
            <div className="pv-camera" ref={camera} onDragOver={sobre} onDrop={soltar}>
              {!gestos && <video ref={v0} className="pv-tela" data-video="0" />}
              {!gestos && <video ref={v1} className="pv-tela" data-video="1" />}
              <CamadaAnotacoes
                edicao={edicao}
                selecao={selecao}
                W={w}
                H={h}
                escala={escala}
                pasta={abertura?.caminho}
                midia={midia}
                tempo={tOrigem}
                desenharRef={desenharAnotacoes}
                onEditar={onEditar}
                onSelecionar={onSelecionar}
              />
              {children}
              {temCursor && !gestos && (
                <div className="pv-cursor">
                  {Array.from({ length: CIRCULOS }, (_, i) => (
                    <div key={i} ref={(el) => (circulos.current[i] = el)} className="pv-clique" />
                  ))}
                  {formas.map((f, i) => (
                    <img
                      key={f.arquivo + i}
                      ref={(el) => (cursorImgs.current[i] = el)}
                      src={midia ? midia.arquivo(f.arquivo) : undefined}
                      width={f.largura}
                      height={f.altura}
                      alt=""
                      draggable={false}
                      className={edicao?.cursor?.estilo === 'contorno' ? 'pv-forma pv-contorno' : 'pv-forma'}
                    />
                  ))}
                  <div ref={ponto} className="pv-ponto" />
                </div>
              )}
            </div>
          </div>
          {cantosMoldura(moldura).map((c, i) => (
            // Outside the arc: the background and the shadow as they lie
            // behind the frame; inside it, nothing, with the same one-pixel
            // edge as the export's coverage. The mask sits on a child, so it
            // is painted once into the piece's layer: on the piece itself it
            // is a mask layer, drawn offscreen again with every video frame.
            <div key={i} className="pv-canto" style={{ left: c.x, top: c.y, width: c.lado, height: c.lado }}>
              <div
                className="pv-canto-mascara"
                style={{
                  maskImage: `radial-gradient(circle at ${c.arcoX}px ${c.arcoY}px, transparent ${c.lado - 0.5}px, #000 ${c.lado + 0.5}px)`,
                }}
              >
                <div
                  className="pv-canto-fundo"
                  style={{
                    left: -moldura.x - c.x,
                    top: -moldura.y - c.y,
                    width: quadro.largura,
                    height: quadro.altura,
                    background: fundo,
                  }}
                />
                <CopiaVideo className="pv-canto-fundo" moldura={moldura} x={c.x} y={c.y} sombra={sombra} />
              </div>
            </div>
          ))}
          {/* The border in pieces along the edges: one overlay over the
              whole video would be blended again with every video frame,
              nearly all of it transparent. */}
          {faixasBorda(moldura).map((f, i) => (
            <div key={i} className="pv-faixa-borda" style={{ left: f.x, top: f.y, width: f.largura, height: f.altura }}>
              <CopiaVideo
                className="pv-borda"
                moldura={moldura}
                x={f.x}
                y={f.y}
                sombra={`inset 0 0 0 ${moldura.borda}px rgba(255, 255, 255, 0.15)`}
              />
            </div>
          ))}
          {!gestos && <audio ref={audio} />}
          {zoomSelecionado && (
            <div className="pv-selo">
              <IconZoomIn size={13} stroke={2} />
              <span>
                {t('painel.zoom')} {textoVezes(zoomSelecionado.escala)} · {formatarTempo(zoomSelecionado.inicio)}
              </span>
            </div>
          )}
        </div>
        {temWebcam && cam && (
          <div
            ref={bolha}
            className="pv-webcam"
            title={t('painel.arrastePosicionar')}
            style={{
              left: cam.x,
              top: cam.y,
              width: cam.lado,
              height: cam.lado,
              borderRadius: cam.lado * bordaWebcam,
              boxShadow: webcam?.sombra ? `0 ${cam.lado * 0.04}px ${cam.lado * 0.12}px rgba(0, 0, 0, 0.45)` : 'none',
            }}
            onPointerDown={pressionarBolha}
            onPointerMove={moverBolha}
            onPointerUp={largarBolha}
            onPointerCancel={largarBolha}
            onClick={(ev) => ev.stopPropagation()}
          >
            {!gestos && <video
              ref={webcamVideo}
              src={enderecoWebcam}
              muted
              preload="auto"
              playsInline
              className="pv-webcam-video"
              style={{ borderRadius: cam.lado * bordaWebcam, transform: webcam?.espelhar ? 'scaleX(-1)' : undefined }}
            />}
            {webcam?.borda && (
              <div
                className="pv-borda"
                style={{
                  borderRadius: cam.lado * bordaWebcam,
                  boxShadow: `inset 0 0 0 ${cam.lado * 0.03}px rgba(255, 255, 255, 0.92)`,
                }}
              />
            )}
          </div>
        )}
      </div>
    </div>
  );
}
